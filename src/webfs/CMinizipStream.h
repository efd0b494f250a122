#pragma once
// One entry of a zip archive held in memory, decompressed on demand.
// The archive's storage locates every entry once, when it builds its index
// (the zip reader walks the central directory and each local header); a
// stream then reads the entry's stored bytes straight from the archive
// bytes. Opening an entry thus costs the same in an archive of any size:
// a zip reader opened per request would first search the archive's tail
// for its directory, which cost more than serving a small page.
// Streams of one archive share nothing but the (read-only) archive bytes
// and need no lock between them.
// Decryption (traditional zip encryption, see CZipCipher), inflating and
// the CRC check happen here, because the system's minizip is built without
// decryption.
// Thread rules: one thread at a time (see IAtStream); the archive bytes must
// outlive the stream.
#include <minizip/unzip.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "webfs/AtPtr.h"
#include "webfs/CBaseStream.h"
#include "webfs/CZipCipher.h"

// Where an entry's stored bytes are and what they should give, as the
// central directory and the local header say.
struct ZipEntryLocation {
  bool readable = false;  // false: the local header could not be read
  std::uint64_t data_offset = 0;
  std::uint64_t stored_size = 0;  // with the encryption header
  std::uint64_t size = 0;         // uncompressed
  std::uint32_t crc = 0;
  unsigned long method = 0;
  unsigned long flag = 0;
  unsigned long dos_date = 0;
};

class CMinizipStream : public CBaseStream {
 public:
  CMinizipStream() = default;
  ~CMinizipStream() override;

  // A zip reader over `source` (which must outlive it), or null when the
  // bytes are not a zip archive. The reader reads through the stream's slots
  // (read 10, write 3, tell 5, seek 4, error test 6).
  static unzFile OpenReader(IAtStream* source);

  // The location of the reader's current entry, whose header `info` holds.
  static ZipEntryLocation Locate(unzFile reader, const unz_file_info64& info, std::uint64_t archive_size);

  // Opens the entry at `entry` (null: the archive has no such entry) of the
  // archive in [archive, archive + archive_size). The password is used for
  // encrypted entries only. `name` is for log lines. Answers kNotOpen when
  // there are no archive bytes, kEntryNotFound, kReadFault for an entry
  // that cannot be read (or uses a method other than stored or deflated),
  // else 0. A password that does not match the entry's check byte is logged
  // and fails the first read.
  int Open(const void* archive, std::int64_t archive_size, const ZipEntryLocation* entry, const std::string& password,
           const std::string& name);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  int Seek(int origin, std::int64_t offset) override;
  std::int64_t Tell() override;
  int GetStatus() override;
  int Close() override;
  const char* BorrowBlock(std::int64_t wanted, std::int64_t& got) override;
  void ReturnBlock(const char* block, std::int64_t unused) override;
  // Decompresses up to `count` bytes: the count, 0 at the end, or
  // kReadFault for damaged data or a wrong password (the entry's CRC is
  // checked before the end is reported).
  std::int64_t ReadSome(void* buffer, std::int64_t count) override;
  std::int64_t GetSize() override;
  int Flush() override;

 private:
  int OpenEntryData(const ZipEntryLocation& entry, const std::string& password);
  // Raw entry bytes, decrypted: the count, 0 at the end, or negative.
  int ReadStored(unsigned char* buffer, unsigned count);
  std::int64_t ReadInflated(unsigned char* buffer, unsigned count);
  std::int64_t Finish();
  std::int64_t Fail(const char* what);
  void CloseEntry();

  const unsigned char* stored_ = nullptr;  // the entry's stored bytes
  std::uint64_t stored_size_ = 0;
  std::uint64_t stored_position_ = 0;
  bool entry_open_ = false;
  bool ended_ = false;
  int failure_ = 0;  // once set, every read answers it
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  std::string name_;

  std::optional<CZipCipher> cipher_;  // set for encrypted entries
  bool deflated_ = false;
  z_stream inflater_{};
  bool inflater_ready_ = false;
  bool input_done_ = false;
  std::array<unsigned char, 16384> input_{};
  std::uint32_t expected_crc_ = 0;
  std::uint32_t crc_ = 0;
};
