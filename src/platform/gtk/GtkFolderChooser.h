#pragma once
// The folder chooser of the real desktop: a GTK file chooser in
// select-folder mode, local folders only, transient for and modal to the
// owner's GTK window, with the owner disabled while it is open (so the
// owner counts as blocked by a modal window, as with any modal dialog of
// the program). While it is open the desktop's modal loop runs
// (platform::RunModalLoop), so the thread's messages and timers go on being
// dispatched along with GTK's events and the engine's, until the dialog
// answers.
//
// Thread rules: the GTK thread only, with the Desktop installed. `backend`
// must outlive the chooser.
#include "platform/desktop/FolderChooser.h"

namespace platform::gtk {

class GtkDesktopBackend;

class GtkFolderChooser : public FolderChooser {
 public:
  explicit GtkFolderChooser(GtkDesktopBackend& backend);

  std::string Choose(HWND owner, const std::string& title) override;
  std::string ChooseStartingAt(HWND owner, const std::string& title, const std::string& start_folder) override;

 private:
  GtkDesktopBackend& backend_;
};

}  // namespace platform::gtk
