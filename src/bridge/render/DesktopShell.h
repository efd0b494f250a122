#pragma once
// Opening folders and files for a page: the system's file manager and the
// default application of a file. Programs are started with an argument
// vector, never through a shell, and every path handed over is absolute, so
// a page-supplied name cannot turn into an option or a command.
//
// OpenFolder: with a file to select, asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems); otherwise, or when that cannot
// be started, runs "xdg-open <folder>". True when a program started.
// OpenPath: "xdg-open <path>"; answers 0 when opened, -1 when the path does
// not exist or no application is associated, -3 when it may not be read,
// -4 for any other failure.
//
// Thread rules: any thread; OpenPath waits up to 2,000 ms for xdg-open.
#include <filesystem>
#include <optional>

namespace bridge {

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  virtual bool OpenFolder(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& select);
  virtual int OpenPath(const std::filesystem::path& path);
};

}  // namespace bridge
