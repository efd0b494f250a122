/*
 * Maps the web archive into memory, indexes its zip entries by case-folded name, and hands out
 * entry streams that read from the mapping. Open maps the file and calls BuildIndex, which walks
 * the central directory once through a minizip reader over an in-memory stream. OpenStream looks a
 * name up in that index and passes the stored location to a new CMinizipStream. Close, which the
 * destructor also calls, unmaps the file and clears the index.
 */
#include "webfs/CMinizipRFS.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/Log.h"
#include "webfs/AtStatus.h"
#include "webfs/CMinizipStream.h"
#include "webfs/CStaticBufferStream.h"

CMinizipRFS::CMinizipRFS(std::string password) : password_(std::move(password)) {}

CMinizipRFS::~CMinizipRFS() { Close(); }

int CMinizipRFS::Open(const std::string& path, int, unsigned flags) {
  // Only read-only opening exists. Calling Close first makes a second Open drop the earlier
  // mapping and index.
  if (flags != 0) return AtStatus::kNotSupported;
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int status = AtStatus::FromErrno(errno);
    LogToFile_Ex("webfs", "web archive %s: cannot open (%d)", path.c_str(), status);
    return status;
  }
  struct stat info {};
  int status = AtStatus::kOk;
  if (::fstat(fd, &info) != 0) {
    status = AtStatus::FromErrno(errno);
  } else if (S_ISDIR(info.st_mode)) {
    status = AtStatus::kAccessDenied;
  } else if (info.st_size <= 0) {
    status = AtStatus::kOther;
  } else {
    // The whole file is mapped once, and every entry stream later reads from this mapping rather
    // than from the descriptor.
    void* mapped = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      status = AtStatus::FromErrno(errno);
    } else {
      base_ = static_cast<const char*>(mapped);
      size_ = static_cast<size_t>(info.st_size);
    }
  }
  ::close(fd);  // the mapping stays valid without the descriptor
  if (status != AtStatus::kOk) {
    LogToFile_Ex("webfs", "web archive %s: cannot map (%d)", path.c_str(), status);
    return status;
  }
  path_ = path;
  BuildIndex();
  LogToFile_Ex("webfs", "web archive %s: %zu entries", path.c_str(), index_.size());
  return AtStatus::kOk;
}

void CMinizipRFS::BuildIndex() {
  // Adopt takes over the new stream's single reference, so the stream is freed when `source`
  // leaves scope, after unzClose has run.
  AtPtr<IAtStream> source = AtPtr<IAtStream>::Adopt(new CStaticBufferStream(base_, static_cast<std::int64_t>(size_)));
  unzFile reader = CMinizipStream::OpenReader(source.get());
  if (!reader) return;  // not a zip archive: every request answers kNotOpen
  is_zip_ = true;
  std::vector<char> name;
  for (int rc = unzGoToFirstFile(reader); rc == UNZ_OK; rc = unzGoToNextFile(reader)) {
    unz_file_info64 info{};
    // The first call only learns the name's length. The second reads the name into a buffer one
    // byte larger, to hold the terminator.
    if (unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    name.assign(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(reader, nullptr, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      break;
    }
    // Only the reported length is kept, so the key carries no trailing zero byte.
    std::string key = FoldCase(std::string(name.data(), info.size_filename));
    // The first of two names that differ only in case stays.
    if (index_.count(key)) continue;
    // Locate performs a raw open of the entry to find where its data begins. Storing that here
    // spares OpenStream any header parsing.
    index_.emplace(std::move(key), CMinizipStream::Locate(reader, info, size_));
  }
  unzClose(reader);
}

std::string CMinizipRFS::FoldCase(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

int CMinizipRFS::OpenStream(const std::string& name, AtPtr<IAtStream>& stream_out, unsigned flags) {
  if (flags != 0) return AtStatus::kNotSupported;
  // A mapped file that is no zip archive has no index either.
  if (!base_ || !is_zip_) return AtStatus::kNotOpen;
  stream_out.reset();
  // One leading "/" is dropped, so "/index.html" and "index.html" find the same entry. The
  // unfolded name is passed on for the stream's log messages.
  std::string entry_name = name.starts_with('/') ? name.substr(1) : name;
  auto found = index_.find(FoldCase(entry_name));
  AtPtr<CMinizipStream> stream = AtPtr<CMinizipStream>::Make();
  // A name missing from the index passes null, which the stream answers with kEntryNotFound.
  int status = stream->Open(base_, static_cast<std::int64_t>(size_), found == index_.end() ? nullptr : &found->second,
                            password_, entry_name);
  if (status == AtStatus::kOk) stream_out = stream;
  return status;
}

// With nothing mapped, only the flag and the index are reset, so a repeated call does nothing
// more.
int CMinizipRFS::Close() {
  if (base_) {
    ::munmap(const_cast<char*>(base_), size_);
    base_ = nullptr;
    size_ = 0;
  }
  is_zip_ = false;
  index_.clear();
  return AtStatus::kOk;
}

// Nothing is ever written, so committing has nothing to do and succeeds.
int CMinizipRFS::Commit() { return AtStatus::kOk; }
