#pragma once
// nginx as a child process serving a folder on a free loopback port, from
// a configuration written into its own temporary folder (daemon off, one
// process, no logs outside that folder). Stopped and waited for when
// destroyed.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/LoopbackListener.h"

namespace vt::test {

class NginxServer {
 public:
  // `folder`: nginx's prefix; files are served from folder/"www".
  // `locations`: extra nginx location blocks (redirects and such).
  NginxServer(const std::filesystem::path& folder, const std::string& locations) : folder_(folder) {
    std::filesystem::create_directories(folder / "www");
    std::filesystem::create_directories(folder / "temp");
    const int listener = ListenOnLoopback(&port_);
    if (listener < 0) return;
    ::close(listener);  // handed to nginx; nothing else here takes ports meanwhile
    const std::string prefix = folder.string();
    std::ofstream conf(folder / "nginx.conf");
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "error_log " << prefix << "/error.log;\npid " << prefix << "/nginx.pid;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n  access_log off;\n"
         << "  client_body_temp_path " << prefix << "/temp/body;\n"
         << "  proxy_temp_path " << prefix << "/temp/proxy;\n"
         << "  fastcgi_temp_path " << prefix << "/temp/fastcgi;\n"
         << "  uwsgi_temp_path " << prefix << "/temp/uwsgi;\n"
         << "  scgi_temp_path " << prefix << "/temp/scgi;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << prefix << "/www;\n"
         << locations << "\n  }\n}\n";
    conf.close();
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-c", (prefix + "/nginx.conf").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready once it accepts connections (bounded: 10 s).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Accepts()) {
        ready_ = true;
        break;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~NginxServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool ready() const { return ready_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::filesystem::path www() const { return folder_ / "www"; }
  std::string errorLog() const {
    std::ifstream in(folder_ / "error.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  bool Accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace vt::test
