#pragma once
// The desktop's own file-open dialog for uploads: owned by a window, the
// user picks one or more existing files of the local file system. The gtk
// wiring installs a GTK file chooser (platform::gtk::GtkFileOpenDialog); the
// sim desktop plays the user with platform::sim::ScriptedFileChooser; with
// nothing installed there is no dialog and nothing is picked.
//
// Thread rules: ChooseFiles on the user-interface thread; it returns when
// the user has answered (a real dialog keeps the thread's messages
// dispatched meanwhile). Install at start-up; the installed chooser
// outlives every call.
#include <string>
#include <vector>

#include "platform/WindowTypes.h"

namespace platform {

class FileChooser {
 public:
  virtual ~FileChooser() = default;

  static FileChooser* Current();
  static void Install(FileChooser* chooser);

  // The picked files' full paths in the order given; empty when the user
  // cancelled. `owner` (may be null) is disabled while the dialog is open.
  // `prompt` is shown where the user looks for what to do.
  virtual std::vector<std::string> ChooseFiles(HWND owner, const std::string& prompt) = 0;
};

}  // namespace platform
