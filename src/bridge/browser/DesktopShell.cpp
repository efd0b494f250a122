/*
 * Opens folders and files in the desktop session by spawning helper programs and waiting for them
 * on detached threads, so callers are not blocked by a child. OpenFolder asks the session file
 * manager over D-Bus to show a selected entry and falls back to xdg-open on the folder. OpenPath
 * checks that the path exists and is readable, and shows launchable files in their folder instead
 * of opening them. Otherwise it runs xdg-open and reports a code through `answer`.
 */
#include "bridge/browser/DesktopShell.h"

#include <unistd.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/LaunchableFile.h"
#include "core/Log.h"
#include "platform/os/Process.h"
#include "platform/os/ThreadSignalStack.h"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// xdg-open's exit codes when the file is missing or no tool for it is found.
constexpr int kXdgOpenNotFound = 2;
// OpenPath maps both of these exit codes to -1.
constexpr int kXdgOpenNoTool = 3;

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
  // The program named in argv[0] is looked up on the search path.
  options.search_path = true;
  return platform::Process::Spawn(argv, options);
}

// Runs `work` on a thread of its own, which owns the child until it has
// reaped it.
template <typename Work>
void InBackground(Work&& work) {
  platform::ThreadSignalStack::StartThread(std::forward<Work>(work)).detach();
}

}  // namespace

bool DesktopShell::OpenFolder(const fs::path& folder, const std::optional<std::string>& select_name) {
  const fs::path absolute_folder = fs::absolute(folder);
  std::optional<fs::path> select;
  if (select_name) {
    const fs::path name = *select_name;
    std::error_code ec;
    // The name must be a single component other than "." or "..", and it must exist in the folder.
    // For "a/b", or when the existence check fails, the folder opens with nothing selected.
    if (!name.empty() && name == name.filename() && name != ".." && name != "." &&
        fs::exists(absolute_folder / name, ec))
      select = absolute_folder / name;
  }
  if (select) {
    auto show = Start({"dbus-send", "--session", "--type=method_call", "--dest=org.freedesktop.FileManager1",
                       "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                       "array:string:" + FileUri(*select), "string:"});
    // If dbus-send cannot start, the code goes on to the plain xdg-open below.
    if (show) {
      InBackground([show = std::move(show), absolute_folder]() mutable {
        const platform::ExitStatus status = show->Wait();
        if (status.exited && status.code == 0) return;
        // No file manager answers on the bus: the folder alone.
        if (auto open = Start({"xdg-open", absolute_folder.string()})) open->Wait();
      });
      // Returns true once dbus-send has started. How the fallback turns out is not reported.
      return true;
    }
  }
  auto open = Start({"xdg-open", absolute_folder.string()});
  if (!open) return false;
  InBackground([open = std::move(open)]() mutable { open->Wait(); });
  return true;
}

void DesktopShell::OpenPath(const fs::path& path, std::function<void(int)> answer) {
  const fs::path absolute = fs::absolute(path);
  std::error_code ec;
  // Answers: -1 missing, -3 unreadable, -4 could not open, 0 opened or handed over. Early answers
  // come on the caller's thread; the later ones come from the background thread.
  if (!fs::exists(absolute, ec)) return answer(-1);
  if (::access(absolute.c_str(), R_OK) != 0) return answer(-3);
  if (LaunchableFile::IsLaunchable(absolute)) {
    // A page named it: a program, script or launcher is shown in its folder
    // and never run.
    LogToFile_Ex("bridge", "a program, script or launcher is shown in its folder instead of being opened");
    return answer(OpenFolder(absolute.parent_path(), absolute.filename().string()) ? 0 : -4);
  }
  auto open = Start({"xdg-open", absolute.string()});
  if (!open) return answer(-4);
  InBackground([open = std::move(open), answer = std::move(answer)]() mutable {
    // Waits up to kOpenWaitMs. If xdg-open is still running, it answers 0 and keeps waiting so
    // that the child is reaped.
    const std::optional<platform::ExitStatus> status = open->WaitFor(kOpenWaitMs);
    if (!status) {
      answer(0);  // still handing over: the opener started
      open->Wait();
    } else if (status->exited && status->code == 0) {
      answer(0);
    } else if (status->exited && (status->code == kXdgOpenNoTool || status->code == kXdgOpenNotFound)) {
      answer(-1);
    } else {
      answer(-4);
    }
  });
}

}  // namespace bridge
