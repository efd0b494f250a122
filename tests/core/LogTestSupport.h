#pragma once
// Reads log files back: every line must have the exact line format; the
// messages are returned without their time stamps.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace vt::test {

inline std::vector<std::string> logMessages(const std::string& content) {
  static const std::regex kLine(R"(\[ \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \]    (.*))");
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "every line ends with a line feed";
    if (end == std::string::npos) break;
    std::string line = content.substr(start, end - start);
    std::smatch m;
    if (std::regex_match(line, m, kLine)) {
      messages.push_back(m[1]);
    } else {
      ADD_FAILURE() << "malformed log line: " << line;
    }
    start = end + 1;
  }
  return messages;
}

}  // namespace vt::test
