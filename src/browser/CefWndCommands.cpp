/*
 * Dispatches numbered window commands from pages, codes 100 to 116. Each command names its target
 * by "id" or, with an empty id, falls back to the sending window, then acts on it through the
 * registry or platform calls. Answers 0 when handled or ignored and -1 when there is no sender or
 * no target. Code 116 changes the skin through the given callback and needs no sender.
 */
#include "browser/CefWndCommands.h"

#include "browser/CCefWndMgr.h"
#include "browser/JsonParam.h"
#include "browser/WindowPlacement.h"
#include "platform/desktop/DesktopApi.h"

namespace {

// The window a command names: the registered window of a non-empty id, or
// the sender's window for an empty one. Null when there is none.
CCefWindow* Target(const Json::Value& param, HWND sender, bool* id_given = nullptr) {
  const std::string_view id = json_param::StringView(param, "id");
  // Reports whether an id was given, separately from whether a window was found.
  if (id_given) *id_given = !id.empty();
  CCefWndMgr& registry = CCefWndMgr::Instance();
  // Example: {"id":""} targets the sender's own window; {"id":"main"} the registered "main"
  // window, or null when none is registered.
  return id.empty() ? registry.FindByHandle(sender) : registry.Find(std::string(id));
}

bool IsMessageBoxSender(HWND sender, const std::string& id) {
  if (!id.empty()) return false;
  CCefWindow* window = CCefWndMgr::Instance().FindByHandle(sender);
  // Only an empty id sent from a window titled kMessageBoxTitle counts as a message box sender.
  return window && window->title() == CefWndCommands::kMessageBoxTitle;
}

// Topmost at the rectangle, shown or hidden, without activation and without
// moving the owner in the z-order.
void PlaceMessageBox(HWND hwnd, const RECT& rect, bool show) {
  platform::SetWindowPos(hwnd, HWND_TOPMOST, rect.left, rect.top, rect.width(), rect.height(),
                         SWP_NOACTIVATE | SWP_NOOWNERZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

int ShowOrHide(const Json::Value& param, HWND sender, bool show) {
  const std::string id = json_param::String(param, "id");
  CCefWindow* window = Target(param, sender);
  if (!window) return -1;
  // The flag is read under a different key for each direction: "showMsgBox" to show, "hideFlag" to
  // hide.
  const bool placed = json_param::Bool(param, show ? "showMsgBox" : "hideFlag");
  if (placed && IsMessageBoxSender(sender, id)) {
    // A message box is placed at the command's rectangle as it is shown or hidden, instead of just
    // being shown or hidden.
    PlaceMessageBox(window->hwnd(), CefWndCommands::ReadPlacement(param), show);
  } else {
    // Shown means seen: a minimised window comes back to where it was
    // (maximised again when it was), not shown minimised.
    const bool restore = show && platform::IsIconic(window->hwnd());
    platform::ShowWindow(window->hwnd(), !show ? SW_HIDE : restore ? SW_RESTORE : SW_SHOW);
  }
  return 0;
}

}  // namespace

RECT CefWndCommands::ReadPlacement(const Json::Value& param) {
  return WindowPlacement::FromCommand(param, platform::GetScreenRect());
}

int CefWndCommands::Run(int code, const Json::Value& param, Sender context,
                        const std::function<void(const std::string&)>& change_skin) {
  if (code == 116) {
    if (change_skin) change_skin(json_param::String(param, "skinName"));
    return 0;
  }
  // Codes outside 100 to 116 answer 0 before the sender is checked, so they succeed even without a
  // context.
  if (code < 100 || code > 116) return 0;
  if (!context) return -1;
  const HWND sender = *context;
  CCefWndMgr& registry = CCefWndMgr::Instance();

  if (code == 100) {
    const bool modal = json_param::Bool(param, "modal");
    // A modal window gets the sender as owner; otherwise it has none.
    return registry.create_cef_wnd(modal ? sender : nullptr, param);
  }
  if (code == 111) {
    // Bring to top answers 0 whatever the id names.
    if (CCefWindow* window = Target(param, sender)) {
      // Zero position and size with SWP_NOMOVE and SWP_NOSIZE change only the z-order and
      // visibility.
      platform::SetWindowPos(window->hwnd(), HWND_TOPMOST, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    return 0;
  }
  if (code == 113) {
    CCefWindow* window = Target(param, sender);
    // An id naming no registered window falls back to the sender, so min size reaches the sender
    // rather than failing; -1 only when the sender is not registered either.
    if (!window) window = registry.FindByHandle(sender);
    if (!window) return -1;
    window->SetMinSize(json_param::Int(param, "minwidth"), json_param::Int(param, "minheight"));
    return 0;
  }
  // 106 shows and 105 hides.
  if (code == 105 || code == 106) return ShowOrHide(param, sender, code == 106);

  CCefWindow* window = Target(param, sender);
  if (!window) return -1;
  const HWND hwnd = window->hwnd();
  switch (code) {
    case 101: platform::ShowWindow(hwnd, SW_MINIMIZE); return 0;
    case 102: window->ToggleMaximise(); return 0;
    // Posted, so the drag starts when the window handles the message, after this command has
    // returned.
    case 103: platform::PostMessage(hwnd, CCefWindow::kDragMessage, 0, 0); return 0;
    case 104: {
      // The owner is read before the close is posted; with "closeparent" it gets the same
      // program-close request.
      const HWND owner = platform::GetOwner(hwnd);
      platform::PostMessage(hwnd, WM_CLOSE, CCefWindow::kProgramClose, 0);
      if (json_param::Bool(param, "closeparent") && owner) {
        platform::PostMessage(owner, WM_CLOSE, CCefWindow::kProgramClose, 0);
      }
      return 0;
    }
    case 107: window->Activate(); return 0;
    case 108: {
      // The rectangle is read from the command against the screen rectangle.
      const RECT rect = ReadPlacement(param);
      platform::MoveWindow(hwnd, rect.left, rect.top, rect.width(), rect.height(), true);
      return 0;
    }
    case 109: window->Flash(); return 0;
    case 110:
      // Focus is set only when the window has a browser and that browser has a host; otherwise the
      // command still answers 0.
      if (auto browser = window->browser()) {
        if (auto* host = browser->GetHost()) host->SetFocus(true);
      }
      return 0;
    // A missing "title" gives a fixed default title.
    case 112: window->SetTitle(json_param::String(param, "title", "veltrion")); return 0;
    case 114:
      // A false or missing "topmost" takes the window out of the topmost band.
      platform::SetWindowPos(hwnd, json_param::Bool(param, "topmost") ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE);
      return 0;
    case 115: window->Unhide(true); return 0;
    default: return 0;
  }
}
