#pragma once
// Shared pieces of the update tests: a temporary tree, an Ed25519 key pair
// and a test CA made with the openssl command line, and an HTTPS file
// server on loopback (openssl s_server -WWW) serving a folder.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/os/Process.h"

namespace update_test {

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);
// Runs a program to its end; true when it exited with 0.
bool RunQuietly(const std::vector<std::string>& argv, const std::filesystem::path& folder = {});

class TempTree {
 public:
  TempTree();
  ~TempTree();
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// Made once per test program: the keys and certificates take a moment.
struct TestKeys {
  std::filesystem::path folder;
  std::string public_pem;  // the Ed25519 package key
  std::string private_pem;
  std::filesystem::path private_key_file;
  std::filesystem::path public_key_file;
  std::filesystem::path ca_file;           // the test CA
  std::filesystem::path server_cert_file;  // for 127.0.0.1
  std::filesystem::path server_key_file;
  static const TestKeys& Get();
};

class HttpsFileServer {
 public:
  explicit HttpsFileServer(const std::filesystem::path& www);
  ~HttpsFileServer();
  bool ok() const { return port_ > 0; }
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::unique_ptr<platform::Process> server_;
  int port_ = 0;
};

}  // namespace update_test
