#include "siblings/netfetch/DownloadJob.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "siblings/netfetch/ExtraCertificateAuthority.h"
#include "siblings/netfetch/ResponseHead.h"
#include "siblings/netfetch/Utf16Text.h"

namespace fs = std::filesystem;

namespace {

constexpr long kConnectTimeout_s = 30;
// A stalled transfer (below 1 byte/s for this long) counts as a network failure.
constexpr long kStallTimeout_s = 60;
constexpr long kMaxRedirects = 5;
// Larger reads than the transfer library's 16 KiB default: fewer trips
// through the write callback and the disk for large files.
constexpr long kReceiveBuffer_bytes = 256 * 1024;
// The callers forward each progress record to a window with a blocking
// call, so records are spaced out rather than sent for every chunk.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::string ReadSmallFile(const fs::path& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[512];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

bool WriteSmallFile(const fs::path& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

std::string SpeedText(double bytes_per_second) {
  char text[64];
  if (bytes_per_second >= 1024.0 * 1024.0) {
    std::snprintf(text, sizeof text, "%.1fMB/s", bytes_per_second / (1024.0 * 1024.0));
  } else {
    std::snprintf(text, sizeof text, "%.1fKB/s", bytes_per_second / 1024.0);
  }
  return text;
}

struct CurlHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
  }
};

void SetCommonOptions(CURL* curl, const std::string& url) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeout_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallTimeout_s);
}

// What one body transfer learns and writes while it runs.
struct Transfer {
  const _tagCallBackInfo* callbacks = nullptr;
  fs::path part_path;
  fs::path validator_path;
  FILE* file = nullptr;
  long long resume_from = 0;  // bytes kept from before, asked for with Range
  long long base = 0;         // bytes before this response's body
  long long written = 0;      // bytes of this response's body
  long long expected_body = -1;
  long long unsatisfied_total = -1;  // N of a 416's "Content-Range: bytes */N"
  bool decided = false;              // the response's status has been acted on
  bool file_failed = false;
  bool stopped = false;
  std::string validator;  // ETag, else Last-Modified
  ResponseHead head;
  _tagDownloadProgress progress{};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> last_report;
};

size_t OnBodyHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->head.TakeLine(std::string_view(data, size * count));
  transfer->validator = transfer->head.validator();
  transfer->expected_body = transfer->head.content_length();
  transfer->unsatisfied_total = transfer->head.unsatisfied_total();
  return size * count;
}

// Moves the finished part to `target`, or, when something of that name is
// there already (a file of the person's, another download's), to
// "name (1).ext", "name (2).ext"...: a download never replaces a file. The
// check and the move are one step (no window for another writer).
std::optional<fs::path> PlaceWithoutReplacing(const fs::path& part, const fs::path& target) {
  constexpr int kMaxNumber = 9999;
  const std::string stem = target.stem().string();
  const std::string extension = target.extension().string();
  for (int number = 0; number <= kMaxNumber; ++number) {
    const fs::path candidate =
        number == 0 ? target : target.parent_path() / (stem + " (" + std::to_string(number) + ")" + extension);
    if (candidate.filename().string().size() > 255) return std::nullopt;
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    // A file system without the no-replace move: a hard link fails on an
    // existing name just the same.
    if (::link(part.c_str(), candidate.c_str()) == 0) {
      ::unlink(part.c_str());
      return candidate;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// `force`: report even when the last record went out only just now.
void ReportProgress(Transfer& transfer, CURL* curl, bool force) {
  if (transfer.callbacks->OnProgress == nullptr || transfer.stopped) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && transfer.last_report && now - *transfer.last_report < kProgressInterval) return;
  transfer.last_report = now;
  _tagDownloadProgress& progress = transfer.progress;
  const double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - transfer.started).count();
  const long long received = transfer.base + transfer.written;
  progress.received_bytes = static_cast<double>(received);
  if (transfer.expected_body >= 0) {
    progress.total_bytes = static_cast<double>(transfer.base + transfer.expected_body);
  } else if (force) {
    progress.total_bytes = static_cast<double>(received);  // the end of a body of unknown length
  }
  progress.elapsed_seconds = elapsed_s;
  progress.percent = progress.total_bytes > 0
                         ? static_cast<int32_t>(received * 100 / static_cast<long long>(progress.total_bytes))
                         : 0;
  if (progress.percent > 100) progress.percent = 100;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  progress.http_status = static_cast<int32_t>(status);
  progress.resumed = transfer.base > 0 ? 1 : 0;
  Utf16Text::CopyInto(SpeedText(elapsed_s > 0 ? static_cast<double>(transfer.written) / elapsed_s : 0.0),
                      progress.speed_text, 2048);
  if (transfer.callbacks->OnProgress(transfer.callbacks->context, &progress) != 0) transfer.stopped = true;
}

// The part placed beside the files already there; a name other than the
// one asked for is reported before the final state, so the caller shows
// and opens the file that was written.
bool Finish(Transfer& transfer, CURL* curl, const fs::path& target) {
  const std::optional<fs::path> placed = PlaceWithoutReplacing(transfer.part_path, target);
  if (!placed) return false;
  if (*placed != target) {
    Utf16Text::CopyInto(placed->filename().string(), transfer.progress.file_name, 1024);
    Utf16Text::CopyInto(placed->string(), transfer.progress.full_path, 1024);
    ReportProgress(transfer, curl, true);
  }
  return true;
}

struct BodyWriteContext {
  Transfer* transfer;
  CURL* curl;
};

size_t OnBodyData(char* data, size_t size, size_t count, void* user) {
  auto* context = static_cast<BodyWriteContext*>(user);
  Transfer& transfer = *context->transfer;
  const size_t bytes = size * count;
  if (!transfer.decided) {
    long status = 0;
    curl_easy_getinfo(context->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300) return 0;  // an error page never becomes the file
    transfer.decided = true;
    // 206 continues the kept part; a full answer (the server ignored the
    // range, or If-Range found the file changed) starts afresh.
    const bool append = status == 206 && transfer.resume_from > 0;
    transfer.base = append ? transfer.resume_from : 0;
    transfer.file = std::fopen(transfer.part_path.c_str(), append ? "ab" : "wb");
    if (transfer.file == nullptr) {
      transfer.file_failed = true;
      return 0;
    }
    // The validator goes beside the part before any byte of it, so a
    // process killed mid-body leaves a part it can resume. Only after the
    // part was truncated: an old part never meets a new validator.
    if (!append) {
      std::error_code error;
      if (transfer.validator.empty() || !WriteSmallFile(transfer.validator_path, transfer.validator)) {
        fs::remove(transfer.validator_path, error);  // nothing to resume against
      }
    }
  }
  if (std::fwrite(data, 1, bytes, transfer.file) != bytes) {
    transfer.file_failed = true;
    return 0;
  }
  transfer.written += static_cast<long long>(bytes);
  ReportProgress(transfer, context->curl, transfer.written == transfer.expected_body);
  return transfer.stopped ? 0 : bytes;
}

int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* context = static_cast<BodyWriteContext*>(user);
  // Ask while no bytes flow too, so a stalled transfer can still be stopped.
  ReportProgress(*context->transfer, context->curl, false);
  return context->transfer->stopped ? 1 : 0;
}

size_t OnHeadHeader(char* data, size_t size, size_t count, void* user) {
  auto* head = static_cast<std::string*>(user);
  const std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) head->clear();  // keep the last response's head only
  head->append(line);
  return size * count;
}

}  // namespace

DownloadJob::DownloadJob(Kind kind, const _tagCallBackInfo& callbacks, std::string url, std::string file_name,
                         std::string save_folder, std::optional<std::string> authorization,
                         const ExtraCertificateAuthority* extra_ca)
    : kind_(kind),
      callbacks_(callbacks),
      url_(std::move(url)),
      file_name_(std::move(file_name)),
      save_folder_(std::move(save_folder)),
      authorization_(std::move(authorization)),
      extra_ca_(extra_ca) {}

void DownloadJob::Status(int state, int network_code, int error_code) {
  if (callbacks_.OnStatus != nullptr) callbacks_.OnStatus(callbacks_.context, state, network_code, error_code);
}

void DownloadJob::Run() {
  if (kind_ == Kind::kHead) {
    RunHead();
  } else {
    RunBody();
  }
}

void DownloadJob::RunHead() {
  Status(NETFETCH_STATE_RUNNING, 0, 0);
  CurlHandle curl;
  if (curl.handle == nullptr) {
    Status(NETFETCH_STATE_NETWORK_FAILURE, 0, CURLE_FAILED_INIT);
    return;
  }
  std::string head;
  SetCommonOptions(curl.handle, url_);
  const auto ca_path = extra_ca_->ApplyTo(curl.handle);
  curl_easy_setopt(curl.handle, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl.handle, CURLOPT_HEADERFUNCTION, &OnHeadHeader);
  curl_easy_setopt(curl.handle, CURLOPT_HEADERDATA, &head);
  const CURLcode result = curl_easy_perform(curl.handle);
  long status = 0;
  curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &status);
  if (callbacks_.OnNotice != nullptr) {
    const std::u16string text = Utf16Text::FromUtf8(head);
    callbacks_.OnNotice(callbacks_.context, text.c_str());
  }
  const bool ok = result == CURLE_OK && status > 0;
  Status(ok ? NETFETCH_STATE_FINISHED : NETFETCH_STATE_NETWORK_FAILURE, static_cast<int>(status),
         static_cast<int>(result));
}

void DownloadJob::RunBody() {
  const fs::path folder(save_folder_);
  const fs::path target = folder / file_name_;
  Status(NETFETCH_STATE_RUNNING, 0, 0);
  // The file name must stay inside the save folder.
  const fs::path name(file_name_);
  if (file_name_.empty() || name.has_parent_path() || name.is_absolute() || file_name_ == "." || file_name_ == "..") {
    Status(NETFETCH_STATE_FILE_FAILURE, 0, 0);
    return;
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder, error)) {
    Status(NETFETCH_STATE_FOLDER_FAILURE, 0, 0);
    return;
  }

  Transfer transfer;
  transfer.callbacks = &callbacks_;
  transfer.part_path = target.string() + kPartSuffix;
  const fs::path validator_path = target.string() + kValidatorSuffix;
  transfer.validator_path = validator_path;
  Utf16Text::CopyInto(file_name_, transfer.progress.file_name, 1024);
  Utf16Text::CopyInto(target.string(), transfer.progress.full_path, 1024);

  const std::string kept_validator = ReadSmallFile(validator_path);
  const auto kept_size = fs::file_size(transfer.part_path, error);
  if (!error && kept_size > 0 && !kept_validator.empty()) transfer.resume_from = static_cast<long long>(kept_size);

  CurlHandle curl;
  if (curl.handle == nullptr) {
    Status(NETFETCH_STATE_NETWORK_FAILURE, 0, CURLE_FAILED_INIT);
    return;
  }
  BodyWriteContext context{&transfer, curl.handle};
  SetCommonOptions(curl.handle, url_);
  const auto ca_path = extra_ca_->ApplyTo(curl.handle);
  curl_easy_setopt(curl.handle, CURLOPT_HEADERFUNCTION, &OnBodyHeader);
  curl_easy_setopt(curl.handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl.handle, CURLOPT_BUFFERSIZE, kReceiveBuffer_bytes);
  curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, &OnBodyData);
  curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &context);
  curl_easy_setopt(curl.handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.handle, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
  curl_easy_setopt(curl.handle, CURLOPT_XFERINFODATA, &context);
  if (authorization_) curl.headers = curl_slist_append(curl.headers, ("Authorization: " + *authorization_).c_str());
  std::string range;
  if (transfer.resume_from > 0) {
    // Range through a plain header, not the library's resume option: that one
    // fails outright when the server answers 200, where we want a fresh start.
    range = std::to_string(transfer.resume_from) + "-";
    curl_easy_setopt(curl.handle, CURLOPT_RANGE, range.c_str());
    curl.headers = curl_slist_append(curl.headers, ("If-Range: " + kept_validator).c_str());
  }
  curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);

  const CURLcode result = curl_easy_perform(curl.handle);
  long status = 0;
  curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.file != nullptr && std::fclose(transfer.file) != 0) transfer.file_failed = true;
  transfer.file = nullptr;

  // The error code names a failure of the transfer itself: a stop, a file
  // we could not write or an error page we refused to keep ended it on
  // purpose, and the person is shown the state's own text alone.
  if (transfer.stopped) {
    Status(NETFETCH_STATE_TERMINATED, static_cast<int>(status), 0);
    return;
  }
  if (transfer.file_failed) {
    Status(NETFETCH_STATE_FILE_FAILURE, static_cast<int>(status), 0);
    return;
  }
  if (status == 416 && transfer.resume_from > 0 && !transfer.stopped) {
    if (transfer.unsatisfied_total == transfer.resume_from) {
      // The kept part already holds the whole file (the last run ended
      // between its last byte and the rename): complete it.
      transfer.base = transfer.resume_from;
      transfer.expected_body = 0;
      ReportProgress(transfer, curl.handle, true);
      if (!Finish(transfer, curl.handle, target)) {
        Status(NETFETCH_STATE_FILE_FAILURE, static_cast<int>(status), 0);
        return;
      }
      fs::remove(validator_path, error);
      Status(NETFETCH_STATE_FINISHED, static_cast<int>(status), 0);
      return;
    }
    // A kept part the server cannot continue: the next task starts afresh
    // instead of asking for the same impossible range forever.
    fs::remove(transfer.part_path, error);
    fs::remove(validator_path, error);
  }
  if (result != CURLE_OK || status >= 300 || !transfer.decided) {
    if (!transfer.decided && result == CURLE_OK && status < 300) {
      // An empty body: the file is complete, and empty.
      if (FILE* file = std::fopen(transfer.part_path.c_str(), "wb")) {
        std::fclose(file);
      } else {
        Status(NETFETCH_STATE_FILE_FAILURE, static_cast<int>(status), 0);
        return;
      }
    } else {
      // A server's error answer: its status says it all.
      const int error_code = status >= 300 ? 0 : static_cast<int>(result);
      Status(NETFETCH_STATE_NETWORK_FAILURE, static_cast<int>(status), error_code);
      return;
    }
  }
  // A body of unknown length gets its closing record here, at 100%.
  if (transfer.decided && transfer.expected_body < 0) ReportProgress(transfer, curl.handle, true);
  if (!Finish(transfer, curl.handle, target)) {
    Status(NETFETCH_STATE_FILE_FAILURE, static_cast<int>(status), 0);
    return;
  }
  fs::remove(validator_path, error);
  Status(NETFETCH_STATE_FINISHED, static_cast<int>(status), 0);
}
