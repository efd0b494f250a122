/*
 * Reads and writes a caller-owned byte range by moving one position within [0, length_]. Every
 * method clamps or rejects counts against Remaining, so position_ stays in that range. Borrowed
 * blocks point straight into the range without a copy, and ReturnBlock only moves the position
 * back. After Close, reads get no bytes and GetStatus reports kNotOpen.
 */
#include "webfs/CStaticBufferStream.h"

#include <algorithm>
#include <cstring>

#include "webfs/AtStatus.h"

namespace {
// Null data gives an empty range. A length of -1 measures up to the first zero byte, and any other
// negative length becomes 0.
std::int64_t RangeLength(const void* data, std::int64_t length) {
  if (!data) return 0;
  if (length == -1) return static_cast<std::int64_t>(std::strlen(static_cast<const char*>(data)));
  return std::max<std::int64_t>(length, 0);
}
}  // namespace

CStaticBufferStream::CStaticBufferStream(const void* data, std::int64_t length)
    : data_(static_cast<const char*>(data)), length_(RangeLength(data, length)) {}

CStaticBufferStream::CStaticBufferStream(void* data, std::int64_t length)
    : data_(static_cast<const char*>(data)), writable_(static_cast<char*>(data)), length_(RangeLength(data, length)) {}

std::int64_t CStaticBufferStream::Read(void* buffer, std::int64_t count) {
  if (count < 0 || count > Remaining()) return AtStatus::kEndOfData;
  if (count > 0) std::memcpy(buffer, data_ + position_, static_cast<size_t>(count));
  position_ += count;
  return AtStatus::kOk;
}

std::int64_t CStaticBufferStream::Write(const void* buffer, std::int64_t count) {
  // A range built from const bytes has data_ but no writable_. A closed stream has neither and
  // falls through to the length check, where only a zero count passes.
  if (data_ && !writable_) return AtStatus::kNotSupported;
  if (count < 0 || count > Remaining()) return AtStatus::kEndOfData;
  if (count > 0) std::memcpy(writable_ + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return AtStatus::kOk;
}

int CStaticBufferStream::Seek(int origin, std::int64_t offset) {
  std::int64_t base = 0;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = position_; break;
    case 2: base = length_; break;
    default: return AtStatus::kBadSeek;
  }
  // Overflow-safe: both operands are within [-2^63, 2^63) but the sum may not be.
  if ((offset > 0 && base > length_ - offset) || (offset < 0 && base + offset < 0)) {
    return AtStatus::kBadSeek;
  }
  // Example: length 100, position 40, origin 1. Offset 70 fails because 40 > 100 - 70, while
  // offset 60 lands on 100, the end.
  position_ = base + offset;
  return AtStatus::kOk;
}

std::int64_t CStaticBufferStream::Tell() { return position_; }

int CStaticBufferStream::GetStatus() { return data_ ? AtStatus::kOk : AtStatus::kNotOpen; }

int CStaticBufferStream::Close() {
  data_ = nullptr;
  writable_ = nullptr;
  length_ = 0;
  position_ = 0;
  return AtStatus::kOk;
}

// The block points into the range itself and position_ moves past it at once. With no range,
// Remaining is 0, so got is 0.
const char* CStaticBufferStream::BorrowBlock(std::int64_t wanted, std::int64_t& got) {
  got = std::clamp<std::int64_t>(wanted, 0, Remaining());
  if (!data_) return nullptr;
  const char* block = data_ + position_;
  position_ += got;
  return block;
}

void CStaticBufferStream::ReturnBlock(const char*, std::int64_t unused) {
  // Moves back by the unused tail but never before the start. The block needs no freeing because
  // nothing was allocated.
  position_ -= std::clamp<std::int64_t>(unused, 0, position_);
}

std::int64_t CStaticBufferStream::ReadSome(void* buffer, std::int64_t count) {
  std::int64_t n = std::clamp<std::int64_t>(count, 0, Remaining());
  if (n > 0) std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

std::int64_t CStaticBufferStream::GetSize() { return length_; }

int CStaticBufferStream::Flush() { return AtStatus::kOk; }
