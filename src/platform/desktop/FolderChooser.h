#pragma once
// The desktop's own folder chooser: a dialog owned by a window in which the
// user picks one folder of the file system. The gtk wiring installs a GTK
// file chooser (platform::gtk::GtkFolderChooser); with nothing installed
// there is no chooser at all (the sim desktop plays the user one level up,
// with a scripted folder dialog).
//
// Thread rules: Choose on the user-interface thread; it returns when the
// user has answered, and the thread's messages keep being dispatched while
// the dialog is open (a nested loop). Install at start-up; the installed
// chooser outlives every call.
#include <string>

#include "platform/WindowTypes.h"

namespace platform {

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;

  // The installed chooser, or null when the desktop has none.
  static FolderChooser* Current();
  static void Install(FolderChooser* chooser);

  // The chosen folder's path; empty when the user cancelled or chose
  // something without a local path. `owner` (may be null) is disabled
  // while the dialog is open, as a modal dialog's owner is.
  virtual std::string Choose(HWND owner, const std::string& title) = 0;
  // Like Choose, opening in `start_folder` when it is an existing folder.
  // Default: as Choose.
  virtual std::string ChooseStartingAt(HWND owner, const std::string& title, const std::string& start_folder) {
    (void)start_folder;
    return Choose(owner, title);
  }
};

}  // namespace platform
