#pragma once
// The engine's one download thread (libcurl). Jobs run one after another;
// each job fetches its items in order into "<path>.part" files that are
// renamed into place only when complete. Only "https://" is spoken (also
// after redirects, at most 2), with the peer and host certificate checks
// on; a job may name an extra CA bundle. A transfer slower than 1 byte/s
// for 30 s fails instead of hanging the thread.
// Cancel() aborts the running and queued jobs cooperatively (the transfer
// notices within one progress tick); the thread itself ends in the
// destructor, which joins it.
// Thread rules: Submit, RunAndWait, Cancel, ClearCancel and Busy from any
// thread; the callbacks run on the download thread and must not call back
// into Submit/RunAndWait synchronously.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DownloadItem {
  std::string url;
  std::filesystem::path path;
};

struct DownloadOutcome {
  bool ok = false;
  bool stopped = false;
  std::string error;
  std::int64_t content_length = 0;  // of the last item: as announced, else as received
};

class UpdateDownloader {
 public:
  static constexpr long kLowSpeedLimitBytesPerSecond = 1;
  static constexpr long kLowSpeedTimeSeconds = 30;
  static constexpr long kConnectTimeoutSeconds = 30;
  static constexpr long kMaxRedirects = 2;

  using Progress = std::function<void(std::int64_t total, std::int64_t received)>;
  using Done = std::function<void(const DownloadOutcome&)>;

  struct Job {
    std::vector<DownloadItem> items;
    std::string ca_file;  // extra CA bundle; empty: the system's
    Progress progress;    // may be empty
    Done done;            // may be empty
  };

  UpdateDownloader() = default;
  ~UpdateDownloader();
  UpdateDownloader(const UpdateDownloader&) = delete;
  UpdateDownloader& operator=(const UpdateDownloader&) = delete;

  void Submit(Job job);
  // Queues the job and waits for its end on the calling thread.
  DownloadOutcome RunAndWait(Job job);
  // True while a job is queued or running.
  bool Busy() const;
  void Cancel();
  void ClearCancel();

 private:
  void ThreadMain();
  DownloadOutcome RunJob(const Job& job);
  DownloadOutcome Fetch(const DownloadItem& item, const Job& job);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool running_job_ = false;
  bool quit_ = false;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};
