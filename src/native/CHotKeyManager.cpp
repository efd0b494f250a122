/*
 * Keeps system-wide hot keys for native windows in a multimap from id to shared entries, and makes
 * every registration change inside the handler of its own hidden window. Register and Unregister
 * send messages 1125 and 1126 to that window, so OnRegister and OnUnregister run on the thread
 * that created it. OnRegister first takes the system registration for the id away from any other
 * window's entry, then registers the asking window. A timer on the same window drives Poll, which
 * registers foreground-only entries while their window is in front and releases them otherwise.
 * Create must run before Register, Unregister or the poll can act; SetKeyParam only records
 * entries.
 */
#include "native/CHotKeyManager.h"

#include "core/Log.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

// A function-local static: built on first use, destroyed at process exit, when the destructor runs
// Destroy.
CHotKeyManager& CHotKeyManager::Instance() {
  static CHotKeyManager manager;
  return manager;
}

CHotKeyManager::~CHotKeyManager() { Destroy(); }

bool CHotKeyManager::Create(HWND owner) {
  // A second Create while the window lives keeps the existing window and its timer.
  if (hwnd_ && platform::IsWindow(hwnd_)) return true;
  // The window procedure captures this, so the manager must outlive its window; Destroy, also
  // called by the destructor, ends the window first.
  hwnd_ = platform::CreateWindowEx(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, owner,
                                   [this](HWND h, UINT m, WPARAM w, LPARAM l) { return HandleMessage(h, m, w, l); });
  if (!hwnd_) LogToFile_Ex("HotKey", "the hot-key manager's window could not be created");
  return hwnd_ != nullptr;
}

void CHotKeyManager::Destroy() {
  if (hwnd_ && platform::IsWindow(hwnd_)) platform::DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  // Cleared so that a later Create followed by a foreground-only SetKeyParam starts the timer
  // again.
  poll_running_ = false;
  // The system drops a destroyed window's keys itself; ours are released
  // here so that none is left to a window that outlives the manager.
  for (auto& [id, entry] : entries_) {
    // Only entries still marked registered, on windows that still exist, have a registration to
    // release here.
    if (entry->registered && platform::IsWindow(entry->window)) platform::UnregisterHotKey(entry->window, id);
  }
  entries_.clear();
}

std::vector<HWND> CHotKeyManager::Windows() const {
  if (hwnd_ && platform::IsWindow(hwnd_)) return {hwnd_};
  return {};
}

// Several windows may keep an entry under one id, so the search runs over that id's bucket and the
// window picks the entry.
CHotKeyManager::KEY_PARAM* CHotKeyManager::Find(HWND window, int id) {
  auto [first, last] = entries_.equal_range(id);
  for (auto it = first; it != last; ++it) {
    if (it->second->window == window) return it->second.get();
  }
  return nullptr;
}

// A copy, not a pointer: ChangeKey keeps the old values after the entry itself is rewritten.
std::optional<CHotKeyManager::KEY_PARAM> CHotKeyManager::Entry(HWND window, int id) const {
  auto [first, last] = entries_.equal_range(id);
  for (auto it = first; it != last; ++it) {
    if (it->second->window == window) return *it->second;
  }
  return std::nullopt;
}

bool CHotKeyManager::SetKeyParam(int id, HWND window, UINT modifiers, UINT key, bool foreground_only) {
  if (!platform::IsWindow(window)) return false;
  KEY_PARAM* entry = Find(window, id);
  // A registered entry is not rewritten, since its values would no longer match what the system
  // holds.
  if (entry && entry->registered) return true;
  if (!entry) {
    auto made = std::make_shared<KEY_PARAM>();
    entry = made.get();
    entries_.emplace(id, std::move(made));
  }
  entry->window = window;
  entry->modifiers = modifiers;
  entry->key = key;
  entry->foregroundOnly = foreground_only;
  // The timer starts only once the manager's window exists; an entry set before Create is not
  // polled until a later foreground-only SetKeyParam.
  if (foreground_only && !poll_running_ && hwnd_) {
    poll_running_ = platform::SetTimer(hwnd_, kPollTimerId, kPollPeriod_ms) != 0;
  }
  return true;
}

bool CHotKeyManager::Register(HWND window, int id) {
  if (!hwnd_) return false;
  // SendMessage runs OnRegister on the window's thread before it returns; the result 1 or 0
  // becomes the bool.
  return platform::SendMessage(hwnd_, kRegisterMessage, reinterpret_cast<WPARAM>(window), id) != 0;
}

bool CHotKeyManager::Unregister(HWND window, int id) {
  if (!hwnd_) return false;
  return platform::SendMessage(hwnd_, kUnregisterMessage, reinterpret_cast<WPARAM>(window), id) != 0;
}

bool CHotKeyManager::ChangeKey(HWND window, int id, UINT modifiers, UINT key, bool foreground_only) {
  // Taken before Unregister clears the registered flag, so the fallback below still knows whether
  // the old key was held.
  const std::optional<KEY_PARAM> previous = Entry(window, id);
  Unregister(window, id);
  if (!SetKeyParam(id, window, modifiers, key, foreground_only)) return false;
  if (Register(window, id)) return true;
  // Example: Ctrl+F held, new key refused: the entry is set back to Ctrl+F and registered again,
  // yet ChangeKey still answers false.
  if (previous && previous->registered) {
    SetKeyParam(id, window, previous->modifiers, previous->key, previous->foregroundOnly);
    if (!Register(window, id)) LogToFile_Ex("HotKey", "hot key %d: the previous key could not be taken back", id);
  }
  return false;
}

// Example: windows A and B keep entries under id 2 and A holds it; B asks: A's entry is marked
// unregistered and its key released, then B registers. An entry of a window that is gone but still
// marked registered is erased instead. When the asker's own entry is already registered the answer
// is 1 at once, with the others left alone.
LRESULT CHotKeyManager::OnRegister(HWND window, int id) {
  if (!platform::IsWindow(window)) return 0;
  auto [first, last] = entries_.equal_range(id);
  for (auto it = first; it != last;) {
    KEY_PARAM& entry = *it->second;
    if (entry.window == window) {
      if (entry.registered) return 1;
      ++it;
      continue;
    }
    if (!entry.registered) {
      ++it;
      continue;
    }
    if (platform::IsWindow(entry.window)) {
      entry.registered = false;
      platform::UnregisterHotKey(entry.window, id);
      ++it;
    } else {
      it = entries_.erase(it);
    }
  }
  KEY_PARAM* entry = Find(window, id);
  // No entry for this pair means SetKeyParam was never called for it: nothing to register.
  if (!entry) return 0;
  entry->registered = platform::RegisterHotKey(window, id, entry->modifiers, entry->key);
  // A refusal leaves the entry unregistered; keys taken from other windows above are not given
  // back.
  if (!entry->registered) {
    LogToFile_Ex("HotKey", "hot key %d (modifiers %u, key %u) refused: taken by another program", id, entry->modifiers,
                 entry->key);
  }
  return entry->registered ? 1 : 0;
}

LRESULT CHotKeyManager::OnUnregister(HWND window, int id) {
  KEY_PARAM* entry = Find(window, id);
  if (!entry) return 0;
  // Marked unregistered whatever the system answers; the result reports only the system's call.
  entry->registered = false;
  return platform::UnregisterHotKey(window, id) ? 1 : 0;
}

void CHotKeyManager::Poll() {
  // A copy: registering may drop entries of windows that are gone.
  std::vector<std::pair<int, std::shared_ptr<KEY_PARAM>>> entries(entries_.begin(), entries_.end());
  // Read once per tick, so every entry is judged against the same window.
  const HWND foreground = platform::GetForegroundWindow();
  for (const auto& [id, entry] : entries) {
    if (!entry->foregroundOnly || !platform::IsWindow(entry->window)) continue;
    // Released as soon as its window leaves the foreground; taken only while the window is also
    // visible. A refused registration keeps registered false and is tried again on every tick.
    if (foreground != entry->window && entry->registered) OnUnregister(entry->window, id);
    if (foreground == entry->window && platform::IsWindowVisible(entry->window) && !entry->registered)
      OnRegister(entry->window, id);
  }
}

LRESULT CHotKeyManager::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kRegisterMessage: return OnRegister(reinterpret_cast<HWND>(wparam), static_cast<int>(lparam));
    case kUnregisterMessage: return OnUnregister(reinterpret_cast<HWND>(wparam), static_cast<int>(lparam));
    case WM_TIMER:
      if (wparam == kPollTimerId) {
        Poll();
        return 0;
      }
      break;
    case WM_NCDESTROY:
      // Only the manager's own window clears the handle and poll flag, so Register and Unregister
      // return false once it is gone by any path.
      if (hwnd == hwnd_) {
        hwnd_ = nullptr;
        poll_running_ = false;
      }
      break;
    default: break;
  }
  // Messages handled above without returning, WM_NCDESTROY among them, still reach the default
  // procedure.
  return platform::DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace native
