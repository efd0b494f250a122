#pragma once
// The toolkit's standard box for plain notices, built from the shared
// template "XML_MSG_BOX" as last installed (its caption skin follows the
// skin selection, its button texts what callers set in the template).
//
// It does not block its caller: a nested message loop on the user-interface
// thread would run page callbacks and timers inside whatever called the
// box, in the middle of that caller's work. Like SAsyncMessageBox it shows
// over its owner (disabled meanwhile) and returns at once; a caller that
// needs the answer passes a completion function.
//
// Thread rules and lifetime: those of SAsyncMessageBox.
#include <functional>
#include <string>

#include "native/SAsyncMessageBox.h"

namespace native {

class SMessageBoxImpl : public SAsyncMessageBox {
 public:
  static constexpr const char* kTemplate = "XML_MSG_BOX";

  // A notice with the button set and icon of `type` (as for
  // SAsyncMessageBox); false when nothing could be shown.
  static bool Show(HWND owner, const std::string& text, const std::string& caption, std::int32_t type = 0,
                   std::function<void(int button)> on_done = {});

 private:
  using SAsyncMessageBox::SAsyncMessageBox;
};

}  // namespace native
