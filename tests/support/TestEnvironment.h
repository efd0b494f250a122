#pragma once
// Every test process runs inside its own scratch folder: main() below points
// the program folder, the XDG folders, HOME and the kernel-object prefix at
// it before any test starts, so no test touches a real home or meets
// another test process's named objects.
#include <filesystem>
#include <string>

namespace vt::test {

// The scratch root of this test process (created by main()).
const std::filesystem::path& scratchRoot();

// A fresh, empty folder under the scratch root, unique per call.
std::filesystem::path makeTempDir(const std::string& hint = "t");

// Reads a whole file as bytes; empty when missing.
std::string readFile(const std::filesystem::path& path);

// Writes bytes to a file, creating parent folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Path of the running test executable (for tests that start themselves
// again as a child process).
std::filesystem::path selfExecutable();

}  // namespace vt::test
