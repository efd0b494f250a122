#pragma once
// The password of the web archive "webkvfs.dat". It is a setting, not a
// constant of the code: the environment variable VELTRION_ARCHIVE_PASSWORD
// overrides the default below. The packing tool of the build reads the same
// setting, so an archive built with an override needs the same override at
// run time.
// Thread rules: ArchivePassword reads the environment; call it where the
// environment is stable (start-up, or a tool's main).
#include <string>

inline constexpr char kArchivePasswordVariable[] = "VELTRION_ARCHIVE_PASSWORD";
inline constexpr char kDefaultArchivePassword[] = "plumcartwheelorbit7730512";

// The configured password (the variable when set, even to an empty value,
// which means "archive without encryption"), else the default.
std::string ArchivePassword();
