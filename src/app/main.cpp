// The client executable: every process of the program starts here.
//
// VELTRION_BACKEND picks what it runs on: "sim" runs headless on the sim
// desktop and engine; anything else (the default) is the real desktop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/startup/ProcessEntry.h"
#include "core/startup/SimPlatformBackend.h"

namespace {

// The backend factory: the one place that decides what the process runs on.
std::unique_ptr<PlatformBackend> MakeBackend() {
  const char* choice = std::getenv("VELTRION_BACKEND");
  if (choice && std::strcmp(choice, "sim") == 0) return std::make_unique<SimPlatformBackend>();
  return nullptr;  // the desktop backend joins here once it is wired in
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<PlatformBackend> backend = MakeBackend();
  if (!backend) {
    std::fprintf(stderr, "veltrion: no desktop backend is available in this build; run with VELTRION_BACKEND=sim\n");
    return 2;
  }
  // The later subsystems plug their parts in here (updater, toolkit,
  // uploads, native windows, meetings).
  StartupParts parts;
  return ProcessEntry::Run(argc, argv, *backend, std::move(parts));
}
