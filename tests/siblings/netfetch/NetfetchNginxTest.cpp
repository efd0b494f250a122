// libnetfetch.so's range, resume and redirect handling against nginx, a
// server it was not written beside: nginx's own Range, If-Range, ETag and
// 416 answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "siblings/netfetch/NetfetchTestLibrary.h"
#include "siblings/netfetch/NginxServer.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using vt::test::Netfetch;
using vt::test::NginxServer;
using vt::test::Pattern;
using vt::test::TaskReport;
using vt::test::U16;

namespace {

constexpr const char* kRedirects =
    "    location = /hop1 { return 302 /hop2; }\n"
    "    location = /hop2 { return 301 /files/a.bin; }\n"
    "    location = /loop { return 302 /loop; }\n"
    // Paced so a stop lands mid-body: loopback would finish before the
    // library's first spaced-out progress record.
    "    location /files/ { limit_rate 4m; }\n";

class NetfetchNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.add_download_task);
    folder = vt::test::makeTempDir("downloads");
    nginx = std::make_unique<NginxServer>(vt::test::makeTempDir("nginx"), kRedirects);
    ASSERT_TRUE(nginx->ready()) << nginx->errorLog();
    body = Pattern(2 * 1024 * 1024 + 3);
    vt::test::writeFile(nginx->www() / "files" / "a.bin", body);
  }
  std::vector<int> Download(TaskReport& report, const std::string& path) {
    EXPECT_EQ(lib.add_download_task(&report.callbacks, U16(nginx->url(path)).c_str(), u"a.bin",
                                    U16(folder.string()).c_str(), 1),
              1);
    return report.WaitForEnd();
  }
  // A first task stopped after its first bytes, leaving a part behind.
  std::uintmax_t StopEarly() {
    TaskReport stopped;
    stopped.stop_when_received_at_least = 1;
    EXPECT_EQ(Download(stopped, "/files/a.bin"), (std::vector<int>{1, -2}));
    const auto kept = fs::file_size(folder / "a.bin.part");
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, body.size());
    return kept;
  }

  Netfetch& lib = Netfetch::Get();
  fs::path folder;
  std::unique_ptr<NginxServer> nginx;
  std::string body;
};

TEST_F(NetfetchNginxTest, ResumesAStoppedDownloadWithARange) {
  const auto kept = StopEarly();
  TaskReport resumed;
  EXPECT_EQ(Download(resumed, "/files/a.bin"), (std::vector<int>{1, 2}));
  EXPECT_EQ(resumed.final_network_code, 206);
  EXPECT_TRUE(vt::test::readFile(folder / "a.bin") == body);
  ASSERT_FALSE(resumed.progress.empty());
  EXPECT_EQ(resumed.progress.back().resumed, 1);
  // Counted from the kept part on, once the answer arrived.
  for (const auto& record : resumed.progress) {
    if (record.received_bytes > 0) {
      EXPECT_GT(record.received_bytes, static_cast<double>(kept));
    }
  }
  EXPECT_EQ(resumed.progress.back().total_bytes, static_cast<double>(body.size()));
}

TEST_F(NetfetchNginxTest, AFileChangedSinceStartsAfresh) {
  StopEarly();
  const std::string changed(1000000, 'N');  // another size: another ETag
  vt::test::writeFile(nginx->www() / "files" / "a.bin", changed);
  TaskReport fresh;
  EXPECT_EQ(Download(fresh, "/files/a.bin"), (std::vector<int>{1, 2}));
  EXPECT_EQ(fresh.final_network_code, 200);
  EXPECT_TRUE(vt::test::readFile(folder / "a.bin") == changed);
}

TEST_F(NetfetchNginxTest, AWholeKeptPartIsCompletedFromA416) {
  StopEarly();  // keeps nginx's ETag beside the part
  // As if the last run ended between the last byte and the rename.
  vt::test::writeFile(folder / "a.bin.part", body);
  TaskReport completed;
  EXPECT_EQ(Download(completed, "/files/a.bin"), (std::vector<int>{1, 2}));
  EXPECT_EQ(completed.final_network_code, 416);
  EXPECT_TRUE(vt::test::readFile(folder / "a.bin") == body);
  EXPECT_FALSE(fs::exists(folder / "a.bin.part"));
}

TEST_F(NetfetchNginxTest, FollowsRedirectsAndGivesUpOnLoops) {
  TaskReport followed;
  EXPECT_EQ(Download(followed, "/hop1"), (std::vector<int>{1, 2}));
  EXPECT_TRUE(vt::test::readFile(folder / "a.bin") == body);
  fs::remove(folder / "a.bin");

  TaskReport looping;
  EXPECT_EQ(Download(looping, "/loop"), (std::vector<int>{1, -1}));
  TaskReport missing;
  EXPECT_EQ(Download(missing, "/files/none.bin"), (std::vector<int>{1, -1}));
  EXPECT_EQ(missing.final_network_code, 404);
  EXPECT_FALSE(fs::exists(folder / "a.bin"));
}

}  // namespace
