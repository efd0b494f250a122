// veltrion-voiced: the voice service of group audio meetings.
//   veltrion-voiced [--port N] [--key-file PATH] [--port-file PATH]
// Listens on loopback only. The token key is read from --key-file (a file
// only its owner may read) or made up at start; it never leaves the
// process. The chosen port is written to --port-file (and stdout) once the
// service accepts connections.
#include <glib-unix.h>
#include <glib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "siblings/voiced/VoiceServiceRules.h"
#include "siblings/voiced/VoicedServer.h"

namespace {

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

// The key file's bytes; empty (with a reason) when it is missing, empty,
// too short, or readable by others.
std::string ReadKeyFile(const std::string& path, std::string& reason) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    reason = "key file missing";
    return {};
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    reason = "key file readable by others";
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string key = bytes.str();
  if (key.size() < voiced::VoiceTokenIssuer::kMinimumKeyBytes) {
    reason = "key file too short";
    return {};
  }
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
      std::fprintf(stderr, "usage: veltrion-voiced [--port N] [--key-file PATH] [--port-file PATH]\n");
      return 2;
    }
  }
  std::string key;
  if (!key_file.empty()) {
    std::string reason;
    key = ReadKeyFile(key_file, reason);
    if (key.empty()) {
      std::fprintf(stderr, "veltrion-voiced: %s\n", reason.c_str());
      return 1;
    }
  } else {
    key = voiced::VoiceTokenIssuer::RandomKey();
    if (key.empty()) {
      std::fprintf(stderr, "veltrion-voiced: no random key\n");
      return 1;
    }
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
