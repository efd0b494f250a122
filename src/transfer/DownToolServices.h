#pragma once
// What the download tool window reaches outside itself, gathered so that
// the program plugs in the desktop and tests plug in recorders. Empty
// functions mean "not available": nothing opens, no box shows, the dialog
// is cancelled.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/FolderDialog.h"
#include "browser/ModalBoxHost.h"
#include "transfer/NetfetchLibrary.h"

namespace transfer {

struct DownToolServices {
  std::shared_ptr<const NetfetchLibrary> library;
  std::function<bool()> english;
  std::function<std::filesystem::path()> desktop_folder;
  // The file manager showing the folder, with the file selected when given.
  std::function<void(const std::filesystem::path& folder, const std::optional<std::string>& select)> open_folder;
  // The file with its default application.
  std::function<void(const std::filesystem::path& path)> open_file;
  std::function<bool(HWND owner, MessageBoxRequest request)> show_box;
  std::function<std::string(HWND owner, const FolderDialogOptions& options)> browse_folder;
  // "YYYY-MM-DD hh:mm:ss" of now, local time.
  std::function<std::string()> now_text;

  // The desktop's services (file manager over D-Bus, xdg-open, the
  // installed box host and folder dialog, the language flag file).
  static DownToolServices Desktop();
};

}  // namespace transfer
