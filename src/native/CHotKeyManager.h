#pragma once
// The one place through which native windows hold system-wide hot keys.
// Each entry is a (window, id) pair with its modifiers (Alt 1, Control 2,
// Shift 4) and virtual key; several windows may keep an entry under the same
// id, but at most one of them holds the system registration at a time: the
// latest to register takes it from the others.
//
// Entries marked foreground-only are registered by a 100 ms poll (timer 50)
// only while their window is the foreground window and released as soon as
// another window is; the picture viewer's Escape, Ctrl+C, Left and Right
// work this way, so that they act on the viewer without taking those keys
// from other programs for longer than the viewer has the keyboard.
//
// Usage (viewer):
//   CHotKeyManager& keys = CHotKeyManager::Instance();
//   keys.SetKeyParam(2, viewer_hwnd, 0, VK_ESCAPE, /*foreground_only=*/true);
//   // the poll registers it; the viewer gets WM_HOTKEY with wParam 2.
// Changing a key that may be registered: ChangeKey (unregister, set,
// register) instead of SetKeyParam, which leaves a registered entry alone.
//
// Messages of the manager's window (its answers are the message results):
//   1125 register   wParam window, lParam id: 1 when registered, else 0
//   1126 unregister wParam window, lParam id: the system's answer, or 0
//                   when the entry does not exist
//
// A key that another program holds is refused by the system (on X11 the
// server answers BadAccess to the grab); the entry then stays unregistered.
//
// Thread rules: the user-interface thread (the one that called Create);
// the messages may be sent from other threads.
// Lifetime: one per process (Instance), created by the platform manager at
// start-up (Prepare) and destroyed with the native windows.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "native/NativeComponent.h"
#include "platform/desktop/Messages.h"

namespace native {

class CHotKeyManager : public NativeComponent {
 public:
  static constexpr UINT kRegisterMessage = 1125;
  static constexpr UINT kUnregisterMessage = 1126;
  static constexpr UINT_PTR kPollTimerId = 50;
  static constexpr UINT kPollPeriod_ms = 100;
  static constexpr const char* kWindowClass = "veltrion_hotkey_mgr_wnd";

  struct KEY_PARAM {
    HWND window = nullptr;
    std::uint32_t modifiers = 0;
    std::uint32_t key = 0;
    bool registered = false;
    bool foregroundOnly = false;
  };

  static CHotKeyManager& Instance();

  CHotKeyManager() = default;
  ~CHotKeyManager() override;
  CHotKeyManager(const CHotKeyManager&) = delete;
  CHotKeyManager& operator=(const CHotKeyManager&) = delete;

  // The hidden window, owned by `owner` (the platform manager's window).
  bool Create(HWND owner);
  void Destroy();
  HWND hwnd() const { return hwnd_; }

  // False when `window` is not a window. A registered entry is left as it
  // is (true); otherwise the entry is made or changed, and a foreground-only
  // key starts the poll.
  bool SetKeyParam(int id, HWND window, UINT modifiers, UINT key, bool foreground_only);
  // Messages 1125 and 1126 sent to the manager's window.
  bool Register(HWND window, int id);
  bool Unregister(HWND window, int id);
  // Unregister, SetKeyParam, Register: whether the new key is registered.
  // A new key the system refuses does not leave the window without any:
  // the previous key, when it was registered, is set and registered again
  // (the entry then holds the previous key).
  bool ChangeKey(HWND window, int id, UINT modifiers, UINT key, bool foreground_only);

  std::optional<KEY_PARAM> Entry(HWND window, int id) const;
  bool PollRunning() const { return poll_running_; }

  // ---- NativeComponent ----
  const char* Name() const override { return "hot-key manager"; }
  PreloadStep Step() const override { return PreloadStep::kHotKeys; }
  void Prepare(HWND platform_window) override { Create(platform_window); }
  std::vector<HWND> Windows() const override;
  void DestroyWindows() override { Destroy(); }

 private:
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT OnRegister(HWND window, int id);
  LRESULT OnUnregister(HWND window, int id);
  void Poll();
  KEY_PARAM* Find(HWND window, int id);

  HWND hwnd_ = nullptr;
  std::multimap<int, std::shared_ptr<KEY_PARAM>> entries_;
  bool poll_running_ = false;
};

}  // namespace native
