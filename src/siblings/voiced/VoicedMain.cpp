// veltrion-voiced: the voice service of group audio meetings.
//   veltrion-voiced --key-file PATH [--port N] [--port-file PATH]
// Listens on loopback only. The token key is read from --key-file, a file
// only the service's account may read; the meeting server holds the same
// key and issues the users' tokens with it. There is no made-up key: one
// that no meeting server holds would refuse every log-in. The key is never
// logged. The chosen port is written to --port-file (and stdout) once the
// service accepts connections.
#include <glib-unix.h>
#include <glib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "siblings/voiced/VoiceServiceRules.h"
#include "siblings/voiced/VoicedServer.h"

namespace {

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

// The key file's bytes; empty (with a reason) when it is missing, empty,
// too short, not a regular file of this account, or open to others. The
// checks are made on the opened file, so the file cannot be swapped
// between check and read.
std::string ReadKeyFile(const std::string& path, std::string& reason) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    reason = "key file missing";
    return {};
  }
  struct stat info {};
  std::string key;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    reason = "key file is not this account's regular file";
  } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    reason = "key file readable by others";
  } else {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && key.size() < 65536) key.append(buffer, got);
    if (key.size() < voiced::VoiceTokenIssuer::kMinimumKeyBytes) {
      reason = "key file too short";
      key.clear();
    }
  }
  close(fd);
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string key_file;
  std::string port_file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--key-file" && has_value) {
      key_file = argv[++i];
    } else if (arg == "--port-file" && has_value) {
      port_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: veltrion-voiced --key-file PATH [--port N] [--port-file PATH]\n");
      return 2;
    }
  }
  if (key_file.empty()) {
    std::fprintf(stderr, "veltrion-voiced: --key-file is required\n");
    return 2;
  }
  std::string reason;
  const std::string key = ReadKeyFile(key_file, reason);
  if (key.empty()) {
    std::fprintf(stderr, "veltrion-voiced: %s\n", reason.c_str());
    return 1;
  }

  voiced::VoiceServiceRules rules(key, [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
  });
  voiced::VoicedServer server(rules);
  std::string error;
  if (!server.Listen(port, error)) {
    std::fprintf(stderr, "veltrion-voiced: cannot listen: %s\n", error.c_str());
    return 1;
  }
  if (!port_file.empty()) {
    // Written whole under another name first, so a reader never sees half.
    const std::string partial = port_file + ".part";
    {
      std::ofstream out(partial);
      out << server.port() << "\n";
    }
    std::rename(partial.c_str(), port_file.c_str());
  }
  std::printf("veltrion-voiced listening on 127.0.0.1:%d\n", server.port());
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, &Quit, loop);
  g_unix_signal_add(SIGINT, &Quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
