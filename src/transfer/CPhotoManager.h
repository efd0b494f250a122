#pragma once
// Fetches the meeting members' photos into a per-person folder under a
// base folder, keeps them there as a cache, and tells the requester once
// when a photo file is ready.
//
// One task per URL while it is fetched: a second request for a listed URL
// makes no second task and only the first requester is told. A job per
// task, run by the few threads of BackgroundQueue::Photos(), checks the cache (a non-empty file at the full path is
// delivered at once) and otherwise hands the transfer to
// libnetfetch.so's add_download_task, which writes "<name>.tmps"; the
// finished file is moved to the full path on the library's thread (a file
// that appeared there meanwhile makes the move fail: status -3).
//
// Listeners are called on the thread that made the manager (its window's
// thread), never on a worker or library thread, and never after the
// manager is gone: the threads only push reports into a shared hub, which
// the manager detaches when destroyed (running transfers then stop). So a
// requester needs no blocking hand-over to its own thread, and nothing
// waits on a lock while another thread waits for it.
//
// Names: the person folder is the signed person id with the characters
// that cannot be in a name replaced by "_"; without the signing export it
// is "p" and a stable hash of the id, so different people never share a
// folder. Photo file names come from the URL (the text after its last "=",
// lower-cased) and must be one plain folder entry: a URL that yields ".",
// "..", or a name too long for the file system is refused (AddDownload
// answers 0).
//
// Thread rules: construction, AddDownload, SetBaseFolder and destruction
// on one thread with a message loop (the sim or the real desktop).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/WindowTypes.h"
#include "platform/desktop/Messages.h"
#include "transfer/DownloadCallbackHub.h"
#include "transfer/NetfetchLibrary.h"

namespace transfer {

class CPhotoManager {
 public:
  // Status 2: the photo is at `full_path`; -3: the finished transfer could
  // not be moved there; other values: the library's failure state.
  using Listener = std::function<void(std::int32_t status, const std::string& person_id, const std::string& url,
                                      const std::string& full_path)>;
  // The signing library's account signature; empty function or no answer:
  // the export is missing.
  using Signer = std::function<std::optional<std::string>(const std::string& text)>;

  static constexpr UINT kWakeMessage = WM_USER + 1;
  static constexpr const char* kTempSuffix = ".tmps";

  CPhotoManager(std::shared_ptr<const NetfetchLibrary> library, Signer sign);
  ~CPhotoManager();
  CPhotoManager(const CPhotoManager&) = delete;
  CPhotoManager& operator=(const CPhotoManager&) = delete;

  void SetBaseFolder(const std::filesystem::path& folder) { base_folder_ = folder; }
  const std::filesystem::path& BaseFolder() const { return base_folder_; }

  // 1 when a task for the URL exists afterwards, 0 otherwise (an argument
  // missing, the folder cannot be made, the name is refused).
  int AddDownload(Listener listener, const std::string& person_id, const std::string& url);

  // The photo file name of a URL, or nothing when it is refused.
  static std::optional<std::string> PhotoFileName(const std::string& url);
  // The person folder's name.
  std::string PersonFolderName(const std::string& person_id) const;
  std::size_t TaskCount() const { return tasks_.size(); }

 private:
  struct Task {
    std::string url;
    std::string person_id;
    std::filesystem::path folder;
    std::string temp_name;
    std::filesystem::path full_path;
    Listener listener;
  };

  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void Deliver();

  std::shared_ptr<const NetfetchLibrary> library_;
  Signer sign_;
  std::filesystem::path base_folder_;
  HWND window_ = nullptr;
  std::shared_ptr<DownloadCallbackHub> hub_;
  std::map<std::uint64_t, Task> tasks_;
  std::uint64_t next_task_id_ = 1;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  // False once destroyed: a listener may destroy the manager.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace transfer
