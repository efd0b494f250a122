/*
 * Checks SnapCommandLine::Parse on argument lists: both the separate and the '=' forms of each
 * option are accepted, and each malformed list is refused with an error message.
 */
#include "siblings/snaptool/SnapCommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace snaptool {
namespace {

TEST(SnapCommandLineTest, AcceptsTheReceiversArgumentsInEitherForm) {
  std::string error;
  auto options =
      SnapCommandLine::Parse({"--channel", "shot_recv", "--output", "/run/u/shot.png", "--lang", "zh"}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->channel, "shot_recv");
  EXPECT_EQ(options->output_path, "/run/u/shot.png");
  EXPECT_EQ(options->language, SnapLanguage::kChinese);

  options = SnapCommandLine::Parse({"--output=a/../b.png", "--channel=c"}, &error);
  ASSERT_TRUE(options) << error;
  // A relative output is made absolute against the current folder with its '..' resolved, so
  // a/../b.png becomes the current folder joined with b.png; with no --lang the language is
  // English.
  EXPECT_EQ(options->output_path, (std::filesystem::current_path() / "b.png").string());
  EXPECT_EQ(options->language, SnapLanguage::kEnglish);
}

TEST(SnapCommandLineTest, RefusesWhatTheReceiverNeverSends) {
  // Each list breaks one rule: nothing given, a missing option or value, an empty channel, an
  // unknown language, a repeated option, a stray argument, an output naming a folder, or a
  // single-dash option.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--channel", "c"},
      {"--output", "/tmp/x.png"},
      {"--channel", "c", "--output"},
      {"--channel", "", "--output", "/tmp/x.png"},
      {"--channel", "c", "--output", "/tmp/x.png", "--lang", "fr"},
      {"--channel", "c", "--channel", "d", "--output", "/tmp/x.png"},
      {"--channel", "c", "--output", "/tmp/x.png", "extra"},
      {"--channel", "c", "--output", "/tmp/"},
      {"-channel", "c", "--output", "/tmp/x.png"},
  };
  for (const auto& arguments : cases) {
    std::string error;
    // PrintToString puts the whole failing list in the message.
    EXPECT_FALSE(SnapCommandLine::Parse(arguments, &error)) << ::testing::PrintToString(arguments);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace snaptool
