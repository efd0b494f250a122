#pragma once
// The registry and factory of browser windows. Pages address windows by
// string id; this is the one place that creates them (create_cef_wnd),
// finds them by id, renames them and closes them in bulk. It also owns a
// hidden window of its own, the owner of the "main" window and of the
// settings window.
//
// Reserved ids: "main" (owned by the manager window; cancel hides it),
// "chatDialog" (remembered size and rectangle), "login" (closing it by the
// user quits), "start_007" (the hidden start window), "message" (survives
// a workspace change like "main"). Generated ids are "Cef__Wnd_00" followed
// by a number counting up from 1024.
//
// Thread rules: every change of the registry and every window operation on
// the user-interface thread. Other threads (the data service on the engine's
// input-output thread, transfer callbacks) may call the functions marked
// "any thread": the map, the generated number and the last chat rectangle
// are guarded by one lock of the registry, held only for the look-up itself
// and never while a window procedure runs. A window object leaves the map
// under that lock before it is freed, so a reader holding the lock never
// sees a freed window; readers of other threads get values (handles,
// rectangles, shared browser references), never window objects.
//
// Lifetime: process-wide singleton created on first use; the manager window
// is created with it, on the user-interface thread.
#include <json/value.h>

#include <atomic>
#include <cstdint>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/CCefWindow.h"
#include "browser/Utf16Less.h"

class CCefWndMgr {
 public:
  static constexpr const char* kGeneratedIdFormat = "Cef__Wnd_00%d";
  static constexpr int kFirstGeneratedNumber = 1024;

  // The registry; the first call (user-interface thread) creates the
  // manager window.
  static CCefWndMgr& Instance();

  // Creates, registers and shows one browser window from a window
  // description. 0 when the description was processed (also for a
  // duplicate id, when nothing is created), -1 when it is not a JSON object
  // or the manager window does not exist.
  int create_cef_wnd(HWND owner, const Json::Value& description);

  // The manager window; reports an assertion and answers null when it does
  // not exist.
  HWND get_cef_wnd_mgr_wnd() const;

  // User-interface thread.
  CCefWindow* Find(const std::string& id) const;
  CCefWindow* FindByHandle(HWND hwnd) const;
  // The window showing `browser`.
  CCefWindow* FindByBrowser(const platform::engine::Browser& browser) const;
  // Changes whenever a window joins, leaves or is renamed; while it stays
  // the same, an answer of a look-up above still holds (any thread).
  std::uint64_t membership_generation() const { return membership_generation_.load(std::memory_order_acquire); }
  // Renames; false when no window has the old id. A window registered under
  // the new id loses it and is asked to close (as a program close), so that
  // no live window is left outside the map.
  bool Rename(const std::string& old_id, const std::string& new_id);
  // Called by a window object as it is deleted: drops the entry when it
  // still names that object.
  void remove(const std::string& id, const CCefWindow* window);
  // Asks every window to close and empties the map at once.
  void CloseAll();
  // Asks every window but "main", "message" and "start_007" to close,
  // removing each from the map.
  void CloseAllButReserved();
  // 0 when a disabled (blocked) window was restored and activated, 1 when
  // none was.
  int restore_blocked_window();
  // The user's pressed button drags the window (window operation 103).
  void DragWindow(HWND hwnd);
  // Dock-and-hide of "main" from the settings; switching it off shows a
  // hidden window.
  void SetMainWindowAutoHide(bool on);

  // Any thread.
  HWND FindHandle(const std::string& id) const;
  bool IsWindowExist(const std::string& id) const;
  std::shared_ptr<platform::engine::Browser> BrowserOf(const std::string& id) const;
  HWND ChatDialogHandle() const { return FindHandle("chatDialog"); }
  HWND MainHandle() const { return FindHandle("main"); }
  RECT GetLastChatRect() const;
  void SetLastChatRect(const RECT& rect);
  std::vector<std::string> Ids() const;

  // The client every new window gets (default: BasicWindowClient). Set it
  // at start-up, before windows are created.
  void SetClientFactory(WindowClientFactory factory);

  // Closes the manager window (the end of the quit sequence).
  void DestroyManagerWindow();
  // Starts afresh on the current desktop: an empty map, the first generated
  // number, no chat rectangle, no drag position and a new manager window.
  // For tests, which run many desktops in one process.
  void ResetForTesting();

 private:
  CCefWndMgr();
  void CreateManagerWindow();
  std::string NextGeneratedId();

  mutable std::mutex mutex_;  // guards the fields below up to last_chat_rect_
  std::map<std::string, CCefWindow*, Utf16Less> m_wnd_all;
  int next_generated_number_ = kFirstGeneratedNumber;
  RECT last_chat_rect_{};
  std::atomic<std::uint64_t> membership_generation_{0};  // bumped under mutex_

  std::atomic<HWND> manager_window_{nullptr};
  POINT last_drag_position_{-1, -1};
  WindowClientFactory client_factory_;
};
