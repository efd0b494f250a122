/*
 * Reads one zip entry straight out of an in-memory archive, decrypting classic zip encryption and
 * inflating deflated data as it goes. It also adapts an IAtStream to minizip's file callbacks, so
 * the archive storage can walk the central directory. Locate records each entry's sizes, CRC,
 * method and data offset. Open takes such a record, and ReadSome then pulls bytes through
 * ReadStored (copy and decrypt) and, for deflated entries, through ReadInflated. CRC and size are
 * checked once the data ends, and any failure sticks in failure_.
 */
#include "webfs/CMinizipStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/Log.h"
#include "webfs/AtStatus.h"

namespace {

// Reader callbacks: the opaque pointer is the source stream, and the
// "opened file" handle is that same pointer (any non-null value will do).
voidpf OpenCallback(voidpf opaque, const void*, int) { return opaque; }

// A failed read is reported to minizip as zero bytes read.
uLong ReadCallback(voidpf, voidpf stream, void* buffer, uLong size) {
  std::int64_t n = static_cast<IAtStream*>(stream)->ReadSome(buffer, static_cast<std::int64_t>(size));
  return n < 0 ? 0 : static_cast<uLong>(n);
}

// Success reports the full size, whatever count Write returned.
uLong WriteCallback(voidpf, voidpf stream, const void* buffer, uLong size) {
  std::int64_t rc = static_cast<IAtStream*>(stream)->Write(buffer, static_cast<std::int64_t>(size));
  return rc < 0 ? 0 : size;
}

ZPOS64_T TellCallback(voidpf, voidpf stream) {
  std::int64_t at = static_cast<IAtStream*>(stream)->Tell();
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long SeekCallback(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  // Offsets above INT64_MAX cannot be passed to IAtStream::Seek, so they fail instead of turning
  // negative in the cast.
  if (offset > static_cast<ZPOS64_T>(INT64_MAX)) return -1;
  return static_cast<IAtStream*>(stream)->Seek(origin, static_cast<std::int64_t>(offset));
}

// The source stream belongs to the caller, so closing the reader leaves it open.
int CloseCallback(voidpf, voidpf) { return 0; }

int ErrorCallback(voidpf, voidpf stream) { return static_cast<IAtStream*>(stream)->GetStatus(); }

}  // namespace

CMinizipStream::~CMinizipStream() { Close(); }

unzFile CMinizipStream::OpenReader(IAtStream* source) {
  zlib_filefunc64_def callbacks{};
  callbacks.zopen64_file = OpenCallback;
  callbacks.zread_file = ReadCallback;
  callbacks.zwrite_file = WriteCallback;
  callbacks.ztell64_file = TellCallback;
  callbacks.zseek64_file = SeekCallback;
  callbacks.zclose_file = CloseCallback;
  callbacks.zerror_file = ErrorCallback;
  callbacks.opaque = source;
  // The name only reaches OpenCallback, which ignores it and returns the source as the file
  // handle.
  return unzOpen2_64("webkvfs", &callbacks);
}

ZipEntryLocation CMinizipStream::Locate(unzFile reader, const unz_file_info64& info, std::uint64_t archive_size) {
  ZipEntryLocation entry;
  entry.stored_size = info.compressed_size;
  entry.size = info.uncompressed_size;
  entry.crc = static_cast<std::uint32_t>(info.crc);
  entry.method = info.compression_method;
  entry.flag = info.flag;
  entry.dos_date = info.dosDate;
  int method = 0;
  int level = 0;
  // Raw open: reads the local header, which says where the data begins.
  if (unzOpenCurrentFile2(reader, &method, &level, 1) != UNZ_OK) return entry;
  const ZPOS64_T offset = unzGetCurrentFileZStreamPos64(reader);
  unzCloseCurrentFile(reader);
  entry.data_offset = offset;
  // Written as a subtraction so that offset + stored_size cannot overflow. For example, with an
  // archive of 1000 bytes, offset 900 and stored size 200, 200 > 100, so the entry is unreadable.
  entry.readable = offset <= archive_size && entry.stored_size <= archive_size - offset;
  return entry;
}

int CMinizipStream::Open(const void* archive, std::int64_t archive_size, const ZipEntryLocation* entry,
                         const std::string& password, const std::string& name) {
  // Closing first makes a reopened stream drop the previous entry's inflater and cipher.
  Close();
  name_ = name;
  if (!archive || archive_size <= 0) return AtStatus::kNotOpen;
  if (!entry) return AtStatus::kEntryNotFound;
  if (!entry->readable) {
    LogToFile_Ex("webfs", "web archive: unreadable header of entry \"%s\"", name_.c_str());
    return AtStatus::kReadFault;
  }
  // readable means data_offset plus stored_size fits within the archive size seen by Locate, which
  // bounds every later ReadStored copy.
  stored_ = static_cast<const unsigned char*>(archive) + entry->data_offset;
  stored_size_ = entry->stored_size;
  stored_position_ = 0;
  int status = OpenEntryData(*entry, password);
  // A failed open tears down whatever OpenEntryData had already set up, such as an inflater or a
  // cipher.
  if (status != AtStatus::kOk) CloseEntry();
  return status;
}

int CMinizipStream::OpenEntryData(const ZipEntryLocation& entry, const std::string& password) {
  // Only stored (method 0) and deflated entries are read.
  if (entry.method != 0 && entry.method != Z_DEFLATED) {
    LogToFile_Ex("webfs", "web archive: entry \"%s\" uses unsupported method %lu", name_.c_str(), entry.method);
    return AtStatus::kReadFault;
  }
  entry_open_ = true;
  size_ = static_cast<std::int64_t>(entry.size);
  expected_crc_ = entry.crc;
  crc_ = 0;
  deflated_ = entry.method == Z_DEFLATED;

  // Bit 0 of the general-purpose flag marks an encrypted entry. Its data begins with a cipher
  // header of kHeaderBytes bytes, whose last byte is the check byte.
  if (entry.flag & 1u) {
    unsigned char header[CZipCipher::kHeaderBytes];
    if (ReadStored(header, sizeof header) != static_cast<int>(sizeof header)) {
      LogToFile_Ex("webfs", "web archive: entry \"%s\" is cut short", name_.c_str());
      return AtStatus::kReadFault;
    }
    // Read before the cipher exists, so it is decrypted here.
    cipher_.emplace(password);
    cipher_->Decrypt(header, sizeof header);
    // The check byte shows a wrong password before any garbage is served.
    if (header[sizeof header - 1] != CZipCipher::CheckByte(entry.flag, entry.crc, entry.dos_date)) {
      LogToFile_Ex("webfs", "web archive: wrong password for entry \"%s\"", name_.c_str());
      // Open still answers kOk. The failure appears on the first ReadSome, which returns failure_
      // before doing anything else.
      failure_ = AtStatus::kReadFault;
    }
  }
  if (deflated_) {
    inflater_ = z_stream{};
    // Negative window bits select raw deflate, because zip entries carry no zlib header.
    if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) return AtStatus::kReadFault;
    inflater_ready_ = true;
  }
  return AtStatus::kOk;
}

int CMinizipStream::ReadStored(unsigned char* buffer, unsigned count) {
  // stored_position_ never exceeds stored_size_, so the difference cannot wrap, and at the end n
  // is 0.
  const std::uint64_t left = stored_size_ - stored_position_;
  const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(count, left));
  if (n == 0) return 0;
  std::memcpy(buffer, stored_ + stored_position_, n);
  stored_position_ += n;
  // Decryption follows the copy in order, because the cipher carries state from one byte to the
  // next.
  if (cipher_) cipher_->Decrypt(buffer, n);
  return static_cast<int>(n);
}

std::int64_t CMinizipStream::ReadInflated(unsigned char* buffer, unsigned count) {
  inflater_.next_out = buffer;
  inflater_.avail_out = count;
  bool stream_end = false;
  while (inflater_.avail_out > 0 && !stream_end) {
    // Input is refilled only after the inflater has used up the previous chunk. A zero-byte read
    // marks the stored data as exhausted.
    if (inflater_.avail_in == 0 && !input_done_) {
      int n = ReadStored(input_.data(), static_cast<unsigned>(input_.size()));
      if (n < 0) return Fail("unreadable data");
      if (n == 0) input_done_ = true;
      inflater_.next_in = input_.data();
      inflater_.avail_in = static_cast<uInt>(n);
    }
    int rc = inflate(&inflater_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      stream_end = true;
    } else if (rc == Z_BUF_ERROR && input_done_ && inflater_.avail_in == 0) {
      return Fail("data cut short");
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return Fail("damaged data");
    }
  }
  // produced counts the bytes written into this call's buffer. Zero together with the stream end
  // means the entry is fully delivered, so the end checks run.
  std::int64_t produced = count - inflater_.avail_out;
  if (produced == 0 && stream_end) return Finish();
  return produced;
}

std::int64_t CMinizipStream::ReadSome(void* buffer, std::int64_t count) {
  // A recorded failure comes before everything else, so after a wrong password or damaged data
  // every read keeps failing.
  if (failure_) return failure_;
  // After Finish, reads answer 0, meaning end of data.
  if (ended_ || count <= 0) return 0;
  if (!entry_open_) return AtStatus::kNotOpen;
  // Clamped to INT_MAX so the count fits both zlib's uInt and the int that ReadStored returns.
  unsigned wanted = static_cast<unsigned>(std::min<std::int64_t>(count, INT_MAX));
  auto* out = static_cast<unsigned char*>(buffer);
  std::int64_t n = 0;
  if (deflated_) {
    n = ReadInflated(out, wanted);
  } else {
    n = ReadStored(out, wanted);
    if (n < 0) return Fail("unreadable data");
    if (n == 0) return Finish();
  }
  if (n > 0) {
    // The CRC and the position run over the bytes delivered after decryption and inflation, which
    // is what the entry's CRC and size describe.
    crc_ = static_cast<std::uint32_t>(crc32(crc_, out, static_cast<uInt>(n)));
    position_ += n;
    // This is checked on every read, so an entry longer than announced fails before Finish.
    if (position_ > size_) return Fail("more data than announced");
  }
  return n;
}

std::int64_t CMinizipStream::Finish() {
  // Only at the end are the CRC and the size known, and a mismatch must not
  // pass as a complete response.
  ended_ = true;
  // The entry is closed before the checks, so the inflater is freed whatever they find. A mismatch
  // then turns the end into kReadFault.
  CloseEntry();
  if (crc_ != expected_crc_) return Fail("CRC mismatch (damaged data or wrong password)");
  if (position_ != size_) return Fail("size mismatch");
  return 0;
}

std::int64_t CMinizipStream::Fail(const char* what) {
  LogToFile_Ex("webfs", "web archive: %s in entry \"%s\"", what, name_.c_str());
  // Every failure becomes kReadFault. Only the log records the cause.
  failure_ = AtStatus::kReadFault;
  return failure_;
}

void CMinizipStream::CloseEntry() {
  if (inflater_ready_) {
    inflateEnd(&inflater_);
    inflater_ready_ = false;
  }
  cipher_.reset();
  entry_open_ = false;
}

int CMinizipStream::Close() {
  CloseEntry();
  stored_ = nullptr;
  stored_size_ = 0;
  stored_position_ = 0;
  return AtStatus::kOk;
}

// The entry is read forward only, through ReadSome. Read, Write and Seek are refused, and block
// borrowing yields nothing.
std::int64_t CMinizipStream::Read(void*, std::int64_t) { return AtStatus::kNotSupported; }
std::int64_t CMinizipStream::Write(const void*, std::int64_t) { return AtStatus::kNotSupported; }
int CMinizipStream::Seek(int, std::int64_t) { return AtStatus::kNotSupported; }
// Tell answers the number of bytes delivered so far, and GetSize the announced uncompressed size.
std::int64_t CMinizipStream::Tell() { return position_; }
int CMinizipStream::GetStatus() { return AtStatus::kOk; }
const char* CMinizipStream::BorrowBlock(std::int64_t, std::int64_t& got) {
  got = 0;
  return nullptr;
}
void CMinizipStream::ReturnBlock(const char*, std::int64_t) {}
std::int64_t CMinizipStream::GetSize() { return size_; }
int CMinizipStream::Flush() { return AtStatus::kNotSupported; }
