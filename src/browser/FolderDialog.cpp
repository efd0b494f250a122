#include "browser/FolderDialog.h"

#include <atomic>

#include "core/Log.h"
#include "platform/desktop/FolderChooser.h"

namespace {
std::atomic<FolderDialog*> g_installed{nullptr};
}  // namespace

FolderDialog& FolderDialog::Current() {
  static FolderDialog defaults;
  FolderDialog* installed = g_installed.load();
  return installed ? *installed : defaults;
}

void FolderDialog::Install(FolderDialog* dialog) { g_installed.store(dialog); }

std::string FolderDialog::Browse(HWND owner, const FolderDialogOptions& options) {
  // The desktop's chooser offers local folders only, with a box to type a
  // path in, which is what the options ask for on every desktop we run on.
  if (platform::FolderChooser* chooser = platform::FolderChooser::Current()) {
    return chooser->ChooseStartingAt(owner, options.title, options.start_folder);
  }
  LogToFile_Ex("FolderDialog", "\"%s\": no folder dialog on this desktop, answered as cancelled",
               options.title.c_str());
  return {};
}
