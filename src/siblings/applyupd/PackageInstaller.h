#pragma once
// The updater's work for one request. An install never leaves the target
// folder (the program folder, or the user's web folder of a system-wide
// installation) in any state but the old version or the new one, whole,
// and never leaves the person without a client:
//   1. wait for the client process to end, for as long as it lives (a quit
//      held by a question the person has not answered yet is still a quit
//      under way);
//   2. finish or undo an install an earlier run left half-done
//      (InstallJournal::Recover);
//   3. read the package once into private memory, check its Ed25519
//      signature over those bytes and its signed manifest: this product,
//      the kind asked for, a version newer than the running one, the files
//      the manifest lists (a web package holds just "webkvfs.dat" and a
//      "resver.txt" naming the manifest's version);
//   4. journal "preparing"; copy the program folder (a web folder starts
//      empty) to the staging folder and extract the package into it from
//      the verified bytes, every path component opened with O_NOFOLLOW;
//      sync it; journal "prepared";
//   5. exchange staging and target in one renameat2 step, keep the old
//      version as ".previous", journal "swapped";
//   6. start the new client and wait for it to confirm its health (it
//      confirms once its start page has loaded, through the journal);
//      a client that ends or stays silent past the limit is stopped, the
//      previous version is put back and the old client started.
// Any failure sets the package aside (deleted with its signature), records
// the reason in InstallResult for the client to show, and starts the old
// client, so a package that cannot be installed is never retried at every
// start. A restart request only waits and starts the client.
// Thread rules: single-threaded program.
#include <filesystem>
#include <string>

#include "update/InstallJournal.h"
#include "update/UpdaterRequest.h"

class PackageInstaller {
 public:
  static constexpr int kDefaultHealthMs = 120000;
  static constexpr int kHealthPollMs = 100;
  static constexpr int kStopGraceMs = 5000;

  // Exit codes.
  static constexpr int kExitInstalled = 0;
  static constexpr int kExitBadRequest = 2;
  static constexpr int kExitClientWaitFailed = 3;
  static constexpr int kExitRefused = 5;
  static constexpr int kExitNotPrepared = 6;
  static constexpr int kExitNotSwapped = 7;
  static constexpr int kExitRolledBack = 8;
  static constexpr int kExitWrongWebFolder = 9;
  static constexpr int kExitEarlierInstallPending = 10;

  explicit PackageInstaller(UpdaterRequest request);
  // True when `web_folder` lies strictly inside the per-user folder of the
  // environment's data home, with no symbolic link on the way down.
  static bool IsInsideUserDataFolder(const std::filesystem::path& web_folder);
  // The program's exit code: 0 when the request was carried out.
  int Run();

 private:
  int Install(const std::filesystem::path& target, bool copy_current);
  // Sets the package aside, records `reason`, starts the old client.
  int Fail(int exit_code, const std::string& reason, const std::string& version);
  int AwaitHealth(InstallJournal& journal, const std::string& version);
  bool WaitForClientExit();
  bool StartClient();
  void Step(int step);
  void Log(const std::string& line);

  UpdaterRequest request_;
  std::filesystem::path log_folder_;
  std::filesystem::path program_folder_;
  std::filesystem::path package_;
};
