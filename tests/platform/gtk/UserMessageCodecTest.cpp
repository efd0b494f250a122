// The pieces both halves of the gtk engine share: the data-service
// redirect, the message codec and script literals.
#include <gtest/gtest.h>

#include "platform/gtk/common/ScriptText.h"
#include "platform/gtk/common/UserMessageCodec.h"

namespace {

using namespace platform::gtk;

// The cases require an exact match of scheme and host: letter case is folded, a bare host gains a
// trailing slash, and https, a longer host, a port, or the host appearing only inside a path each
// give no redirect.
TEST(SyncDataRedirect, MatchesSchemeAndHostExactly) {
  struct Case {
    const char* url;
    const char* redirected;  // null: not a data-service request
  };
  const Case cases[] = {
      {"http://syncdata/GetUserName", "veltrion-syncdata://syncdata/GetUserName"},
      {"http://syncdata/Get?a=1&b=%20", "veltrion-syncdata://syncdata/Get?a=1&b=%20"},
      {"HTTP://SYNCDATA/Name", "veltrion-syncdata://syncdata/Name"},
      {"http://syncdata", "veltrion-syncdata://syncdata/"},
      {"https://syncdata/Name", nullptr},
      {"http://syncdata.example.com/Name", nullptr},
      {"http://evil.example/http://syncdata/Name", nullptr},
      {"http://syncdata:8080/Name", nullptr},
      {"kvfs://webkvfs/http://syncdata", nullptr},
  };
  // Each accepted URL is also mapped back with SyncDataOriginal and redirected again, and the
  // result must be the same, so the two functions have to stay inverses on every case that
  // redirects.
  for (const Case& item : cases) {
    auto redirected = SyncDataRedirect(item.url);
    if (!item.redirected) {
      EXPECT_FALSE(redirected.has_value()) << item.url;
      continue;
    }
    ASSERT_TRUE(redirected.has_value()) << item.url;
    EXPECT_EQ(*redirected, item.redirected);
    auto original = SyncDataOriginal(*redirected);
    ASSERT_TRUE(original.has_value());
    EXPECT_EQ(SyncDataRedirect(*original), redirected) << "round trip of " << item.url;
  }
  // SyncDataOriginal must reject a host that only begins with the expected one, and a URL of
  // another scheme.
  EXPECT_FALSE(SyncDataOriginal("veltrion-syncdata://syncdataX/Name").has_value());
  EXPECT_FALSE(SyncDataOriginal("kvfs://webkvfs/").has_value());
}

TEST(UserMessageCodec, ProcessMessageSurvivesTheVariant) {
  platform::engine::ProcessMessage message("COMMAND");
  auto& args = message.GetArgumentList();
  // The explicit length of 10 keeps the embedded NUL, so the codec must carry binary bytes inside
  // strings and not stop at the first zero.
  args.SetString(0, std::string("nul\0inside", 10));
  args.SetInt(1, -5);
  args.SetDouble(2, 2.5);
  platform::engine::ListValue nested;
  nested.SetBool(0, true);
  args.SetList(3, nested);
  // g_variant_ref_sink takes the floating reference, so the test owns the variant and must unref
  // it after decoding.
  GVariant* variant = g_variant_ref_sink(EncodeProcessMessage(message));
  auto decoded = DecodeProcessMessage(variant);
  g_variant_unref(variant);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->GetName(), "COMMAND");
  // The decoded list must equal the original as a whole: the negative int, the double and the
  // nested list all survive.
  EXPECT_EQ(decoded->GetArgumentList(), args);

  // A variant of the wrong type must decode to an empty optional, not to a message.
  GVariant* wrong = g_variant_ref_sink(g_variant_new_string("not bytes"));
  EXPECT_FALSE(DecodeProcessMessage(wrong).has_value());
  g_variant_unref(wrong);

  // The list holds an empty string and bytes that are not valid UTF-8, and all of them must come
  // back unchanged.
  GVariant* strings = g_variant_ref_sink(EncodeStrings({"a", "", "\xff\xfe"}));
  EXPECT_EQ(DecodeStrings(strings), (std::vector<std::string>{"a", "", "\xff\xfe"}));
  g_variant_unref(strings);
}

TEST(ScriptText, LiteralsAndJavascriptUrls) {
  EXPECT_EQ(JsStringLiteral("a'b\"c\\d\n</script>"), "\"a'b\\\"c\\\\d\\n\\u003C/script>\"");
  EXPECT_EQ(JsStringLiteral("\x01\xe2\x80\xa8"), "\"\\u0001\\u2028\"");
  // The scheme is matched without regard to case and the rest is percent-decoded, so %2B becomes
  // +. A URL of any other scheme gives no value.
  EXPECT_EQ(JavascriptUrlCode("javascript:f(1%2B1)"), "f(1+1)");
  EXPECT_EQ(JavascriptUrlCode("JavaScript:x"), "x");
  EXPECT_FALSE(JavascriptUrlCode("kvfs://webkvfs/").has_value());
}

}  // namespace
