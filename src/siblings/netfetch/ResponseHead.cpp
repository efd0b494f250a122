/*
 * Parses response header lines one at a time into a resume validator, a body length and the total
 * size of a 416 answer. HeaderValue matches the header name and ByteCount parses the numbers.
 */
#include "siblings/netfetch/ResponseHead.h"

#include <strings.h>

#include <limits>

void ResponseHead::TakeLine(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    validator_.clear();  // a new response (after a redirect)
    content_length_ = -1;
    unsatisfied_total_ = -1;
    return;
  }
  std::string value = HeaderValue(line, "ETag");
  if (!value.empty()) validator_ = value;
  value = HeaderValue(line, "Last-Modified");
  // Last-Modified fills the validator only when no ETag has; a later ETag still replaces it.
  if (!value.empty() && validator_.empty()) validator_ = value;
  value = HeaderValue(line, "Content-Range");
  if (value.rfind("bytes */", 0) == 0) unsatisfied_total_ = ByteCount(std::string_view(value).substr(8));
  value = HeaderValue(line, "Content-Length");
  if (!value.empty()) content_length_ = ByteCount(value);
}

std::string ResponseHead::HeaderValue(std::string_view line, std::string_view name) {
  // The name must be followed at once by a colon, so "ETag:" matches but "ETags:" or "ETag :" does
  // not.
  if (line.size() <= name.size() || line[name.size()] != ':' || strncasecmp(line.data(), name.data(), name.size()) != 0)
    return {};
  std::string_view value = line.substr(name.size() + 1);
  const auto first = value.find_first_not_of(" \t");
  const auto last = value.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(value.substr(first, last - first + 1));
}

long long ResponseHead::ByteCount(std::string_view text) {
  if (text.empty()) return -1;
  long long count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    const int digit = c - '0';
    // Checked before multiplying: "123" builds 1, 12, 123, while a digit that would pass the long
    // long maximum returns -1.
    if (count > (std::numeric_limits<long long>::max() - digit) / 10) return -1;
    count = count * 10 + digit;
  }
  return count;
}
