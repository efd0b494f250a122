/*
 * Carries out one updater request. Run checks the paths and waits for the client to end, then
 * restarts it, installs into the program folder, or installs into a web folder that passes
 * IsInsideUserDataFolder. Install first settles any install an earlier run journaled, then
 * verifies the package against the key in the program folder's update config. It stages and syncs
 * the new tree and swaps it in through InstallJournal. AwaitHealth starts the new client and waits
 * for it to confirm in the journal, rolling back otherwise. Install's failures go through Fail,
 * which records an InstallResult beside the package, deletes the package and its signature, and
 * restarts the client.
 */
#include "siblings/applyupd/PackageInstaller.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/Log.h"
#include "core/UserFolders.h"
#include "platform/os/Process.h"
#include "update/InstallResult.h"
#include "update/PackageVerifier.h"
#include "update/UpdateConfig.h"
#include "update/VerifiedPackage.h"
#include "webfs/WebContentFolder.h"
#include "webfs/WebStorage.h"

namespace {

// Errors are ignored, so a package or signature that is already gone does not stop the caller.
void RemoveWithSignature(const std::filesystem::path& package) {
  std::error_code ec;
  std::filesystem::remove(package, ec);
  std::filesystem::remove(PackageVerifier::SignaturePathOf(package), ec);
}

// Yields the config's public key, or an empty text when Parse rejects the file's contents.
std::string ReadConfigKey(const std::filesystem::path& program_folder) {
  std::ifstream config_in(program_folder / UpdateConfig::kFileName, std::ios::binary);
  std::ostringstream config_text;
  config_text << config_in.rdbuf();
  const std::optional<UpdateConfig> config = UpdateConfig::Parse(config_text.str());
  return config ? config->public_key_pem : std::string();
}

// A web package carries the web client and nothing else, and its version
// file says what its signed manifest says.
std::string WebPackageProblem(const VerifiedPackage& package) {
  bool archive = false;
  bool version = false;
  // The signed manifest entry is skipped. Every other entry must be the web archive or the version
  // file, never a folder.
  for (const PackageEntry& entry : package.Entries()) {
    if (entry.path == PackageManifest::kEntryName) continue;
    if (entry.folder || (entry.path != kWebArchiveName && entry.path != WebContentFolder::kVersionFileName)) {
      return "not a web package: holds " + entry.path;
    }
    if (entry.path == kWebArchiveName) archive = true;
    if (entry.path == WebContentFolder::kVersionFileName) {
      version = true;
      // The version file is read from the verified bytes, and trailing newlines, CRs and spaces
      // are dropped. So a file holding "1.2.3\n" matches a manifest version of "1.2.3".
      std::string text(package.Bytes().substr(entry.offset, entry.size));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
      if (text != package.Manifest().version) {
        return "the web package's version file (" + text + ") differs from its manifest (" +
               package.Manifest().version + ")";
      }
    }
  }
  // Both files must be present. An empty return means the package passed.
  if (!archive || !version) return "not a web package: incomplete";
  return {};
}

}  // namespace

PackageInstaller::PackageInstaller(UpdaterRequest request) : request_(std::move(request)) {
  // "/opt/app/" normalizes to a path with an empty filename. Its parent_path "/opt/app" then names
  // the folder itself for later joins.
  program_folder_ = std::filesystem::path(request_.work_dir).lexically_normal();
  if (program_folder_.has_filename() == false) program_folder_ = program_folder_.parent_path();
  // A per-user install happens because the program folder is not the
  // user's: its log goes to the user's own folder.
  log_folder_ = request_.web_dir.empty() ? program_folder_ : UserFolders::UserAppFolder();
  // The package's parent folder is where InstallResult files are written.
  package_ = std::filesystem::path(request_.update_name);
}

void PackageInstaller::Log(const std::string& line) {
  LogToFile((log_folder_ / "autoupdate.txt").string(), "applyupd: " + line);
}

void PackageInstaller::Step(int step) {
  // The process kills itself outright when the request names this step. No cleanup runs, so the
  // journal and folders stay as they are at that step.
  if (request_.stop_after_step == step) ::kill(::getpid(), SIGKILL);
}

bool PackageInstaller::IsInsideUserDataFolder(const std::filesystem::path& web_folder) {
  if (!web_folder.is_absolute()) return false;
  const ApplicationDataFolder data = UserFolders::ApplicationData();
  // Without a data home the per-user folder would be the program folder.
  if (!data.from_data_home) return false;
  const std::filesystem::path base = UserFolders::UserAppFolder().lexically_normal();
  const std::filesystem::path target = web_folder.lexically_normal();
  // The base must be a full prefix of the target, followed by at least one non-empty component.
  // For example, "base/web" passes, while "base" or "base/" is refused.
  auto [base_end, rest] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  if (base_end != base.end() || rest == target.end() || rest->empty()) return false;
  // Below the user's folder no link may lead elsewhere.
  std::filesystem::path walked = base;
  // The base itself is not checked. A component that does not exist yet is not a link, so folders
  // still to be created pass.
  for (; rest != target.end(); ++rest) {
    walked /= *rest;
    std::error_code ec;
    if (std::filesystem::is_symlink(walked, ec)) return false;
  }
  return true;
}

int PackageInstaller::Run() {
  // This refusal comes before the wait, so nothing is touched.
  if (!program_folder_.is_absolute() || !std::filesystem::path(request_.exe_name).is_absolute()) {
    Log("refused: the program folder and the client must be absolute paths");
    return kExitBadRequest;
  }
  if (!WaitForClientExit()) {
    Log("cannot watch the client; nothing changed");
    return kExitClientWaitFailed;
  }
  // A restart request installs nothing. It exits with 4 when the client cannot be started.
  if (request_.mode == UpdaterRequest::Mode::kRestart) return StartClient() ? 0 : 4;
  // With no web folder, the program folder is the target, and staging starts as a copy of it.
  if (request_.web_dir.empty()) return Install(program_folder_, true);
  const std::filesystem::path web_folder = std::filesystem::path(request_.web_dir).lexically_normal();
  if (!IsInsideUserDataFolder(web_folder)) {
    return Fail(kExitWrongWebFolder, "the web folder " + request_.web_dir + " is not inside the user's data folder",
                {});
  }
  std::error_code ec;
  // Errors are ignored here. If the parent is missing, the first journal write fails and goes
  // through Fail.
  std::filesystem::create_directories(web_folder.parent_path(), ec);
  return Install(web_folder, false);
}

bool PackageInstaller::WaitForClientExit() {
  if (request_.pid <= 0) {
    std::this_thread::sleep_for(std::chrono::seconds(std::max(0, request_.sleep_seconds)));
    return true;
  }
  // A pidfd reports the end of a process that is not our child, without
  // polling and without mistaking a reused pid for the client. No limit:
  // a client still alive may be holding its quit on a question to the
  // person, and replacing files under it (or giving up and leaving the
  // person with nothing) would both be wrong.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, request_.pid, 0));
  // ESRCH means the client has already ended, which counts as a finished wait. Any other error
  // fails the wait with nothing changed.
  if (fd < 0) return errno == ESRCH;
  pollfd entry{fd, POLLIN, 0};
  int ready = 0;
  do {
    // The call waits without a time-out until the pidfd turns readable, which means the process
    // ended. Interrupted waits are retried.
    ready = ::poll(&entry, 1, -1);
  } while (ready < 0 && errno == EINTR);
  ::close(fd);
  return ready > 0;
}

bool PackageInstaller::StartClient() {
  platform::SpawnOptions options;
  options.working_folder = program_folder_.string();
  if (platform::Process::Spawn({request_.exe_name}, options)) return true;
  Log("cannot start " + request_.exe_name);
  return false;
}

// `version` is empty when the failure came before the manifest was read.
int PackageInstaller::Fail(int exit_code, const std::string& reason, const std::string& version) {
  Log("update not installed: " + reason);
  InstallResult result;
  result.ok = false;
  result.package = package_.filename().string();
  result.version = version;
  result.reason = reason;
  result.Write(package_.parent_path());
  // Set aside: the next start must not hand the same package over again.
  RemoveWithSignature(package_);
  // The client's start result does not change the exit code.
  StartClient();
  return exit_code;
}

int PackageInstaller::Install(const std::filesystem::path& target, bool copy_current) {
  InstallJournal journal(target);
  std::string detail;
  // An earlier half-done install is settled before anything new is read. kAwaitingHealth means an
  // earlier swap still waits for its client, so this install is refused.
  const InstallJournal::Outcome recovered = journal.Recover(false, &detail);
  if (!detail.empty()) Log(detail);
  if (recovered == InstallJournal::Outcome::kAwaitingHealth) {
    return Fail(kExitEarlierInstallPending, "an earlier update has not yet confirmed that it works", {});
  }

  std::string error;
  // The key always comes from the program folder, also for a web install.
  const PackageVerifier verifier(ReadConfigKey(program_folder_));
  const std::unique_ptr<VerifiedPackage> package =
      VerifiedPackage::Open(package_, PackageVerifier::SignaturePathOf(package_), verifier, error);
  if (!package) return Fail(kExitRefused, "package refused (" + error + ")", {});
  const PackageManifest& manifest = package->Manifest();
  std::string refusal = manifest.RefusalFor(request_.kind, request_.current_version);
  if (refusal.empty() && request_.kind == PackageManifest::kKindWeb) refusal = WebPackageProblem(*package);
  if (!refusal.empty()) return Fail(kExitRefused, "package refused: " + refusal, manifest.version);

  InstallJournal::Record record;
  record.step = InstallJournal::Step::kPreparing;
  record.version = manifest.version;
  record.package = package_.filename().string();
  // The journal says "preparing" before staging is touched, so recovery after a crash knows about
  // the staging folder.
  if (!journal.Write(record)) return Fail(kExitNotPrepared, "cannot write beside " + target.string(), manifest.version);
  Step(1);
  const std::filesystem::path staging = journal.Staging();
  std::error_code ec;
  // Staging left by an interrupted run is removed first.
  std::filesystem::remove_all(staging, ec);
  // The program folder is copied recursively, with links kept as links, and the package then
  // writes over the copy. A web install starts from an empty folder with mode 0700.
  if (copy_current) {
    std::filesystem::copy(target, staging,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  } else if (std::filesystem::create_directory(staging, ec)) {
    ::chmod(staging.c_str(), 0700);
  }
  if (ec) error = "cannot copy the program folder: " + ec.message();
  Step(2);
  if (error.empty()) {
    // O_NOFOLLOW refuses a staging path that is itself a symbolic link, and extraction works
    // relative to this descriptor.
    const int staging_fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (staging_fd < 0 || !package->ExtractInto(staging_fd, error)) {
      // The generic message is used only when no more specific reason was set, such as when the
      // open failed.
      if (error.empty()) error = "cannot open " + staging.string();
    }
    if (staging_fd >= 0) ::close(staging_fd);
  }
  Step(3);
  // The tree reaches the disk before any journal record calls it prepared.
  if (error.empty() && !InstallJournal::SyncTree(staging)) error = "cannot sync the new version";
  Step(4);
  if (error.empty()) {
    record.step = InstallJournal::Step::kPrepared;
    record.new_inode = InstallJournal::InodeOf(staging);
    if (!journal.Write(record)) error = "cannot write the journal";
  }
  if (!error.empty()) {
    // The journal is settled before Fail, so the next run does not find a half-prepared install.
    journal.Recover(false);
    return Fail(kExitNotPrepared, "cannot prepare the new version: " + error, manifest.version);
  }
  Step(5);
  // The callback captures nothing, so it reaches this installer through a static pointer. Swap
  // starts its step numbers at 6, and Install's next own step is 9.
  static PackageInstaller* self = nullptr;
  self = this;
  if (!journal.Swap(
          error, [](int step) { self->Step(step); }, 6)) {
    // If a journal record survives recovery, RollBack puts the previous version back.
    journal.Recover(false);
    if (journal.Read()) journal.RollBack();
    return Fail(kExitNotSwapped, "cannot move the new version in: " + error, manifest.version);
  }
  // The package is deleted only after a successful swap.
  RemoveWithSignature(package_);
  Step(9);
  Log("installed " + package_.filename().string() + " (" + manifest.version + ") into " + target.string());
  return AwaitHealth(journal, manifest.version);
}

int PackageInstaller::AwaitHealth(InstallJournal& journal, const std::string& version) {
  platform::SpawnOptions options;
  options.working_folder = program_folder_.string();
  std::unique_ptr<platform::Process> client = platform::Process::Spawn({request_.exe_name}, options);
  // A health_ms of zero or less means 120000 ms.
  const int limit_ms = request_.health_ms > 0 ? request_.health_ms : kDefaultHealthMs;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  std::string why = client ? "" : "the new version could not be started";
  // A missing journal record also counts as confirmed.
  auto confirmed = [&] {
    const std::optional<InstallJournal::Record> record = journal.Read();
    return !record || record->step == InstallJournal::Step::kConfirmed;
  };
  // The loop ends with an installed exit or with `why` set. A client that could not be started
  // goes straight to the rollback.
  while (client && why.empty()) {
    if (confirmed()) {
      journal.Recover(false);
      Step(10);
      InstallResult result;
      result.ok = true;
      result.package = package_.filename().string();
      result.version = version;
      result.reported = true;
      result.Write(package_.parent_path());
      return kExitInstalled;
    }
    if (const std::optional<platform::ExitStatus> status = client->WaitFor(kHealthPollMs)) {
      // A client that confirmed and then ended still counts: `continue` returns to the check at
      // the top.
      if (confirmed()) continue;
      why = "the new version " + version + " ended before it had loaded";
    } else if (std::chrono::steady_clock::now() >= give_up) {
      // The integer division rounds down, so 120000 ms reads "120 s" and 1500 ms reads "1 s".
      why = "the new version " + version + " did not load within " + std::to_string(limit_ms / 1000) + " s";
      // The client gets SIGTERM and up to 5000 ms to end, then SIGKILL and an unbounded wait.
      client->Kill(SIGTERM);
      if (!client->WaitFor(kStopGraceMs)) {
        client->Kill(SIGKILL);
        client->Wait();
      }
      if (confirmed()) continue;
    }
  }
  std::string detail;
  // The detail is logged only when RollBack fails.
  if (!journal.RollBack(&detail)) Log(detail);
  Log(why + "; the previous version is restored");
  InstallResult result;
  result.ok = false;
  result.package = package_.filename().string();
  result.version = version;
  result.reason = why + "; the previous version was restored";
  result.Write(package_.parent_path());
  // After the rollback the old client is started, and the run exits with 8.
  StartClient();
  return kExitRolledBack;
}
