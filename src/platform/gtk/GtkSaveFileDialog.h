#pragma once
// The desktop's save dialog for a picture: a GTK file chooser in save mode
// that suggests a name, filters by one extension, and asks before
// replacing nothing (the caller never replaces an existing file).
// Thread rules: the user-interface thread; returns when the person has
// answered (our modal loop keeps the thread's messages dispatched).
#include <optional>
#include <string>

#include "platform/WindowTypes.h"

namespace platform::gtk {

class GtkSaveFileDialog {
 public:
  // The chosen path, or nothing when the person cancelled. `owner` (may be
  // null) is disabled while the dialog is open.
  static std::optional<std::string> Choose(HWND owner, const std::string& suggested_name, const std::string& extension,
                                           const std::string& filter_text);
};

}  // namespace platform::gtk
