/*
 * Gives each test process its own scratch root and provides helpers that create folders and files
 * under it. main() sets the root before RUN_ALL_TESTS. A child test process takes the root from
 * VELTRION_TEST_ROOT, so it shares the parent's folders. A top-level run builds a fresh root named
 * after its pid, points HOME, the XDG folders, the program folder and the kernel-object prefix
 * inside it, and removes the root after the tests.
 */
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vt::test {
namespace {
// Set once in main() before any test runs, and only read after that.
fs::path g_root;
// Atomic, so that makeTempDir calls from several threads still get distinct suffixes.
std::atomic<int> g_counter{0};

void setEnv(const char* name, const fs::path& value) {
  fs::create_directories(value);
  ::setenv(name, value.c_str(), 1);
}
}  // namespace

const fs::path& scratchRoot() { return g_root; }

fs::path makeTempDir(const std::string& hint) {
  // The suffix comes from the process-wide counter, so makeTempDir("db") twice gives tmp/db_0 and
  // then tmp/db_1. Any leftover folder at that path is wiped first.
  fs::path dir = g_root / "tmp" / (hint + "_" + std::to_string(g_counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

fs::path selfExecutable() { return fs::read_symlink("/proc/self/exe"); }

}  // namespace vt::test

// A child started by a test inherits the parent's environment; only a fresh
// top-level test process builds a new scratch root.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Set only by a parent test process, so its presence marks a spawned child that must not rebuild
  // or remove the root.
  if (const char* inherited = std::getenv("VELTRION_TEST_ROOT")) {
    vt::test::g_root = inherited;
  } else {
    fs::path base = fs::temp_directory_path() / ("veltrion-test-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    vt::test::g_root = base;
    ::setenv("VELTRION_TEST_ROOT", base.c_str(), 1);
    vt::test::setEnv("VELTRION_PROGRAM_DIR", base / "program");
    vt::test::setEnv("HOME", base / "home");
    vt::test::setEnv("XDG_DATA_HOME", base / "home/.local/share");
    vt::test::setEnv("XDG_CONFIG_HOME", base / "home/.config");
    vt::test::setEnv("XDG_CACHE_HOME", base / "home/.cache");
    vt::test::setEnv("XDG_RUNTIME_DIR", base / "run");
    // The runtime folder gets mode 0700 (owner only), as XDG_RUNTIME_DIR requires.
    fs::permissions(base / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("VELTRION_KOBJ_PREFIX", ("vtt" + std::to_string(::getpid()) + "_").c_str(), 1);
  }
  int rc = RUN_ALL_TESTS();
  // Removes the root only when its name is "veltrion-test-" plus this process's pid. The offset 14
  // is that prefix's length. An inherited root never matches, so children leave the parent's root
  // in place.
  if (!std::getenv("VELTRION_KEEP_TEST_ROOT") && vt::test::g_root.filename().string().rfind("veltrion-test-", 0) == 0 &&
      std::to_string(::getpid()) == vt::test::g_root.filename().string().substr(14)) {
    std::error_code ec;
    fs::remove_all(vt::test::g_root, ec);
  }
  return rc;
}
