#include "siblings/applyupd/PackageInstaller.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/Log.h"
#include "platform/os/Process.h"
#include "update/PackageArchive.h"
#include "update/PackageVerifier.h"
#include "update/UpdateConfig.h"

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
}

void PackageInstaller::Log(const std::string& line) {
  LogToFile((program_folder_ / "autoupdate.txt").string(), "applyupd: " + line);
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
  return Install();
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

int PackageInstaller::Install() {
  const std::filesystem::path package(request_.update_name);
  std::ifstream config_in(program_folder_ / UpdateConfig::kFileName, std::ios::binary);
  std::ostringstream config_text;
  config_text << config_in.rdbuf();
  const std::optional<UpdateConfig> config = UpdateConfig::Parse(config_text.str());
  const PackageVerifier verifier(config ? config->public_key_pem : std::string());
  const SignatureCheck check = verifier.Verify(package, PackageVerifier::SignaturePathOf(package));
  if (check != SignatureCheck::kValid) {
    Log(std::string("package refused (") + SignatureCheckName(check) + "), deleted: " + package.string());
    RemoveWithSignature(package);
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
