#pragma once
// One install of a two-version program folder by the real updater program,
// stopped (SIGKILL, as a crash or a cut of power kills it) after a chosen
// step, followed by what the next start of the client does: the start-up
// recovery, then the client itself. Shared by the crash-point tests and the
// benchmark that reports how many crash points were survived.
//
// Version 1 and version 2 differ in a changed file, a file only version 2
// has and a file in a sub-folder; the stand-in client (a shell script)
// reports the version it finds and confirms its health through the journal
// as the real client does once its start page has loaded.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/os/Process.h"
#include "update/InstallJournal.h"
#include "update/PackageArchive.h"
#include "update/PackageSigner.h"
#include "update/PackageVerifier.h"
#include "update/UpdaterRequest.h"

namespace install_drill {

inline constexpr const char* kStandInClient =
    "#!/bin/sh\n"
    "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
    "echo \"version $(cat \"$here/version.txt\")\" >> \"$here/../ran.log\"\n"
    "[ -n \"$VT_DRILL_NO_CONFIRM\" ] && exit 0\n"
    "j=\"$(dirname \"$here\")/.$(basename \"$here\").journal\"\n"
    "[ -f \"$j\" ] && sed 's/\"step\":\"swapped\"/\"step\":\"confirmed\"/' \"$j\" > \"$j.c\" && mv \"$j.c\" \"$j\"\n"
    "exit 0\n";

// The last step the updater numbers (after it, only the health wait).
inline constexpr int kLastStep = 10;

using Files = std::map<std::string, std::string>;

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every regular file below `folder` by relative path.
inline Files Snapshot(const std::filesystem::path& folder) {
  Files files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files[it->path().lexically_relative(folder).string()] = ReadFile(it->path());
  }
  return files;
}

inline std::string PemOf(EVP_PKEY* key, bool private_part) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (private_part)
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  else
    PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

struct Outcome {
  bool killed = false;      // the updater died at the step, as asked
  bool whole = false;       // the program folder is one version, whole
  std::string version;      // "1" or "2" when whole
  bool client_ran = false;  // the next start ran a client of that version
  std::string detail;
};

class Drill {
 public:
  // `root`: an empty folder; `updater`: the built updater program.
  Drill(std::filesystem::path root, std::filesystem::path updater)
      : root_(std::move(root)), updater_(std::move(updater)) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    public_pem_ = PemOf(key, false);
    private_pem_ = PemOf(key, true);
    EVP_PKEY_free(key);
    version1_ = {{"version.txt", "1"}, {"lib/core.so", std::string(200 * 1024, '1')}, {"resver.txt", "1"}};
    version2_ = {{"version.txt", "2"}, {"lib/core.so", std::string(300 * 1024, '2')}, {"lib/new.so", "new"}};
  }

  std::filesystem::path App() const { return root_ / "app"; }
  // Version 1 as installed, plus the parts every version carries.
  Files Expected(int version) const {
    Files files = version1_;
    if (version == 2) {
      for (const auto& [path, content] : version2_) files[path] = content;
    }
    files["veltrion"] = kStandInClient;
    files["applyupd"] = ReadFile(updater_);
    files["cfgfn.txt"] = config_text_;
    return files;
  }

  // A fresh version 1 and a signed package of version 2 beside it; with
  // `new_client`, version 2 brings that client script of its own.
  bool Prepare(const std::string& new_client = {}) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    for (const auto& [path, content] : version1_) WriteFile(App() / path, content);
    WriteFile(App() / "veltrion", kStandInClient);
    ::chmod((App() / "veltrion").c_str(), 0755);
    std::filesystem::copy_file(updater_, App() / "applyupd", ec);
    config_text_ = std::string("{\"UpdatePublicKey\": ") + JsonString(public_pem_) + "}";
    WriteFile(App() / "cfgfn.txt", config_text_);
    for (const auto& [path, content] : version2_) WriteFile(root_ / "v2" / path, content);
    if (!new_client.empty()) {
      WriteFile(root_ / "v2" / "veltrion", new_client);
      ::chmod((root_ / "v2" / "veltrion").c_str(), 0755);
    }
    std::string error;
    package_ = root_ / "data" / "Update" / "app-2.vtpkg";
    std::filesystem::create_directories(package_.parent_path());
    return PackageArchive::Write(root_ / "v2", package_, "application", "20161114", error) &&
           PackageSigner::Sign(private_pem_, package_, PackageVerifier::SignaturePathOf(package_));
  }

  // The updater for the package, stopped after `stop_after_step` (0: runs
  // to its end). Answers its exit status.
  platform::ExitStatus RunUpdater(int stop_after_step, int health_ms = 30000) {
    UpdaterRequest request;
    request.mode = UpdaterRequest::Mode::kInstall;
    request.exe_name = (App() / "veltrion").string();
    request.work_dir = App().string();
    request.update_name = package_.string();
    request.kind = "application";
    request.current_version = "20161113";
    request.health_ms = health_ms;
    request.stop_after_step = stop_after_step;
    // The client has already gone.
    std::unique_ptr<platform::Process> gone = platform::Process::Spawn({"/bin/true"});
    request.pid = gone->pid();
    gone->Wait();
    std::filesystem::copy_file(App() / "applyupd", App() / "applyupd_ex",
                               std::filesystem::copy_options::overwrite_existing);
    std::unique_ptr<platform::Process> updater =
        platform::Process::Spawn(request.ToArgv((App() / "applyupd_ex").string()));
    return updater ? updater->Wait() : platform::ExitStatus{};
  }

  // What the next start sees: the start-up recovery of the client, then
  // the client. `confirm`: the client confirms its health.
  Outcome NextStart(bool confirm = true) {
    Outcome outcome;
    InstallJournal(App()).Recover(true, &outcome.detail);
    Files found = Snapshot(App());
    found.erase("applyupd_ex");     // the updater's working copy
    found.erase("autoupdate.txt");  // its log
    for (int version : {1, 2}) {
      if (found == Expected(version)) {
        outcome.whole = true;
        outcome.version = std::to_string(version);
      }
    }
    if (!outcome.whole) {
      // Say what is off, against version 1.
      const Files one = Expected(1);
      for (const auto& [path, content] : found) {
        auto it = one.find(path);
        if (it == one.end())
          outcome.detail += " extra:" + path;
        else if (it->second != content)
          outcome.detail += " changed:" + path;
      }
      for (const auto& [path, content] : one) {
        if (!found.count(path)) outcome.detail += " missing:" + path;
      }
    }
    std::error_code ec;
    std::filesystem::remove(root_ / "ran.log", ec);
    platform::SpawnOptions options;
    if (!confirm) options.environment["VT_DRILL_NO_CONFIRM"] = "1";
    std::unique_ptr<platform::Process> client = platform::Process::Spawn({(App() / "veltrion").string()}, options);
    if (client) client->Wait();
    outcome.client_ran = outcome.whole && ReadFile(root_ / "ran.log") == "version " + outcome.version + "\n";
    return outcome;
  }

  // One crash point: the updater killed after `step`, then the next start.
  Outcome CrashAfter(int step) {
    Outcome outcome;
    if (!Prepare()) {
      outcome.detail = "cannot prepare";
      return outcome;
    }
    const platform::ExitStatus status = RunUpdater(step);
    const bool killed = status.signaled && status.signal == SIGKILL;
    outcome = NextStart();
    outcome.killed = killed;
    return outcome;
  }

  const std::filesystem::path& Package() const { return package_; }
  const std::filesystem::path& Root() const { return root_; }
  const std::string& PublicPem() const { return public_pem_; }

 private:
  static std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '\n')
        out += "\\n";
      else if (c == '"' || c == '\\')
        out += std::string("\\") + c;
      else
        out += c;
    }
    return out + "\"";
  }

  std::filesystem::path root_;
  std::filesystem::path updater_;
  std::filesystem::path package_;
  std::string public_pem_, private_pem_, config_text_;
  Files version1_, version2_;
};

}  // namespace install_drill
