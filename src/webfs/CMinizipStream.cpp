#include "webfs/CMinizipStream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "core/Log.h"
#include "webfs/AtStatus.h"
#include "webfs/CStaticBufferStream.h"

namespace {

// Reader callbacks: the opaque pointer is the source stream, and the
// "opened file" handle is that same pointer (any non-null value will do).
voidpf OpenCallback(voidpf opaque, const void*, int) { return opaque; }

uLong ReadCallback(voidpf, voidpf stream, void* buffer, uLong size) {
  std::int64_t n = static_cast<IAtStream*>(stream)->ReadSome(buffer, static_cast<std::int64_t>(size));
  return n < 0 ? 0 : static_cast<uLong>(n);
}

uLong WriteCallback(voidpf, voidpf stream, const void* buffer, uLong size) {
  std::int64_t rc = static_cast<IAtStream*>(stream)->Write(buffer, static_cast<std::int64_t>(size));
  return rc < 0 ? 0 : size;
}

ZPOS64_T TellCallback(voidpf, voidpf stream) {
  std::int64_t at = static_cast<IAtStream*>(stream)->Tell();
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long SeekCallback(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  if (offset > static_cast<ZPOS64_T>(INT64_MAX)) return -1;
  return static_cast<IAtStream*>(stream)->Seek(origin, static_cast<std::int64_t>(offset));
}

int CloseCallback(voidpf, voidpf) { return 0; }

int ErrorCallback(voidpf, voidpf stream) { return static_cast<IAtStream*>(stream)->GetStatus(); }

// Traditional zip encryption, just enough to decrypt the 12-byte header
// and compare its check byte, so that a wrong password is recognised before
// any garbage is served.
class TraditionalKeys {
 public:
  explicit TraditionalKeys(const std::string& password) {
    for (unsigned char c : password) Update(c);
  }
  unsigned char Decrypt(unsigned char c) {
    unsigned temp = (keys_[2] & 0xffffu) | 2u;
    unsigned char plain = static_cast<unsigned char>(c ^ (((temp * (temp ^ 1u)) >> 8) & 0xffu));
    Update(plain);
    return plain;
  }

 private:
  static std::uint32_t Crc(std::uint32_t crc, unsigned char c) {
    static const auto* table = get_crc_table();
    return static_cast<std::uint32_t>(table[(crc ^ c) & 0xffu]) ^ (crc >> 8);
  }
  void Update(unsigned char c) {
    keys_[0] = Crc(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xffu)) * 134775813u + 1u;
    keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
  }
  std::uint32_t keys_[3] = {305419896u, 591751049u, 878082192u};
};

constexpr std::int64_t kEncryptionHeaderBytes = 12;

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
  return unzOpen2_64("webkvfs", &callbacks);
}

int CMinizipStream::Open(const void* archive, std::int64_t archive_size, const unz64_file_pos* entry,
                         const std::string& password, const std::string& name) {
  Close();
  name_ = name;
  archive_ = static_cast<const unsigned char*>(archive);
  archive_size_ = archive ? archive_size : 0;
  source_ = AtPtr<IAtStream>::Adopt(new CStaticBufferStream(archive, archive_size_));
  reader_ = OpenReader(source_.get());
  if (!reader_) return AtStatus::kNotOpen;
  if (!entry || unzGoToFilePos64(reader_, entry) != UNZ_OK) return AtStatus::kEntryNotFound;

  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(reader_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    LogToFile_Ex("webfs", "web archive: unreadable header of entry \"%s\"", name_.c_str());
    return AtStatus::kReadFault;
  }
  const bool encrypted = (info.flag & 1u) != 0;
  if (unzOpenCurrentFilePassword(reader_, encrypted ? password.c_str() : nullptr) != UNZ_OK) {
    LogToFile_Ex("webfs", "web archive: cannot open entry \"%s\"", name_.c_str());
    return AtStatus::kReadFault;
  }
  entry_open_ = true;
  size_ = static_cast<std::int64_t>(info.uncompressed_size);
  if (encrypted && !PasswordMatches(info, password)) {
    LogToFile_Ex("webfs", "web archive: wrong password for entry \"%s\"", name_.c_str());
    failure_ = AtStatus::kReadFault;
  }
  return AtStatus::kOk;
}

bool CMinizipStream::PasswordMatches(const unz_file_info64& info, const std::string& password) {
  // The reader has stepped over the header: the data starts right after it.
  std::int64_t data_at = static_cast<std::int64_t>(unzGetCurrentFileZStreamPos64(reader_));
  std::int64_t header_at = data_at - kEncryptionHeaderBytes;
  if (header_at < 0 || data_at > archive_size_) return false;
  TraditionalKeys keys(password);
  unsigned char check = 0;
  for (std::int64_t i = 0; i < kEncryptionHeaderBytes; ++i) check = keys.Decrypt(archive_[header_at + i]);
  // Writers that stream (data descriptor flag) check against the time
  // instead of the CRC they do not know yet.
  unsigned expected = (info.flag & 8u) ? (info.dosDate >> 8) & 0xffu : (info.crc >> 24) & 0xffu;
  return check == expected;
}

std::int64_t CMinizipStream::Fail(const char* what) {
  LogToFile_Ex("webfs", "web archive: %s in entry \"%s\"", what, name_.c_str());
  failure_ = AtStatus::kReadFault;
  return failure_;
}

std::int64_t CMinizipStream::ReadSome(void* buffer, std::int64_t count) {
  if (failure_) return failure_;
  if (ended_ || count <= 0) return 0;
  if (!entry_open_) return AtStatus::kNotOpen;
  unsigned wanted = static_cast<unsigned>(std::min<std::int64_t>(count, INT_MAX));
  int n = unzReadCurrentFile(reader_, buffer, wanted);
  if (n < 0) return Fail("damaged data or wrong password");
  if (n == 0) {
    // The end: only now is the CRC known, and a mismatch must not pass as
    // a complete response.
    entry_open_ = false;
    ended_ = true;
    int rc = unzCloseCurrentFile(reader_);
    if (rc == UNZ_CRCERROR) return Fail("CRC mismatch");
    if (position_ != size_) return Fail("size mismatch");
    return 0;
  }
  position_ += n;
  return n;
}

int CMinizipStream::Close() {
  if (reader_) {
    if (entry_open_) unzCloseCurrentFile(reader_);
    unzClose(reader_);
    reader_ = nullptr;
  }
  entry_open_ = false;
  source_.reset();
  return AtStatus::kOk;
}

std::int64_t CMinizipStream::Read(void*, std::int64_t) { return AtStatus::kNotSupported; }
std::int64_t CMinizipStream::Write(const void*, std::int64_t) { return AtStatus::kNotSupported; }
int CMinizipStream::Seek(int, std::int64_t) { return AtStatus::kNotSupported; }
std::int64_t CMinizipStream::Tell() { return position_; }
int CMinizipStream::GetStatus() { return AtStatus::kOk; }
const char* CMinizipStream::BorrowBlock(std::int64_t, std::int64_t& got) {
  got = 0;
  return nullptr;
}
void CMinizipStream::ReturnBlock(const char*, std::int64_t) {}
std::int64_t CMinizipStream::GetSize() { return size_; }
int CMinizipStream::Flush() { return AtStatus::kNotSupported; }
