#pragma once
// Opening folders and files for a page: the system's file manager and the
// default application of a file. This runs in the browser process, never in
// a web process: the programs it starts are children of the browser
// process, which waits for every one of them (no zombies) on a thread of
// its own, so the user-interface thread never waits. Programs are started
// with an argument vector, never through a shell, and every path handed
// over is absolute, so a page-supplied name cannot turn into an option or a
// command.
//
// OpenFolder: with a plain file name inside the folder that exists there,
// asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems)
// to show the folder with the file selected, and falls back to
// "xdg-open <folder>" when that fails; without one runs "xdg-open <folder>".
// A name that climbs out of the folder or names a sub-path is ignored.
// True when a program started.
// OpenPath: "xdg-open <path>"; a program, script or launcher
// (LaunchableFile) is never opened: its folder is shown with it selected,
// as OpenFolder does, and the answer is 0 when that started. `answer` gets 0 when opened (or xdg-open
// still runs after kOpenWaitMs), -1 when the path does not exist or no
// application is associated, -3 when it may not be read, -4 for any other
// failure. The answer comes at once for what is known before starting,
// else from the waiting thread.
//
// Thread rules: any thread; `answer` may run on another thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace bridge {

class DesktopShell {
 public:
  static constexpr int kOpenWaitMs = 2000;

  bool OpenFolder(const std::filesystem::path& folder, const std::optional<std::string>& select_name);
  void OpenPath(const std::filesystem::path& path, std::function<void(int)> answer);
};

}  // namespace bridge
