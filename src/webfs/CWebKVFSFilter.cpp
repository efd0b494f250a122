/*
 * Adapts a storage stream to the request-helper interface. Open picks the mime type from the path
 * and asks the storage for a stream. Read maps the stream's ReadSome answers onto PlugResult
 * values. Close, or a later Open, drops the stream.
 */
#include "webfs/CWebKVFSFilter.h"

#include "webfs/AtStatus.h"

CWebKVFSFilter::CWebKVFSFilter(AtPtr<IAtStorage> storage, const CMimeTypes& mime_types)
    : storage_(std::move(storage)), mime_types_(mime_types) {}

CWebKVFSFilter::~CWebKVFSFilter() { Close(); }

int CWebKVFSFilter::Open(const std::string& path) {
  stream_.reset();
  mime_type_ = mime_types_.ForPath(path);
  // The mime type is set before this check, so GetMimeType still answers after an open without
  // storage.
  if (!storage_) return 1;
  return storage_->OpenStream(path, stream_, 0);
}

PlugResult CWebKVFSFilter::Read(void* buffer, std::int64_t size, std::int64_t& count) {
  count = 0;
  if (!stream_) return PlugResult::kNotImplemented;
  if (stream_->GetStatus() == AtStatus::kEndOfData) return PlugResult::kOk;
  std::int64_t n = stream_->ReadSome(buffer, size);
  if (n == AtStatus::kPending) return PlugResult::kPending;
  if (n < 0) return PlugResult::kAbort;
  count = n;
  // Pending is checked before the general negative case so it is not taken as an abort. A
  // zero-byte read means the end.
  return n > 0 ? PlugResult::kOk : PlugResult::kEnd;
}

std::int64_t CWebKVFSFilter::GetSize() { return stream_ ? stream_->GetSize() : 0; }

std::string CWebKVFSFilter::GetMimeType() { return mime_type_; }

void CWebKVFSFilter::Close() { stream_.reset(); }
