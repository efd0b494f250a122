#include "siblings/applyupd/PackageInstaller.h"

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
#include "update/PackageArchive.h"
#include "update/PackageVerifier.h"
#include "update/UpdateConfig.h"
#include "webfs/WebContentFolder.h"
#include "webfs/WebStorage.h"

namespace {

std::filesystem::path SiblingOf(const std::filesystem::path& folder, const char* suffix) {
  return folder.parent_path() / ("." + folder.filename().string() + suffix);
}

void RemoveWithSignature(const std::filesystem::path& package) {
  std::error_code ec;
  std::filesystem::remove(package, ec);
  std::filesystem::remove(PackageVerifier::SignaturePathOf(package), ec);
}

}  // namespace

PackageInstaller::PackageInstaller(UpdaterRequest request) : request_(std::move(request)) {
  program_folder_ = std::filesystem::path(request_.work_dir).lexically_normal();
  if (program_folder_.has_filename() == false) program_folder_ = program_folder_.parent_path();
  // A per-user install happens because the program folder is not the
  // user's: its log goes to the user's own folder.
  log_folder_ = request_.web_dir.empty() ? program_folder_ : UserFolders::UserAppFolder();
}

void PackageInstaller::Log(const std::string& line) {
  LogToFile((log_folder_ / "autoupdate.txt").string(), "applyupd: " + line);
}

bool PackageInstaller::IsInsideUserDataFolder(const std::filesystem::path& web_folder) {
  if (!web_folder.is_absolute()) return false;
  const ApplicationDataFolder data = UserFolders::ApplicationData();
  // Without a data home the per-user folder would be the program folder.
  if (!data.from_data_home) return false;
  const std::filesystem::path base = UserFolders::UserAppFolder().lexically_normal();
  const std::filesystem::path target = web_folder.lexically_normal();
  auto [base_end, rest] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  if (base_end != base.end() || rest == target.end() || rest->empty()) return false;
  // Below the user's folder no link may lead elsewhere.
  std::filesystem::path walked = base;
  for (; rest != target.end(); ++rest) {
    walked /= *rest;
    std::error_code ec;
    if (std::filesystem::is_symlink(walked, ec)) return false;
  }
  return true;
}

int PackageInstaller::Run() {
  if (!program_folder_.is_absolute() || !std::filesystem::path(request_.exe_name).is_absolute()) {
    Log("refused: the program folder and the client must be absolute paths");
    return 2;
  }
  if (!WaitForClientExit()) {
    Log("the client did not end; nothing changed");
    return 3;
  }
  if (request_.mode == UpdaterRequest::Mode::kRestart) return StartClient() ? 0 : 4;
  if (request_.web_dir.empty()) return Install();
  const std::filesystem::path web_folder = std::filesystem::path(request_.web_dir).lexically_normal();
  if (!IsInsideUserDataFolder(web_folder)) {
    // The package goes too: left in place, the next start would hand it
    // over again, be refused again and restart, without end.
    Log("refused: the web folder " + request_.web_dir + " is not inside the user's data folder; package deleted");
    RemoveWithSignature(request_.update_name);
    StartClient();
    return 9;
  }
  return InstallForUser(web_folder);
}

bool PackageInstaller::WaitForClientExit() {
  if (request_.pid <= 0) {
    std::this_thread::sleep_for(std::chrono::seconds(std::max(0, request_.sleep_seconds)));
    return true;
  }
  // A pidfd reports the end of a process that is not our child, without
  // polling and without mistaking a reused pid for the client.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, request_.pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd entry{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, kClientExitWaitMs);
  } while (ready < 0 && errno == EINTR);
  ::close(fd);
  return ready > 0;
}

bool PackageInstaller::StartClient() {
  platform::SpawnOptions options;
  options.working_folder = program_folder_.string();
  std::unique_ptr<platform::Process> client = platform::Process::Spawn({request_.exe_name}, options);
  if (!client) {
    Log("cannot start " + request_.exe_name);
    return false;
  }
  const std::optional<platform::ExitStatus> status = client->WaitFor(kStartGraceMs);
  if (!status) return true;  // still running: it has started
  return status->exited && status->code == 0;
}

bool PackageInstaller::VerifyPackage(const std::filesystem::path& package) {
  std::ifstream config_in(program_folder_ / UpdateConfig::kFileName, std::ios::binary);
  std::ostringstream config_text;
  config_text << config_in.rdbuf();
  const std::optional<UpdateConfig> config = UpdateConfig::Parse(config_text.str());
  const PackageVerifier verifier(config ? config->public_key_pem : std::string());
  const SignatureCheck check = verifier.Verify(package, PackageVerifier::SignaturePathOf(package));
  if (check == SignatureCheck::kValid) return true;
  Log(std::string("package refused (") + SignatureCheckName(check) + "), deleted: " + package.string());
  RemoveWithSignature(package);
  return false;
}

int PackageInstaller::Install() {
  const std::filesystem::path package(request_.update_name);
  if (!VerifyPackage(package)) {
    StartClient();
    return 5;
  }

  const std::filesystem::path staging = SiblingOf(program_folder_, ".staging");
  const std::filesystem::path previous = SiblingOf(program_folder_, ".previous");
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
  std::filesystem::remove_all(previous, ec);
  std::filesystem::copy(program_folder_, staging,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  std::string error;
  if (ec || !PackageArchive::Extract(package, staging, error)) {
    Log("cannot prepare the new version: " + (ec ? ec.message() : error));
    std::filesystem::remove_all(staging, ec);
    StartClient();
    return 6;
  }
  std::filesystem::rename(program_folder_, previous, ec);
  if (ec) {
    Log("cannot move the program folder aside: " + ec.message());
    std::filesystem::remove_all(staging, ec);
    StartClient();
    return 7;
  }
  std::filesystem::rename(staging, program_folder_, ec);
  if (ec) {
    Log("cannot move the new version in: " + ec.message());
    std::filesystem::rename(previous, program_folder_, ec);
    StartClient();
    return 7;
  }
  RemoveWithSignature(package);
  Log("installed " + package.filename().string());

  if (StartClient()) {
    std::filesystem::remove_all(previous, ec);
    return 0;
  }
  // The new version did not start: the previous one comes back.
  Log("the new version did not start; the previous version is restored");
  const std::filesystem::path failed = SiblingOf(program_folder_, ".failed");
  std::filesystem::remove_all(failed, ec);
  std::filesystem::rename(program_folder_, failed, ec);
  if (!ec) std::filesystem::rename(previous, program_folder_, ec);
  if (!ec) std::filesystem::remove_all(failed, ec);
  StartClient();
  return 8;
}

int PackageInstaller::InstallForUser(const std::filesystem::path& web_folder) {
  const std::filesystem::path package(request_.update_name);
  if (!VerifyPackage(package)) {
    StartClient();
    return 5;
  }
  const std::filesystem::path staging = SiblingOf(web_folder, ".staging");
  const std::filesystem::path previous = SiblingOf(web_folder, ".previous");
  std::error_code ec;
  std::filesystem::create_directories(web_folder.parent_path(), ec);
  std::filesystem::remove_all(staging, ec);
  std::filesystem::remove_all(previous, ec);
  std::string error;
  if (!std::filesystem::create_directory(staging, ec) || ::chmod(staging.c_str(), 0700) != 0) {
    error = "cannot create " + staging.string();
  } else if (PackageArchive::Extract(package, staging, error)) {
    // Only the web client may land here: a package holding anything else
    // is not a web package.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(staging, ec)) {
      const std::string name = entry.path().filename().string();
      if ((name != kWebArchiveName && name != WebContentFolder::kVersionFileName) || !entry.is_regular_file(ec)) {
        error = "not a web package: holds " + name;
        break;
      }
      ++entries;
    }
    if (error.empty() && entries != 2) error = "not a web package: incomplete";
  }
  if (!error.empty()) {
    Log("cannot prepare the new web version: " + error + "; package deleted");
    std::filesystem::remove_all(staging, ec);
    RemoveWithSignature(package);
    StartClient();
    return 6;
  }
  const bool had_previous = std::filesystem::exists(web_folder, ec);
  if (had_previous) {
    std::filesystem::rename(web_folder, previous, ec);
    if (ec) {
      Log("cannot move the web folder aside: " + ec.message());
      std::filesystem::remove_all(staging, ec);
      StartClient();
      return 7;
    }
  }
  std::filesystem::rename(staging, web_folder, ec);
  if (ec) {
    Log("cannot move the new web version in: " + ec.message());
    if (had_previous) std::filesystem::rename(previous, web_folder, ec);
    StartClient();
    return 7;
  }
  RemoveWithSignature(package);
  Log("installed " + package.filename().string() + " into " + web_folder.string());

  if (StartClient()) {
    std::filesystem::remove_all(previous, ec);
    return 0;
  }
  // The client did not start with the new web version: back to what it had
  // (without an earlier copy, the program folder's web client).
  Log("the client did not start with the new web version; the previous one is restored");
  std::filesystem::remove_all(web_folder, ec);
  if (had_previous) std::filesystem::rename(previous, web_folder, ec);
  StartClient();
  return 8;
}
