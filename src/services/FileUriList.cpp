#include "services/FileUriList.h"

#include <cctype>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The local path of a "file://" address; empty for anything else.
std::string FileUriList::PathOfFileUri(const std::string& uri) {
  static const std::string kScheme = "file://";
  if (uri.rfind(kScheme, 0) != 0) return {};
  std::string rest = uri.substr(kScheme.size());
  // "file://localhost/x" and "file:///x" both name /x.
  if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
  // A zero byte, raw or encoded, would end the path early for every file
  // call: the list would name one file and we would check another.
  if (rest.empty() || rest[0] != '/' || rest.find('\0') != std::string::npos) return {};
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 && HexDigit(rest[i + 2]) >= 0) {
      const char decoded = static_cast<char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2]));
      if (decoded == '\0') return {};
      path += decoded;
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

std::string FileUriList::FileUriOfPath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// The addresses of a uri-list (comments and blank lines skipped) or of the
// file managers' copied-files text, whose first line is the operation.
std::vector<std::string> FileUriList::UrisOf(const std::string& text, bool skip_first_line) {
  std::vector<std::string> uris;
  std::size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!(first && skip_first_line) && !line.empty() && line[0] != '#') uris.push_back(line);
    first = false;
    start = end + 1;
  }
  return uris;
}
