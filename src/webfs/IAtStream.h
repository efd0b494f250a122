#pragma once
// A readable (sometimes writable) byte stream: a loose file, a memory range
// or one zip entry. Operations are listed in their fixed slot order. Every
// operation that can fail answers a negative AtStatus value.
// Thread rules: reference counting may happen on any thread; everything else
// belongs to one thread at a time (a stream serves one request).
#include <cstdint>

class IAtStream {
 public:
  // Slot 0 and 1: reference counting; Release deletes at zero and answers
  // the remaining count.
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  // Slot 2: reads exactly `count` bytes or fails with kEndOfData.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Slot 3: writes exactly `count` bytes or fails with kEndOfData.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Slot 4: origin 0 = start, 1 = current position, 2 = end. 0 on success.
  virtual int Seek(int origin, std::int64_t offset) = 0;
  // Slot 5: current offset.
  virtual std::int64_t Tell() = 0;
  // Slot 6: 0, or the last error.
  virtual int GetStatus() = 0;
  // Slot 7.
  virtual int Close() = 0;
  // Slot 8: lends a block of up to `wanted` bytes from the current position
  // and advances past it; `got` receives its size. Give it back with slot 9.
  virtual const char* BorrowBlock(std::int64_t wanted, std::int64_t& got) = 0;
  // Slot 9: returns a borrowed block; the position steps back by `unused`.
  virtual void ReturnBlock(const char* block, std::int64_t unused) = 0;
  // Slot 10: reads up to `count` bytes; answers the count (0 at the end) or
  // a negative status.
  virtual std::int64_t ReadSome(void* buffer, std::int64_t count) = 0;
  // Slot 11: total size in bytes.
  virtual std::int64_t GetSize() = 0;
  // Slot 12.
  virtual int Flush() = 0;

 protected:
  virtual ~IAtStream() = default;  // only Release deletes
};
