// The web archive storage over real password-protected zip files.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/TestEnvironment.h"
#include "webfs/AtStatus.h"
#include "webfs/CMinizipRFS.h"
#include "webfs/ZipFixture.h"

namespace {

namespace fs = std::filesystem;
using vt::test::makeTempDir;
using vt::test::noisyBytes;
using vt::test::writeFile;
using vt::test::writeZip;
using vt::test::ZipEntry;

// Every fixture archive is written with this password; openArchive may open it with another.
const std::string kPassword = "correct horse";

// Reads a stream to its end in `chunk`-byte reads; a negative read ends it
// and is returned in `failure`.
std::string drain(IAtStream& stream, std::int64_t chunk, std::int64_t& failure) {
  std::string body;
  std::string buffer(static_cast<size_t>(chunk), '\0');
  failure = 0;
  for (;;) {
    std::int64_t n = stream.ReadSome(buffer.data(), chunk);
    // A negative result returns at once with what was read so far, so a test can tell a fault from
    // a clean end.
    if (n < 0) {
      failure = n;
      return body;
    }
    if (n == 0) return body;
    body.append(buffer.data(), static_cast<size_t>(n));
  }
}

class ArchiveStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTempDir("archive");
    archive_ = dir_ / "webkvfs.dat";
  }
  AtPtr<CMinizipRFS> openArchive(const std::vector<ZipEntry>& entries, const std::string& password = kPassword) {
    // The zip always carries kPassword while the storage gets `password`, which is how a wrong
    // password is tried.
    writeZip(archive_, entries, kPassword);
    auto storage = AtPtr<CMinizipRFS>::Make(password);
    // EXPECT rather than ASSERT, so a failed open still hands back the storage and the test fails
    // later at its reads.
    EXPECT_EQ(storage->Open(archive_.string(), 0, 0), 0);
    return storage;
  }
  fs::path dir_;
  fs::path archive_;
};

TEST_F(ArchiveStorage, ServesEncryptedEntriesWholeInTheReadersSizes) {
  const std::string page = "<html><body>start</body></html>";
  const std::string script = noisyBytes(300000);
  // plain.txt and stored.bin are written with non-default ZipEntry flags, so more than one on-disk
  // form is served.
  auto storage = openArchive({{"start.html", page},
                              {"app/main.js", script},
                              {"plain.txt", "not encrypted", false, false},
                              {"stored.bin", noisyBytes(5000, 3), true, false}});
  EXPECT_EQ(storage->EntryCount(), 4u);

  struct Case {
    std::string name;
    std::string expected;
    std::int64_t chunk;
  };
  // The 300000-byte script read 7 bytes at a time needs 42858 non-empty reads, the last of 1 byte
  // (300000 - 42857*7), so state must carry across many tiny reads; plain.txt shows the leading
  // "/" is optional.
  const Case cases[] = {
      {"/start.html", page, 4096},
      {"/app/main.js", script, 7},
      {"/app/main.js", script, 65536},
      {"plain.txt", "not encrypted", 3},
      {"/stored.bin", noisyBytes(5000, 3), 1000},
  };
  for (const Case& c : cases) {
    AtPtr<IAtStream> stream;
    ASSERT_EQ(storage->OpenStream(c.name, stream, 0), 0) << c.name;
    ASSERT_TRUE(stream) << c.name;
    EXPECT_EQ(stream->GetSize(), static_cast<std::int64_t>(c.expected.size())) << c.name;
    std::int64_t failure = 0;
    std::string body = drain(*stream, c.chunk, failure);
    EXPECT_EQ(failure, 0) << c.name;
    EXPECT_TRUE(body == c.expected) << c.name << ": " << body.size() << " bytes";
    // After the whole entry, Tell stands exactly at its size.
    EXPECT_EQ(stream->Tell(), static_cast<std::int64_t>(c.expected.size())) << c.name;
    // The interface slots a zip entry does not offer.
    char byte;
    EXPECT_EQ(stream->Read(&byte, 1), AtStatus::kNotSupported);
    EXPECT_EQ(stream->Seek(0, 0), AtStatus::kNotSupported);
  }
}

TEST_F(ArchiveStorage, FindsNamesWithoutRegardToCaseFirstEntryWinning) {
  // Two names differ only in case; the one written first answers every spelling.
  auto storage = openArchive({{"start.html", "lower"}, {"START.html", "upper"}, {"Css/App.CSS", "css"}});
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {{"/Start.HTML", "lower"}, {"/START.HTML", "lower"}, {"/css/app.css", "css"}};
  for (const Case& c : cases) {
    AtPtr<IAtStream> stream;
    ASSERT_EQ(storage->OpenStream(c.name, stream, 0), 0) << c.name;
    std::int64_t failure = 0;
    EXPECT_EQ(drain(*stream, 64, failure), c.expected) << c.name;
  }
  // Only one leading "/" is dropped.
  AtPtr<IAtStream> stream;
  EXPECT_EQ(storage->OpenStream("//start.html", stream, 0), AtStatus::kEntryNotFound);
}

TEST_F(ArchiveStorage, ZeroLengthEntryHasSizeZeroAndEndsAtOnce) {
  auto storage = openArchive({{"empty.html", ""}});
  AtPtr<IAtStream> stream;
  ASSERT_EQ(storage->OpenStream("/empty.html", stream, 0), 0);
  EXPECT_EQ(stream->GetSize(), 0);
  char buffer[16];
  // A zero-length entry ends at once and stays ended, rather than faulting on the second read.
  EXPECT_EQ(stream->ReadSome(buffer, 16), 0);
  EXPECT_EQ(stream->ReadSome(buffer, 16), 0);
}

TEST_F(ArchiveStorage, WrongPasswordFailsTheFirstRead) {
  // Stored data would decrypt into garbage without complaint from the
  // decompressor; the check byte catches it before anything is served.
  auto storage = openArchive({{"deflated.html", noisyBytes(20000)}, {"stored.html", noisyBytes(20000), true, false}},
                             "not the password");
  for (const char* name : {"/deflated.html", "/stored.html"}) {
    AtPtr<IAtStream> stream;
    ASSERT_EQ(storage->OpenStream(name, stream, 0), 0) << name;
    char buffer[512];
    // The fault sticks: a second read fails the same way instead of returning data or the end.
    EXPECT_EQ(stream->ReadSome(buffer, sizeof buffer), AtStatus::kReadFault) << name;
    EXPECT_EQ(stream->ReadSome(buffer, sizeof buffer), AtStatus::kReadFault) << name;
  }
}

TEST_F(ArchiveStorage, DamagedEntryFailsBeforeTheEndIsReported) {
  writeZip(
      archive_,
      {{"deflated.js", noisyBytes(40000)}, {"stored.js", noisyBytes(40000, 9), true, false}, {"intact.js", "fine"}},
      kPassword);
  vt::test::damageEntry(archive_, "deflated.js");
  // Both entries are damaged after writing while intact.js is left alone, to show one bad entry
  // does not spoil the rest.
  vt::test::damageEntry(archive_, "stored.js");
  auto storage = AtPtr<CMinizipRFS>::Make(kPassword);
  ASSERT_EQ(storage->Open(archive_.string(), 0, 0), 0);
  for (const char* name : {"/deflated.js", "/stored.js"}) {
    AtPtr<IAtStream> stream;
    ASSERT_EQ(storage->OpenStream(name, stream, 0), 0) << name;
    std::int64_t failure = 0;
    drain(*stream, 1024, failure);
    // drain stops at the first negative read, so a fault reported only after the end would leave
    // failure at 0.
    EXPECT_EQ(failure, AtStatus::kReadFault) << name;
  }
  AtPtr<IAtStream> intact;
  ASSERT_EQ(storage->OpenStream("/intact.js", intact, 0), 0);
  std::int64_t failure = 0;
  EXPECT_EQ(drain(*intact, 16, failure), "fine");
}

TEST_F(ArchiveStorage, OpenAndLookupFailuresAnswerTheirStatus) {
  // One storage object is reused through every Open below; each later Open replaces what it served
  // before.
  auto storage = AtPtr<CMinizipRFS>::Make(kPassword);
  AtPtr<IAtStream> stream;
  EXPECT_EQ(storage->OpenStream("/start.html", stream, 0), AtStatus::kNotOpen);
  EXPECT_EQ(storage->Open((dir_ / "missing.dat").string(), 0, 0), AtStatus::kFileNotFound);
  // A failed Open leaves the storage not open.
  EXPECT_EQ(storage->OpenStream("/start.html", stream, 0), AtStatus::kNotOpen);
  // A nonzero last argument to Open is refused.
  EXPECT_EQ(storage->Open(archive_.string(), 0, 1), AtStatus::kNotSupported);

  writeFile(dir_ / "empty.dat", "");
  // An empty file gives kOther, not kFileNotFound: it exists but is empty.
  EXPECT_EQ(storage->Open((dir_ / "empty.dat").string(), 0, 0), AtStatus::kOther);

  // A file that is no zip archive opens (it maps) but serves nothing.
  writeFile(dir_ / "junk.dat", std::string(5000, 'j'));
  ASSERT_EQ(storage->Open((dir_ / "junk.dat").string(), 0, 0), 0);
  EXPECT_EQ(storage->OpenStream("/start.html", stream, 0), AtStatus::kNotOpen);

  writeZip(archive_, {{"start.html", "x"}}, kPassword);
  ASSERT_EQ(storage->Open(archive_.string(), 0, 0), 0);
  // A nonzero last argument to OpenStream is refused before any lookup.
  EXPECT_EQ(storage->OpenStream("/start.html", stream, 1), AtStatus::kNotSupported);
  ASSERT_EQ(storage->OpenStream("/start.html", stream, 0), 0);
  ASSERT_TRUE(stream);
  // A failed open releases what the slot held.
  EXPECT_EQ(storage->OpenStream("/other.html", stream, 0), AtStatus::kEntryNotFound);
  EXPECT_FALSE(stream);

  // Calls that have nothing to do on an archive: no name, Commit succeeds, DeleteStream is
  // refused; after Close, lookups act as before Open.
  EXPECT_EQ(storage->GetName(), "");
  EXPECT_EQ(storage->Commit(), 0);
  EXPECT_EQ(storage->DeleteStream("start.html"), AtStatus::kNotSupported);
  EXPECT_EQ(storage->Close(), 0);
  EXPECT_EQ(storage->OpenStream("/start.html", stream, 0), AtStatus::kNotOpen);
}

TEST_F(ArchiveStorage, ConcurrentRequestsReadIndependently) {
  std::vector<ZipEntry> entries;
  // Each thread reads its own 50000-byte entry five times through the one shared storage; 999-byte
  // reads give 50 full reads and a last of 50 bytes.
  for (int i = 0; i < 8; ++i) entries.push_back({"file" + std::to_string(i) + ".js", noisyBytes(50000, i)});
  auto storage = openArchive(entries);
  std::vector<std::thread> workers;
  std::atomic<int> matches{0};
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        AtPtr<IAtStream> stream;
        // An open failure ends the thread early, so its missing rounds lower the count.
        if (storage->OpenStream("/file" + std::to_string(i) + ".js", stream, 0) != 0) return;
        std::int64_t failure = 0;
        if (drain(*stream, 999, failure) == noisyBytes(50000, i) && failure == 0) ++matches;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  // 8 threads times 5 rounds: every read must match.
  EXPECT_EQ(matches.load(), 40);
}

}  // namespace
