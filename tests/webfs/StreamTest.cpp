// The stream classes on their own: a memory range, a file on disk, and the
// mapping of open errors to status values.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/TestEnvironment.h"
#include "webfs/AtPtr.h"
#include "webfs/AtStatus.h"
#include "webfs/CSimpleFileStream.h"
#include "webfs/CStaticBufferStream.h"

namespace {

using vt::test::makeTempDir;
using vt::test::readFile;
using vt::test::writeFile;

// `Read` is all-or-nothing and returns 0 on success, while `ReadSome` returns the number of bytes
// read.
TEST(StaticBufferStream, ReadsSeeksAndLendsBlocksWithinTheRange) {
  const char data[] = "0123456789";
  auto stream = AtPtr<CStaticBufferStream>::Make(static_cast<const void*>(data), 10);
  char out[16] = {};

  EXPECT_EQ(stream->Read(out, 4), 0);
  EXPECT_EQ(std::string(out, 4), "0123");
  EXPECT_EQ(stream->Read(out, 7), AtStatus::kEndOfData);  // 6 left: nothing moves
  EXPECT_EQ(stream->Tell(), 4);

  std::int64_t got = 0;
  const char* block = stream->BorrowBlock(100, got);  // clipped to what remains
  ASSERT_EQ(got, 6);
  EXPECT_EQ(std::string(block, 6), "456789");
  // The second argument counts unused bytes. The position was 4, the borrow took it to 10, and
  // returning 2 leaves 8.
  stream->ReturnBlock(block, 2);  // two bytes unused: step back
  EXPECT_EQ(stream->Tell(), 8);
  EXPECT_EQ(stream->ReadSome(out, 100), 2);
  EXPECT_EQ(stream->ReadSome(out, 100), 0);

  struct SeekCase {
    int origin;
    std::int64_t offset;
    int status;
    std::int64_t position;
  };
  // Origins 0, 1 and 2 are the start, the current position and the end; anything else is refused.
  // Each seek starts where the previous one left off, beginning at 10: start+3 gives 3, +2 gives
  // 5, end-1 gives 9, end gives 10. Past the end, before the start, origin 3 and an offset that
  // would overflow are each refused, and the position stays at 10.
  const SeekCase cases[] = {
      {0, 3, 0, 3},
      {1, 2, 0, 5},
      {2, -1, 0, 9},
      {2, 0, 0, 10},  // the end itself is fine
      {2, 1, AtStatus::kBadSeek, 10},
      {0, -1, AtStatus::kBadSeek, 10},
      {3, 0, AtStatus::kBadSeek, 10},
      {1, INT64_MAX, AtStatus::kBadSeek, 10},
  };
  for (const SeekCase& c : cases) {
    EXPECT_EQ(stream->Seek(c.origin, c.offset), c.status) << c.origin << "/" << c.offset;
    EXPECT_EQ(stream->Tell(), c.position) << c.origin << "/" << c.offset;
  }
}

// A length of -1 measures up to the first zero byte, so "abc\0def" gives a size of 3.
TEST(StaticBufferStream, LengthMinusOneEndsAtTheFirstZeroByte) {
  const char data[] = "abc\0def";
  auto stream = AtPtr<CStaticBufferStream>::Make(static_cast<const void*>(data), -1);
  EXPECT_EQ(stream->GetSize(), 3);
  char out[8] = {};
  EXPECT_EQ(stream->ReadSome(out, 8), 3);
  EXPECT_EQ(std::string(out), "abc");
}

// Only a range passed as non-const `void*` accepts writes. `Write` is all-or-nothing: at position
// 2, "cde" would need 5 of 4 bytes, so nothing is copied and `scratch[2]` stays zero.
TEST(StaticBufferStream, WritesOnlyIntoAWritableRangeAndForgetsItOnClose) {
  char scratch[4] = {};
  auto writable = AtPtr<CStaticBufferStream>::Make(static_cast<void*>(scratch), 4);
  EXPECT_EQ(writable->Write("ab", 2), 0);
  EXPECT_EQ(writable->Write("cde", 3), AtStatus::kEndOfData);  // would overflow
  EXPECT_EQ(std::string(scratch, 2), "ab");
  EXPECT_EQ(scratch[2], '\0');

  const char fixed[] = "xyz";
  auto read_only = AtPtr<CStaticBufferStream>::Make(static_cast<const void*>(fixed), 3);
  EXPECT_EQ(read_only->Write("q", 1), AtStatus::kNotSupported);
  EXPECT_EQ(read_only->GetStatus(), 0);
  // `Close` forgets the range: status becomes `kNotOpen`, and size and position read 0.
  read_only->Close();
  EXPECT_EQ(read_only->GetStatus(), AtStatus::kNotOpen);
  EXPECT_EQ(read_only->GetSize(), 0);
  EXPECT_EQ(read_only->Tell(), 0);

  // A null range leaves the stream not open, yet `ReadSome` returns 0 rather than an error.
  auto none = AtPtr<CStaticBufferStream>::Make(static_cast<const void*>(nullptr), 5);
  EXPECT_EQ(none->GetStatus(), AtStatus::kNotOpen);
  char out[1];
  EXPECT_EQ(none->ReadSome(out, 1), 0);
}

// `Adopt` takes over the reference the object was created with, and the copy into `second` adds
// one. So `AddRef` reaches 3 and `Release` returns to 2, and leaving the block drops both handles.
TEST(StreamReferences, TheLastReleaseDeletes) {
  // A stream over a buffer that records its own deletion through the count.
  const char data[] = "x";
  CStaticBufferStream* raw = new CStaticBufferStream(static_cast<const void*>(data), 1);
  {
    AtPtr<CStaticBufferStream> first = AtPtr<CStaticBufferStream>::Adopt(raw);
    AtPtr<IAtStream> second = first;
    EXPECT_EQ(raw->AddRef(), 3);
    EXPECT_EQ(raw->Release(), 2);
  }
  // Both handles gone: AddressSanitizer reports a leak if it was not deleted.
}

// Unlike the buffer stream, this `Read` returns the byte count on success. A short read fails with
// `kEndOfData`, which also sticks in `GetStatus`. After `Seek(0, 6)`, 5 of the 11 bytes remain.
// Writing to a file opened only for reading fails with `kEndOfData`.
TEST(SimpleFileStream, ReadsExactlyOrFailsWithEndOfData) {
  auto dir = makeTempDir("file");
  writeFile(dir / "a.txt", "hello world");
  auto stream = AtPtr<CSimpleFileStream>::Make();
  ASSERT_EQ(stream->Open((dir / "a.txt").string(), 0), 0);
  EXPECT_EQ(stream->GetSize(), 11);
  char out[32] = {};
  EXPECT_EQ(stream->Read(out, 5), 5);
  EXPECT_EQ(std::string(out, 5), "hello");
  EXPECT_EQ(stream->GetStatus(), 0);
  EXPECT_EQ(stream->Read(out, 10), AtStatus::kEndOfData);  // 6 left
  EXPECT_EQ(stream->GetStatus(), AtStatus::kEndOfData);
  EXPECT_EQ(stream->Seek(0, 6), 0);
  EXPECT_EQ(stream->ReadSome(out, 32), 5);
  EXPECT_EQ(stream->ReadSome(out, 32), 0);
  EXPECT_EQ(stream->Seek(7, 0), AtStatus::kBadSeek);
  EXPECT_EQ(stream->Write("x", 1), AtStatus::kEndOfData);  // opened for reading only
}

// Returning 96 unused bytes of the first 4096 leaves the position at 4000. The next borrow can
// only lend the last 1000 bytes, and it marks `kEndOfData` at once.
TEST(SimpleFileStream, LendsBlocksInPiecesAndMarksTheEnd) {
  auto dir = makeTempDir("file");
  std::string content(5000, 'q');
  content[4999] = 'z';
  writeFile(dir / "big.bin", content);
  auto stream = AtPtr<CSimpleFileStream>::Make();
  ASSERT_EQ(stream->Open((dir / "big.bin").string(), 0), 0);

  std::int64_t got = 0;
  const char* block = stream->BorrowBlock(4096, got);
  ASSERT_EQ(got, 4096);
  EXPECT_EQ(stream->GetStatus(), 0);
  stream->ReturnBlock(block, 96);  // step back by the unused tail
  EXPECT_EQ(stream->Tell(), 4000);

  block = stream->BorrowBlock(4096, got);
  ASSERT_EQ(got, 1000);
  EXPECT_EQ(block[999], 'z');
  EXPECT_EQ(stream->GetStatus(), AtStatus::kEndOfData);
  stream->ReturnBlock(block, 0);
}

// After `Close`, `Flush` and `ReadSome` report `kNotOpen` before touching the buffer, so a null
// buffer is harmless here.
TEST(SimpleFileStream, CreatesTruncatesAndReportsClosedState) {
  auto dir = makeTempDir("file");
  const std::string path = (dir / "out.bin").string();
  auto stream = AtPtr<CSimpleFileStream>::Make();
  ASSERT_EQ(stream->Open(path, CSimpleFileStream::kCreateForWriting), 0);
  EXPECT_EQ(stream->Write("abcdef", 6), 6);
  EXPECT_EQ(stream->Flush(), 0);
  stream->Close();
  EXPECT_EQ(stream->GetStatus(), AtStatus::kNotOpen);
  EXPECT_EQ(stream->Flush(), AtStatus::kNotOpen);
  EXPECT_EQ(stream->ReadSome(nullptr, 1), AtStatus::kNotOpen);

  // Without truncation the tail survives; with it the file starts empty.
  ASSERT_EQ(stream->Open(path, CSimpleFileStream::kCreateForWriting), 0);
  EXPECT_EQ(stream->Write("XY", 2), 2);
  stream->Close();
  // `kCreateForWriting` alone keeps the file: "XY" overwrites the first two bytes of "abcdef".
  EXPECT_EQ(readFile(path), "XYcdef");
  ASSERT_EQ(stream->Open(path, CSimpleFileStream::kCreateForWriting | CSimpleFileStream::kTruncate), 0);
  EXPECT_EQ(stream->GetSize(), 0);
  stream->Close();
  EXPECT_EQ(readFile(path), "");
}

TEST(SimpleFileStream, OpenErrorsMapToStatusValues) {
  auto dir = makeTempDir("file");
  writeFile(dir / "plain", "x");
  std::filesystem::create_directories(dir / "folder");
  struct Case {
    std::string path;
    int status;
  };
  // Each failing `Open` also leaves its status in `GetStatus`, and the stream stays not open.
  const Case cases[] = {
      {(dir / "missing.txt").string(), AtStatus::kFileNotFound},
      {(dir / "plain" / "below").string(), AtStatus::kPathNotFound},  // a file used as a folder
      {(dir / "folder").string(), AtStatus::kAccessDenied},           // a folder is no file
  };
  for (const Case& c : cases) {
    auto stream = AtPtr<CSimpleFileStream>::Make();
    EXPECT_EQ(stream->Open(c.path, 0), c.status) << c.path;
    EXPECT_EQ(stream->GetStatus(), c.status) << c.path;
    EXPECT_EQ(stream->ReadSome(nullptr, 1), AtStatus::kNotOpen) << c.path;
  }
  if (::geteuid() != 0) {  // permissions do not stop root
    writeFile(dir / "locked", "x");
    ::chmod((dir / "locked").c_str(), 0);
    auto stream = AtPtr<CSimpleFileStream>::Make();
    EXPECT_EQ(stream->Open((dir / "locked").string(), 0), AtStatus::kAccessDenied);
  }
}

TEST(AtStatusFromErrno, CoversEveryMappedError) {
  struct Case {
    int error_number;
    bool writing;
    int status;
  };
  // `EIO` maps differently for reading and writing. `ENOSPC` while writing and an error number of
  // 0 share -99.
  const Case cases[] = {
      {ENOENT, false, -18}, {ENOTDIR, false, -19},  {EACCES, false, -17}, {EPERM, false, -17},
      {EBUSY, false, -17},  {ENOTEMPTY, false, -7}, {EEXIST, true, -20},  {EIO, false, -10},
      {EIO, true, -11},     {ENOSPC, true, -99},    {0, false, -99},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AtStatus::FromErrno(c.error_number, c.writing), c.status) << std::strerror(c.error_number);
  }
}

}  // namespace
