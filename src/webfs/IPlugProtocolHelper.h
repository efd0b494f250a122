#pragma once
// The per-request source behind a scheme handler: opens a resource path and
// hands out its bytes and mime type.
// Thread rules: one request, one thread at a time.
#include <cstdint>
#include <string>

// Outcome of a read. Failures (IsFailure) cancel the request; kEnd is
// success with nothing more to come.
enum class PlugResult { kOk, kEnd, kNotImplemented, kPending, kAbort };

inline bool IsFailure(PlugResult result) { return result != PlugResult::kOk && result != PlugResult::kEnd; }

class IPlugProtocolHelper {
 public:
  virtual ~IPlugProtocolHelper() = default;
  // Opens the resource at `path` (a URL path such as "/start.html"); a
  // negative answer means it cannot be served.
  virtual int Open(const std::string& path) = 0;
  // Reads up to `size` bytes into `buffer`; `count` receives how many.
  virtual PlugResult Read(void* buffer, std::int64_t size, std::int64_t& count) = 0;
  // Size of the open resource, 0 when unknown or nothing is open.
  virtual std::int64_t GetSize() = 0;
  // Decided by Open; empty when unknown.
  virtual std::string GetMimeType() = 0;
  virtual void Close() = 0;
};
