#pragma once
// What happens when a capture ends: the window that was hidden for it
// comes back, and a picture a page asked for goes to the pages.
//   - started by hot key: the chat window ("chatDialog") is shown again;
//     nothing reaches the pages (the picture is on the clipboard or saved
//     by the capture program itself);
//   - asked for by a page (code 204): the requesting window is shown again
//     when it was hidden for the capture; a non-empty result raises
//     "msg_finish_screenshot" in the start window with the requesting
//     window's id and the picture's path.
// Thread rules: the user-interface thread.
#include <string>

#include "platform/WindowTypes.h"

namespace native {

class ScreenshotCompletion {
 public:
  static constexpr const char* kFinishEvent = "msg_finish_screenshot";

  // A page's request: the window that asked and whether it was hidden.
  void RememberRequest(HWND requester, bool hidden);
  void Complete(bool started_by_hot_key, bool result_empty, const std::string& result);

 private:
  HWND requester_ = nullptr;
  bool hidden_ = false;
};

}  // namespace native
