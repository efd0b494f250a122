#pragma once
// A stream over a byte range the caller owns (the mapped web archive, or a
// scratch buffer). The range must outlive the stream. A length of -1 means
// the range ends at its first zero byte. A stream built over const bytes is
// read-only: writes answer kNotSupported instead of touching the range.
#include <cstdint>

#include "webfs/CBaseStream.h"

class CStaticBufferStream : public CBaseStream {
 public:
  CStaticBufferStream(const void* data, std::int64_t length);
  CStaticBufferStream(void* data, std::int64_t length);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  int Seek(int origin, std::int64_t offset) override;
  std::int64_t Tell() override;
  int GetStatus() override;
  int Close() override;
  const char* BorrowBlock(std::int64_t wanted, std::int64_t& got) override;
  void ReturnBlock(const char* block, std::int64_t unused) override;
  std::int64_t ReadSome(void* buffer, std::int64_t count) override;
  std::int64_t GetSize() override;
  int Flush() override;

 private:
  std::int64_t Remaining() const { return length_ - position_; }

  const char* data_ = nullptr;
  char* writable_ = nullptr;  // same range as data_ when writes are allowed
  std::int64_t length_ = 0;
  std::int64_t position_ = 0;
};
