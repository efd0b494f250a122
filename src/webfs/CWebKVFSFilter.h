#pragma once
// Serves one "kvfs" request from the web storage: the stream of the
// requested path and its mime type.
// Thread rules: one request, one thread at a time (the engine's
// input-output thread). The storage and the mime table must outlive it.
#include "webfs/AtPtr.h"
#include "webfs/CMimeTypes.h"
#include "webfs/IAtStorage.h"
#include "webfs/IPlugProtocolHelper.h"

class CWebKVFSFilter : public IPlugProtocolHelper {
 public:
  // `storage` may be null (no web storage): every open then answers 1 and
  // every read fails.
  explicit CWebKVFSFilter(AtPtr<IAtStorage> storage, const CMimeTypes& mime_types = CMimeTypes::System());
  ~CWebKVFSFilter() override;

  // Drops any open stream, decides the mime type and opens the path in the
  // storage; answers the storage's status.
  int Open(const std::string& path) override;
  // No stream: kNotImplemented. A stream at its end (status kEndOfData):
  // kOk with count 0. Else reads up to `size` bytes: kOk with bytes, kEnd
  // with none, kPending or kAbort when the stream fails.
  PlugResult Read(void* buffer, std::int64_t size, std::int64_t& count) override;
  std::int64_t GetSize() override;
  std::string GetMimeType() override;
  void Close() override;

 private:
  AtPtr<IAtStorage> storage_;
  const CMimeTypes& mime_types_;
  AtPtr<IAtStream> stream_;
  std::string mime_type_;
};
