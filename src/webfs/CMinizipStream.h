#pragma once
// One entry of a zip archive held in memory, decompressed on demand. Every
// stream has its own zip reader over its own buffer stream, so streams of
// one archive share nothing but the (read-only) archive bytes and need no
// lock between them.
// The reader hands out the entry's stored bytes; decryption (traditional
// zip encryption, see CZipCipher), inflating and the CRC check happen here,
// because the system's minizip is built without decryption.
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

class CMinizipStream : public CBaseStream {
 public:
  CMinizipStream() = default;
  ~CMinizipStream() override;

  // A zip reader over `source` (which must outlive it), or null when the
  // bytes are not a zip archive. The reader reads through the stream's slots
  // (read 10, write 3, tell 5, seek 4, error test 6).
  static unzFile OpenReader(IAtStream* source);

  // Opens the entry at `entry` (null: the archive has no such entry) of the
  // archive in [archive, archive + archive_size). The password is used for
  // encrypted entries only. `name` is for log lines. Answers kNotOpen when
  // the bytes are no zip archive, kEntryNotFound, kReadFault for an entry
  // that cannot be opened (or uses a method other than stored or deflated),
  // else 0. A password that does not match the entry's check byte is logged
  // and fails the first read.
  int Open(const void* archive, std::int64_t archive_size, const unz64_file_pos* entry,
           const std::string& password, const std::string& name);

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
  int OpenEntryData(const unz_file_info64& info, const std::string& password);
  // Raw entry bytes, decrypted: the count, 0 at the end, or negative.
  int ReadStored(unsigned char* buffer, unsigned count);
  std::int64_t ReadInflated(unsigned char* buffer, unsigned count);
  std::int64_t Finish();
  std::int64_t Fail(const char* what);
  void CloseEntry();

  AtPtr<IAtStream> source_;
  unzFile reader_ = nullptr;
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
