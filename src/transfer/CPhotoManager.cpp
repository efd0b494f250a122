#include "transfer/CPhotoManager.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

#include "core/Log.h"
#include "core/OfferedFiles.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/Utf16.h"
#include "transfer/BackgroundQueue.h"
#include "transfer/DownloadTaskLink.h"
#include "transfer/SafeFileName.h"

namespace transfer {

namespace {

constexpr const char* kLog = "photo";

std::string ReplaceNameBreakers(std::string text) {
  for (char& c : text) {
    if (std::string_view("\\/:*?<>\"|").find(c) != std::string_view::npos) c = '_';
  }
  return text;
}

// 64-bit FNV-1a: stable across runs and builds, so the cache is found again.
std::string StableHash(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

bool IsCached(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) > 0 && !error;
}

// The finished temporary file becomes the photo, unless a file of that
// name appeared meanwhile: it is never replaced.
std::int32_t MoveIntoPlace(const std::filesystem::path& temp_path, const std::filesystem::path& full_path) {
  if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, full_path.c_str(), RENAME_NOREPLACE) != 0) return -3;
  OfferedFiles::Instance().AddFile(full_path);  // written by us: pages may read it
  return 2;
}

}  // namespace

CPhotoManager::CPhotoManager(std::shared_ptr<const NetfetchLibrary> library, Signer sign)
    : library_(std::move(library)), sign_(std::move(sign)) {
  window_ = platform::CreateMessageWindow("CPhotoManager", [this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return HandleMessage(hwnd, msg, wparam, lparam);
  });
  hub_ = std::make_shared<DownloadCallbackHub>(window_, kWakeMessage);
}

CPhotoManager::~CPhotoManager() {
  // Reports still on their way are dropped and running transfers stop;
  // workers and library threads keep only the shared hub.
  hub_->Detach();
  stop_->store(true);
  *alive_ = false;
  if (window_) platform::DestroyWindow(window_);
}

std::optional<std::string> CPhotoManager::PhotoFileName(const std::string& url) {
  std::string lower = url;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto equals = lower.rfind('=');
  std::string name = equals == std::string::npos ? lower : lower.substr(equals + 1);
  if (name.empty()) name = lower;
  std::optional<std::string> clean = SafeFileName::Clean(ReplaceNameBreakers(name));
  // The temporary name must fit as well.
  if (clean && clean->size() + std::string_view(kTempSuffix).size() > SafeFileName::kMaxBytes) return std::nullopt;
  return clean;
}

std::string CPhotoManager::PersonFolderName(const std::string& person_id) const {
  if (sign_) {
    if (std::optional<std::string> signed_id = sign_(person_id); signed_id && !signed_id->empty()) {
      if (std::optional<std::string> name = SafeFileName::Clean(ReplaceNameBreakers(*signed_id))) return *name;
    }
  }
  return "p" + StableHash(person_id);
}

int CPhotoManager::AddDownload(Listener listener, const std::string& person_id, const std::string& url) {
  if (!listener || person_id.empty() || url.empty()) return 0;
  for (const auto& [id, task] : tasks_) {
    if (task.url == url) return 1;
  }
  const std::optional<std::string> file_name = PhotoFileName(url);
  if (!file_name) {
    LogToFile_Ex(kLog, "photo URL refused: it names no plain file");
    return 0;
  }
  const std::filesystem::path folder = base_folder_ / PersonFolderName(person_id);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error) && !std::filesystem::create_directory(folder, error)) {
    LogToFile_Ex(kLog, "person folder not made: %s", error.message().c_str());
    return 0;
  }
  const std::uint64_t task_id = next_task_id_++;
  Task& task = tasks_[task_id];
  task.url = url;
  task.person_id = person_id;
  task.folder = folder;
  task.temp_name = *file_name + kTempSuffix;
  task.full_path = folder / *file_name;
  task.listener = std::move(listener);

  // The job holds copies and the shared hub only: it may outlive this
  // manager. A few shared threads serve every manager's jobs.
  BackgroundQueue::Photos().Post([hub = hub_, library = library_, stop = stop_, task_id, url, folder = task.folder,
                                  temp_name = task.temp_name, full_path = task.full_path] {
    if (IsCached(full_path)) {
      DownloadEvent cached;
      cached.task_id = task_id;
      cached.state = 2;
      hub->Push(std::move(cached));
      return;
    }
    std::error_code remove_error;
    std::filesystem::remove(full_path, remove_error);  // an empty or unreadable leftover
    if (!hub->IsAttached() || !library || !library->add_download_task) return;
    const std::filesystem::path temp_path = folder / temp_name;
    DownloadTaskLink* link = DownloadTaskLink::Create(hub, task_id, stop, [temp_path, full_path](std::int32_t state) {
      return state == 2 ? MoveIntoPlace(temp_path, full_path) : state;
    });
    const std::u16string url16 = platform::Utf8ToUtf16(url);
    const std::u16string name16 = platform::Utf8ToUtf16(temp_name);
    const std::u16string folder16 = platform::Utf8ToUtf16(folder.string() + "/");
    if (library->add_download_task(link->callbacks(), url16.c_str(), name16.c_str(), folder16.c_str(), 1) == 0) {
      DownloadTaskLink::Discard(link);
    }
  });
  return 1;
}

LRESULT CPhotoManager::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kWakeMessage) {
    Deliver();
    return 0;
  }
  return platform::DefWindowProc(hwnd, msg, wparam, lparam);
}

void CPhotoManager::Deliver() {
  const std::shared_ptr<bool> alive = alive_;
  for (const DownloadEvent& event : hub_->Take()) {
    if (event.kind != DownloadEvent::Kind::kStatus || event.state == 1) continue;
    const auto found = tasks_.find(event.task_id);
    if (found == tasks_.end()) continue;
    // Out of the list before the listener runs: it may ask for the same
    // URL again, which then finds the file in the cache.
    Task task = std::move(found->second);
    tasks_.erase(found);
    task.listener(event.state, task.person_id, task.url, task.full_path.string());
    if (!*alive) return;
  }
}

}  // namespace transfer
