// libnetfetch.so against the loopback HTTP(S) test server: TLS trust
// through set_ca_file, redirect chains, chunked and slow bodies, bodies cut
// short, and kept parts the server cannot continue.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "siblings/netfetch/NetfetchTestLibrary.h"
#include "support/SelfChild.h"
#include "support/TestEnvironment.h"
#include "support/TransferTestServer.h"
#include "support/WaitUntil.h"

namespace fs = std::filesystem;
using vt::test::Netfetch;
using vt::test::Pattern;
using vt::test::TaskReport;
using vt::test::TransferTestServer;
using vt::test::U16;

namespace {

// Each test gets a fresh download folder, and all tests drive the one shared library handle.
class NetfetchTransferServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops a test before it calls through a null pointer when the library failed to load.
    ASSERT_TRUE(lib.add_download_task && lib.set_ca_file);
    folder = vt::test::makeTempDir("downloads");
  }
  // The CA file is library-wide state, so it is cleared for the tests that follow.
  void TearDown() override { lib.set_ca_file(nullptr); }
  std::vector<int> Download(TaskReport& report, const std::string& url, const std::string& name = "file.bin") {
    // The task must be accepted (1) before its states are awaited; a refused task would leave
    // WaitForEnd to time out.
    EXPECT_EQ(
        lib.add_download_task(&report.callbacks, U16(url).c_str(), U16(name).c_str(), U16(folder.string()).c_str(), 1),
        1);
    return report.WaitForEnd();
  }

  Netfetch& lib = Netfetch::Get();
  fs::path folder;
};

TEST_F(NetfetchTransferServerTest, HttpsNeedsTheExtraCaForATestCertificate) {
  TransferTestServer server(TransferTestServer::Scheme::kHttps);
  ASSERT_TRUE(server.ok());
  const std::string body = Pattern(500000);
  server.serveFile("/f.bin", body, {.etag = "\"t1\""});

  TaskReport untrusted;
  EXPECT_EQ(Download(untrusted, server.url("/f.bin")), (std::vector<int>{1, -1}));
  // No recorded request means the connection was refused during the TLS handshake, before any HTTP
  // request was sent.
  EXPECT_TRUE(server.requests().empty());

  lib.set_ca_file(server.caFile().c_str());
  TaskReport trusted;
  EXPECT_EQ(Download(trusted, server.url("/f.bin")), (std::vector<int>{1, 2}));
  // Compared with == rather than EXPECT_EQ so a mismatch does not print two 500000-byte strings.
  EXPECT_TRUE(vt::test::readFile(folder / "file.bin") == body);

  // A certificate the trusted CA issued for another name is still refused.
  TransferTestServer elsewhere(TransferTestServer::Scheme::kHttps, "DNS:elsewhere.example");
  ASSERT_TRUE(elsewhere.ok());
  elsewhere.serveFile("/f.bin", body);
  // Trusting this server's own CA proves the refusal below comes from the host name, not the
  // issuer.
  lib.set_ca_file(elsewhere.caFile().c_str());
  TaskReport wrong_name;
  EXPECT_EQ(Download(wrong_name, elsewhere.url("/f.bin"), "other.bin"), (std::vector<int>{1, -1}));
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(NetfetchTransferServerTest, FollowsRedirectChainsToChunkedBodies) {
  TransferTestServer server;
  const std::string body = Pattern(250000);
  // Chunked and without an ETag, so the body arrives with no Content-Length.
  server.serveFile("/real.bin", body, {.etag = "", .chunked = true});
  server.redirect("/a", "/b", 302);
  server.redirect("/b", server.url("/real.bin", "localhost"), 301);
  // Builds /loop0 through /loop7, seven redirects in a row, for the endless case below.
  for (int hop = 0; hop < 7; ++hop) server.redirect("/loop" + std::to_string(hop), "/loop" + std::to_string(hop + 1));

  TaskReport followed;
  EXPECT_EQ(Download(followed, server.url("/a")), (std::vector<int>{1, 2}));
  EXPECT_EQ(followed.final_network_code, 200);
  EXPECT_TRUE(vt::test::readFile(folder / "file.bin") == body);
  ASSERT_FALSE(followed.progress.empty());
  EXPECT_EQ(followed.progress.back().percent, 100);
  // The final progress record must report the full size even though no Content-Length was sent.
  EXPECT_EQ(followed.progress.back().total_bytes, static_cast<double>(body.size()));

  TaskReport endless;
  EXPECT_EQ(Download(endless, server.url("/loop0"), "loop.bin"), (std::vector<int>{1, -1}));
  // A failed redirect chain leaves no finished file.
  EXPECT_FALSE(fs::exists(folder / "loop.bin"));
}

TEST_F(NetfetchTransferServerTest, CutBodiesFailAndResumeFromWhatArrived) {
  TransferTestServer server;
  const std::string body = Pattern(400000);
  struct Case {
    const char* what;
    vt::test::ServedFileOptions cut;
  };
  // The same cut at 150000 bytes, once as a connection reset and once as an orderly close.
  const Case cases[] = {
      {"reset", {.etag = "\"r\"", .reset_after_bytes = 150000}},
      {"clean close", {.etag = "\"r\"", .truncate_after_bytes = 150000}},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.what) + ".bin";
    // Serving anew under the same path replaces the previous options, so each case starts from the
    // faulty version.
    server.serveFile("/cut", body, c.cut);
    TaskReport cut;
    EXPECT_EQ(Download(cut, server.url("/cut"), name), (std::vector<int>{1, -1})) << c.what;
    EXPECT_FALSE(fs::exists(folder / name)) << c.what;
    // A reset may lose what was in flight, never more than arrived.
    const auto kept = fs::file_size(folder / (name + ".part"));
    EXPECT_GT(kept, 0u) << c.what;
    EXPECT_LE(kept, 150000u) << c.what;

    // The same ETag as the cut version, so the kept part is still valid and a ranged request is
    // expected.
    server.serveFile("/cut", body, {.etag = "\"r\""});
    // Cleared so requests().at(0) is the resumed request.
    server.clearRequests();
    TaskReport resumed;
    EXPECT_EQ(Download(resumed, server.url("/cut"), name), (std::vector<int>{1, 2})) << c.what;
    EXPECT_EQ(resumed.final_network_code, 206) << c.what;
    // The range starts exactly at the kept length: with 150000 bytes kept it reads
    // "bytes=150000-".
    EXPECT_EQ(server.requests().at(0).header("Range"), "bytes=" + std::to_string(kept) + "-") << c.what;
    EXPECT_TRUE(vt::test::readFile(folder / name) == body) << c.what;
  }
}

TEST_F(NetfetchTransferServerTest, KeptPartsTheServerCannotContinue) {
  TransferTestServer server;
  const std::string body = Pattern(64000);
  server.serveFile("/f", body, {.etag = "\"k\""});
  // What an earlier run left: the whole file not yet renamed, or a part
  // longer than the file now is.
  vt::test::writeFile(folder / "whole.bin.part", body);
  // A validator equal to the served ETag lets the library treat the part as belonging to this
  // file.
  vt::test::writeFile(folder / "whole.bin.part.validator", "\"k\"");
  TaskReport whole;
  EXPECT_EQ(Download(whole, server.url("/f"), "whole.bin"), (std::vector<int>{1, 2}));
  EXPECT_TRUE(vt::test::readFile(folder / "whole.bin") == body);
  // A part already holding the whole body is completed by renaming, with no .part left behind.
  EXPECT_FALSE(fs::exists(folder / "whole.bin.part"));

  vt::test::writeFile(folder / "long.bin.part", body + "extra");
  vt::test::writeFile(folder / "long.bin.part.validator", "\"k\"");
  TaskReport too_long;
  EXPECT_EQ(Download(too_long, server.url("/f"), "long.bin"), (std::vector<int>{1, -1}));
  // A range starting past the end of the 64000-byte file is refused with 416, and the task fails.
  EXPECT_EQ(too_long.final_network_code, 416);
  TaskReport again;
  // The test expects a retry after that failure to succeed with the whole body.
  EXPECT_EQ(Download(again, server.url("/f"), "long.bin"), (std::vector<int>{1, 2}));
  EXPECT_TRUE(vt::test::readFile(folder / "long.bin") == body);
}

TEST_F(NetfetchTransferServerTest, StopDuringASlowBodyKeepsThePartForLater) {
  TransferTestServer server;
  const std::string body = Pattern(40000);
  // Ten 4000-byte pieces 20 ms apart, so the transfer lasts long enough to stop midway.
  server.serveFile("/slow", body, {.etag = "\"s\"", .slow_chunk_bytes = 4000, .slow_interval_ms = 20});
  TaskReport stopped;
  stopped.stop_when_received_at_least = 8000;
  // The progress callback's -1 ends the task with state -2, not the failure state -1.
  EXPECT_EQ(Download(stopped, server.url("/slow")), (std::vector<int>{1, -2}));
  const auto kept = fs::file_size(folder / "file.bin.part");
  EXPECT_GE(kept, 8000u);
  // At least the 8000 bytes that triggered the stop were kept, but not the whole file.
  EXPECT_LT(kept, body.size());

  TaskReport resumed;
  EXPECT_EQ(Download(resumed, server.url("/slow")), (std::vector<int>{1, 2}));
  EXPECT_TRUE(vt::test::readFile(folder / "file.bin") == body);
  for (std::size_t i = 1; i < resumed.progress.size(); ++i) {
    // Progress on a resumed task must never go backwards.
    EXPECT_LE(resumed.progress[i - 1].percent, resumed.progress[i].percent);
  }
}

// The child of the test below: downloads the URL it is given into the
// folder it is given, until it is killed.
TEST_F(NetfetchTransferServerTest, DISABLED_DownloadUntilKilled) {
  // Without both variables the child has nothing to do, so it fails at once.
  const char* url = std::getenv("VT_KILLED_DOWNLOAD_URL");
  const char* into = std::getenv("VT_KILLED_DOWNLOAD_FOLDER");
  ASSERT_TRUE(url != nullptr && into != nullptr);
  TaskReport report;
  ASSERT_EQ(lib.add_download_task(&report.callbacks, U16(url).c_str(), u"file.bin", U16(into).c_str(), 1), 1);
  // The parent kills this process before the task ends; the 30 s wait only bounds it if it is not
  // killed.
  report.WaitForEnd();
}

TEST_F(NetfetchTransferServerTest, AProcessKilledMidBodyLeavesAPartToResume) {
  TransferTestServer server;
  const std::string body = Pattern(60000);
  // Thirty 2000-byte pieces 20 ms apart, so the child is still mid-body when killed.
  server.serveFile("/slow", body, {.etag = "\"killed\"", .slow_chunk_bytes = 2000, .slow_interval_ms = 20});
  auto child = vt::test::spawnSelfTest(
      "NetfetchTransferServerTest.DISABLED_DownloadUntilKilled",
      {{"VT_KILLED_DOWNLOAD_URL", server.url("/slow")}, {"VT_KILLED_DOWNLOAD_FOLDER", folder.string()}});
  ASSERT_TRUE(child);
  const fs::path part = folder / "file.bin.part";
  ASSERT_TRUE(vt::test::WaitUntil([&] {
    std::error_code error;
    // The error_code overload keeps a missing part from throwing while the child has not yet
    // created it.
    return fs::file_size(part, error) >= 6000 && !error;
  }));
  // SIGKILL gives the child no chance to clean up, as after a crash.
  child->Kill(SIGKILL);
  child->Wait();
  const auto kept = fs::file_size(part);
  ASSERT_LT(kept, body.size());
  // The validator was written before the kill, so the part can be trusted on resume.
  EXPECT_EQ(vt::test::readFile(folder / "file.bin.part.validator"), "\"killed\"");

  server.clearRequests();
  TaskReport resumed;
  EXPECT_EQ(Download(resumed, server.url("/slow")), (std::vector<int>{1, 2}));
  EXPECT_EQ(resumed.final_network_code, 206);
  // The resume starts exactly where the killed process left off.
  EXPECT_EQ(server.requests().at(0).header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_TRUE(vt::test::readFile(folder / "file.bin") == body);
}

}  // namespace
