/*
 * Runs download jobs on one worker thread that the first Submit starts. Submit appends to a
 * mutex-guarded queue and wakes the thread. ThreadMain takes jobs in order, runs each with the
 * lock released, then calls its done callback on that thread. Fetch streams each item into a
 * ".part" file through WriteBody and OnProgress, which share a TransferState, and renames it into
 * place on success. The atomic cancel flag is read by RunJob, OnProgress and Fetch, and stays set
 * until ClearCancel.
 */
#include "update/UpdateDownloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <future>

namespace {

// curl_global_init must precede any curl_easy_init; the once flag limits it to one call per
// process.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TransferState {
  int fd = -1;
  bool write_failed = false;
  std::int64_t written_bytes = 0;
  const std::atomic<bool>* cancel = nullptr;
  const UpdateDownloader::Progress* progress = nullptr;
};

// A short write is retried for the rest. A failed write sets write_failed and returns 0, which
// libcurl treats as a write error that ends the transfer.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  const size_t total = size * count;
  size_t written = 0;
  while (written < total) {
    const ssize_t n = ::write(state->fd, data + written, total - written);
    if (n <= 0) {
      state->write_failed = true;
      return 0;
    }
    written += static_cast<size_t>(n);
  }
  state->written_bytes += static_cast<std::int64_t>(total);
  return total;
}

int OnProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto* state = static_cast<TransferState*>(user);
  // A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK. The job's progress callback
  // is skipped while the total is unknown.
  if (state->cancel->load()) return 1;  // aborts the transfer
  if (state->progress != nullptr && *state->progress && total > 0) (*state->progress)(total, received);
  return 0;
}

}  // namespace

// quit_ is set under the mutex so ThreadMain's wait cannot miss it. cancel_ ends the running
// transfer and makes queued jobs stop before their first item, with done still called, before the
// join.
UpdateDownloader::~UpdateDownloader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  cancel_ = true;
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void UpdateDownloader::Submit(Job job) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(job));
  if (!thread_.joinable()) thread_ = std::thread(&UpdateDownloader::ThreadMain, this);
  wake_.notify_all();
}

DownloadOutcome UpdateDownloader::RunAndWait(Job job) {
  // std::function needs a copyable callable and a promise cannot be copied, so the promise is
  // shared.
  auto promise = std::make_shared<std::promise<DownloadOutcome>>();
  std::future<DownloadOutcome> future = promise->get_future();
  Done inner = std::move(job.done);
  job.done = [promise, inner](const DownloadOutcome& outcome) {
    if (inner) inner(outcome);
    promise->set_value(outcome);
  };
  Submit(std::move(job));
  return future.get();
}

bool UpdateDownloader::Busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_job_ || !queue_.empty();
}

void UpdateDownloader::Cancel() { cancel_ = true; }

void UpdateDownloader::ClearCancel() { cancel_ = false; }

void UpdateDownloader::ThreadMain() {
  InitCurlOnce();
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
    if (queue_.empty()) return;  // quit with nothing left to finish
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // running_job_ keeps Busy true until the done callback returns. The lock is released
    // meanwhile, so Submit and Busy never wait on a transfer.
    running_job_ = true;
    lock.unlock();
    const DownloadOutcome outcome = RunJob(job);
    if (job.done) job.done(outcome);
    lock.lock();
    running_job_ = false;
  }
}

// The outcome is that of the last item fetched. The first failure ends the job, and cancel is
// checked before each item. A job without items returns ok false.
DownloadOutcome UpdateDownloader::RunJob(const Job& job) {
  DownloadOutcome outcome;
  for (const DownloadItem& item : job.items) {
    if (cancel_) {
      outcome = {};
      outcome.stopped = true;
      outcome.error = "stopped";
      return outcome;
    }
    outcome = Fetch(item, job);
    if (!outcome.ok) return outcome;
  }
  return outcome;
}

DownloadOutcome UpdateDownloader::Fetch(const DownloadItem& item, const Job& job) {
  DownloadOutcome outcome;
  if (item.url.empty() || item.path.empty()) {
    outcome.error = "no address or path";
    return outcome;
  }
  std::error_code ec;
  std::filesystem::create_directories(item.path.parent_path(), ec);
  std::filesystem::path part = item.path;
  part += ".part";
  std::filesystem::remove(part, ec);
  TransferState state;
  // O_NOFOLLOW makes the open fail when the .part path is a symbolic link; O_TRUNC drops leftover
  // data.
  state.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (state.fd < 0) {
    outcome.error = "cannot create " + part.string();
    return outcome;
  }
  state.cancel = &cancel_;
  state.progress = &job.progress;

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    ::close(state.fd);
    outcome.error = "curl_easy_init failed";
    return outcome;
  }
  char curl_error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, item.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!job.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, job.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimitBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeSeconds);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // NOSIGNAL keeps libcurl from using signals for timeouts on this thread. FAILONERROR turns
  // statuses of 400 and above into a curl error.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curl_error);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_cleanup(curl);
  const bool closed = ::close(state.fd) == 0;

  // A server that sends no length (a close-delimited body) still has one.
  outcome.content_length = length > 0 ? static_cast<std::int64_t>(length) : state.written_bytes;
  // Cancel is checked before the curl result, so a transfer that completed just as Cancel was
  // called still ends stopped and its .part file is removed.
  if (result == CURLE_ABORTED_BY_CALLBACK || cancel_) {
    outcome.stopped = true;
    outcome.error = "stopped";
  } else if (result != CURLE_OK) {
    outcome.error = curl_error[0] != '\0' ? curl_error : curl_easy_strerror(result);
  } else if (status < 200 || status > 299) {
    // Redirects beyond the limit end here too: a 3xx body is no package.
    outcome.error = "HTTP status " + std::to_string(status);
  } else if (state.write_failed || !closed) {
    outcome.error = "cannot write " + part.string();
  } else {
    std::filesystem::rename(part, item.path, ec);
    if (ec) {
      outcome.error = "cannot rename " + part.string();
    } else {
      outcome.ok = true;
    }
  }
  if (!outcome.ok) std::filesystem::remove(part, ec);
  return outcome;
}
