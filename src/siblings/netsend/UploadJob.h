#pragma once
// One upload task, run to its end on the calling thread: the file streamed
// from disk as the "file" part of a multipart/form-data POST. Reports
// progress through the caller's task record and ends with exactly one
// result.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "siblings/netsend/netsend.h"

class ExtraCertificateAuthority;

class UploadJob {
 public:
  // `stop_generation`: the library's stop counter; the task stops once it
  // differs from `started_generation` (stop_all_uploading was called).
  UploadJob(const UploadTaskHead& task, std::string url, std::string file_path,
            std::optional<std::string> authorization, const ExtraCertificateAuthority* extra_ca,
            const std::atomic<uint64_t>* stop_generation, uint64_t started_generation);
  void Run();

  // The most of a response body kept for the result; the rest is dropped.
  static constexpr std::size_t kMaxResponseBytes = 1 << 20;

 private:
  void Finish(int32_t status, long http_code, const std::string& body);

  UploadTaskHead task_;
  std::string url_;
  std::string file_path_;
  std::optional<std::string> authorization_;
  const ExtraCertificateAuthority* extra_ca_;
  const std::atomic<uint64_t>* stop_generation_;
  uint64_t started_generation_;
};
