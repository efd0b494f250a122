#pragma once
// The updater's work for one request. An install never touches the live
// program folder until the new one is complete:
//   1. wait for the client process to end;
//   2. check the package's Ed25519 signature with the key of the installed
//      configuration (the client checked it too, but the file may have been
//      swapped since); a refused package is deleted;
//   3. copy the program folder to ".<name>.staging" beside it and unpack
//      the package over the copy;
//   4. rename the program folder to ".<name>.previous" and the staging
//      folder into its place;
//   5. start the client from the new folder; once it has started (still
//      running after the grace time, or ended with 0) the previous folder
//      is removed, otherwise the previous folder is renamed back and the
//      old client started.
// A web package ("webkvfs.dat", "resver.txt") takes the same path, unless
// the request names a per-user web folder (a system-wide installation,
// whose program folder is never touched): then the package must hold just
// those two files, and they go to that folder with the same staging,
// swap and keep-previous steps (".<name>.staging", ".<name>.previous"
// beside it). That folder must lie inside this user's own data folder
// ($XDG_DATA_HOME/Veltrion); any other target is refused whoever asks.
// A restart request only waits and starts the client.
// Thread rules: single-threaded program.
#include <filesystem>
#include <string>

#include "update/UpdaterRequest.h"

class PackageInstaller {
 public:
  static constexpr int kClientExitWaitMs = 60000;
  static constexpr int kStartGraceMs = 3000;

  explicit PackageInstaller(UpdaterRequest request);
  // True when `web_folder` lies strictly inside the per-user folder of the
  // environment's data home, with no symbolic link on the way down.
  static bool IsInsideUserDataFolder(const std::filesystem::path& web_folder);
  // The program's exit code: 0 when the request was carried out.
  int Run();

 private:
  int Install();
  int InstallForUser(const std::filesystem::path& web_folder);
  // True when the signature holds; a refused package is deleted.
  bool VerifyPackage(const std::filesystem::path& package);
  bool WaitForClientExit();
  // True when the client started (see above).
  bool StartClient();
  void Log(const std::string& line);

  UpdaterRequest request_;
  std::filesystem::path log_folder_;
  std::filesystem::path program_folder_;
};
