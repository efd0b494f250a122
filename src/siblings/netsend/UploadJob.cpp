/*
 * Runs one upload to its end on the calling thread. Run opens the file, builds a libcurl multipart
 * POST whose "file" part is read on demand from the descriptor, and blocks in curl_easy_perform.
 * All four callbacks share one Transfer record on Run's stack through their user pointer: the read
 * and seek callbacks move its offset, OnTransferInfo polls the stop counter and throttles progress
 * reports, and OnResponseData collects a capped response body. When the transfer returns, the
 * flags those callbacks set and the HTTP code pick the single status passed to Finish.
 */
#include "siblings/netsend/UploadJob.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "siblings/netfetch/ExtraCertificateAuthority.h"

namespace {

constexpr long kConnectTimeout_s = 30;
// A stalled transfer (below 1 byte/s for this long) counts as a network failure.
constexpr long kStallTimeout_s = 60;
// The caller forwards each progress call to the pages, so calls come when
// the percent grows, and otherwise only this often (to let it stop a
// stalled upload).
constexpr auto kQuietProgressInterval = std::chrono::milliseconds(250);

// The open file the "file" part streams from, and what the transfer learns.
struct Transfer {
  const UploadTaskHead* task = nullptr;
  const std::atomic<uint64_t>* stop_generation = nullptr;
  uint64_t started_generation = 0;
  // Borrowed from Run's OpenFile, which closes it; Transfer never closes it.
  int fd = -1;
  // Taken from fstat when the file is opened and declared to curl as the part's length.
  curl_off_t size = 0;
  // Next byte to send; SeekFilePart can move it back when curl rewinds the body.
  curl_off_t offset = 0;
  bool file_failed = false;
  bool stopped = false;
  // Starts at -1 so the first progress call, even at 0%, counts as a change and is reported.
  int32_t last_percent = -1;
  std::chrono::steady_clock::time_point last_report{};
  std::string response;

  // Any difference counts as a stop, so one bump of the counter stops every task that took an
  // older snapshot.
  bool StopRequested() const { return stop_generation->load() != started_generation; }
};

// Gives curl at most size*count bytes from offset and returns 0 at the declared end. For example,
// with a 100-byte file, offset 64 and a 64-byte buffer it returns 36, then 0 on the next call.
size_t ReadFilePart(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->StopRequested()) {
    transfer->stopped = true;
    return CURL_READFUNC_ABORT;
  }
  const curl_off_t left = transfer->size - transfer->offset;
  const size_t wanted = static_cast<size_t>(std::min<curl_off_t>(left, static_cast<curl_off_t>(size * count)));
  if (wanted == 0) return 0;
  // pread reads at an explicit offset and ignores the descriptor's file position, so a seek only
  // has to update offset.
  const ssize_t got = pread(transfer->fd, buffer, wanted, transfer->offset);
  if (got <= 0) {
    // Shrunk or unreadable since it was opened: the part would lie about its length.
    transfer->file_failed = true;
    return CURL_READFUNC_ABORT;
  }
  transfer->offset += got;
  return static_cast<size_t>(got);
}

// Only absolute seeks inside the file are allowed, such as curl rewinding to 0 to resend the body;
// any other request makes curl report that it cannot seek.
int SeekFilePart(void* user, curl_off_t offset, int origin) {
  auto* transfer = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0 || offset > transfer->size) return CURL_SEEKFUNC_CANTSEEK;
  transfer->offset = offset;
  return CURL_SEEKFUNC_OK;
}

// A non-zero return aborts curl_easy_perform. The stop is checked before any progress work, so a
// stopped task never reports progress again.
int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t upload_now) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->stopped || transfer->StopRequested()) {
    transfer->stopped = true;
    return 1;
  }
  if (transfer->task->OnUploadProgress == nullptr || upload_total <= 0) return 0;
  // upload_total is the whole multipart body, framing included; for example, 512 of 2048 bytes
  // gives 25.
  int32_t percent = static_cast<int32_t>(upload_now * 100 / upload_total);
  if (percent > 100) percent = 100;
  if (percent < transfer->last_percent) percent = transfer->last_percent;  // never falls
  const auto now = std::chrono::steady_clock::now();
  // A new percent is always reported, while a repeated one is reported at most every 250 ms,
  // giving the callback a chance to stop an upload that is not moving.
  if (percent == transfer->last_percent && now - transfer->last_report < kQuietProgressInterval) return 0;
  transfer->last_percent = percent;
  transfer->last_report = now;
  // Passed as a copy, so whatever the callback writes to it does not change last_percent.
  int32_t reported = percent;
  if (transfer->task->OnUploadProgress(transfer->task->context, &reported) != 0) {
    transfer->stopped = true;
    return 1;
  }
  return 0;
}

size_t OnResponseData(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // response.size() never exceeds the cap because every append is limited to room, so this
  // subtraction cannot wrap.
  const size_t room = UploadJob::kMaxResponseBytes - transfer->response.size();
  transfer->response.append(data, std::min(bytes, room));
  // Reports the full count as taken even when part of it is dropped, because returning less would
  // make curl fail the transfer.
  return bytes;
}

struct CurlUpload {
  CURL* handle = curl_easy_init();
  curl_mime* mime = nullptr;
  curl_slist* headers = nullptr;
  ~CurlUpload() {
    curl_easy_cleanup(handle);  // before the form it still points to
    curl_mime_free(mime);
    curl_slist_free_all(headers);
  }
};

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

UploadJob::UploadJob(const UploadTaskHead& task, std::string url, std::string file_path,
                     std::optional<std::string> authorization, const ExtraCertificateAuthority* extra_ca,
                     const std::atomic<uint64_t>* stop_generation, uint64_t started_generation)
    : task_(task),
      url_(std::move(url)),
      file_path_(std::move(file_path)),
      authorization_(std::move(authorization)),
      extra_ca_(extra_ca),
      stop_generation_(stop_generation),
      started_generation_(started_generation) {}

// Without a result callback nothing is reported; otherwise body.c_str() is valid only for the
// length of the call.
void UploadJob::Finish(int32_t status, long http_code, const std::string& body) {
  if (task_.OnUploadResult == nullptr) return;
  UploadResult result{status, static_cast<int32_t>(http_code), body.c_str()};
  task_.OnUploadResult(task_.context, &result);
}

// The final status is chosen in a fixed order: a stop wins over a file failure, a file failure
// over an HTTP failure, and an HTTP failure over a network failure.
void UploadJob::Run() {
  // Non-blocking open: a FIFO in the file's place must not hang the task
  // waiting for a writer. Only a regular file is uploaded.
  OpenFile file;
  file.fd = open(file_path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  // A failed open, a failed fstat or anything but a regular file ends the task before any request
  // is made.
  if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    Finish(NETSEND_STATUS_FILE_FAILURE, 0, "");
    return;
  }
  Transfer transfer;
  transfer.task = &task_;
  transfer.stop_generation = stop_generation_;
  transfer.started_generation = started_generation_;
  transfer.fd = file.fd;
  transfer.size = static_cast<curl_off_t>(info.st_size);
  // Checked before curl is set up, so a task stopped while it was queued makes no connection.
  if (transfer.StopRequested()) {
    Finish(NETSEND_STATUS_STOPPED, 0, "");
    return;
  }

  CurlUpload curl;
  // Setup failures are reported as network failures, because no HTTP exchange took place.
  if (curl.handle == nullptr || (curl.mime = curl_mime_init(curl.handle)) == nullptr) {
    Finish(NETSEND_STATUS_NETWORK_FAILURE, 0, "");
    return;
  }
  curl_mimepart* part = curl_mime_addpart(curl.mime);
  // Only the last path component is sent, never the local folders.
  const std::string file_name = std::filesystem::path(file_path_).filename().string();
  curl_mime_name(part, "file");
  curl_mime_filename(part, file_name.c_str());
  curl_mime_type(part, "application/octet-stream");
  curl_mime_data_cb(part, transfer.size, &ReadFilePart, &SeekFilePart, nullptr, &transfer);

  CURL* handle = curl.handle;
  curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(handle, CURLOPT_MIMEPOST, curl.mime);
  // Keeps libcurl from using signals for its timeouts, which matters when several uploads run on
  // other threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // A POST is never replayed elsewhere: a redirect answer is a failure.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeout_s);
  // Together with LOW_SPEED_TIME, this aborts the transfer when it runs below 1 byte/s for 60
  // seconds.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallTimeout_s);
  // OnTransferInfo is called only when progress is switched on; it is also where stops are seen
  // while no data is being read.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnResponseData);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // Held in a local that lives through curl_easy_perform.
  const auto ca_path = extra_ca_->ApplyTo(handle);
  // With no authorization the list stays null, and setting a null header list adds no custom
  // headers.
  if (authorization_) curl.headers = curl_slist_append(curl.headers, ("Authorization: " + *authorization_).c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, curl.headers);

  const CURLcode result = curl_easy_perform(handle);
  long http_code = 0;
  // The code stays 0 when no response status line arrived, such as after a refused connection.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &http_code);
  if (transfer.stopped) {
    Finish(NETSEND_STATUS_STOPPED, http_code, transfer.response);
  } else if (transfer.file_failed) {
    Finish(NETSEND_STATUS_FILE_FAILURE, http_code, transfer.response);
  } else if (http_code >= 300 || (http_code >= 100 && http_code < 200)) {
    // The server answered, even if it cut the body short while refusing it.
    Finish(NETSEND_STATUS_HTTP_FAILURE, http_code, transfer.response);
  } else if (result != CURLE_OK || http_code == 0) {
    // Covers curl errors with no HTTP failure code, and the case where no answer arrived at all.
    Finish(NETSEND_STATUS_NETWORK_FAILURE, http_code, transfer.response);
  } else {
    Finish(NETSEND_STATUS_SUCCESS, http_code, transfer.response);
  }
}
