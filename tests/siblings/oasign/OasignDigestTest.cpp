// The digest the client derives account ids from, the library's memory
// contract, and the requests it refuses.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>

#include "siblings/oasign/OasignLibrary.h"

using vt::test::HeaderParameters;
using vt::test::OasignLibrary;
using vt::test::OrEmpty;

// Each answer goes through OrEmpty, so a null answer compares as "(null)" instead of being turned
// into a std::string.
TEST(OasignDigest, IsBase64OfHmacSha1) {
  OasignLibrary oasign;
  ASSERT_TRUE(oasign.loaded());
  struct Case {
    const char* text;
    const char* key;
    const char* base64;
  };
  // RFC 2202 case 2, a well-known pangram, an empty key and text, and UTF-8.
  const Case cases[] = {
      {"what do ya want for nothing?", "Jefe", "7/zfauXrL6LSdBbV8YTfnCWafHk="},
      {"The quick brown fox jumps over the lazy dog", "key", "3nybhbi3iqa8ino29wqQcBydtNk="},
      {"", "", "+9sdGxiqbAgyS31ktx+3Y3BpDh0="},
      {"张三", "klmnopqr", "fSXdxBta10o048IH1GmWtWEsKpE="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrEmpty(oasign.sign_hmac_sha1(c.text, c.key)), c.base64) << c.text;
  }
  // A null text or a null key yields null, not the digest of an empty string.
  EXPECT_EQ(oasign.sign_hmac_sha1(nullptr, "key"), nullptr);
  EXPECT_EQ(oasign.sign_hmac_sha1("text", nullptr), nullptr);
}

// Takes an answer on this thread, lets another thread call and finish, then reads the first
// answer; the test expects that pointer still to hold its own digest.
TEST(OasignDigest, AnswerStaysValidOnItsThreadWhileOtherThreadsCall) {
  OasignLibrary oasign;
  ASSERT_TRUE(oasign.loaded());
  const char* mine = oasign.sign_hmac_sha1("what do ya want for nothing?", "Jefe");
  std::string theirs;
  std::thread other(
      [&] { theirs = OrEmpty(oasign.sign_hmac_sha1("The quick brown fox jumps over the lazy dog", "key")); });
  // Joined before either check, so theirs is fully written and the other call has run between
  // taking mine and reading it.
  other.join();
  EXPECT_EQ(theirs, "3nybhbi3iqa8ino29wqQcBydtNk=");
  EXPECT_EQ(OrEmpty(mine), "7/zfauXrL6LSdBbV8YTfnCWafHk=") << "another thread's call must not overwrite this one";
}

namespace {

// A request every export accepts, as the check at 456 confirms; the fields left unset stay zero
// from {}, which the nonce test below treats as no nonce and no timestamp given.
oasign_request ValidRequest() {
  oasign_request request{};
  request.method = "GET";
  request.url = "https://files.example.com/d/1";
  request.consumer_secret = "cs";
  request.consumer_key = "ck";
  request.token = "tk";
  request.token_secret = "ts";
  return request;
}

}  // namespace

TEST(OasignRequest, RefusesWhatCannotBeSigned) {
  OasignLibrary oasign;
  ASSERT_TRUE(oasign.loaded());
  struct Case {
    const char* why;
    void (*spoil)(oasign_request&);
  };
  // Captureless lambdas, which convert to the plain function pointer that Case holds.
  const Case cases[] = {
      {"no method", [](oasign_request& r) { r.method = nullptr; }},
      {"no URL", [](oasign_request& r) { r.url = nullptr; }},
      {"no consumer key", [](oasign_request& r) { r.consumer_key = nullptr; }},
      {"empty consumer key", [](oasign_request& r) { r.consumer_key = ""; }},
      {"no consumer secret", [](oasign_request& r) { r.consumer_secret = nullptr; }},
      {"relative URL", [](oasign_request& r) { r.url = "/d/1?x=1"; }},
      {"other scheme", [](oasign_request& r) { r.url = "ftp://files.example.com/d/1"; }},
      {"no host", [](oasign_request& r) { r.url = "https:///d/1"; }},
      {"port not a number", [](oasign_request& r) { r.url = "https://files.example.com:8x/d/1"; }},
  };
  // Each case spoils one field of a fresh valid request, so a null answer from all three exports
  // can only come from that field.
  for (const Case& c : cases) {
    oasign_request request = ValidRequest();
    c.spoil(request);
    EXPECT_EQ(oasign.request_token(&request), nullptr) << c.why;
    EXPECT_EQ(oasign.request_param(&request), nullptr) << c.why;
    EXPECT_EQ(oasign.oauth_post_file_test(&request), nullptr) << c.why;
  }
  // A null request is refused too, while the untouched valid one gets an answer, so the refusals
  // above are not the library answering null to everything.
  EXPECT_EQ(oasign.request_token(nullptr), nullptr);
  const oasign_request valid = ValidRequest();
  EXPECT_NE(oasign.request_token(&valid), nullptr);
}

TEST(OasignRequest, DrawsAFreshNonceAndTakesTheTimeWhenNoneIsGiven) {
  OasignLibrary oasign;
  ASSERT_TRUE(oasign.loaded());
  const oasign_request request = ValidRequest();
  // before and after are taken around both calls, so the timestamp the library takes must fall
  // between them, counted in whole seconds.
  const long long before = std::time(nullptr);
  auto first = HeaderParameters(OrEmpty(oasign.request_token(&request)));
  auto second = HeaderParameters(OrEmpty(oasign.request_token(&request)));
  const long long after = std::time(nullptr);

  // 32 lowercase hex characters, and two calls in a row must get different ones.
  EXPECT_EQ(first["oauth_nonce"].size(), 32u);
  EXPECT_EQ(first["oauth_nonce"].find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first["oauth_nonce"], second["oauth_nonce"]) << "a nonce is never reused";
  const long long timestamp = std::stoll(first["oauth_timestamp"]);
  EXPECT_GE(timestamp, before);
  EXPECT_LE(timestamp, after);
  EXPECT_EQ(first["oauth_version"], "1.0");
  EXPECT_EQ(first["oauth_token"], "tk");
  // The request sets no realm, so none may appear in the header.
  EXPECT_EQ(first.count("realm"), 0u);
}
