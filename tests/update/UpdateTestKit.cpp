/*
 * Implements the shared update test helpers with the openssl command line doing the crypto work.
 * TestKeys::Get makes the package key pair and a CA-signed loopback certificate once per program.
 * HttpsFileServer calls it, starts s_server on a folder, and learns its port only by polling the
 * server's log.
 */
#include "update/UpdateTestKit.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace update_test {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened inserts nothing and reads as an empty string, which the port
  // polling relies on before the log has content.
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool RunQuietly(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
  platform::SpawnOptions options;
  options.search_path = true;
  options.working_folder = folder.string();
  options.stdout_file = "/dev/null";
  options.stderr_file = "/dev/null";
  std::unique_ptr<platform::Process> process = platform::Process::Spawn(argv, options);
  if (!process) return false;
  const platform::ExitStatus status = process->Wait();
  // A program ended by a signal counts as failure, as does any nonzero exit code.
  return status.exited && status.code == 0;
}

TempTree::TempTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vt-update-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the buffer in place, giving each TempTree a fresh folder.
  root_ = ::mkdtemp(pattern.data());
}

TempTree::~TempTree() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ec);
}

const TestKeys& TestKeys::Get() {
  // A function-local static is built once, even across threads; the TempTree is static too, so the
  // key folder lasts as long as the program.
  static const TestKeys keys = [] {
    static TempTree tree;
    TestKeys k;
    k.folder = tree.root();
    const auto at = [&](const char* name) { return (k.folder / name).string(); };
    RunQuietly({"openssl", "genpkey", "-algorithm", "ed25519", "-out", at("pkg.key")});
    RunQuietly({"openssl", "pkey", "-in", at("pkg.key"), "-pubout", "-out", at("pkg.pub")});
    RunQuietly({"openssl", "req", "-x509", "-newkey", "ed25519", "-nodes", "-keyout", at("ca.key"), "-out",
                at("ca.pem"), "-days", "2", "-subj", "/CN=Update Test CA"});
    RunQuietly({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                at("server.key"), "-out", at("server.csr"), "-subj", "/CN=127.0.0.1"});
    WriteFile(k.folder / "san.cnf", "subjectAltName=IP:127.0.0.1\n");
    RunQuietly({"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"),
                "-CAcreateserial", "-out", at("server.pem"), "-days", "2", "-extfile", at("san.cnf")});
    k.private_key_file = at("pkg.key");
    k.public_key_file = at("pkg.pub");
    k.private_pem = ReadFile(k.private_key_file);
    k.public_pem = ReadFile(k.public_key_file);
    k.ca_file = at("ca.pem");
    k.server_cert_file = at("server.pem");
    k.server_key_file = at("server.key");
    return k;
  }();
  return keys;
}

HttpsFileServer::HttpsFileServer(const std::filesystem::path& www) {
  const TestKeys& keys = TestKeys::Get();
  // The log sits beside the served folder, not in it, and an old log is removed so a stale ACCEPT
  // line cannot be read.
  const std::filesystem::path log = www.parent_path() / "s_server.log";
  std::filesystem::remove(log);
  platform::SpawnOptions options;
  options.search_path = true;
  options.working_folder = www.string();
  options.stdout_file = log.string();
  options.stderr_file = log.string();
  // Port 0 lets the system choose a free port.
  server_ = platform::Process::Spawn({"openssl", "s_server", "-accept", "127.0.0.1:0", "-WWW", "-cert",
                                      keys.server_cert_file.string(), "-key", keys.server_key_file.string()},
                                     options);
  if (!server_) return;
  // The server names its port once it listens; nothing else tells us.
  // "ACCEPT <address>:<port>"
  for (int attempt = 0; attempt < 500 && port_ == 0; ++attempt) {
    // Up to 500 tries 10 ms apart, about 5 s; if none succeeds port_ stays 0 and ok() is false.
    const std::string text = ReadFile(log);
    const std::size_t accept = text.find("ACCEPT ");
    const std::size_t end = accept == std::string::npos ? accept : text.find('\n', accept);
    if (end != std::string::npos) {
      const std::size_t colon = text.rfind(':', end);
      port_ = std::atoi(text.c_str() + colon + 1);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

HttpsFileServer::~HttpsFileServer() {
  if (server_) {
    server_->Kill(SIGTERM);
    // Wait reaps the terminated server so it does not outlive the test.
    server_->Wait();
  }
}

}  // namespace update_test
