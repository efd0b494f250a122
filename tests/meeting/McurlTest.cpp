// The meeting's HTTP client on its own against a loopback server: the
// request forms, the full queue, and where redirects may lead.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "meeting/LoopbackHttpServer.h"
#include "meeting/mcurl.h"
#include "platform/sim/VirtualClock.h"
#include "support/WaitUntil.h"

namespace meeting::test {
namespace {

using vt::test::WaitUntil;

// Collects the outcomes the client hands out.
struct Outcomes {
  std::mutex mutex;
  std::vector<HttpOutcome> done;

  // The callback captures this, so the Outcomes must outlive every transfer that uses the sink.
  // The lock guards done against the test thread reading it at the same time.
  std::function<void(const HttpOutcome&)> sink() {
    return [this](const HttpOutcome& outcome) {
      std::lock_guard<std::mutex> lock(mutex);
      done.push_back(outcome);
    };
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return done.size();
  }
  HttpOutcome at(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return done.at(i);
  }
};

// Every transfer carries the JSON content-type line; whether it is actually sent is left to the
// client, which the form rows check.
HttpTransfer Transfer(std::string url, std::string body, std::string token,
                      std::function<void(const HttpOutcome&)> on_done) {
  HttpTransfer transfer;
  transfer.url = std::move(url);
  transfer.body = std::move(body);
  transfer.token = std::move(token);
  transfer.header_line = "Content-Type: application/json";
  transfer.on_done = std::move(on_done);
  return transfer;
}

// The body "{}" is two bytes, which is the content_length 2 the form test expects.
ScriptedAnswer Ok() {
  ScriptedAnswer answer;
  answer.body = "{}";
  return answer;
}

struct FormRow {
  const char* name;
  std::string body;
  std::string token;
  std::string request_line;
  std::vector<std::string> present;  // "Name: value"
  std::vector<std::string> absent;   // header names
};

// Content-Length 10 in the first row is the byte count of {"a": "1"}. Together the rows say that a
// body or a token makes a POST, and only neither gives a GET without those headers.
const FormRow kFormRows[] = {
    {"BodyMakesAPost",
     R"({"a": "1"})",
     "t1",
     "POST /p HTTP/1.1",
     {"openToken: t1", "Content-Type: application/json", "Content-Length: 10"},
     {}},
    {"TokenWithoutBodyPostsNothing",
     "",
     "t1",
     "POST /p HTTP/1.1",
     {"openToken: t1", "Content-Length: 0", "Content-Type: application/json"},
     {}},
    {"NeitherIsAPlainGet", "", "", "GET /p HTTP/1.1", {}, {"openToken", "Content-Type", "Content-Length"}},
    {"BodyWithoutTokenHasNoTokenHeader",
     "{}",
     "",
     "POST /p HTTP/1.1",
     {"Content-Type: application/json"},
     {"openToken"}},
};

// Lets gtest print a row by its name instead of its bytes.
void PrintTo(const FormRow& row, std::ostream* os) { *os << row.name; }

class RequestFormTest : public ::testing::TestWithParam<FormRow> {};

TEST_P(RequestFormTest, SendsTheListedRequest) {
  const FormRow& row = GetParam();
  LoopbackHttpServer server([](const ReceivedRequest&) { return Ok(); });
  platform::sim::VirtualClock clock(0);
  mcurl client(clock, mcurl::Options());
  ASSERT_TRUE(client.Run_Mcurl());
  Outcomes outcomes;
  client.push(Transfer(server.url() + "/p", row.body, row.token, outcomes.sink()));
  ASSERT_TRUE(WaitUntil([&] { return outcomes.count() == 1; }));
  EXPECT_TRUE(outcomes.at(0).replied);
  EXPECT_EQ(outcomes.at(0).body, "{}");
  EXPECT_EQ(outcomes.at(0).content_length, 2);

  const ReceivedRequest request = server.requests().at(0);
  EXPECT_EQ(request.request_line, row.request_line);
  EXPECT_EQ(request.body, row.body);
  for (const std::string& header : row.present) {
    const std::string name = header.substr(0, header.find(':'));
    // header() strips the space after the colon, so the line is rebuilt as "Name: value" before
    // comparing.
    EXPECT_EQ(name + ": " + request.header(name), header);
  }
  for (const std::string& name : row.absent) EXPECT_FALSE(request.hasHeader(name)) << name;
}

// Each row's name becomes the test's suffix, so names must stay unique and be valid identifiers.
INSTANTIATE_TEST_SUITE_P(Rows, RequestFormTest, ::testing::ValuesIn(kFormRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mcurl, TheItemBeyondAFullQueueFailsAtOnce) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    ScriptedAnswer answer;
    answer.kind = ScriptedAnswer::Hang;
    return answer;
  });
  platform::sim::VirtualClock clock(0);
  mcurl::Options options;
  // With max_running 1 and a server that never answers, the first transfer occupies the only slot.
  // The next 128 wait in the queue, and the one after them is expected to be refused.
  options.max_running = 1;
  mcurl client(clock, options);
  ASSERT_TRUE(client.Run_Mcurl());
  Outcomes outcomes;
  client.push(Transfer(server.url() + "/held", "{}", "t", outcomes.sink()));
  ASSERT_TRUE(WaitUntil([&] { return server.count() == 1; }));

  for (int i = 0; i < 128; ++i) client.push(Transfer(server.url() + "/q", "{}", "t", outcomes.sink()));
  client.push(Transfer(server.url() + "/refused", "{}", "t", outcomes.sink()));
  // The refused item is the first outcome, because nothing else can finish while the held request
  // hangs.
  ASSERT_TRUE(WaitUntil([&] { return outcomes.count() == 1; }));
  EXPECT_FALSE(outcomes.at(0).replied);
  EXPECT_EQ(outcomes.at(0).failure, "queue full");
  // Only the held request has reached the server; none of the queued ones has started.
  EXPECT_EQ(server.count(), 1u);

  // The held request times out on the client's clock; the next one starts.
  clock.advanceBy(mcurl::Options().timeout_ms);
  // The timeout is the second outcome, and the server's second request shows that the first queued
  // transfer started in the freed slot.
  ASSERT_TRUE(WaitUntil([&] { return outcomes.count() == 2 && server.count() == 2; }));
  EXPECT_EQ(outcomes.at(1).failure, "timed out");
  client.stop(0);
}

TEST(Mcurl, RedirectsStayOnTheSameServer) {
  LoopbackHttpServer elsewhere([](const ReceivedRequest&) { return Ok(); });
  std::string own_url;
  // elsewhere is declared first so it outlives server, whose script reads its url. Any path other
  // than the three named ones gets a plain 200.
  LoopbackHttpServer server([&](const ReceivedRequest& request) {
    ScriptedAnswer answer;
    answer.status = 302;
    if (request.request_line.find("/same") != std::string::npos) {
      answer.location = "/target";
    } else if (request.request_line.find("/away") != std::string::npos) {
      answer.location = elsewhere.url() + "/stolen";
    } else if (request.request_line.find("/loop") != std::string::npos) {
      answer.location = "/loop";
    } else {
      answer = Ok();
    }
    return answer;
  });
  platform::sim::VirtualClock clock(0);
  mcurl client(clock, mcurl::Options());
  ASSERT_TRUE(client.Run_Mcurl());

  Outcomes same;
  client.push(Transfer(server.url() + "/same", "{}", "t1", same.sink()));
  ASSERT_TRUE(WaitUntil([&] { return same.count() == 1; }));
  EXPECT_TRUE(same.at(0).replied);
  // Index 0 is the /same request itself; index 1 is the followed one, which must keep the POST
  // method and the token.
  const ReceivedRequest followed = server.requests().at(1);
  EXPECT_EQ(followed.request_line, "POST /target HTTP/1.1");
  EXPECT_EQ(followed.header("openToken"), "t1");

  Outcomes away;
  client.push(Transfer(server.url() + "/away", "{}", "t1", away.sink()));
  ASSERT_TRUE(WaitUntil([&] { return away.count() == 1; }));
  EXPECT_EQ(away.at(0).failure, "redirect to another server refused");
  // elsewhere never being reached shows that the refusal happens before any connection to it.
  EXPECT_EQ(elsewhere.count(), 0u);

  Outcomes loop;
  // Counts are taken relative to before, because the earlier cases already left requests on this
  // server.
  const std::size_t before = server.count();
  client.push(Transfer(server.url() + "/loop", "{}", "t1", loop.sink()));
  ASSERT_TRUE(WaitUntil([&] { return loop.count() == 1; }));
  EXPECT_EQ(loop.at(0).failure, "too many redirects");
  EXPECT_EQ(server.count() - before, 3u);  // the request and two redirects
  client.stop(0);
}

}  // namespace
}  // namespace meeting::test
