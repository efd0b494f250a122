#pragma once
// The error raised by the SQLite wrapper classes. It never leaves the
// database layer: the table classes and the holder catch it and answer with
// result codes.
#include <exception>
#include <string>

// Code of errors the wrapper itself detects (not SQLite's own codes).
inline constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception : public std::exception {
 public:
  // `text` is the detail; the stored message is "<code name>[<code>]: <text>".
  CppSQLite3Exception(int code, const std::string& text);
  ~CppSQLite3Exception() override;

  int ErrorCode() const noexcept { return code_; }
  const std::string& ErrorMessage() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // "SQLITE_OK" … "SQLITE_RANGE" for 0 to 25, "SQLITE_ROW", "SQLITE_DONE"
  // for 100 and 101, "CPPSQLITE_ERROR" for 1000, "UNKNOWN_ERROR" otherwise.
  static const char* ErrorCodeAsString(int code) noexcept;

 private:
  int code_;
  std::string message_;
};
