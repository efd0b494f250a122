// The worked examples of the OAuth 1.0a specification (RFC 5849), typed in
// as they are printed there.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "siblings/oasign/OasignLibrary.h"

using vt::test::HeaderParameters;
using vt::test::OasignLibrary;
using vt::test::OrEmpty;

namespace {

struct RfcRequest {
  const char* what;
  const char* method;
  const char* url;
  const char* token;
  const char* token_secret;
  const char* callback;
  const char* verifier;
  const char* nonce;
  long long timestamp;
  std::map<std::string, std::string> header;  // as printed in section 1.2
};

}  // namespace

// Section 1.2: the printer's three requests to the photo service, each
// signed with the client credentials "dpf43f3p2l4k3l03" / "kd94hf93k423kf44".
// The RFC's requests carry no oauth_version.
TEST(OasignRfc5849, SignsTheThreeRequestsOfSection1_2) {
  OasignLibrary oasign;
  ASSERT_TRUE(oasign.loaded());
  const RfcRequest requests[] = {
      {"temporary credentials",
       "POST",
       "https://photos.example.net/initiate",
       nullptr,
       nullptr,
       "http://printer.example.com/ready",
       nullptr,
       "wIjqoS",
       137131200,
       {{"realm", "Photos"},
        {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "137131200"},
        {"oauth_nonce", "wIjqoS"},
        {"oauth_callback", "http%3A%2F%2Fprinter.example.com%2Fready"},
        {"oauth_signature", "74KNZJeDHnMBp0EMJ9ZHt%2FXKycU%3D"}}},
      {"token credentials",
       "POST",
       "https://photos.example.net/token",
       "hh5s93j4hdidpola",
       "hdhd0244k9j7ao03",
       nullptr,
       "hfdp7dh39dks9884",
       "walatlh",
       137131201,
       {{"realm", "Photos"},
        {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
        {"oauth_token", "hh5s93j4hdidpola"},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "137131201"},
        {"oauth_nonce", "walatlh"},
        {"oauth_verifier", "hfdp7dh39dks9884"},
        {"oauth_signature", "gKgrFCywp7rO0OXSjdot%2FIHF7IU%3D"}}},
      {"protected resource",
       "GET",
       "http://photos.example.net/photos?file=vacation.jpg&size=original",
       "nnch734d00sl2jdk",
       "pfkkdhi9sl3r4s00",
       nullptr,
       nullptr,
       "chapoH",
       137131202,
       {{"realm", "Photos"},
        {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
        {"oauth_token", "nnch734d00sl2jdk"},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "137131202"},
        {"oauth_nonce", "chapoH"},
        {"oauth_signature", "MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D"}}},
  };
  for (const RfcRequest& r : requests) {
    oasign_request request{};
    request.method = r.method;
    request.url = r.url;
    request.consumer_secret = "kd94hf93k423kf44";
    request.consumer_key = "dpf43f3p2l4k3l03";
    request.token = r.token;
    request.token_secret = r.token_secret;
    request.callback = r.callback;
    request.verifier = r.verifier;
    request.realm = "Photos";
    request.nonce = r.nonce;
    request.timestamp = r.timestamp;
    request.version = "";
    EXPECT_EQ(HeaderParameters(OrEmpty(oasign.request_token(&request))), r.header) << r.what;

    // The same signature travels in the query when asked for.
    const std::string url = OrEmpty(oasign.request_param(&request));
    EXPECT_NE(url.find("&oauth_signature=" + r.header.at("oauth_signature")), std::string::npos) << url;
    EXPECT_EQ(url.find("realm"), std::string::npos) << "the realm belongs to the header only";
  }
}

// Section 3.4.1: the request with parameters in the query, the form body
// and the header, and its signature base string (3.4.1.1) and normalised
// parameters (3.4.1.3.2), joined here from the RFC's wrapped lines.
TEST(OasignRfc5849, BuildsTheBaseStringOfSection3_4_1) {
  OasignLibrary oasign;
  ASSERT_TRUE(oasign.loaded());
  oasign_request request{};
  request.method = "POST";
  request.url = "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b";
  request.form_body = "c2&a3=2+q";
  request.consumer_secret = "";
  request.consumer_key = "9djdj82h48djs9d2";
  request.token = "kkk9d7dh3k39sjv7";
  request.realm = "Example";
  request.nonce = "7d8f3e4a";
  request.timestamp = 137131201;
  request.version = "";
  const std::string normalised =
      "a2=r%20b&a3=2%20q&a3=a&b5=%3D%253D&c%40=&c2=&oauth_consumer_key=9dj"
      "dj82h48djs9d2&oauth_nonce=7d8f3e4a&oauth_signature_method=HMAC-SHA1"
      "&oauth_timestamp=137131201&oauth_token=kkk9d7dh3k39sjv7";
  const std::string base =
      "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q"
      "%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_"
      "key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_m"
      "ethod%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkk"
      "9d7dh3k39sjv7";
  EXPECT_EQ(OrEmpty(oasign.oauth_post_file_test(&request)), base);
  // The base string's third part is the normalised parameters, encoded once.
  std::string decoded;
  const std::string third = base.substr(base.find('&', 5) + 1);
  for (std::size_t i = 0; i < third.size(); ++i) {
    if (third[i] == '%' && i + 2 < third.size()) {
      decoded += static_cast<char>(std::stoi(third.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += third[i];
    }
  }
  EXPECT_EQ(decoded, normalised);
}

// Section 3.4.1.2: the base string URI drops default ports, the query and
// the fragment, and lower-cases scheme and host but not the path.
TEST(OasignRfc5849, NormalisesTheBaseStringUri) {
  OasignLibrary oasign;
  ASSERT_TRUE(oasign.loaded());
  const std::pair<const char*, const char*> cases[] = {
      {"http://EXAMPLE.COM:80/r%20v/X?id=123", "http%3A%2F%2Fexample.com%2Fr%2520v%2FX"},
      {"https://www.example.net:8080/?q=1", "https%3A%2F%2Fwww.example.net%3A8080%2F"},
      {"HTTPS://www.example.net:443#top", "https%3A%2F%2Fwww.example.net%2F"},
      {"http://user:pw@[::1]:8080/a?b", "http%3A%2F%2F%5B%3A%3A1%5D%3A8080%2Fa"},
  };
  for (const auto& [url, uri] : cases) {
    oasign_request request{};
    request.method = "get";
    request.url = url;
    request.consumer_secret = "cs";
    request.consumer_key = "ck";
    request.nonce = "n";
    request.timestamp = 1;
    const std::string base = OrEmpty(oasign.oauth_post_file_test(&request));
    EXPECT_EQ(base.substr(0, base.find('&', 4)), std::string("GET&") + uri) << url;
  }
}
