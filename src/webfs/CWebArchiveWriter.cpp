/*
 * Builds a zip archive through minizip but compresses and encrypts here. Add takes the CRC of the
 * plain bytes, raw-deflates them, prepends and encrypts the encryption header, and writes the
 * result as a raw entry that minizip stores untouched. Open must come first and Close writes the
 * directory. The destructor still calls zipClose on a writer left open.
 */
#include "webfs/CWebArchiveWriter.h"

#include <zlib.h>

#include <random>
#include <vector>

#include "webfs/CZipCipher.h"

namespace {

// Negative window bits give raw deflate with no zlib header or trailer, the form zip entries hold.
// deflateBound sizes the output so one Z_FINISH call completes, and any answer but Z_STREAM_END is
// a failure.
bool Deflate(const std::string& bytes, std::vector<unsigned char>& out) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return rc == Z_STREAM_END;
}

}  // namespace

CWebArchiveWriter::CWebArchiveWriter(std::string password) : password_(std::move(password)) {}

CWebArchiveWriter::~CWebArchiveWriter() {
  if (zip_) zipClose(zip_, nullptr);
}

bool CWebArchiveWriter::Open(const std::string& path) {
  if (zip_) return false;
  zip_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  return zip_ != nullptr;
}

bool CWebArchiveWriter::Add(const std::string& name, const std::string& bytes, EntryOptions options) {
  if (!zip_) return false;
  // A writer without a password ignores the entry's request to encrypt.
  const bool encrypted = options.encrypted && !password_.empty();
  // The CRC covers the uncompressed bytes. It goes to the directory and supplies the header's
  // check bytes.
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));

  std::vector<unsigned char> data;
  if (options.deflated) {
    if (!Deflate(bytes, data)) return false;
  } else {
    data.assign(bytes.begin(), bytes.end());
  }
  if (encrypted) {
    // Ten random bytes, then the CRC's two top bytes as the check.
    std::vector<unsigned char> header(CZipCipher::kHeaderBytes);
    std::random_device random;
    for (int i = 0; i < CZipCipher::kHeaderBytes - 2; ++i) header[i] = static_cast<unsigned char>(random());
    header[10] = static_cast<unsigned char>((crc >> 16) & 0xffu);
    header[11] = static_cast<unsigned char>((crc >> 24) & 0xffu);
    // The header goes in front of the entry data and is encrypted in the same pass, so the keys
    // left after the header carry on into the data.
    data.insert(data.begin(), header.begin(), header.end());
    CZipCipher(password_).Encrypt(data.data(), static_cast<std::int64_t>(data.size()));
  }

  zip_fileinfo info{};
  info.tmz_date.tm_year = 1980;  // a fixed, valid date: the same folder packs the same way
  info.tmz_date.tm_mday = 1;
  const int method = options.deflated ? Z_DEFLATED : 0;
  // Raw mode keeps minizip from compressing again, which is why the real size and CRC are given at
  // close. Flag bit 0 marks the entry encrypted.
  if (zipOpenNewFileInZip4(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                           options.deflated ? Z_BEST_COMPRESSION : 0, /*raw=*/1, -MAX_WBITS, DEF_MEM_LEVEL,
                           Z_DEFAULT_STRATEGY, nullptr, 0, /*versionMadeBy=*/0,
                           /*flagBase=*/encrypted ? 1u : 0u) != ZIP_OK) {
    return false;
  }
  // An empty entry skips the write. The entry is closed even after a failed write, and the answer
  // is false if either step failed.
  bool written = data.empty() || zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
  return zipCloseFileInZipRaw(zip_, static_cast<uLong>(bytes.size()), crc) == ZIP_OK && written;
}

bool CWebArchiveWriter::Close() {
  if (!zip_) return false;
  bool ok = zipClose(zip_, nullptr) == ZIP_OK;
  zip_ = nullptr;
  return ok;
}
