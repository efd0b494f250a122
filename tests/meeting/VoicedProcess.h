#pragma once
// The real veltrion-voiced on loopback, started with a key file only this
// account may read; the key is kept here too, because the tests stand in
// for the meeting server, which shares the key and issues the tokens.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/Process.h"
#include "siblings/voiced/VoiceTokenIssuer.h"
#include "support/TestEnvironment.h"

namespace meeting::test {

// Seconds since 1970 on the real clock (the service checks expiries on it).
inline std::int64_t RealNowS() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Writes `key` to a new file of mode 0600.
inline bool WriteKeyFile(const std::filesystem::path& path, const std::string& key) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::close(fd);
  return written;
}

struct VoicedProcess {
  VoicedProcess() : key(voiced::VoiceTokenIssuer::RandomKey()), issuer(key) {
    const auto folder = vt::test::makeTempDir("voiced");
    const auto port_file = folder / "port";
    const auto key_file = folder / "key";
    if (!WriteKeyFile(key_file, key)) return;
    process = platform::Process::Spawn(
        {VT_VOICED_PROGRAM, "--key-file", key_file.string(), "--port-file", port_file.string()});
    // Start-up only: the port file appears once the service listens.
    for (int i = 0; i < 1000 && !std::filesystem::exists(port_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(port_file) >> port;
    url = "ws://127.0.0.1:" + std::to_string(port) + "/voice";
  }
  ~VoicedProcess() {
    if (process) {
      process->Kill(SIGTERM);
      process->Wait();
    }
  }
  // A token for `account`, as the meeting server issues it.
  std::string TokenFor(const std::string& account, std::int64_t lifetime_s = 600) const {
    return issuer.Issue(account, RealNowS() + lifetime_s);
  }

  std::string key;
  voiced::VoiceTokenIssuer issuer;
  std::unique_ptr<platform::Process> process;
  int port = 0;
  std::string url;
};

}  // namespace meeting::test
