#pragma once
// A stream over one file on disk (a loose file of the "ui" folder).
// Thread rules: one thread at a time (see IAtStream).
#include <cstdint>
#include <cstdio>
#include <string>

#include "webfs/CBaseStream.h"

class CSimpleFileStream : public CBaseStream {
 public:
  // Open flags: 0 reads; kCreateForWriting opens for reading and writing,
  // creating the file when missing; with kTruncate also empties it.
  static constexpr unsigned kCreateForWriting = 1u << 0;
  static constexpr unsigned kTruncate = 1u << 2;

  CSimpleFileStream() = default;
  ~CSimpleFileStream() override;

  // 0, or the status the failure maps to (see AtStatus::FromErrno). A
  // folder cannot be opened as a file (kAccessDenied).
  int Open(const std::string& path, unsigned flags);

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
  static constexpr std::int64_t kBlockPiece = 2048;

  std::FILE* file_ = nullptr;
  int status_ = 0;
  std::int64_t size_at_open_ = 0;
};
