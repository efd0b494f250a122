/*
 * Runs the update cycle of check, download, verify and hand-over. InitUdpDetail reads the update
 * configuration and fetches the version description. IsNeedUpdate picks the due package,
 * application before web, and records that offer. DownloadPacket fetches the package and its
 * signature through the downloader, and DownloadFinished verifies them. Setup or SetupLocalFile
 * then starts the updater process on a verified package. StartUpdateThread starts a delay thread
 * that repeats Run at randomised intervals until Stop. detail_mutex_ guards the version details,
 * delay_mutex_ the schedule and stop_mutex_ cancellation; download_file_mutex_ keeps the
 * Downloading check and the start of a download together.
 */
#include "update/AutoUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "core/Log.h"
#include "core/LogFolder.h"
#include "core/SiblingFiles.h"
#include "platform/desktop/Clock.h"
#include "platform/os/Process.h"
#include "update/InstallJournal.h"
#include "update/InstallResult.h"
#include "update/PackageManifest.h"
#include "update/PackageVerifier.h"
#include "update/VerifiedPackage.h"
#include "update/UpdateDownloader.h"
#include "update/UpdaterRequest.h"
#include "webfs/WebContentFolder.h"
#include "core/VersionOrder.h"

namespace {

// vsnprintf cuts longer lines to this size and still ends the buffer with a terminator.
constexpr std::size_t kLogLineBytes = 4096;
constexpr std::int64_t kMsPerSecond = 1000;

// ok only says whether the file opened. An empty file gives ok true and an empty string, so
// callers can tell a missing file from an empty one.
std::string ReadWholeFile(const std::filesystem::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncates the file first. The result is true only when opening, writing and flushing all
// succeeded.
bool WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// Every byte other than letters, digits and "-_.~" becomes %XX in upper-case hex, so "a b/c"
// becomes "a%20b%2Fc". Multi-byte UTF-8 is encoded byte by byte.
std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Errors are ignored, so a file that is already missing counts as removed. Removing both together
// means an old signature never pairs with a new package.
void RemoveWithSignature(const std::filesystem::path& package) {
  std::error_code ec;
  std::filesystem::remove(package, ec);
  std::filesystem::remove(PackageVerifier::SignaturePathOf(package), ec);
}

}  // namespace

AutoUpdate::AutoUpdate(platform::Clock& clock)
    : clock_(clock), client_pid_(::getpid()), downloader_(std::make_unique<UpdateDownloader>()) {}

AutoUpdate::~AutoUpdate() { Shutdown(); }

void AutoUpdate::Shutdown() {
  // Stop joins the delay thread and cancels any download before the downloader is destroyed. The
  // destructor depends on this order.
  Stop();
  downloader_.reset();
}

void AutoUpdate::Init(const UpdatePaths& paths) { paths_ = paths; }

void AutoUpdate::SetCurrentAppVersion(const std::string& version) { current_app_version_ = version; }

void AutoUpdate::Log(const char* format, ...) const {
  // Log writes only after a configuration with "log" set has been read. LogAlways writes
  // regardless.
  if (!log_enabled_) return;
  char line[kLogLineBytes];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Nothing is written when formatting fails (a negative result) or gives an empty line.
  if (length <= 0) return;
  LogToFile((LogFolder() / kLogFileName).string(), line);
}

void AutoUpdate::LogAlways(const char* format, ...) const {
  char line[kLogLineBytes];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length <= 0) return;
  LogToFile((LogFolder() / kLogFileName).string(), line);
}

// A system-wide program folder is not ours to write in; the log then goes
// where the program's other logs go for this user (the state folder).
std::filesystem::path AutoUpdate::LogFolder() const {
  // When stat fails, IsSystemInstall answers true, so the log then goes to the state folder.
  return IsSystemInstall(paths_.program_folder) ? ::LogFolder::StateFolder() : paths_.program_folder;
}

// The version description, packages, signatures and the install result all live in this folder.
std::filesystem::path AutoUpdate::DownloadFolder() const { return paths_.data_folder / kDownloadFolderName; }

bool AutoUpdate::Downloading() const { return state_ == UpdateState_Downloading; }

// With local_only set, the network is skipped and the description an earlier check left behind is
// read again. The result is true only when a description parsed; the state is then
// kUpdateVersionInfoRead.
bool AutoUpdate::InitUdpDetail(bool local_only) {
  // This only logs; the check goes ahead from any state.
  if (state_ != kUpdateIdle && state_ != kUpdateDone) Log("InitUdpDetail 状态不符合预期");
  bool ok = false;
  const std::string web_version = WebContentFolder::Choose(paths_.program_folder, paths_.user_web_folder).version;
  const std::string config_text = ReadWholeFile(paths_.program_folder / UpdateConfig::kFileName, ok);
  std::optional<UpdateConfig> config = ok ? UpdateConfig::Parse(config_text) : std::nullopt;
  // Two cases count as not configured: a missing file, or a parsed config without a base URL. A
  // file that exists but does not parse is not counted, and it fails just below.
  not_configured_ = !ok || (config && !config->base_url_configured);
  if (not_configured_) {
    // Nothing to ask: say what is missing, whatever "log" says.
    LogAlways(ok ? "update check not configured: no \"BaseURL\" in %s" : "update check not configured: no %s",
              UpdateConfig::kFileName);
  }
  if (!config || not_configured_) {
    Log("获取本地信息 失败");
    return false;
  }
  const std::string info_url = config->VersionInfoUrl();
  state_ = kUpdateConfigRead;
  // From here on the "log" setting decides whether Log writes.
  log_enabled_ = config->log;
  Log("set delay info: base %d,beta: %d", config->delay_base_seconds, config->delay_spread_seconds);

  // The local name is the file name taken from the URL, or "verinfo" when there is none. ".txt" is
  // added when the name has no dot, so "…/ver" gives "ver.txt" and "ver.json" stays as it is.
  std::string local_name = VersionInfo::FileNameOf(info_url);
  if (local_name.empty()) local_name = "verinfo";
  if (local_name.find('.') == std::string::npos) local_name += ".txt";
  const std::filesystem::path local_path = DownloadFolder() / local_name;
  {
    // Published under the lock because PackagePath, Description and the other readers may run on
    // other threads.
    std::lock_guard<std::mutex> lock(detail_mutex_);
    config_ = *config;
    current_web_version_ = web_version;
    version_info_local_ = local_path;
  }

  if (!local_only) {
    std::string request_url = info_url;
    {
      std::lock_guard<std::mutex> lock(workspace_mutex_);
      // The workspace is added only when set, e.g. "a b" gives "?eid=a%20b".
      if (!workspace_.empty()) request_url += "?eid=" + PercentEncode(workspace_);
    }
    Log("InitUdpDetail -> DownloadFile ");
    // DownloadVersionInfo has already removed the old copy, so a failed fetch never lets stale
    // data be parsed as new.
    if (!DownloadVersionInfo(request_url, local_path)) {
      state_ = kUpdateFailed;
      Log("下载服务器版本信息文件 失败");
      return false;
    }
  }
  // In local_only mode this reads what the last check stored.
  const std::string info_text = ReadWholeFile(local_path, ok);
  std::optional<VersionInfo> info = ok ? VersionInfo::Parse(info_text) : std::nullopt;
  if (!info) {
    state_ = kUpdateFailed;
    Log("获取服务器版本信息 失败");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(detail_mutex_);
    info_ = *info;
  }
  state_ = kUpdateVersionInfoRead;
  return true;
}

// Blocks until the downloader finishes or is cancelled. It refuses while a package download is
// running, and the mutex keeps that check and the state change together.
bool AutoUpdate::DownloadVersionInfo(const std::string& url, const std::filesystem::path& path) {
  std::lock_guard<std::mutex> lock(download_file_mutex_);
  if (Downloading()) {
    Log("m_udpstate == UpdateState_Downloading");
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Removing the old copy first means a failed fetch leaves no file for the parse to pick up.
  std::filesystem::remove(path, ec);
  UpdateDownloader::Job job;
  job.items.push_back({url, path});
  {
    std::lock_guard<std::mutex> detail(detail_mutex_);
    job.ca_file = config_.ca_file;
  }
  state_ = UpdateState_Downloading;
  const DownloadOutcome outcome = downloader_->RunAndWait(std::move(job));
  if (!outcome.ok && !outcome.stopped) Log("DownloadFile %s: %s", url.c_str(), outcome.error.c_str());
  // A cancelled fetch ends in kUpdateDownloadStopped; any other ending, error included, ends in
  // UpdateState_Downloaded. Callers go by the returned ok.
  state_ = outcome.stopped ? kUpdateDownloadStopped : UpdateState_Downloaded;
  return outcome.ok;
}

std::filesystem::path AutoUpdate::PackagePath(PackageKind kind) const {
  std::lock_guard<std::mutex> lock(detail_mutex_);
  const std::string& path = kind == PackageKind::kApplication ? info_.update_packet_path : info_.html_packet_path;
  const std::string name = VersionInfo::FileNameOf(VersionInfo::PackageUrl(path, config_));
  // An empty path means the description gives no usable file name. Callers read that as having no
  // package.
  if (name.empty()) return {};
  return DownloadFolder() / name;
}

std::string AutoUpdate::IgnoredVersion() const {
  bool ok = false;
  // The file holds the version the user declined. Trailing newlines are stripped so a hand-edited
  // file still matches, and a missing file gives empty, meaning nothing is ignored.
  std::string text = ReadWholeFile(paths_.data_folder / kIgnoreFileName, ok);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The application package wins over the web package; an ignored version
// of one kind does not hide a newer version of the other. Only the periodic
// passes pass over an ignored version (or one whose install failed): a
// check or a download the person asks for always sees what is newer.
std::optional<PackageKind> AutoUpdate::DuePackage() const {
  {
    // What the last check offered: a download it started ends with the
    // same package even after the pass that started it is over.
    std::lock_guard<std::mutex> lock(detail_mutex_);
    if (offer_known_) return offered_;
  }
  return ComputeDuePackage(false);
}

std::optional<PackageKind> AutoUpdate::ComputeDuePackage(bool periodic) const {
  // With periodic set, both the ignored version and the version whose install failed are passed
  // over. With current app 1.2, offered 1.3 and "1.3" ignored, the application is skipped and the
  // web version is tried next.
  const std::string ignored = periodic ? IgnoredVersion() : std::string();
  std::string failed;
  if (periodic) {
    const std::optional<InstallResult> result = InstallResult::Read(DownloadFolder());
    if (result && !result->ok) failed = result->version;
  }
  // The file reads happen above, so no I/O is done while holding the lock.
  std::lock_guard<std::mutex> lock(detail_mutex_);
  const auto passed_over = [&](const std::string& version) {
    if (!ignored.empty() && version == ignored) {
      Log("此版本已被忽略");
      return true;
    }
    return !failed.empty() && version == failed;
  };
  if (VersionOrder::IsNewer(current_app_version_, info_.version_code) && !passed_over(info_.version_code)) {
    return PackageKind::kApplication;
  }
  if (VersionOrder::IsNewer(current_web_version_, info_.html_version) && !passed_over(info_.html_version)) {
    return PackageKind::kWeb;
  }
  return std::nullopt;
}

// The result is true only when the signature verifies and the manifest accepts both the kind and
// the current version. Otherwise both files are deleted. A package that is not on disk simply
// returns false and leaves last_refusal_ alone.
bool AutoUpdate::CheckPackage(PackageKind kind) {
  const std::filesystem::path package = PackagePath(kind);
  std::error_code ec;
  if (package.empty() || !std::filesystem::exists(package, ec)) return false;
  std::string key;
  std::string current;
  {
    std::lock_guard<std::mutex> lock(detail_mutex_);
    key = config_.public_key_pem;
    current = kind == PackageKind::kApplication ? current_app_version_ : current_web_version_;
  }
  std::string error;
  const PackageVerifier verifier(key);
  const std::unique_ptr<VerifiedPackage> verified =
      VerifiedPackage::Open(package, PackageVerifier::SignaturePathOf(package), verifier, error);
  std::string refusal;
  if (verified) {
    // The signed manifest, not the unsigned version description, says what
    // the package is: an older build or one of the other kind is refused.
    refusal = verified->Manifest().RefusalFor(KindName(kind), current);
    if (refusal.empty()) {
      std::lock_guard<std::mutex> lock(detail_mutex_);
      last_refusal_.clear();
      return true;
    }
  }
  {
    std::lock_guard<std::mutex> lock(detail_mutex_);
    // last_refusal_ holds only manifest refusals. When opening or verification fails, refusal is
    // empty and the verifier's error goes to the log instead.
    last_refusal_ = refusal;
  }
  // Refused packages never stay around to be installed later.
  LogAlways("package %s refused: %s; deleted", package.c_str(), verified ? refusal.c_str() : error.c_str());
  RemoveWithSignature(package);
  return false;
}

const char* AutoUpdate::KindName(PackageKind kind) {
  return kind == PackageKind::kApplication ? PackageManifest::kKindApplication : PackageManifest::kKindWeb;
}

std::string AutoUpdate::LastRefusal() const {
  std::lock_guard<std::mutex> lock(detail_mutex_);
  return last_refusal_;
}

// Returns 0 when nothing is due, 1 when a download is running or a due package is not yet valid on
// disk, and 2 when a verified package is ready.
int AutoUpdate::IsNeedUpdate() {
  Log("In IsNeedUpdate");
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    // After Stop, stopped_for_good_ keeps the cancel in place, so a late check cannot restart
    // downloads.
    if (!stopped_for_good_) {
      stop_ = false;
      downloader_->ClearCancel();
    }
  }
  const bool downloading = Downloading();
  // No new check runs during a download. last_check_failed_ is set only when a check ran and
  // failed.
  last_check_failed_ = !downloading && !InitUdpDetail(false);
  int answer = 0;
  if (downloading) {
    answer = 1;
  } else if (state_ == kUpdateVersionInfoRead) {
    // The offer is computed once per check and stored. DuePackage returns it afterwards, so the
    // download, DownloadFinished and Setup agree after periodic_pass_ is cleared.
    const std::optional<PackageKind> offered = ComputeDuePackage(periodic_pass_.load());
    {
      std::lock_guard<std::mutex> lock(detail_mutex_);
      offer_known_ = true;
      offered_ = offered;
    }
    if (const std::optional<PackageKind> due = offered) {
      // A package left on disk by an earlier download is verified rather than fetched again. A
      // refused one is deleted, and the answer 1 leads to a new download.
      if (CheckPackage(*due)) {
        state_ = UpdateState_Downloaded;
        answer = 2;
      } else {
        answer = 1;
      }
    }
  }
  // A failure stays visible in state_; only a clean check with nothing due returns to idle.
  if (answer == 0 && state_ != kUpdateFailed) state_ = kUpdateIdle;
  Log("Out IsNeedUpdate");
  return answer;
}

// Returns 1 only when a verified package is already present. A started download returns 0, and its
// result arrives later through the done callback. Other states do nothing.
int AutoUpdate::DownloadPacket() {
  std::lock_guard<std::mutex> lock(download_packet_mutex_);
  Log("In DownloadPacket");
  int answer = 0;
  if (state_ == UpdateState_Downloaded) {
    Log("m_udpstate == UpdateState_Downloaded");
    answer = 1;
  } else if (state_ == UpdateState_Downloading) {
    Log("m_udpstate == UpdateState_Downloading");
  } else if (state_ == kUpdateVersionInfoRead) {
    const std::optional<PackageKind> due = DuePackage();
    if (due && *due == PackageKind::kWeb) Log("有新的HTML包需要下载");
    if (due && CheckPackage(*due)) {
      state_ = UpdateState_Downloaded;
      answer = 1;
    } else if (due) {
      const std::filesystem::path package = PackagePath(*due);
      std::string url;
      UpdateDownloader::Job job;
      {
        std::lock_guard<std::mutex> detail(detail_mutex_);
        url = VersionInfo::PackageUrl(
            *due == PackageKind::kApplication ? info_.update_packet_path : info_.html_packet_path, config_);
        job.ca_file = config_.ca_file;
      }
      // Held while submitting, so DownloadVersionInfo cannot test Downloading between these steps.
      std::lock_guard<std::mutex> file_lock(download_file_mutex_);
      if (url.empty() || package.empty()) {
        Log("AutoUpdate::DownloadFile parameter invalid");
        state_ = kUpdateFailed;
      } else {
        // The old files are removed so a partial or refused pair never mixes with the new
        // download.
        RemoveWithSignature(package);
        // The signature is listed first, fetched from the package URL plus ".sig" into the path
        // PackageVerifier pairs with the package.
        job.items.push_back({url + ".sig", PackageVerifier::SignaturePathOf(package)});
        job.items.push_back({url, package});
        job.progress = [this](std::int64_t total, std::int64_t received) {
          // The total is clamped to fit the 32-bit argument, so 5 GiB becomes 2147483647. The
          // received count goes in full by pointer.
          const std::int32_t total32 = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
          OnMessage(UpdateCommand_Progress, total32, &received);
        };
        // This runs on the downloader's thread, so DownloadFinished and DownloadFail set state_
        // from there.
        job.done = [this](const DownloadOutcome& outcome) {
          if (outcome.ok) {
            DownloadFinished(outcome);
          } else {
            if (outcome.stopped)
              Log("SingleDownloadProc DownloadFail");
            else
              Log("DownloadFile %s", outcome.error.c_str());
            DownloadFail();
          }
        };
        state_ = UpdateState_Downloading;
        downloader_->Submit(std::move(job));
      }
    }
  }
  Log("Out DownloadPacket");
  return answer;
}

void AutoUpdate::DownloadFinished(const DownloadOutcome& outcome) {
  last_download_size_ = outcome.content_length;
  const std::optional<PackageKind> due = DuePackage();
  // The package is verified again once it is fully on disk. A refused package is deleted and the
  // state becomes kUpdateFailed.
  const bool checked = due && CheckPackage(*due);
  state_ = checked ? UpdateState_Downloaded : kUpdateFailed;
  static const int kCheckFailed = 0;
  if (!checked) Log("DownloadFinished fail");
  // The second argument is 1 for an interactive session. The third is null on success and points
  // at 0 when the check failed.
  OnMessage(UpdateCommand_DonwloadFinished, interactive_ ? 1 : 0, checked ? nullptr : &kCheckFailed);
}

void AutoUpdate::DownloadFail() {
  state_ = kUpdateFailed;
  OnMessage(UpdateCommand_DownloadFailed, 1, nullptr);
}

void AutoUpdate::Run() {
  Log("In Run");
  periodic_pass_ = true;
  // In an interactive session a pass does nothing. PackageReady is sent only when a verified
  // package was already on disk; a started download reports through DownloadFinished instead.
  if (!interactive_ && IsNeedUpdate() != 0 && DownloadPacket() == 1) {
    // Cleared before the message, so a check started from the handler sees everything newer.
    periodic_pass_ = false;
    OnMessage(UpdateCommand_PackageReady, 0, nullptr);
  }
  periodic_pass_ = false;
  Log("Out Run");
}

bool AutoUpdate::Setup() {
  // Works only from UpdateState_Downloaded. The package is verified again right before hand-over,
  // so a file changed since the download is refused.
  if (state_ != UpdateState_Downloaded) return false;
  const std::optional<PackageKind> due = DuePackage();
  if (!due || !CheckPackage(*due)) return false;
  const bool application = *due == PackageKind::kApplication;
  Log(application ? "执行更新包 done" : "解压HTML包 done");
  if (!DoUpdate_Ex(PackagePath(*due), *due)) {
    state_ = kUpdateFailed;
    return false;
  }
  // The handed-over state lasts only while OnMessage runs; afterwards the state is kUpdateDone.
  state_ = application ? kUpdateAppHandedOver : kUpdateWebHandedOver;
  OnMessage(UpdateCommand_HandedOver, application ? 0 : 1, nullptr);
  // Emptying the ignore file means a version declined earlier is no longer passed over.
  WriteWholeFile(paths_.data_folder / kIgnoreFileName, "");
  state_ = kUpdateDone;
  return true;
}

bool AutoUpdate::SetupLocalFile() {
  Log("In SetupLocalFile");
  // An install cut short (power cut, crash) is finished or undone before
  // anything else; a new version that already failed to start once is
  // rolled back, and this process, which is that version, starts the old
  // one through the updater.
  if (RecoverInstall()) {
    // True here means the updater was asked to restart the older program.
    state_ = kUpdateIdle;
    return ReloadExe();
  }
  bool handed_over = false;
  const std::optional<InstallResult> result = InstallResult::Read(DownloadFolder());
  // A failure is queued only until it is reported. TakeInstallFailure sets the reported flag in
  // the result file.
  if (result && !result->ok && !result->reported) {
    std::lock_guard<std::mutex> lock(detail_mutex_);
    pending_install_failure_ = result->reason;
  }
  // Uses the description from the last check, without the network.
  if (InitUdpDetail(true)) {
    const std::filesystem::path app_package = PackagePath(PackageKind::kApplication);
    const std::filesystem::path web_package = PackagePath(PackageKind::kWeb);
    std::error_code ec;
    const bool app_exists = !app_package.empty() && std::filesystem::exists(app_package, ec);
    const bool web_exists = !web_package.empty() && std::filesystem::exists(web_package, ec);
    std::string app_offered;
    std::string web_offered;
    std::string web_current;
    {
      std::lock_guard<std::mutex> lock(detail_mutex_);
      app_offered = info_.version_code;
      web_offered = info_.html_version;
      web_current = current_web_version_;
    }
    // A program package is never handed over for a system-wide
    // installation: the updater could not replace the program folder.
    if (app_exists && VersionOrder::IsNewer(current_app_version_, app_offered) &&
        !IsSystemInstall(paths_.program_folder) && CheckPackage(PackageKind::kApplication)) {
      Log("Do Update And Exit");
      handed_over = DoUpdate_Ex(app_package);
    } else if (!app_exists && web_exists && VersionOrder::IsNewer(web_current, web_offered) &&
               CheckPackage(PackageKind::kWeb)) {
      Log("解压HTML包 done");
      handed_over = DoUpdate_Ex(web_package, PackageKind::kWeb);
    } else {
      if (app_exists) RemoveWithSignature(app_package);
      if (web_exists) RemoveWithSignature(web_package);
    }
  }
  state_ = kUpdateIdle;
  Log("Out SetupLocalFile");
  return handed_over;
}

std::vector<std::filesystem::path> AutoUpdate::InstallTargets() const {
  // The program folder is always first. The user's web folder is added only when one is set.
  std::vector<std::filesystem::path> targets{paths_.program_folder};
  if (!paths_.user_web_folder.empty()) targets.push_back(paths_.user_web_folder);
  return targets;
}

bool AutoUpdate::RecoverInstall() {
  bool rolled_back = false;
  for (const std::filesystem::path& target : InstallTargets()) {
    InstallJournal journal(target);
    std::error_code ec;
    // When no journal, staging or previous folder exists, the target is skipped, so a normal start
    // does no journal work.
    if (!std::filesystem::exists(journal.JournalPath(), ec) && !std::filesystem::exists(journal.Staging(), ec) &&
        !std::filesystem::exists(journal.Previous(), ec)) {
      continue;
    }
    std::string detail;
    const InstallJournal::Outcome outcome = journal.Recover(true, &detail);
    if (!detail.empty()) LogAlways("start-up: %s", detail.c_str());
    if (outcome != InstallJournal::Outcome::kRolledBack) continue;
    InstallResult result;
    result.ok = false;
    // A detail "x" gives the reason "x; the previous version was restored".
    result.reason = detail.empty() ? "the new version did not start; the previous version was restored"
                                   : detail + "; the previous version was restored";
    result.Write(DownloadFolder());
    // Only a program folder rolled back under this process needs the old
    // program started; a web folder is read afresh by this one.
    if (target == paths_.program_folder) rolled_back = true;
  }
  return rolled_back;
}

bool AutoUpdate::ConfirmHealth() {
  // True when any target's journal confirmed a new version.
  bool confirmed = false;
  for (const std::filesystem::path& target : InstallTargets()) {
    InstallJournal journal(target);
    if (journal.ConfirmHealth()) {
      LogAlways("the new version in %s confirmed its health", target.c_str());
      confirmed = true;
    }
  }
  return confirmed;
}

std::string AutoUpdate::TakeInstallFailure() {
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(detail_mutex_);
    // The swap empties the pending reason, so each reason is handed out only once.
    reason.swap(pending_install_failure_);
  }
  if (!reason.empty()) {
    if (std::optional<InstallResult> result = InstallResult::Read(DownloadFolder())) {
      // Marking the file reported keeps SetupLocalFile from queuing the same failure at the next
      // start.
      result->reported = true;
      result->Write(DownloadFolder());
    }
  }
  return reason;
}

void AutoUpdate::Respond() {
  // The version of the package on offer is what the user ignores: for a
  // web package that is its web version, or it would be offered again.
  const std::optional<PackageKind> due = DuePackage();
  std::string version;
  {
    std::lock_guard<std::mutex> lock(detail_mutex_);
    // When nothing is due, the application's version code is written.
    version = due && *due == PackageKind::kWeb ? info_.html_version : info_.version_code;
  }
  WriteWholeFile(paths_.data_folder / kIgnoreFileName, version);
  // Periodic passes skip the written version until Setup empties the file.
  state_ = kUpdateDone;
  Log("Respond: %d", 2);
}

void AutoUpdate::Stop() {
  Log("In Stop");
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    // This lasts until StartUpdateThread clears it. Until then IsNeedUpdate does not clear the
    // downloader's cancel.
    stopped_for_good_ = true;
    stop_ = true;
    // Cancelled under stop_mutex_ so it cannot interleave with IsNeedUpdate's ClearCancel.
    if (downloader_) downloader_->Cancel();
  }
  {
    std::lock_guard<std::mutex> lock(delay_mutex_);
    // After the reset, NextPassAtMs reports that no pass is planned.
    next_pass_at_ms_.reset();
  }
  delay_wake_.notify_all();
  // A thread cannot join itself, so Stop called from within a pass on the delay thread skips the
  // join.
  if (delay_thread_.joinable() && delay_thread_.get_id() != std::this_thread::get_id()) delay_thread_.join();
  Log("Out Stop");
}

// The delay is base plus draw modulo spread, with draw in 0..32767. Base 3600, spread 600 and draw
// 12345 give 3600 + 345 = 3945 seconds.
int AutoUpdate::NextDelaySeconds() {
  int base = 0;
  int spread = 0;
  {
    std::lock_guard<std::mutex> lock(detail_mutex_);
    base = config_.delay_base_seconds;
    spread = config_.delay_spread_seconds;
  }
  // A linear congruential step as the classic C generator takes it.
  random_state_ = random_state_ * 1103515245u + 12345u;
  // Takes bits 16 to 30 of the state; unsigned arithmetic above wraps modulo 2^32.
  const unsigned draw = (random_state_ / 65536u) % 32768u;
  return base + static_cast<int>(draw % static_cast<unsigned>(spread));
}

void AutoUpdate::StartUpdateThread() {
  std::lock_guard<std::mutex> lock(delay_mutex_);
  // When the thread is already running, this changes nothing.
  if (delay_thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> stop_lock(stop_mutex_);
    // Clearing these lets the thread start again after an earlier Stop.
    stopped_for_good_ = false;
    stop_ = false;
    downloader_->ClearCancel();
  }
  // The delays come from the configuration when it can be read.
  {
    bool ok = false;
    const std::string text = ReadWholeFile(paths_.program_folder / UpdateConfig::kFileName, ok);
    if (std::optional<UpdateConfig> config = ok ? UpdateConfig::Parse(text) : std::nullopt) {
      std::lock_guard<std::mutex> detail(detail_mutex_);
      config_ = *config;
      log_enabled_ = config->log;
    }
  }
  // The seed comes from the current time: with time % 8191 equal to 100, the seed is 700.
  random_state_ = static_cast<unsigned>((std::time(nullptr) % 8191) * 7);
  const int delay_seconds = NextDelaySeconds();
  LogAlways("Delay: %d second", delay_seconds);
  // Each deadline follows from the previous one, not from the moment the
  // pass ended, so the schedule does not drift with the passes' length.
  const std::int64_t first = clock_.nowMs() + delay_seconds * kMsPerSecond;
  next_pass_at_ms_ = first;
  delay_thread_ = std::thread(&AutoUpdate::DelayThreadMain, this, first);
}

// The inner loop re-reads stop_ and the clock after every wake, so only a reached deadline or Stop
// ends the wait. Run is called outside delay_mutex_, so Stop and NextPassAtMs are not blocked
// during a pass.
void AutoUpdate::DelayThreadMain(std::int64_t deadline_ms) {
  while (true) {
    {
      std::unique_lock<std::mutex> lock(delay_mutex_);
      while (!stop_ && clock_.nowMs() < deadline_ms) clock_.wait(delay_wake_, lock, deadline_ms);
      if (stop_) return;
    }
    Run();
    if (stop_) return;
    const int delay_seconds = NextDelaySeconds();
    LogAlways("Delay<w>: %d second", delay_seconds);
    std::lock_guard<std::mutex> lock(delay_mutex_);
    if (stop_) return;
    // A deadline of 1000000 plus a delay of 3945 seconds gives 4945000. If a pass overran that
    // time, the next one starts at once.
    deadline_ms += delay_seconds * kMsPerSecond;
    next_pass_at_ms_ = deadline_ms;
  }
}

void AutoUpdate::WakeDelayThread() {
  { std::lock_guard<std::mutex> lock(delay_mutex_); }
  delay_wake_.notify_all();
}

std::optional<std::int64_t> AutoUpdate::NextPassAtMs() const {
  std::lock_guard<std::mutex> lock(delay_mutex_);
  return next_pass_at_ms_;
}

bool AutoUpdate::ReloadExe() {
  UpdaterRequest request;
  // Restart mode carries no package. The updater runs from the program folder itself.
  request.mode = UpdaterRequest::Mode::kRestart;
  request.exe_name = paths_.executable.string();
  request.work_dir = paths_.program_folder.string();
  request.pid = client_pid_;
  return RunCmd(request.ToArgv((paths_.program_folder / SiblingFiles::FileName(Sibling::kUpdater)).string()));
}

bool AutoUpdate::IsSystemInstall(const std::filesystem::path& program_folder) {
  struct stat info {};
  // A folder that cannot be stat'ed counts as system-wide, as does a package marker, another
  // owner, or no write access.
  if (::stat(program_folder.c_str(), &info) != 0) return true;
  std::error_code error;
  if (std::filesystem::exists(program_folder / kPackageMarkerFileName, error)) return true;
  return info.st_uid != ::geteuid() || ::access(program_folder.c_str(), W_OK) != 0;
}

bool AutoUpdate::DoUpdate_Ex(const std::filesystem::path& package, PackageKind kind) {
  if (kind == PackageKind::kWeb && !paths_.user_web_folder.empty() && IsSystemInstall(paths_.program_folder)) {
    // The updater leaves the program folder alone here, itself included,
    // so it runs from where it is installed.
    UpdaterRequest request;
    request.mode = UpdaterRequest::Mode::kInstall;
    request.exe_name = paths_.executable.string();
    request.work_dir = paths_.program_folder.string();
    request.update_name = package.string();
    request.web_dir = paths_.user_web_folder.string();
    request.pid = client_pid_;
    FillBinding(request, kind);
    return RunCmd(request.ToArgv((paths_.program_folder / SiblingFiles::FileName(Sibling::kUpdater)).string()));
  }
  // The updater replaces the program folder, itself included, so a copy of
  // it does the work. Without that copy there is no update.
  const std::filesystem::path updater = paths_.program_folder / SiblingFiles::FileName(Sibling::kUpdater);
  const std::filesystem::path copy = paths_.program_folder / SiblingFiles::FileName(Sibling::kUpdaterCopy);
  std::error_code ec;
  // Overwrites any copy left by an earlier update.
  std::filesystem::copy_file(updater, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    Log("copy %s to %s Fail<errno: %d>", updater.c_str(), copy.c_str(), ec.value());
    LogAlways("copy of the updater failed (%s); update stopped", ec.message().c_str());
    return false;
  }
  UpdaterRequest request;
  request.mode = UpdaterRequest::Mode::kInstall;
  request.exe_name = paths_.executable.string();
  request.work_dir = paths_.program_folder.string();
  request.update_name = package.string();
  request.pid = client_pid_;
  FillBinding(request, kind);
  return RunCmd(request.ToArgv(copy.string()));
}

void AutoUpdate::FillBinding(UpdaterRequest& request, PackageKind kind) const {
  std::lock_guard<std::mutex> lock(detail_mutex_);
  // Tells the updater the kind and the version the package is checked against.
  request.kind = KindName(kind);
  request.current_version = kind == PackageKind::kApplication ? current_app_version_ : current_web_version_;
}

bool AutoUpdate::RunCmd(const std::vector<std::string>& argv) {
  Log("In RunCmd");
  // True means only that the process was spawned; whether the update succeeds is not seen here.
  if (argv.empty() || argv.front().empty()) return false;
  Log("Mid RunCmd");
  platform::SpawnOptions options;
  options.working_folder = paths_.program_folder.string();
  std::unique_ptr<platform::Process> process = platform::Process::Spawn(argv, options);
  if (process) {
    Log("create process success");
  } else {
    // errno is whatever the failed spawn left behind.
    Log("failed to create process!! ErrNo: %d", errno);
  }
  Log("Out RunCmd");
  return process != nullptr;
}

std::string AutoUpdate::Description() const {
  std::lock_guard<std::mutex> lock(detail_mutex_);
  return info_.desc;
}

void AutoUpdate::SetWorkspace(const std::string& workspace) {
  std::lock_guard<std::mutex> lock(workspace_mutex_);
  // Used as the "eid" query of the next version check.
  workspace_ = workspace;
}

// Every progress and status report passes through this, and here it ignores its arguments.
void AutoUpdate::OnMessage(int, std::int32_t, const void*) {}
