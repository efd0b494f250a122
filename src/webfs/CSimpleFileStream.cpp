/*
 * Wraps one disk file in the stream interface. Open turns the class's flags into POSIX open flags,
 * rejects folders after fstat, and hands the descriptor to a stdio FILE. Every other method reads,
 * writes or seeks through that FILE. status_ records the last outcome and Close resets it to
 * kNotOpen. GetSize answers the size seen at open and does not follow later writes.
 */
#include "webfs/CSimpleFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "webfs/AtStatus.h"

CSimpleFileStream::~CSimpleFileStream() { Close(); }

// Closing first lets one object be reopened on another path. Mode 0644 matters only when O_CREAT
// makes a new file, and the umask still applies to it.
int CSimpleFileStream::Open(const std::string& path, unsigned flags) {
  Close();
  const bool writing = (flags & kCreateForWriting) != 0;
  int open_flags = O_CLOEXEC;
  if (writing) {
    open_flags |= O_RDWR | O_CREAT;
    if (flags & kTruncate) open_flags |= O_TRUNC;
  } else {
    open_flags |= O_RDONLY;
  }
  int fd = ::open(path.c_str(), open_flags, 0644);
  if (fd < 0) {
    status_ = AtStatus::FromErrno(errno, writing);
    return status_;
  }
  struct stat info {};
  // fstat runs before fdopen, so a failure here must close the raw descriptor itself. For a folder
  // fstat succeeded and left errno unset, so EISDIR is chosen explicitly.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    int error_number = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    status_ = AtStatus::FromErrno(error_number, writing);
    return status_;
  }
  // fdopen owns fd only on success. On failure errno is read before ::close, because close could
  // change it.
  file_ = ::fdopen(fd, writing ? "r+b" : "rb");
  if (!file_) {
    status_ = AtStatus::FromErrno(errno, writing);
    ::close(fd);
    return status_;
  }
  size_at_open_ = info.st_size;
  status_ = AtStatus::kOk;
  return status_;
}

// All or nothing: a short fread, at end of file or on error, answers kEndOfData and records it;
// otherwise the answer is count.
std::int64_t CSimpleFileStream::Read(void* buffer, std::int64_t count) {
  if (!file_) return AtStatus::kNotOpen;
  if (count < 0) return AtStatus::kEndOfData;
  size_t got = std::fread(buffer, 1, static_cast<size_t>(count), file_);
  if (static_cast<std::int64_t>(got) < count) {
    status_ = AtStatus::kEndOfData;
    return status_;
  }
  return count;
}

std::int64_t CSimpleFileStream::Write(const void* buffer, std::int64_t count) {
  if (!file_) return AtStatus::kNotOpen;
  if (count < 0) return AtStatus::kEndOfData;
  size_t put = std::fwrite(buffer, 1, static_cast<size_t>(count), file_);
  if (static_cast<std::int64_t>(put) < count) {
    status_ = AtStatus::kEndOfData;
    return status_;
  }
  return count;
}

int CSimpleFileStream::Seek(int origin, std::int64_t offset) {
  if (!file_) return AtStatus::kNotOpen;
  // Origins 0, 1 and 2 map to start, current and end. Any other value is a bad seek and is not
  // passed to fseeko.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0 || ::fseeko(file_, static_cast<off_t>(offset), whence) != 0) return AtStatus::kBadSeek;
  return AtStatus::kOk;
}

std::int64_t CSimpleFileStream::Tell() {
  if (!file_) return AtStatus::kNotOpen;
  return ::ftello(file_);
}

int CSimpleFileStream::GetStatus() { return status_; }

int CSimpleFileStream::Close() {
  if (file_) {
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
  }
  status_ = AtStatus::kNotOpen;
  return AtStatus::kOk;
}

// Copies up to `wanted` bytes into a new heap block, reading kBlockPiece bytes at a time; for
// example, wanted 5000 reads 2048, 2048 and 904. A short piece stops the loop and records a read
// fault or the end of data. A partial block is still returned with its count in got.
const char* CSimpleFileStream::BorrowBlock(std::int64_t wanted, std::int64_t& got) {
  got = 0;
  if (!file_ || wanted <= 0) return nullptr;
  char* block = new char[static_cast<size_t>(wanted)];
  while (got < wanted) {
    size_t piece = static_cast<size_t>(std::min(kBlockPiece, wanted - got));
    size_t n = std::fread(block + got, 1, piece, file_);
    got += static_cast<std::int64_t>(n);
    if (n < piece) {
      status_ = std::ferror(file_) ? AtStatus::kReadFault : AtStatus::kEndOfData;
      break;
    }
  }
  if (got == 0) {
    delete[] block;
    return nullptr;
  }
  return block;
}

// The block came from new[] in BorrowBlock, so it is freed here. Seeking back by `unused` returns
// the unread tail of the block to the file.
void CSimpleFileStream::ReturnBlock(const char* block, std::int64_t unused) {
  delete[] block;
  if (file_ && unused > 0) ::fseeko(file_, -static_cast<off_t>(unused), SEEK_CUR);
}

// Unlike Read, a short count is normal here. Only zero bytes with the stream's error flag set is a
// fault, so 0 means end of file.
std::int64_t CSimpleFileStream::ReadSome(void* buffer, std::int64_t count) {
  if (!file_) return AtStatus::kNotOpen;
  if (count <= 0) return 0;
  size_t n = std::fread(buffer, 1, static_cast<size_t>(count), file_);
  if (n == 0 && std::ferror(file_)) {
    status_ = AtStatus::kReadFault;
    return status_;
  }
  return static_cast<std::int64_t>(n);
}

std::int64_t CSimpleFileStream::GetSize() { return size_at_open_; }

int CSimpleFileStream::Flush() {
  if (!file_) return AtStatus::kNotOpen;
  if (std::fflush(file_) != 0) {
    status_ = AtStatus::kWriteFault;
    return status_;
  }
  return AtStatus::kOk;
}
