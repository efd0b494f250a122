#pragma once
// The system's folder-browse dialog as a service. By default it opens the
// desktop's folder chooser (platform::FolderChooser, a GTK file chooser on
// the gtk desktop); the sim backend installs one that answers from a script
// (ScriptedFolderDialog). On a desktop without a chooser every request is
// answered as cancelled and logged.
//
// Thread rules: Browse on the user-interface thread; it returns when the
// user has answered (a real dialog runs its own loop meanwhile). Install at
// start-up; the installed dialog outlives every call.
#include <string>

#include "platform/WindowTypes.h"

struct FolderDialogOptions {
  std::string title;
  bool new_dialog_style = true;
  bool edit_box = true;
  bool status_text = true;
  bool file_system_only = true;
  // Where the dialog opens (empty or missing: the desktop's default).
  std::string start_folder;
};

class FolderDialog {
 public:
  virtual ~FolderDialog() = default;

  static FolderDialog& Current();
  // Null puts the default back.
  static void Install(FolderDialog* dialog);

  // The chosen folder's path; empty when cancelled or when the choice has
  // no file-system path. `owner` owns the dialog while it is open.
  virtual std::string Browse(HWND owner, const FolderDialogOptions& options);
};
