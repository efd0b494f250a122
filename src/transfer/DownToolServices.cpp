/*
 * Assembles the desktop's DownToolServices: the loaded download library, the language flag, the
 * desktop folder from the XDG user-dirs file, the shell's folder and file openers, the installed
 * box host and folder dialog, and a local-time text. The lambdas look up their dependencies each
 * time they are called, not when Desktop() runs.
 */
#include "transfer/DownToolServices.h"

#include <ctime>
#include <fstream>

#include "bridge/browser/DesktopShell.h"
#include "core/LanguageFlag.h"
#include "platform/os/Paths.h"

namespace transfer {

namespace {

std::filesystem::path HomeFolder() {
  // An unset or empty HOME gives an empty path, so the ~/Desktop fallback below yields an empty
  // path too.
  const char* home = std::getenv("HOME");
  return home && *home ? std::filesystem::path(home) : std::filesystem::path();
}

// XDG_DESKTOP_DIR of user-dirs.dirs ("$HOME/Desktop" form), else ~/Desktop.
std::filesystem::path XdgDesktopFolder() {
  const std::filesystem::path home = HomeFolder();
  std::ifstream dirs(platform::ConfigHome() / "user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    const std::string key = "XDG_DESKTOP_DIR=\"";
    // For XDG_DESKTOP_DIR="$HOME/Desk" the value is $HOME/Desk, and its five-character "$HOME"
    // prefix is replaced by the home folder.
    if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) return home.string() + value.substr(5);
    // A relative value, or one using another variable, is skipped, so a later line or the fallback
    // applies.
    if (!value.empty() && value.front() == '/') return value;
  }
  return home.empty() ? std::filesystem::path() : home / "Desktop";
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0; %.2d pads with zeros, so month 3 prints as 03.
  std::snprintf(text, sizeof text, "%4d-%.2d-%.2d %.2d:%.2d:%.2d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

DownToolServices DownToolServices::Desktop() {
  DownToolServices services;
  services.library = NetfetchLibrary::Load();
  services.english = [] { return LanguageFlag::Read(); };
  services.desktop_folder = &XdgDesktopFolder;
  services.open_folder = [](const std::filesystem::path& folder, const std::optional<std::string>& select) {
    bridge::DesktopShell().OpenFolder(folder, select);
  };
  services.open_file = [](const std::filesystem::path& path) { bridge::DesktopShell().OpenPath(path, [](int) {}); };
  services.show_box = [](HWND owner, MessageBoxRequest request) {
    return ModalBoxHost::Current().ShowMessageBox(owner, std::move(request));
  };
  services.browse_folder = [](HWND owner, const FolderDialogOptions& options) {
    return FolderDialog::Current().Browse(owner, options);
  };
  services.now_text = &LocalTimeText;
  return services;
}

}  // namespace transfer
