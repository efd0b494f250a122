#pragma once
// Where the program reads and writes. Every folder can be redirected through
// the environment so that tests and portable runs never touch a real home:
//   VELTRION_PROGRAM_DIR  the program folder (logs, error_dump, webkvfs.dat,
//                         ui/, language_flag.txt); default: the executable's
//                         folder. A process started by another program (the
//                         engine's web processes run WebKit's executable)
//                         is handed the folder instead: SetProgramFolder,
//                         before anything asks for it, wins over both
//   XDG_DATA_HOME         application data (default ~/.local/share)
//   XDG_CONFIG_HOME       configuration, autostart (default ~/.config)
//   XDG_CACHE_HOME        caches (default ~/.cache)
//   XDG_RUNTIME_DIR       per-user runtime files, sockets, shared memory
//                         (default /tmp/veltrion-runtime-<uid>, created
//                         0700). RuntimeFolder() creates the folder when
//                         missing and insists it is a real folder owned by
//                         this user that no one else can write into (one
//                         that others could write into is refused, as it may
//                         hold their files already); a folder that others
//                         could only read is tightened to 0700. It answers an
//                         empty path when the folder cannot be made private
//                         (callers then skip what they meant to put there).
//   VELTRION_KOBJ_PREFIX  extra prefix for kernel-object names (tests)
// Thread rules: all functions are safe from any thread; values are read from
// the environment on each call (cheap) so tests may change them.
#include <filesystem>
#include <string>

namespace platform {

std::filesystem::path ExecutablePath();
std::filesystem::path ProgramFolder();
// The program folder of this process from now on, as handed over by the
// process that started it; a relative path clears it.
void SetProgramFolder(const std::filesystem::path& folder);
// $HOME when absolute, else the account's home folder, else "/".
std::filesystem::path HomeFolder();
std::filesystem::path DataHome();
std::filesystem::path ConfigHome();
std::filesystem::path CacheHome();
// $XDG_STATE_HOME, else ~/.local/state.
std::filesystem::path StateHome();
std::filesystem::path RuntimeFolder();

// "veltrion_<uid>_" followed by VELTRION_KOBJ_PREFIX: the start of every
// named kernel object, socket and shared-memory name, so that no other user
// and no parallel test meets ours.
std::string KernelObjectPrefix();

}  // namespace platform
