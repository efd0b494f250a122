#pragma once
// Where the web resources come from, decided once per process at start-up:
// the loose folder "ui" of the program folder when it exists, else the
// archive "webkvfs.dat" of the folder WebContentFolder chooses (the program
// folder, or the user's own newer copy of a web update). There is no
// per-request fall-back from one to the other and no second look at the
// disk.
// Thread rules: call GlobalWebStorage first on the user-interface thread
// before any window exists; afterwards any thread may call it.
#include <filesystem>
#include <string>

#include "webfs/AtPtr.h"
#include "webfs/IAtStorage.h"

inline constexpr char kUiFolderName[] = "ui";
inline constexpr char kWebArchiveName[] = "webkvfs.dat";

// Builds the storage for `program_folder`. An archive that cannot be opened
// still gives a storage object; it answers kNotOpen to every stream.
AtPtr<IAtStorage> SelectWebStorage(const std::filesystem::path& program_folder, const std::string& archive_password,
                                   const std::filesystem::path& user_web_folder = {});

// The process-wide storage: selected on the first call from the program
// folder and the configured archive password, the same object afterwards.
AtPtr<IAtStorage> GlobalWebStorage();
