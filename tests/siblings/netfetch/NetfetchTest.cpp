// libnetfetch.so loaded by full path from the program folder, as the client
// loads it, against a loopback server of our own: plain, signed and HEAD
// tasks, stop on request, a dropped connection, and resuming.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/SharedLibrary.h"
#include "siblings/netfetch/NetfetchTestLibrary.h"
#include "siblings/netfetch/RangeFileServer.h"
#include "siblings/netfetch/netfetch.h"
#include "siblings/oasign/oasign.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using vt::test::RangeFileServer;
using vt::test::RecordedRequest;

namespace {

using vt::test::Ascii;
using vt::test::Netfetch;
using vt::test::Pattern;
using vt::test::TaskReport;
using vt::test::U16;

// Splits an "OAuth " Authorization header into name/value pairs. Each name runs from the current
// position to the next `="`, its value runs to the following quote, and the next name starts after
// any commas and spaces. Values stay percent-encoded as sent. A header without the prefix gives an
// empty map, and parsing stops at the first pair missing a quote. When only separators remain,
// find_first_not_of yields npos, which ends the loop.
std::map<std::string, std::string> OAuthParameters(const std::string& header) {
  std::map<std::string, std::string> parameters;
  if (header.rfind("OAuth ", 0) != 0) return parameters;
  std::size_t at = 6;
  while (at < header.size()) {
    const auto equals = header.find("=\"", at);
    const auto close = header.find('"', equals + 2);
    if (equals == std::string::npos || close == std::string::npos) break;
    parameters[header.substr(at, equals - at)] = header.substr(equals + 2, close - equals - 2);
    at = header.find_first_not_of(", ", close + 1);
  }
  return parameters;
}

// Each test gets a fresh download folder. lib is the shared handle from Netfetch::Get, so settings
// made through it, such as OAuth credentials and signed hosts, carry over to later tests unless
// cleared, as the signing test does at its end.
class NetfetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // All six entry points must have resolved; later calls go through these pointers unchecked.
    ASSERT_TRUE(lib.add_download_task && lib.add_oauth_download_task && lib.get_http_head && lib.set_oauth_param &&
                lib.set_signed_hosts && lib.url_encode);
    folder = vt::test::makeTempDir("downloads");
  }
  std::vector<int> Download(TaskReport& report, const std::string& url, bool signed_task = false,
                            const std::string& name = "file.bin") {
    // Signed tasks go through the OAuth add function with a last argument of 0, plain ones with 1.
    // An add answering 1 means the task was taken, and WaitForEnd then gives the states it
    // reported, in order.
    const auto add = signed_task ? lib.add_oauth_download_task : lib.add_download_task;
    EXPECT_EQ(
        add(&report.callbacks, U16(url).c_str(), U16(name).c_str(), U16(folder.string()).c_str(), signed_task ? 0 : 1),
        1);
    return report.WaitForEnd();
  }

  Netfetch& lib = Netfetch::Get();
  fs::path folder;
};

TEST_F(NetfetchTest, PlainDownloadWritesTheFileAndReportsProgress) {
  const std::string body = Pattern(300000);
  RangeFileServer server(body, "\"v1\"");
  TaskReport report;
  // Across these tests, 1 then 2 is a finished task. The failing ends they expect are -1 for a
  // server error or lost connection, -2 for a stop on request, -3 for a refused name and -4 for an
  // unusable folder.
  EXPECT_EQ(Download(report, server.url("/files/a.bin")), (std::vector<int>{1, 2}));
  EXPECT_EQ(report.final_network_code, 200);
  EXPECT_EQ(vt::test::readFile(folder / "file.bin"), body);
  // A finished download leaves neither the part file nor its validator beside the result.
  EXPECT_FALSE(fs::exists(folder / "file.bin.part"));
  EXPECT_FALSE(fs::exists(folder / "file.bin.part.validator"));
  ASSERT_FALSE(report.progress.empty());
  const _tagDownloadProgress& last = report.progress.back();
  EXPECT_EQ(last.total_bytes, static_cast<double>(body.size()));
  EXPECT_EQ(last.received_bytes, static_cast<double>(body.size()));
  EXPECT_EQ(last.percent, 100);
  EXPECT_EQ(Ascii(last.file_name), "file.bin");
  EXPECT_EQ(Ascii(last.full_path), (folder / "file.bin").string());
  const std::string speed = Ascii(last.speed_text);
  EXPECT_TRUE(speed.size() > 3 && speed.substr(speed.size() - 3) == "B/s") << speed;
  // received_bytes never decreases from one progress record to the next.
  for (std::size_t i = 1; i < report.progress.size(); ++i) {
    EXPECT_LE(report.progress[i - 1].received_bytes, report.progress[i].received_bytes);
  }
  const auto requests = server.requests();
  // A single GET with no Range, since nothing was kept, and no Authorization, since the task is
  // plain.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "GET /files/a.bin HTTP/1.1");
  EXPECT_EQ(requests[0].header("Authorization"), "");
  EXPECT_EQ(requests[0].header("Range"), "");
}

TEST_F(NetfetchTest, SignsOnlySignedTasksToTheConfiguredHosts) {
  RangeFileServer server("signed body", "\"s\"");
  // The block is zero-filled and snprintf truncates to each field's size, so every field ends in a
  // null.
  OAuthParamBlock block{};
  std::snprintf(block.consumer_secret, sizeof block.consumer_secret, "csecret");
  std::snprintf(block.consumer_key, sizeof block.consumer_key, "ckey");
  std::snprintf(block.token, sizeof block.token, "utoken");
  std::snprintf(block.token_secret, sizeof block.token_secret, "usecret");
  lib.set_oauth_param(&block);
  // The list is given with stray spaces, and its entry is the server's host and port. The third
  // case uses "localhost" on the same port; it is not listed, so that request goes unsigned.
  lib.set_signed_hosts((" 127.0.0.1:" + std::to_string(server.port()) + " , other.example").c_str());

  struct Case {
    const char* what;
    bool signed_task;
    std::string url;
    bool expect_signature;
  };
  const Case cases[] = {
      {"signed task, listed host", true, server.url("/p/x.jpg?size=2&a=b%20c"), true},
      {"plain task, listed host", false, server.url("/p/x.jpg"), false},
      {"signed task, host not listed", true, server.url("/p/x.jpg", "localhost"), false},
  };
  for (const Case& c : cases) {
    TaskReport report;
    EXPECT_EQ(Download(report, c.url, c.signed_task, "x.jpg"), (std::vector<int>{1, 2})) << c.what;
    EXPECT_EQ(vt::test::readFile(folder / "x.jpg"), "signed body") << c.what;
    const std::string authorization = server.requests().back().header("Authorization");
    if (!c.expect_signature) {
      EXPECT_EQ(authorization, "") << c.what;
      continue;
    }
    auto parameters = OAuthParameters(authorization);
    EXPECT_EQ(parameters["oauth_consumer_key"], "ckey") << authorization;
    EXPECT_EQ(parameters["oauth_token"], "utoken") << authorization;
    EXPECT_EQ(parameters["oauth_signature_method"], "HMAC-SHA1") << authorization;
    // The signature is the signing library's for this GET of this URL with
    // these credentials, nonce and time.
    std::unique_ptr<platform::SharedLibrary> oasign =
        platform::SharedLibrary::Open(fs::path(VT_NETFETCH_LIBRARY).parent_path() / "liboasign.so");
    ASSERT_TRUE(oasign);
    auto request_token = oasign->Function<const char*(const oasign_request*)>("request_token");
    ASSERT_NE(request_token, nullptr);
    oasign_request request{};
    request.method = "GET";
    request.url = c.url.c_str();
    request.consumer_secret = "csecret";
    request.consumer_key = "ckey";
    request.token = "utoken";
    request.token_secret = "usecret";
    // Nonce and timestamp are taken from the header that was sent, so recomputing with the same
    // credentials must reproduce the signature exactly.
    request.nonce = parameters["oauth_nonce"].c_str();
    request.timestamp = std::stoll(parameters["oauth_timestamp"]);
    const char* expected = request_token(&request);
    ASSERT_NE(expected, nullptr);
    // Both signatures are compared still percent-encoded, as OAuthParameters leaves them.
    EXPECT_EQ(parameters["oauth_signature"], OAuthParameters(expected)["oauth_signature"]);
  }

  // Without credentials nothing is signed.
  lib.set_oauth_param(nullptr);
  TaskReport report;
  EXPECT_EQ(Download(report, server.url("/p/x.jpg"), true, "x.jpg"), (std::vector<int>{1, 2}));
  EXPECT_EQ(server.requests().back().header("Authorization"), "");
  // Clears the host list so later tests on the shared handle start without it.
  lib.set_signed_hosts(nullptr);
}

TEST_F(NetfetchTest, HeadReportsTheResponseHeadAsNotice) {
  RangeFileServer server(Pattern(4321), "\"h\"");
  TaskReport report;
  ASSERT_EQ(lib.get_http_head(&report.callbacks, U16(server.url("/pic.png")).c_str()), 1);
  EXPECT_EQ(report.WaitForEnd(), (std::vector<int>{1, 2}));
  ASSERT_EQ(report.notices.size(), 1u);
  // rfind at position 0 is a starts-with test. The Content-Length must be the 4321-byte body's
  // length.
  EXPECT_EQ(report.notices[0].rfind("HTTP/1.1 200", 0), 0u) << report.notices[0];
  EXPECT_NE(report.notices[0].find("Content-Length: 4321\r\n"), std::string::npos) << report.notices[0];
  EXPECT_EQ(server.requests().at(0).request_line, "HEAD /pic.png HTTP/1.1");
}

TEST_F(NetfetchTest, NoServerEndsHeadInFailureWithAnEmptyNotice) {
  int port = 0;
  // Takes a free loopback port and closes it, so the HEAD's connection attempt there finds no
  // server.
  const int listener = vt::test::ListenOnLoopback(&port);
  ::close(listener);  // nobody listens there now
  TaskReport report;
  ASSERT_EQ(lib.get_http_head(&report.callbacks, U16("http://127.0.0.1:" + std::to_string(port) + "/").c_str()), 1);
  EXPECT_EQ(report.WaitForEnd(), (std::vector<int>{1, -1}));
  // A failed HEAD still delivers exactly one notice, and it is empty.
  EXPECT_EQ(report.notices, (std::vector<std::string>{""}));
}

TEST_F(NetfetchTest, NonZeroProgressAnswerStopsTheTask) {
  const std::string body = Pattern(200000);
  RangeFileServer server(body, "\"v1\"");
  // The server stops sending after 50000 bytes, and stop_when_received_at_least = 1 has the
  // progress answer ask for a stop as soon as any byte is counted. The stop therefore lands
  // mid-body and ends in -2, not in a transfer failure.
  server.FailNextBody(RangeFileServer::Fault::kHoldAfter, 50000);
  TaskReport report;
  report.stop_when_received_at_least = 1;
  EXPECT_EQ(Download(report, server.url("/big")), (std::vector<int>{1, -2}));
  EXPECT_EQ(report.final_error_code, 0);  // stopped on purpose: no transfer error to show
  EXPECT_FALSE(fs::exists(folder / "file.bin"));
}

TEST_F(NetfetchTest, DroppedConnectionFailsOnceThenResumesWithRange) {
  const std::string body = Pattern(100000);
  RangeFileServer server(body, "\"v1\"");
  // The connection drops after 40000 bytes, so the first task ends in -1 and keeps exactly those
  // 40000 bytes in the part file.
  server.FailNextBody(RangeFileServer::Fault::kDropAfter, 40000);
  TaskReport dropped;
  EXPECT_EQ(Download(dropped, server.url("/f")), (std::vector<int>{1, -1}));
  EXPECT_FALSE(fs::exists(folder / "file.bin"));
  EXPECT_EQ(fs::file_size(folder / "file.bin.part"), 40000u);

  TaskReport resumed;
  EXPECT_EQ(Download(resumed, server.url("/f")), (std::vector<int>{1, 2}));
  EXPECT_EQ(vt::test::readFile(folder / "file.bin"), body);
  EXPECT_EQ(resumed.final_network_code, 206);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The resume asks for bytes from 40000 on, the part's size, with If-Range carrying the ETag "v1"
  // from the first answer.
  EXPECT_EQ(requests[1].header("Range"), "bytes=40000-");
  EXPECT_EQ(requests[1].header("If-Range"), "\"v1\"");
  ASSERT_FALSE(resumed.progress.empty());
  EXPECT_EQ(resumed.progress.back().resumed, 1);
  // total_bytes is the whole file's 100000, not the 60000 still to come.
  EXPECT_EQ(resumed.progress.back().total_bytes, 100000.0);
  EXPECT_EQ(resumed.progress.back().percent, 100);
  // Still exactly one final state for the dropped task.
  EXPECT_EQ(dropped.states, (std::vector<int>{1, -1}));
}

TEST_F(NetfetchTest, FileChangedOnTheServerStartsAfresh) {
  RangeFileServer server(Pattern(80000), "\"old\"");
  server.FailNextBody(RangeFileServer::Fault::kDropAfter, 30000);
  TaskReport dropped;
  EXPECT_EQ(Download(dropped, server.url("/f")), (std::vector<int>{1, -1}));

  const std::string changed(50000, 'Z');
  server.SetFile(changed, "\"new\"");
  TaskReport fresh;
  EXPECT_EQ(Download(fresh, server.url("/f")), (std::vector<int>{1, 2}));
  // The request still sends the kept ETag "old". The server now holds "new", so it answers 200
  // with the whole file, and the result is the changed content rather than the kept 30000 bytes
  // followed by new ones.
  EXPECT_EQ(server.requests().back().header("If-Range"), "\"old\"");
  EXPECT_EQ(fresh.final_network_code, 200);
  EXPECT_EQ(vt::test::readFile(folder / "file.bin"), changed);
}

TEST_F(NetfetchTest, FailuresEndWithTheirState) {
  RangeFileServer server("x", "\"e\"");
  vt::test::writeFile(folder / "plain-file", "not a folder");
  struct Case {
    const char* what;
    int http_status;
    std::string save_folder;
    std::string name;
    int state;
  };
  const Case cases[] = {
      {"server error", 404, folder.string(), "a.bin", -1},
      {"folder under a file", 0, (folder / "plain-file" / "sub").string(), "a.bin", -4},
      {"name leaving the folder", 0, folder.string(), "../escaped.bin", -3},
      {"name with a folder part", 0, folder.string(), "sub/a.bin", -3},
  };
  for (const Case& c : cases) {
    // Only the first case sets an error status; the others pass 0 and fail on the name or folder
    // before any file is written.
    server.SetErrorStatus(c.http_status);
    TaskReport report;
    ASSERT_EQ(lib.add_download_task(&report.callbacks, U16(server.url("/e")).c_str(), U16(c.name).c_str(),
                                    U16(c.save_folder).c_str(), 1),
              1);
    EXPECT_EQ(report.WaitForEnd(), (std::vector<int>{1, c.state})) << c.what;
    // An error page, a refused name or folder: the state's text alone.
    EXPECT_EQ(report.final_error_code, 0) << c.what;
    EXPECT_FALSE(fs::exists(folder / "a.bin")) << c.what;
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escaped.bin")) << c.what;
  }
  TaskReport unused;
  // A null URL is refused at once: the add answers 0 and no task starts.
  EXPECT_EQ(lib.add_download_task(&unused.callbacks, nullptr, u"a", u"/tmp", 1), 0);
}

// A download never replaces a file that is there: it takes the next free
// "name (n).ext" and reports that name before it finishes.
TEST_F(NetfetchTest, FinishedFileTakesAFreeNameBesideExistingOnes) {
  RangeFileServer server("new body", "\"n\"");
  vt::test::writeFile(folder / "report.txt", "the person's own");
  vt::test::writeFile(folder / "report (1).txt", "an earlier download");
  vt::test::writeFile(folder / "README", "kept");
  const struct {
    const char* name;
    const char* placed;
  } cases[] = {{"report.txt", "report (2).txt"}, {"README", "README (1)"}, {"fresh.txt", "fresh.txt"}};
  for (const auto& c : cases) {
    TaskReport report;
    EXPECT_EQ(Download(report, server.url("/n"), false, c.name), (std::vector<int>{1, 2})) << c.name;
    EXPECT_EQ(vt::test::readFile(folder / c.placed), "new body") << c.name;
    ASSERT_FALSE(report.progress.empty()) << c.name;
    EXPECT_EQ(Ascii(report.progress.back().file_name), c.placed);
    EXPECT_EQ(Ascii(report.progress.back().full_path), (folder / c.placed).string());
  }
  // The files that were already there keep their contents.
  EXPECT_EQ(vt::test::readFile(folder / "report.txt"), "the person's own");
  EXPECT_EQ(vt::test::readFile(folder / "report (1).txt"), "an earlier download");
  EXPECT_EQ(vt::test::readFile(folder / "README"), "kept");
  EXPECT_FALSE(fs::exists(folder / "report.txt.part"));
}

TEST_F(NetfetchTest, UrlEncodeKeepsOnlyUnreservedCharacters) {
  // Letters, digits and "~_.-" pass unchanged; every other byte becomes an uppercase %XX. é is two
  // UTF-8 bytes and so two escapes, and a space becomes %20, not "+". A null input gives a null
  // result.
  EXPECT_STREQ(lib.url_encode("a b/c?d=é~_.-"), "a%20b%2Fc%3Fd%3D%C3%A9~_.-");
  EXPECT_EQ(lib.url_encode(nullptr), nullptr);
}

}  // namespace
