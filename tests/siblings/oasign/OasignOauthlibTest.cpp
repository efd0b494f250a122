// Our signatures against python3-oauthlib's, an implementation written
// apart from ours, for a table of requests: the same header parameters and
// signature, the same signed URL, the same signature base string.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "platform/os/Process.h"
#include "siblings/oasign/OasignLibrary.h"
#include "support/TestEnvironment.h"

using vt::test::HeaderParameters;
using vt::test::OasignLibrary;
using vt::test::OrEmpty;
using vt::test::UrlAndQuery;

namespace {

// Debian's own interpreter, where python3-oauthlib is installed.
constexpr const char* kPython = "/usr/bin/python3";

// One row of the table, handed both to this library and to oauthlib.
struct SignCase {
  const char* what;
  const char* method;
  const char* url;
  const char* form_body;  // null: no form body
  const char* consumer_key;
  const char* consumer_secret;
  const char* token;  // empty: none
  const char* token_secret;
  const char* realm;
};

// Rows are paired with oauthlib's answers by position: RequestOf and OauthlibAnswers both derive
// the nonce and timestamp from the row index.
const SignCase kCases[] = {
    {"download", "GET", "https://files.example.com/d/report.pdf?fileId=42&v=2", nullptr,
     "Qw3TnbXo5pLs8HdcY2vGeRk7UfMa4JzWq9NyBiCt0E", "Hx2kEpS2nMo5RmRp", "user-token", "user-secret", ""},
    {"no query, no token (two-legged)", "GET", "http://api.example.com/ping", nullptr, "ck", "cs", "", "", ""},
    {"form body and query", "POST", "https://api.example.com/msg?to=7", "text=hello+world&to=8", "ck", "cs", "tk", "ts",
     ""},
    {"file upload: the multipart body is not signed", "POST", "https://up.example.com/upload?groupId=g-1&isUploading=1",
     nullptr, "ck", "cs", "tk", "ts", ""},
    {"reserved characters", "GET",
     "https://api.example.com/q?r=%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D&u=-._~", nullptr, "ck", "cs",
     "tk", "ts", ""},
    {"percent-encoded UTF-8 and + for a blank", "POST", "https://api.example.com/n?city=%E5%8C%97%E4%BA%AC&p=a+b",
     "name=%C3%A9t%C3%A9&emoji=%F0%9F%98%80", "ck", "cs", "tk", "ts", ""},
    {"one name twice, sorted by value", "GET", "https://api.example.com/l?a=2&a=10&a=1&b=", nullptr, "ck", "cs", "tk",
     "ts", ""},
    {"port kept, host and scheme lower-cased", "GET", "HTTP://Api.Example.COM:8080/Path/To?x=1", nullptr, "ck", "cs",
     "tk", "ts", ""},
    {"secrets with reserved and non-ASCII characters", "GET", "https://api.example.com/s", nullptr, "ck", "c&s%=+ 密",
     "tk", "t s/\xC3\xA9", ""},
    {"realm", "GET", "https://api.example.com/r?x=y", nullptr, "ck", "cs", "tk", "ts", "Photos"},
    {"empty token with its secret", "POST", "https://api.example.com/t", "a=1", "ck", "cs", "", "", ""},
};

// Gives row index i the nonce "nonce<i>" and the timestamp 1700000000 + i, the same values
// OauthlibAnswers sends to oauthlib, so both sides sign identical input; for index 2 these are
// "nonce2" and 1700000002.
oasign_request RequestOf(const SignCase& c, int index) {
  // request.nonce points into the newest string here, which, unlike a local, is still alive after
  // this function returns.
  static std::vector<std::string> nonces;
  nonces.push_back("nonce" + std::to_string(index));
  oasign_request request{};
  request.method = c.method;
  request.url = c.url;
  request.form_body = c.form_body;
  request.consumer_secret = c.consumer_secret;
  request.consumer_key = c.consumer_key;
  request.token = c.token;
  request.token_secret = c.token_secret;
  request.realm = c.realm;
  request.nonce = nonces.back().c_str();
  request.timestamp = 1700000000 + index;
  return request;
}

// oauthlib's answers for the whole table, from one child process.
Json::Value OauthlibAnswers() {
  // Builds one JSON item per row, with the nonce and timestamp that RequestOf uses for the same
  // index.
  Json::Value cases(Json::arrayValue);
  int index = 0;
  for (const SignCase& c : kCases) {
    Json::Value item;
    item["method"] = c.method;
    item["url"] = c.url;
    // A missing form body becomes JSON null rather than "", so no body and an empty body stay
    // different values in the file.
    item["body"] = c.form_body ? Json::Value(c.form_body) : Json::Value();
    item["consumer_key"] = c.consumer_key;
    item["consumer_secret"] = c.consumer_secret;
    item["token"] = c.token;
    item["token_secret"] = c.token_secret;
    item["nonce"] = "nonce" + std::to_string(index);
    item["timestamp"] = 1700000000 + index;
    item["realm"] = c.realm;
    cases.append(item);
    ++index;
  }
  const auto folder = vt::test::makeTempDir("oauthlib");
  vt::test::writeFile(folder / "cases.json", Json::writeString(Json::StreamWriterBuilder(), cases));
  platform::SpawnOptions options;
  options.stderr_file = (folder / "stderr.txt").string();
  // Runs the interpreter with the script and the paths of the input and output files; stderr goes
  // to a file so a failing script's message can be printed.
  auto python = platform::Process::Spawn(
      {kPython, VT_OAUTHLIB_SCRIPT, (folder / "cases.json").string(), (folder / "answers.json").string()}, options);
  // If the process cannot start, a null value comes back; its size is 0, so the size assertion in
  // the test fails instead of indexing into it.
  if (!python) return Json::Value();
  const platform::ExitStatus status = python->Wait();
  EXPECT_TRUE(status.exited && status.code == 0) << "oauthlib failed (python3-oauthlib installed?):\n"
                                                 << vt::test::readFile(folder / "stderr.txt");
  Json::Value answers;
  // A missing or unparsable answers file also leaves answers null, with the same effect.
  Json::Reader().parse(vt::test::readFile(folder / "answers.json"), answers);
  return answers;
}

}  // namespace

// Compares each row three ways: the base string exactly, the header parameters as a map so their
// order is free, and the signed URL by its lower-cased address and sorted query pieces.
TEST(OasignOauthlib, SignsEveryRequestAsOauthlibDoes) {
  OasignLibrary oasign;
  ASSERT_TRUE(oasign.loaded());
  const Json::Value answers = OauthlibAnswers();
  // One answer per row is needed, or the pairing by index below would compare mismatched rows.
  ASSERT_EQ(answers.size(), std::size(kCases));
  int index = 0;
  for (const SignCase& c : kCases) {
    // Labels every failure in this iteration with the row's description.
    SCOPED_TRACE(c.what);
    const Json::Value& theirs = answers[index];
    const oasign_request request = RequestOf(c, index);
    EXPECT_EQ(OrEmpty(oasign.oauth_post_file_test(&request)), theirs["base"].asString());
    EXPECT_EQ(HeaderParameters(OrEmpty(oasign.request_token(&request))), HeaderParameters(theirs["header"].asString()));
    EXPECT_EQ(UrlAndQuery(OrEmpty(oasign.request_param(&request))), UrlAndQuery(theirs["url"].asString()));
    ++index;
  }
}

// A URL may arrive with raw UTF-8 in its query (oauthlib refuses those);
// the signature must be the one of its percent-encoded form, which is what
// the server decodes.
TEST(OasignOauthlib, RawUtf8InTheQuerySignsLikeItsEncodedForm) {
  OasignLibrary oasign;
  ASSERT_TRUE(oasign.loaded());
  oasign_request raw = RequestOf(kCases[0], 0);
  // A raw UTF-8 query containing a blank; the encoded copy differs only in its URL and shares the
  // nonce and timestamp, so equal base strings mean equal signatures.
  raw.url = "https://files.example.com/d?name=北京 报告.pdf";
  oasign_request encoded = raw;
  encoded.url = "https://files.example.com/d?name=%E5%8C%97%E4%BA%AC%20%E6%8A%A5%E5%91%8A.pdf";
  const std::string raw_base = OrEmpty(oasign.oauth_post_file_test(&raw));
  EXPECT_EQ(raw_base, OrEmpty(oasign.oauth_post_file_test(&encoded)));
  // The expected fragment is the percent-encoded query encoded once more, with each % becoming
  // %25, as happens to every parameter in a base string.
  EXPECT_NE(raw_base.find("name%3D%25E5%258C%2597"), std::string::npos) << raw_base;
}
