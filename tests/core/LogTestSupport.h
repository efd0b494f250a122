#pragma once
// Reads log files back: every line must have the exact line format; the
// messages are returned without their time stamps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::test {

// "[ dddd-dd-dd dd:dd:dd ]    " before the message.
inline bool hasLogPrefix(const std::string& line) {
  static const char kShape[] = "[ 0000-00-00 00:00:00 ]    ";
  const size_t n = sizeof kShape - 1;
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

inline std::vector<std::string> logMessages(const std::string& content) {
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "every line ends with a line feed";
    if (end == std::string::npos) break;
    std::string line = content.substr(start, end - start);
    if (hasLogPrefix(line)) {
      messages.push_back(line.substr(27));
    } else {
      ADD_FAILURE() << "malformed log line: " << line;
    }
    start = end + 1;
  }
  return messages;
}

}  // namespace vt::test
