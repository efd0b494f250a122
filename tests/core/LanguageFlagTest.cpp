/*
 * Checks the language flag kept in language_flag.txt in the program folder. IsEnglish is true only
 * for the word true with nothing but whitespace around it; any other word, upper case, a mix or
 * empty text means Chinese. Write stores true or false with a newline. A missing file reads as
 * empty text and as Chinese.
 */
#include "core/LanguageFlag.h"

#include <gtest/gtest.h>

#include "core/SettingsTestEnvironment.h"

namespace {

TEST(LanguageFlagTest, FalseAnywhereMeansChinese) {
  struct Case {
    const char* text;
    bool english;
  } cases[] = {
      {"true\n", true},      {"true\r\n", true}, {"  true", true}, {"false\n", false}, {"truefalse", false},
      {"false true", false}, {"", false},        {"yes", false},   {"TRUE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LanguageFlag::IsEnglish(c.text), c.english);
  }
}

TEST(LanguageFlagTest, WrittenFlagReadsBackAndMissingFileIsChinese) {
  vt::test::FreshUserHome home;
  EXPECT_EQ(LanguageFlag::FilePath(), home.program / "language_flag.txt");
  EXPECT_FALSE(LanguageFlag::Read());
  EXPECT_EQ(LanguageFlag::ReadText(), "");

  ASSERT_TRUE(LanguageFlag::Write(true));
  EXPECT_EQ(vt::test::readFile(LanguageFlag::FilePath()), "true\n");
  EXPECT_TRUE(LanguageFlag::Read());

  ASSERT_TRUE(LanguageFlag::Write(false));
  EXPECT_EQ(LanguageFlag::ReadText(), "false\n");
  EXPECT_FALSE(LanguageFlag::Read());
}

}  // namespace
