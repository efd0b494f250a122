#pragma once
// What the transfer benchmarks share: a large test body, timing, the curl
// command line as a child process, and a scratch folder.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vt::bench {

constexpr std::size_t kMiB = 1024 * 1024;

// `size` bytes of a repeated pseudo-random mebibyte (nothing compresses it).
inline std::shared_ptr<const std::string> RandomBody(std::size_t size, std::uint32_t seed = 7) {
  std::mt19937 random(seed);
  std::string block(kMiB, '\0');
  for (char& byte : block) byte = static_cast<char>(random());
  auto body = std::make_shared<std::string>();
  body->reserve(size);
  while (body->size() < size) body->append(block, 0, std::min(block.size(), size - body->size()));
  return body;
}

inline double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a command with its output thrown away; true when it exited 0.
inline bool RunQuietly(const std::vector<std::string>& arguments) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh folder under the system's temporary folder, removed when destroyed.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-transfer-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vt::bench
