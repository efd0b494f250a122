/*
 * Starts the file manager or the default opener as argument-vector processes looked up on PATH,
 * and turns their outcome into the results the header describes. OpenFolder tries a D-Bus
 * ShowItems call first and falls back to xdg-open. OpenPath checks existence and readability
 * itself before it runs xdg-open and reads its exit code.
 */
#include "bridge/render/DesktopShell.h"

#include <unistd.h>

#include <cctype>

#include <string>
#include <vector>

#include "platform/os/Process.h"

namespace bridge {

namespace fs = std::filesystem;

namespace {

constexpr int kOpenWaitMs = 2000;
// xdg-open's exit code when no tool for the file is found.
constexpr int kXdgOpenNoTool = 3;
constexpr int kXdgOpenNotFound = 2;

std::string FileUri(const fs::path& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

std::unique_ptr<platform::Process> Start(const std::vector<std::string>& argv) {
  platform::SpawnOptions options;
  options.search_path = true;
  return platform::Process::Spawn(argv, options);
}

}  // namespace

bool DesktopShell::OpenFolder(const fs::path& folder, const std::optional<fs::path>& select) {
  const fs::path absolute_folder = fs::absolute(folder);
  if (select) {
    auto process = Start({"dbus-send", "--session", "--type=method_call", "--dest=org.freedesktop.FileManager1",
                          "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                          "array:string:" + FileUri(fs::absolute(*select)), "string:"});
    if (process) {
      auto status = process->WaitFor(kOpenWaitMs);
      // No status within the wait means dbus-send is still running, which counts as shown; a
      // non-zero exit or a signal falls through to xdg-open.
      if (!status || (status->exited && status->code == 0)) return true;
    }
  }
  return Start({"xdg-open", absolute_folder.string()}) != nullptr;
}

int DesktopShell::OpenPath(const fs::path& path) {
  const fs::path absolute = fs::absolute(path);
  std::error_code ec;
  if (!fs::exists(absolute, ec)) return -1;
  if (::access(absolute.c_str(), R_OK) != 0) return -3;
  auto process = Start({"xdg-open", absolute.string()});
  if (!process) return -4;
  auto status = process->WaitFor(kOpenWaitMs);
  if (!status) return 0;  // still handing over: the opener started
  if (status->exited && status->code == 0) return 0;
  // Exit codes 2 and 3 are answered like a missing path, with -1; signals and any other code give
  // -4.
  if (status->exited && (status->code == kXdgOpenNoTool || status->code == kXdgOpenNotFound)) return -1;
  return -4;
}

}  // namespace bridge
