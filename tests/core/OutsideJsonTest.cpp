/*
 * Tests OutsideJson, the parser for JSON text that comes from outside the program. Texts over the
 * byte limit are refused before any parsing, and nesting deeper than max_depth is refused. Every
 * failure answers empty and fills the error with a reason instead of throwing. ParseObject accepts
 * only objects. Comments are skipped without being kept in the parsed value.
 */
#include "core/OutsideJson.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <string>

namespace {

// Nested(3, '[', ']') gives "[[[]]]".
std::string Nested(int depth, char open, char close) { return std::string(depth, open) + std::string(depth, close); }

TEST(OutsideJsonTest, HostileTextsAreRefusedWithAReasonAndNeverThrow) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason_part;
  } cases[] = {
      {"100,000 arrays deep", Nested(100000, '[', ']'), "nests deeper"},
      {"100,000 unclosed arrays", std::string(100000, '['), "nests deeper"},
      {"objects deep",
       [] {
         std::string s;
         // Builds 5000 nested objects of the form {"a":{"a":...1}...}.
         for (int i = 0; i < 5000; ++i) s += "{\"a\":";
         return s + "1" + std::string(5000, '}');
       }(),
       "nests deeper"},
      {"not JSON", "{\"a\":", "not JSON"},
      {"empty", "", "not JSON"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(OutsideJson::Parse(c.text, &error)) << c.name;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << c.name << ": " << error;
  }
}

TEST(OutsideJsonTest, SizeLimitComesBeforeAnyParsing) {
  // 100 MiB that is otherwise a valid empty array, so only the size check can refuse it.
  std::string big(100u * 1024 * 1024, ' ');
  big.front() = '[';
  big.back() = ']';
  std::string error;
  EXPECT_FALSE(OutsideJson::Parse(big, &error));
  EXPECT_NE(error.find("more than the limit"), std::string::npos) << error;
  // A caller that expects large texts raises the limit.
  EXPECT_TRUE(OutsideJson::Parse(big, nullptr, {.max_bytes = big.size(), .max_depth = 4}));
}

TEST(OutsideJsonTest, BracketsInsideStringsDoNotCountAsNesting) {
  // The value decodes to 500 '[' + one quote + 500 '{' = 1001 characters; brackets inside a string
  // never add depth.
  std::string text = "{\"a\":\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"}";
  auto value = OutsideJson::ParseObject(text);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["a"].asString().size(), 1001u);
}

TEST(OutsideJsonTest, DepthAtTheLimitIsReadOneMoreIsNot) {
  OutsideJsonLimits limits{.max_bytes = 1024, .max_depth = 8};
  // The limit is inclusive: eight levels pass at max_depth 8, and nine fail.
  EXPECT_TRUE(OutsideJson::Parse(Nested(8, '[', ']'), nullptr, limits));
  EXPECT_FALSE(OutsideJson::Parse(Nested(9, '[', ']'), nullptr, limits));
}

TEST(OutsideJsonTest, ParseObjectRefusesOtherValues) {
  for (const char* text : {"[1]", "3", "\"x\"", "null"}) {
    std::string error;
    EXPECT_FALSE(OutsideJson::ParseObject(text, &error)) << text;
    EXPECT_EQ(error, "the text is JSON but not an object") << text;
  }
  EXPECT_TRUE(OutsideJson::ParseObject("{\"k\":[1,{\"x\":2}]}"));
}

// A sender's comments are read past but not kept: written back out (an
// answer, a settings file) they would comment out the value they stood
// before.
TEST(OutsideJsonTest, CommentsAreNotCarriedIntoWhatIsWrittenBack) {
  // The first-line comment holds "[[[". Kept and written back, it would come before the value and
  // turn it into a comment.
  const auto value = OutsideJson::Parse("// {\"evil\": [[[\n{\"a\": /* x */ 1}");
  ASSERT_TRUE(value);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  const std::string written = Json::writeString(builder, *value);
  EXPECT_EQ(written, "{\"a\":1}");
  EXPECT_TRUE(OutsideJson::Parse(written));
}

}  // namespace
