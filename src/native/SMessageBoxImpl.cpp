/*
 * Wraps a plain notice in a MessageBoxRequest and shows it through SAsyncMessageBox's path with
 * the shared template layout; the completion is adapted to receive only the button.
 */
#include "native/SMessageBoxImpl.h"

namespace native {

bool SMessageBoxImpl::Show(HWND owner, const std::string& text, const std::string& caption, std::int32_t type,
                           std::function<void(int button)> on_done) {
  MessageBoxRequest request;
  request.caption = caption;
  request.message = text;
  request.type = type;
  if (on_done)
    request.on_done = [on_done = std::move(on_done)](const ASYNC_BOX_RETURN& answer) { on_done(answer.button); };
  return ShowOver(new SMessageBoxImpl(kTemplate, std::move(request)), owner);
}

}  // namespace native
