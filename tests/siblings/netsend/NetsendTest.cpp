// libnetsend.so loaded by full path from the program folder, as the client
// loads it, against the loopback HTTP(S) test server: the file arrives as
// the "file" part, progress rises, every task ends with exactly one result,
// and files, answers, stops, addresses, TLS and signing end as they should.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/SharedLibrary.h"
#include "siblings/netsend/netsend.h"
#include "support/LoopbackListener.h"
#include "support/TestEnvironment.h"
#include "support/TransferTestServer.h"

namespace fs = std::filesystem;
using vt::test::SignatureCheck;
using vt::test::TransferTestServer;

namespace {

// Loads the netsend library once and holds the five exports the tests call; a failed load records
// a test failure and leaves every pointer null, and SetUp then asserts that none is null, so no
// test calls through a null pointer.
struct Netsend {
  Netsend() {
    std::string error;
    library = platform::SharedLibrary::Open(VT_NETSEND_LIBRARY, &error);
    if (!library) {
      ADD_FAILURE() << "cannot load " << VT_NETSEND_LIBRARY << ": " << error;
      return;
    }
    add_task =
        library->Function<int32_t(const UploadTaskHead*, const char16_t*, const char16_t*)>("add_oauth_upload_task");
    set_oauth_param = library->Function<void(const char16_t*, const char16_t*, const char16_t*, const char16_t*)>(
        "upload_set_oauth_param");
    stop_all = library->Function<void()>("stop_all_uploading");
    set_signed_hosts = library->Function<void(const char*)>("upload_set_signed_hosts");
    set_ca_file = library->Function<void(const char*)>("upload_set_ca_file");
  }
  // Function-local static: the library is opened on first use and shared by every test in the
  // process, which is why TearDown resets the settings a test may change.
  static Netsend& Get() {
    static Netsend instance;
    return instance;
  }

  // Owns the loaded library; the function pointers below are only usable while it stays open,
  // which for the static instance lasts until the process exits.
  std::unique_ptr<platform::SharedLibrary> library;
  netsend_add_task_fn add_task = nullptr;
  netsend_set_oauth_param_fn set_oauth_param = nullptr;
  netsend_stop_all_fn stop_all = nullptr;
  netsend_set_signed_hosts_fn set_signed_hosts = nullptr;
  netsend_set_ca_file_fn set_ca_file = nullptr;
};

// Widens byte by byte, so "abc" becomes u"abc"; this gives correct UTF-16 only for ASCII input,
// and a non-ASCII UTF-8 path would turn into wrong code units.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Deterministic bytes that depend on their position, so a dropped, repeated or shifted chunk fails
// the comparison; for example, byte 0 is 0, byte 1 is 131, and byte 7 is (7 * 131 + 1) & 0xFF =
// 918 & 255 = 150.
std::string Pattern(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return body;
}

// One result callback's fields, copied out of the library's UploadResult; WaitForResult uses a
// status of 99 to mean that no result arrived.
struct Outcome {
  int32_t status;
  int32_t http_code;
  std::string body;
};

// What one task reported; kept alive for the whole task as the library asks.
struct UploadReport {
  // Guards percents and results: the callbacks fill them from another thread while the test thread
  // blocks in the waits below.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int32_t> percents;
  std::vector<Outcome> results;
  // When this is set, OnProgress answers -1 to its first call, which
  // NonZeroProgressAnswerStopsTheUpload expects to end the task as stopped.
  bool stop_at_first_progress = false;

  // The library gets this head: the report's address as context, plus the two static callbacks
  // that cast it back; the mutex makes the report immovable, so that address holds for the whole
  // task.
  UploadTaskHead head{this, &OnResult, &OnProgress};

  static void OnResult(void* context, const UploadResult* result) {
    auto* self = static_cast<UploadReport*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Copies the values into an Outcome, so the test keeps no pointer into the library's
    // UploadResult after the callback returns.
    self->results.push_back({result->status, result->http_code, result->response_body});
    self->changed.notify_all();
  }
  static int32_t OnProgress(void* context, int32_t* percent) {
    auto* self = static_cast<UploadReport*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->percents.push_back(*percent);
    self->changed.notify_all();
    // Returns 0 to let the upload go on, or -1 to ask the library to stop this task.
    return self->stop_at_first_progress ? -1 : 0;
  }

  // The result (30 s at most); a status of 99 when none arrived.
  Outcome WaitForResult() {
    // Waiting with a predicate means a result that arrived before this call is seen at once, and
    // spurious wakeups are ignored; only the first result is returned, and ResultCount shows
    // whether more arrived.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [this] { return !results.empty(); });
    return results.empty() ? Outcome{99, 0, ""} : results.front();
  }
  // Returns false when no progress call came within 30 s, so the stop test can assert that both
  // uploads were really under way before it stops them.
  bool WaitForProgress() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [this] { return !percents.empty(); });
  }
  // Lets a test detect a second result for the same task after the first one was taken.
  std::size_t ResultCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return results.size();
  }
};

class NetsendTest : public ::testing::Test {
 protected:
  // Asserts that all five exports were found before any test uses them, and gives each test a
  // fresh temporary folder for its files.
  void SetUp() override {
    ASSERT_TRUE(lib.add_task && lib.set_oauth_param && lib.stop_all && lib.set_signed_hosts && lib.set_ca_file);
    folder = vt::test::makeTempDir("uploads");
  }
  // Hands null to each process-wide setting a test may change, so signed hosts, OAuth credentials
  // and a CA file set by one test are not in force for the next; every test shares the one Netsend
  // instance.
  void TearDown() override {
    lib.set_signed_hosts(nullptr);
    lib.set_oauth_param(nullptr, nullptr, nullptr, nullptr);
    lib.set_ca_file(nullptr);
  }
  // Writes the bytes under the test's folder and returns that path, keeping the name exactly as
  // given, blanks included.
  fs::path File(const std::string& name, const std::string& bytes) {
    vt::test::writeFile(folder / name, bytes);
    return folder / name;
  }
  // Starts a task and blocks for its single result; if add_task refuses, the EXPECT fails and
  // WaitForResult returns status 99 after 30 s.
  Outcome Upload(UploadReport& report, const std::string& url, const fs::path& file) {
    // The two UTF-16 temporaries are destroyed at the end of this statement, while the task itself
    // runs on afterwards.
    EXPECT_EQ(lib.add_task(&report.head, U16(url).c_str(), U16(file.string()).c_str()), 1) << url;
    return report.WaitForResult();
  }

  Netsend& lib = Netsend::Get();
  fs::path folder;
};

// Checks one upload end to end: success with the server's code and body handed back, a single
// unsigned multipart POST whose only part is "file" with the original name and bytes, and progress
// that stays within 0..100, never falls and ends at 100.
TEST_F(NetsendTest, SendsTheFileAsTheFilePartWithRisingProgress) {
  TransferTestServer server;
  ASSERT_TRUE(server.ok());
  server.acceptUploads("/snsapi/7/multipart/upload/kvfile.json", 200, "{\"id\":\"k1\"}");
  // 3 * 1048576 + 17 = 3145745 bytes: for any power-of-two chunk size from 32 bytes to 1 MiB, the
  // last chunk is a partial one of 17 bytes.
  const std::string bytes = Pattern(3 * 1024 * 1024 + 17);
  const fs::path file = File("photo 1.bin", bytes);

  UploadReport report;
  const Outcome outcome = Upload(report, server.url("/snsapi/7/multipart/upload/kvfile.json"), file);
  EXPECT_EQ(outcome.status, NETSEND_STATUS_SUCCESS);
  EXPECT_EQ(outcome.http_code, 200);
  EXPECT_EQ(outcome.body, "{\"id\":\"k1\"}");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].signature, SignatureCheck::kAbsent);
  EXPECT_EQ(requests[0].header("Content-Type").rfind("multipart/form-data", 0), 0u);
  ASSERT_EQ(requests[0].parts.size(), 1u);
  EXPECT_EQ(requests[0].parts[0].field_name, "file");
  EXPECT_EQ(requests[0].parts[0].file_name, "photo 1.bin");
  // Compared with EXPECT_TRUE so that a failure prints the received size instead of two
  // multi-megabyte strings.
  EXPECT_TRUE(requests[0].parts[0].bytes == bytes) << "received " << requests[0].parts[0].size << " bytes";

  // The result has already arrived, but the lock still orders these reads after the writes the
  // callbacks made on the other thread.
  std::lock_guard<std::mutex> lock(report.mutex);
  ASSERT_FALSE(report.percents.empty());
  for (std::size_t i = 0; i < report.percents.size(); ++i) {
    EXPECT_GE(report.percents[i], 0);
    EXPECT_LE(report.percents[i], 100);
    if (i > 0) {
      EXPECT_GE(report.percents[i], report.percents[i - 1]);
    }
  }
  EXPECT_EQ(report.percents.back(), 100);
  // A second result for this one task would show up here as 2.
  EXPECT_EQ(report.results.size(), 1u);
}

TEST_F(NetsendTest, EmptyFileIsSentAsAnEmptyPart) {
  TransferTestServer server;
  server.acceptUploads("/up");
  UploadReport report;
  // A zero-byte file must still be sent as one named part of size 0, neither skipped nor refused.
  EXPECT_EQ(Upload(report, server.url("/up", "localhost"), File("empty.txt", "")).status, NETSEND_STATUS_SUCCESS);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].parts.size(), 1u);
  EXPECT_EQ(requests[0].parts[0].file_name, "empty.txt");
  EXPECT_EQ(requests[0].parts[0].size, 0u);
}

TEST_F(NetsendTest, ServerAnswersOtherThan2xxAreHttpFailures) {
  TransferTestServer server;
  server.acceptUploads("/broken", 500, "{\"error\":\"disk full\"}");
  server.redirect("/moved", "/broken", 302);
  const fs::path file = File("a.bin", Pattern(200000));
  struct Case {
    const char* path;
    int32_t http_code;
    std::string body;
  };
  // "/moved" answers 302 and points at "/broken"; the test expects the library to report that 302
  // rather than follow it.
  const Case cases[] = {
      {"/broken", 500, "{\"error\":\"disk full\"}"},
      {"/moved", 302, ""},  // a POST is not replayed to another address
      {"/nothing-here", 404, ""},
  };
  for (const Case& c : cases) {
    UploadReport report;
    const Outcome outcome = Upload(report, server.url(c.path), file);
    // Any answer outside 2xx, 3xx included, gives the HTTP failure status, with the server's code
    // and body passed through.
    EXPECT_EQ(outcome.status, NETSEND_STATUS_HTTP_FAILURE) << c.path;
    EXPECT_EQ(outcome.http_code, c.http_code) << c.path;
    if (!c.body.empty()) {
      EXPECT_EQ(outcome.body, c.body) << c.path;
    }
  }
  // Three cases give three requests; had the 302 been followed by a second POST to "/broken", the
  // count would be 4.
  EXPECT_EQ(server.requests().size(), 3u);
}

// A missing file, a dangling symlink, a FIFO and a folder must each fail as a file error, with
// code 0 and an empty body, before any request is made.
TEST_F(NetsendTest, UnreadableFilesFailWithoutARequest) {
  TransferTestServer server;
  server.acceptUploads("/up");
  const fs::path fifo = folder / "pipe";
  // A FIFO with no writer would block a plain open for reading; if the task hung on it,
  // WaitForResult would give up after 30 s with status 99.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path dangling = folder / "dangling";
  fs::create_symlink(folder / "gone", dangling);
  fs::create_directories(folder / "a-folder");
  for (const fs::path& path : {folder / "missing.bin", dangling, fifo, folder / "a-folder"}) {
    UploadReport report;
    const Outcome outcome = Upload(report, server.url("/up"), path);
    EXPECT_EQ(outcome.status, NETSEND_STATUS_FILE_FAILURE) << path;
    EXPECT_EQ(outcome.http_code, 0) << path;
    EXPECT_EQ(outcome.body, "") << path;
  }
  // None of the four tasks may have reached the server.
  EXPECT_TRUE(server.requests().empty());
}

// Each refused call answers 0 at once and starts no task, so one report serves them all and must
// end with no result.
TEST_F(NetsendTest, RefusedAddressesAndMissingArgumentsStartNothing) {
  const fs::path file = File("a.bin", "abc");
  UploadReport report;
  // An address off loopback, a host name, two other schemes, text that is not a URL, and an empty
  // string; the test expects every one of them refused.
  for (const char* url : {"http://192.0.2.1/up", "http://example.com:80/up", "ftp://127.0.0.1/up", "file:///etc/passwd",
                          "not a url", ""}) {
    EXPECT_EQ(lib.add_task(&report.head, U16(url).c_str(), U16(file.string()).c_str()), 0) << url;
  }
  // A null head, URL or file path is refused in the same way, even next to an otherwise
  // well-formed https URL.
  EXPECT_EQ(lib.add_task(nullptr, u"https://example.com/", U16(file.string()).c_str()), 0);
  EXPECT_EQ(lib.add_task(&report.head, nullptr, U16(file.string()).c_str()), 0);
  EXPECT_EQ(lib.add_task(&report.head, u"https://example.com/", nullptr), 0);
  // Checked right after the calls: any task that had been started would report through this head.
  EXPECT_EQ(report.ResultCount(), 0u);
}

TEST_F(NetsendTest, NonZeroProgressAnswerStopsTheUpload) {
  TransferTestServer server;
  server.acceptUploads("/up");
  UploadReport report;
  report.stop_at_first_progress = true;
  // 32 MiB, so the upload is still running at the first progress call, whose -1 answer must end it
  // with the stopped status.
  const Outcome outcome = Upload(report, server.url("/up"), File("big.bin", Pattern(32 * 1024 * 1024)));
  EXPECT_EQ(outcome.status, NETSEND_STATUS_STOPPED);
  // Any request the server did record must contain no complete part, which shows the body was cut
  // short.
  for (const auto& request : server.requests()) EXPECT_TRUE(request.parts.empty());
  std::lock_guard<std::mutex> lock(report.mutex);
  EXPECT_EQ(report.percents.size(), 1u);  // nothing is asked once it answered stop
}

// Two uploads to a peer that never reads are both under way when stop_all is called; each must end
// stopped with exactly one result, and a task started afterwards must still succeed.
TEST_F(NetsendTest, StopAllStopsRunningUploadsOnlyAndEachReportsOnce) {
  // A server that takes connections into its backlog and never reads: the
  // uploads stall once the socket buffers are full.
  int port = 0;
  // Listens on a loopback port whose number comes back through port; the socket is closed only
  // after both tasks have reported.
  const int listener = vt::test::ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  const std::string stalled = "http://127.0.0.1:" + std::to_string(port) + "/up";
  // 16 MiB, so neither upload can complete against a peer that never reads.
  const fs::path file = File("big.bin", Pattern(16 * 1024 * 1024));
  UploadReport first, second;
  ASSERT_EQ(lib.add_task(&first.head, U16(stalled).c_str(), U16(file.string()).c_str()), 1);
  ASSERT_EQ(lib.add_task(&second.head, U16(stalled).c_str(), U16(file.string()).c_str()), 1);
  // Both tasks must have reported progress, so both have begun sending when stop_all is called.
  ASSERT_TRUE(first.WaitForProgress());
  ASSERT_TRUE(second.WaitForProgress());
  lib.stop_all();
  EXPECT_EQ(first.WaitForResult().status, NETSEND_STATUS_STOPPED);
  EXPECT_EQ(second.WaitForResult().status, NETSEND_STATUS_STOPPED);
  ::close(listener);

  // A task started after the stop runs normally.
  TransferTestServer server;
  server.acceptUploads("/up");
  UploadReport later;
  EXPECT_EQ(Upload(later, server.url("/up"), File("small.bin", "after")).status, NETSEND_STATUS_SUCCESS);
  // Counted only after the later upload has finished, which gives a stopped task time to report a
  // second result if it would.
  EXPECT_EQ(first.ResultCount(), 1u);
  EXPECT_EQ(second.ResultCount(), 1u);
}

TEST_F(NetsendTest, ConnectionResetMidUploadIsANetworkFailure) {
  TransferTestServer server;
  // The server resets the connection partway through the upload; this must give a network failure
  // with no HTTP code, while the server logs exactly one request.
  server.resetUploads("/up");
  UploadReport report;
  const Outcome outcome = Upload(report, server.url("/up"), File("big.bin", Pattern(8 * 1024 * 1024)));
  EXPECT_EQ(outcome.status, NETSEND_STATUS_NETWORK_FAILURE);
  EXPECT_EQ(outcome.http_code, 0);
  EXPECT_EQ(server.requests().size(), 1u);

  int port = 0;
  ::close(vt::test::ListenOnLoopback(&port));  // nobody listens there now
  UploadReport refused;
  // The port was just freed, so nothing listens and the connection is refused; this reuses big.bin
  // from the first half and also expects a network failure.
  EXPECT_EQ(Upload(refused, "http://127.0.0.1:" + std::to_string(port) + "/up", folder / "big.bin").status,
            NETSEND_STATUS_NETWORK_FAILURE);
}

TEST_F(NetsendTest, HttpsNeedsATrustedCertificate) {
  TransferTestServer server(TransferTestServer::Scheme::kHttps);
  ASSERT_TRUE(server.ok());
  server.acceptUploads("/up");
  const fs::path file = File("a.bin", Pattern(100000));

  UploadReport untrusted;
  // No CA file is set, so the server's certificate is not trusted: the handshake fails as a
  // network failure before any request reaches the server.
  EXPECT_EQ(Upload(untrusted, server.url("/up"), file).status, NETSEND_STATUS_NETWORK_FAILURE);
  EXPECT_TRUE(server.requests().empty());

  // Trusting the server's own CA lets the same upload succeed, byte for byte.
  lib.set_ca_file(server.caFile().c_str());
  UploadReport trusted;
  EXPECT_EQ(Upload(trusted, server.url("/up"), file).status, NETSEND_STATUS_SUCCESS);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].parts.at(0).bytes == Pattern(100000));

  // A certificate the trusted CA issued for another name is still refused.
  TransferTestServer elsewhere(TransferTestServer::Scheme::kHttps, "DNS:elsewhere.example");
  ASSERT_TRUE(elsewhere.ok());
  elsewhere.acceptUploads("/up");
  // This CA is trusted as well, yet the certificate names another host than the one in the URL, so
  // the upload must still fail without a request.
  lib.set_ca_file(elsewhere.caFile().c_str());
  UploadReport wrong_name;
  EXPECT_EQ(Upload(wrong_name, elsewhere.url("/up"), file).status, NETSEND_STATUS_NETWORK_FAILURE);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(NetsendTest, SignsOnlyForSignedHosts) {
  TransferTestServer server;
  server.acceptUploads("/snsapi/n1/multipart/upload/kvfile.json");
  server.setOAuthSecrets("csecret", "tsecret");
  // The arguments are consumer secret, consumer key, token and token secret; the server checks
  // them with the same two secrets it was given through setOAuthSecrets.
  lib.set_oauth_param(u"csecret", u"ckey", u"utoken", u"tsecret");
  // A list separated by comma and blank; the entry for the test server includes its port, so only
  // that host and port are signed.
  lib.set_signed_hosts(("platform.example, 127.0.0.1:" + std::to_string(server.port())).c_str());
  const fs::path file = File("a.bin", Pattern(5000));
  struct Case {
    const char* what;
    std::string url;
    SignatureCheck expected;
  };
  // The listed case carries a query with %20, so the signature must also cover the query; the
  // unlisted case reaches the same server under the name localhost.
  const Case cases[] = {
      {"listed host", server.url("/snsapi/n1/multipart/upload/kvfile.json?a=b%20c&z=1"), SignatureCheck::kValid},
      {"host not listed", server.url("/snsapi/n1/multipart/upload/kvfile.json", "localhost"), SignatureCheck::kAbsent},
  };
  for (const Case& c : cases) {
    // Cleared before each case, so requests()[0] is that case's request.
    server.clearRequests();
    UploadReport report;
    EXPECT_EQ(Upload(report, c.url, file).status, NETSEND_STATUS_SUCCESS) << c.what;
    ASSERT_EQ(server.requests().size(), 1u) << c.what;
    EXPECT_EQ(server.requests()[0].signature, c.expected)
        << c.what << ": " << server.requests()[0].header("Authorization");
  }

  // A server holding other secrets rejects the signature: the check is real.
  server.setOAuthSecrets("csecret", "other");
  server.clearRequests();
  UploadReport other;
  // The upload's outcome is not checked here; only the signature the server saw matters.
  Upload(other, cases[0].url, file);
  EXPECT_EQ(server.requests().at(0).signature, SignatureCheck::kInvalid);

  // Forgotten credentials sign nothing.
  lib.set_oauth_param(nullptr, u"ckey", u"utoken", u"tsecret");
  // The host is still listed, but with a null consumer secret the request must go out unsigned.
  server.clearRequests();
  UploadReport forgotten;
  Upload(forgotten, cases[0].url, file);
  EXPECT_EQ(server.requests().at(0).signature, SignatureCheck::kAbsent);
}

}  // namespace
