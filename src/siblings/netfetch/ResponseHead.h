#pragma once
// What a body download learns from the response head, one header line at
// a time as the transfer library hands them over: the validator kept for
// a later resume (ETag, else Last-Modified), the body's length and, for a
// 416 answer, the whole size ("Content-Range: bytes */N"). A status line
// starts a new response (after a redirect) and forgets the last one's.
// The lines come from the server: any bytes, any length.
// Thread rules: one transfer's thread.
#include <string>
#include <string_view>

class ResponseHead {
 public:
  void TakeLine(std::string_view line);

  const std::string& validator() const { return validator_; }
  long long content_length() const { return content_length_; }        // -1: not given
  long long unsatisfied_total() const { return unsatisfied_total_; }  // -1: not given

  // The value of header `name` (case-insensitive) in `line`, trimmed; empty
  // when the line is another header.
  static std::string HeaderValue(std::string_view line, std::string_view name);
  // A decimal count of bytes; -1 for anything else (signs, junk, overflow).
  static long long ByteCount(std::string_view text);

 private:
  std::string validator_;
  long long content_length_ = -1;
  long long unsatisfied_total_ = -1;
};
