#pragma once
// The system's folder-browse dialog as a service: the gtk backend installs
// a file chooser, the sim backend answers from a script (ScriptedFolderDialog).
// Without an installed dialog every request is answered as cancelled and
// logged.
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
