// A stand-in for the capture program, speaking its protocol:
//   test-snap-standin --channel NAME --output PATH [--lang en|zh]
// VT_SNAP_STANDIN_MODE picks what a person would have done:
//   finish (default)  writes a small picture to PATH (0600) and sends PATH
//   cancel            sends an empty text
//   die               exits 1 without a word (a crash)
//   hang              waits until it is killed
//   other-path        sends a path that is not PATH
// VT_SNAP_STANDIN_ARGS, when set, names a file that receives the arguments
// one per line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/os/LocalChannel.h"

int main(int argc, char** argv) {
  std::string channel;
  std::string output;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--channel") == 0) channel = argv[i + 1];
    if (std::strcmp(argv[i], "--output") == 0) output = argv[i + 1];
  }
  if (const char* args_file = std::getenv("VT_SNAP_STANDIN_ARGS")) {
    std::ofstream out(args_file);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  if (channel.empty() || output.empty()) return 2;
  const char* mode_text = std::getenv("VT_SNAP_STANDIN_MODE");
  const std::string mode = mode_text ? mode_text : "finish";
  constexpr std::uint32_t kResult = 0x5301;
  if (mode == "die") return 1;
  if (mode == "hang") {
    while (true) pause();
  }
  if (mode == "cancel") return platform::SendToChannel(channel, kResult, "") ? 0 : 4;
  if (mode == "other-path") return platform::SendToChannel(channel, kResult, "/etc/passwd") ? 0 : 4;
  const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 5;
  static const unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const bool written = write(fd, kPngSignature, sizeof kPngSignature) == sizeof kPngSignature;
  close(fd);
  if (!written) return 5;
  return platform::SendToChannel(channel, kResult, output) ? 0 : 4;
}
