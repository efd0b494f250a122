/*
 * Owns the one download tool window. Prepare builds its services once, tells the library which
 * hosts it may sign for, creates the hidden window and replays any credentials and database that
 * came earlier; later calls are passed to the window while it exists. The credentials and the
 * library pointer are guarded by a mutex, because SetTransferCredentials may run on another
 * thread.
 */
#include "transfer/CDownloadManager.h"

#include "core/Log.h"
#include "core/SigningSettings.h"
#include "platform/desktop/DesktopApi.h"

namespace transfer {

CDownloadManager::CDownloadManager(ServicesFactory make_services, OriginsSource signed_origins)
    : make_services_(std::move(make_services)), signed_origins_(std::move(signed_origins)) {}

CDownloadManager::~CDownloadManager() = default;

void CDownloadManager::Prepare(HWND /*platform_window*/) {
  // A second Prepare does nothing while the window exists.
  if (window_) return;
  DownToolServices services = make_services_ ? make_services_() : DownToolServices{};
  // The signed hosts are set before the window is made, so every transfer it starts already uses
  // them.
  if (services.library && services.library->set_signed_hosts) {
    const std::string hosts =
        NetfetchLibrary::SignedHostsOfOrigins(signed_origins_ ? signed_origins_() : std::vector<std::string>());
    services.library->set_signed_hosts(hosts.c_str());
  }
  {
    std::lock_guard lock(credentials_mutex_);
    // Stored under the lock so that ApplyCredentials on another thread reads a whole pointer.
    library_ = services.library;
  }
  window_ = std::make_unique<CDownToolWnd>(std::move(services));
  if (!window_->create(nullptr)) {
    LogToFile_Ex("download", "download tool window not created: %s", window_->lastError().c_str());
    // window_ is null again, so each later forwarding call does nothing and Prepare may run again.
    window_.reset();
    return;
  }
  // Credentials or a database that came before Prepare reach the window now.
  ApplyCredentials();
  if (database_) window_->SetDatabase(database_);
}

std::vector<HWND> CDownloadManager::Windows() const {
  if (window_ && window_->hwnd()) return {window_->hwnd()};
  return {};
}

void CDownloadManager::DestroyWindows() {
  // Posted, not destroyed here: the window handles kQuitMessage in its own message loop.
  if (window_ && window_->hwnd()) platform::PostMessage(window_->hwnd(), CDownToolWnd::kQuitMessage, 0, 0);
}

void CDownloadManager::AddDownloadTask(const std::string& url, const std::string& file_name,
                                       const std::string& save_dir, const std::string& file_size) {
  if (window_) window_->OfferDownload(url, file_name, save_dir, file_size);
}

void CDownloadManager::ShowDownloadTool(const std::string& download_dir) {
  if (window_) window_->ShowTool(download_dir);
}

void CDownloadManager::SetDownloadFolder(const std::string& download_dir) {
  if (window_ && window_->hwnd()) window_->SetDefaultFolder(download_dir);
}

void CDownloadManager::SetTransferCredentials(const std::string& token, const std::string& token_secret) {
  {
    std::lock_guard lock(credentials_mutex_);
    credentials_ = std::make_pair(token, token_secret);
  }
  ApplyCredentials();
}

void CDownloadManager::ApplyCredentials() {
  std::lock_guard lock(credentials_mutex_);
  if (!credentials_ || !library_ || !library_->set_oauth_param) return;
  const SigningSettings signing = SigningSettings::Read();
  OAuthParamBlock block{};
  // The block is zero-filled, so a value of up to 1023 bytes keeps its terminator; a longer value
  // leaves the slot empty.
  auto copy = [](char(&slot)[1024], const std::string& value) {
    // A value that does not fit is left out: a cut secret signs wrongly.
    if (value.size() < sizeof slot) value.copy(slot, value.size());
  };
  copy(block.consumer_secret, signing.consumer_secret);
  copy(block.consumer_key, signing.consumer_key);
  copy(block.token, credentials_->first);
  copy(block.token_secret, credentials_->second);
  library_->set_oauth_param(&block);
  // Volatile writes, so the compiler does not drop the zeroing of the secrets as dead stores.
  volatile char* wipe = reinterpret_cast<volatile char*>(&block);
  for (std::size_t i = 0; i < sizeof block; ++i) wipe[i] = 0;
}

void CDownloadManager::SetAccountDatabase(std::shared_ptr<CUserDatabase> database) {
  // Kept so that a window made later by Prepare gets it too.
  database_ = std::move(database);
  if (window_) window_->SetDatabase(database_);
}

}  // namespace transfer
