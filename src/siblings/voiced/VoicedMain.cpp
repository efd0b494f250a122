// veltrion-voiced: the voice service of group audio meetings.
//   veltrion-voiced [--config PATH] [--check-config] [--key-file PATH]
//                   [--port N] [--port-file PATH] [--metrics-port N]
// Settings come from the configuration file (--config, or
// /etc/veltrion-voiced/voiced.conf when that exists), then the command line.
// --check-config reads and checks them (and the key file) and exits: 0 and
// "configuration ok", or 1 and the reason. The token key is read from the key file, a file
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
#include <utility>
#include <vector>

#include "siblings/voiced/VoiceServiceRules.h"
#include "siblings/voiced/VoicedServer.h"
#include "siblings/voiced/VoicedSettings.h"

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
  constexpr const char* kUsage =
      "usage: veltrion-voiced [--config PATH] [--check-config] [--key-file PATH] [--port N]"
      " [--port-file PATH] [--metrics-port N]\n";
  std::string config_path;
  bool check_only = false;
  std::vector<std::pair<std::string, std::string>> overrides;  // applied after the file
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--check-config") {
      check_only = true;
    } else if (arg == "--config" && has_value) {
      config_path = argv[++i];
    } else if (arg == "--port" && has_value) {
      overrides.emplace_back("signaling_port", argv[++i]);
    } else if (arg == "--key-file" && has_value) {
      overrides.emplace_back("key_file", argv[++i]);
    } else if (arg == "--port-file" && has_value) {
      overrides.emplace_back("port_file", argv[++i]);
    } else if (arg == "--metrics-port" && has_value) {
      overrides.emplace_back("metrics_port", argv[++i]);
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  voiced::VoicedSettings settings;
  // Started by hand without any file, the service still needs to be told
  // where its key is.
  bool key_named = !config_path.empty();
  if (config_path.empty() && access(voiced::VoicedSettings::kDefaultPath, F_OK) == 0) {
    config_path = voiced::VoicedSettings::kDefaultPath;
    key_named = true;
  }
  std::string error;
  if (!config_path.empty() && !settings.ApplyFile(config_path, &error)) {
    std::fprintf(stderr, "veltrion-voiced: %s\n", error.c_str());
    return check_only ? 1 : 2;
  }
  for (const auto& [key, value] : overrides) {
    if (key == "key_file") key_named = true;
    if (!settings.Set(key, value, &error)) {
      std::fprintf(stderr, "veltrion-voiced: %s\n", error.c_str());
      return 2;
    }
  }
  if (!key_named) {
    std::fprintf(stderr, "veltrion-voiced: --key-file is required\n%s", kUsage);
    return 2;
  }
  if (!settings.Validate(&error)) {
    std::fprintf(stderr, "veltrion-voiced: %s\n", error.c_str());
    return check_only ? 1 : 2;
  }
  std::string reason;
  const std::string key = ReadKeyFile(settings.key_file, reason);
  if (key.empty()) {
    std::fprintf(stderr, "veltrion-voiced: %s\n", reason.c_str());
    return 1;
  }
  if (check_only) {
    std::printf("configuration ok\n");
    return 0;
  }

  voiced::VoiceServiceRules rules(key, [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  });
  voiced::VoicedServer server(rules, settings);
  if (!server.Listen(error)) {
    std::fprintf(stderr, "veltrion-voiced: cannot listen: %s\n", error.c_str());
    return 1;
  }
  if (!settings.port_file.empty()) {
    // Written whole under another name first, so a reader never sees half.
    const std::string partial = settings.port_file + ".part";
    {
      std::ofstream out(partial);
      out << server.port() << "\n";
    }
    std::rename(partial.c_str(), settings.port_file.c_str());
  }
  std::fprintf(stderr, "veltrion-voiced: event=listening signaling=%s:%d media=%s:%d metrics=%d\n",
               settings.signaling_address.c_str(), server.port(), settings.media_address.c_str(), server.media_port(),
               server.metrics_port());
  std::printf("veltrion-voiced listening on %s:%d\n", settings.signaling_address.c_str(), server.port());
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, &Quit, loop);
  g_unix_signal_add(SIGINT, &Quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
