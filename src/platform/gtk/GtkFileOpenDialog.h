#pragma once
// The file-open dialog of the real desktop: a GTK file chooser in open
// mode with multiple selection, local files only, transient for and modal
// to the owner's GTK window, the owner disabled while it is open. The
// prompt is the dialog's title: GTK's open mode has no editable name field
// to preset. While it is open the desktop's modal loop runs, as under the
// folder chooser.
//
// Thread rules: the GTK thread only, with the Desktop installed. `backend`
// must outlive the chooser.
#include "platform/desktop/FileChooser.h"

namespace platform::gtk {

class GtkDesktopBackend;

class GtkFileOpenDialog : public FileChooser {
 public:
  explicit GtkFileOpenDialog(GtkDesktopBackend& backend);

  std::vector<std::string> ChooseFiles(HWND owner, const std::string& prompt) override;

 private:
  GtkDesktopBackend& backend_;
};

}  // namespace platform::gtk
