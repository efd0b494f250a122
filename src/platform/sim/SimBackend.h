#pragma once
// The sim backend: a headless window manager that keeps a record of every
// realised window and of what was asked of it (flashes, move drags, hot
// keys, taskbar buttons), and lets tests play the user: mouse, keyboard,
// close buttons, activation by the window manager, moving windows.
// Injected input goes through the same BackendEvents path as the gtk
// backend's, so it reaches windows as queued messages; run the owning
// thread's loop (SimDesktop::runUntilIdle) to deliver it.
//
// Thread rules: any thread. The records are guarded by a lock; the
// injection calls may be made from any thread.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/desktop/Backend.h"

namespace platform::sim {

class SimBackend : public Backend {
 public:
  // What the backend knows about one realised window.
  struct Record {
    std::string title;
    RECT rect;
    ShowState state = ShowState::Hidden;
    bool topmost = false;
    bool enabled = true;
    HWND owner = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    bool taskbar_button = true;
    bool destroyed = false;
    int flash_requests = 0;
    UINT last_flash_count = 0;
    int move_drags = 0;
    std::optional<RECT> drop_shadow;  // margins, once painted as a shadow
  };

  // Default primary screen: 1920 x 1080 with the panel taking the bottom 40.
  static constexpr RECT kDefaultScreen{0, 0, 1920, 1080};
  static constexpr RECT kDefaultWorkArea{0, 0, 1920, 1040};

  // ---- Backend ----
  void attach(BackendEvents& events) override;
  void detach() override;
  void createWindow(const WindowSnapshot& window) override;
  void destroyWindow(HWND hwnd) override;
  void showWindow(HWND hwnd, ShowState state, bool activate) override;
  void moveWindow(HWND hwnd, const RECT& rect) override;
  void restack(HWND hwnd, HWND insert_after, bool topmost) override;
  void setTitle(HWND hwnd, const std::string& title) override;
  void setEnabled(HWND hwnd, bool enabled) override;
  void setOwner(HWND hwnd, HWND owner) override;
  void setStyles(HWND hwnd, DWORD style, DWORD ex_style) override;
  void activate(HWND hwnd) override;
  void flash(HWND hwnd, UINT count) override;
  bool setTaskbarButton(HWND hwnd, bool shown) override;
  void setCapture(HWND hwnd) override;
  void beginMoveDrag(HWND hwnd, POINT cursor) override;
  bool registerHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key) override;
  void unregisterHotKey(HWND hwnd, int id) override;
  bool isCompositing() const override;
  void setDropShadow(HWND hwnd, const RECT& margins) override;

  // ---- records ----
  // The record of a realised window (destroyed ones are kept, marked).
  std::optional<Record> record(HWND hwnd) const;
  HWND lastActivated() const;
  HWND captureWindow() const;
  // When false, taskbar requests fail (the taskbar is not there yet).
  void setTaskbarAvailable(bool available);
  // Marks a key combination as taken by another program.
  void takeHotKey(UINT modifiers, UINT virtual_key);
  // Whether a compositing manager runs (true unless a test says otherwise).
  void setCompositing(bool compositing);

  // ---- playing the user ----
  void setScreen(const RECT& screen, const RECT& work_area);
  void mouseMove(POINT screen, UINT modifiers = 0);
  void mouseWheel(POINT screen, int notches, UINT modifiers = 0);
  void dropFiles(HWND hwnd, const std::vector<std::string>& paths);
  void mouseDown(POINT screen, MouseButton button = MouseButton::Left, UINT modifiers = 0);
  void mouseUp(POINT screen, MouseButton button = MouseButton::Left, UINT modifiers = 0);
  void click(POINT screen, MouseButton button = MouseButton::Left, UINT modifiers = 0);
  // A registered hot key becomes WM_HOTKEY; any other key goes to the focus.
  void keyDown(UINT virtual_key, UINT modifiers = 0);
  void keyUp(UINT virtual_key, UINT modifiers = 0);
  void pressKey(UINT virtual_key, UINT modifiers = 0);
  void requestClose(HWND hwnd);
  void sysCommand(HWND hwnd, WPARAM command);
  void activateByWindowManager(HWND hwnd);
  // The user drags (sizing false) or sizes the window to `rect` in one step.
  void userMoveSize(HWND hwnd, const RECT& rect, bool sizing = false);

 private:
  BackendEvents* events() const;

  mutable std::mutex mutex_;
  BackendEvents* events_ = nullptr;
  std::map<HWND, Record> records_;
  HWND last_activated_ = nullptr;
  HWND capture_ = nullptr;
  bool taskbar_available_ = true;
  bool compositing_ = true;
  std::map<std::pair<UINT, UINT>, std::pair<HWND, int>> hot_keys_;  // (modifiers, key) -> (window, id)
  std::set<std::pair<UINT, UINT>> taken_hot_keys_;
  RECT screen_ = kDefaultScreen;
  RECT work_area_ = kDefaultWorkArea;
};

}  // namespace platform::sim
