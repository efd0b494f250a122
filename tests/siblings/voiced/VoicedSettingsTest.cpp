// veltrion-voiced's configuration file as operators write it: every line
// that is wrong is refused with the line it is on, so a typo never leaves a
// limit at its default without anyone noticing.
#include <gtest/gtest.h>

#include <string>

#include "siblings/voiced/VoicedSettings.h"

namespace voiced {
namespace {

// The text mixes a full-line comment, a blank line, a missing space around "=", a trailing
// comment, a comma list with stray spaces and a final comma, and a CRLF ending, and ApplyText must
// accept all of them.
TEST(VoicedSettings, FileOverridesDefaultsAndKeepsTheRest) {
  VoicedSettings settings;
  std::string error;
  ASSERT_TRUE(
      settings.ApplyText("# the service of the office\n"
                         "key_file = /var/lib/veltrion-voiced/key\n"
                         "\n"
                         "signaling_port=7800   # trailing comment\n"
                         "allowed_origins = https://meet.example, https://other.example ,\n"
                         "messages_per_second = 5\r\n",
                         &error))
      << error;
  EXPECT_EQ(settings.signaling_port, 7800);
  EXPECT_EQ(settings.messages_per_second, 5);
  // Spaces around each item are trimmed and the empty item after the final comma is dropped,
  // leaving exactly two origins.
  EXPECT_EQ(settings.allowed_origins, (std::vector<std::string>{"https://meet.example", "https://other.example"}));
  // Comparing with a freshly built object checks that a setting absent from the text keeps its
  // default, whatever that default is.
  EXPECT_EQ(settings.login_timeout_ms, VoicedSettings().login_timeout_ms);
  EXPECT_TRUE(settings.Validate(&error)) << error;
}

TEST(VoicedSettings, BadLinesAreRefusedWithTheirLineNumber) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"ok_line_missing\n", "line 1: expected key = value"},
      {"key_file = k\nmax_member_per_channel = 5\n", "line 2: unknown setting \"max_member_per_channel\""},
      {"messages_per_second = 0\n", "line 1: messages_per_second: \"0\" is not a whole number from 1"},
      {"signaling_port = 70000\n", "line 1: signaling_port: \"70000\""},
      {"idle_timeout_ms = 10s\n", "line 1: idle_timeout_ms: \"10s\""},
      {"login_timeout_ms = -5\n", "line 1: login_timeout_ms: \"-5\""},
  };
  for (const auto& c : cases) {
    // A fresh object for each case, so a partly applied earlier case cannot affect the next.
    VoicedSettings settings;
    std::string error;
    EXPECT_FALSE(settings.ApplyText(c.text, &error)) << c.text;
    // rfind at position 0 returns 0 only when the error begins with the expected text, so each
    // case gives just the start of its message.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
  }
}

TEST(VoicedSettings, PlainSignalingOnlyOnIpv4Loopback) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"signaling_address = 127.0.0.1\n", true},
      {"signaling_address = ::1\n", false},  // media is IPv4 only for now
      {"signaling_address = 0.0.0.0\n", false},
      {"signaling_address = 192.0.2.10\n", false},
      {"signaling_address = voice.example\n", false},
      {"media_address = 192.0.2.10\n", true},
      {"media_address = not-an-address\n", false},
      {"key_file =\n", false},
  };
  for (const auto& c : cases) {
    VoicedSettings settings;
    std::string error;
    // Every case must parse, because these values are judged only by Validate.
    ASSERT_TRUE(settings.ApplyText(c.text, &error)) << error;
    EXPECT_EQ(settings.Validate(&error), c.valid) << c.text << " -> " << error;
  }
}

}  // namespace
}  // namespace voiced
