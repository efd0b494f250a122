// applyupd [0|1] <JSON request>: see PackageInstaller.h and
// update/UpdaterRequest.h.
#include <cstdio>

#include "siblings/applyupd/PackageInstaller.h"

// Turns the command line into one request and hands it to the installer.
int main(int argc, char** argv) {
  // A command line that does not form a request ends here with exit code 2.
  std::optional<UpdaterRequest> request = UpdaterRequest::FromArgv(argc, argv);
  if (!request) {
    std::fprintf(stderr, "usage: applyupd 0|1 <JSON request>\n");
    return 2;
  }
  // Run's result becomes the exit code.
  return PackageInstaller(std::move(*request)).Run();
}
