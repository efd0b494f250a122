/*
 * Builds the wrapper's exception message from a code and a detail text, naming the code through a
 * table of primary SQLite codes plus a few fixed cases.
 */
#include "db/CppSQLite3Exception.h"

#include <array>

namespace {
// Primary result codes 0 to 25, in code order.
constexpr std::array<const char*, 26> kPrimaryNames = {
    "SQLITE_OK",       "SQLITE_ERROR",      "SQLITE_INTERNAL", "SQLITE_PERM",      "SQLITE_ABORT", "SQLITE_BUSY",
    "SQLITE_LOCKED",   "SQLITE_NOMEM",      "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR", "SQLITE_CORRUPT",
    "SQLITE_NOTFOUND", "SQLITE_FULL",       "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",  "SQLITE_EMPTY", "SQLITE_SCHEMA",
    "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT", "SQLITE_MISMATCH", "SQLITE_MISUSE",    "SQLITE_NOLFS", "SQLITE_AUTH",
    "SQLITE_FORMAT",   "SQLITE_RANGE"};
}  // namespace

CppSQLite3Exception::CppSQLite3Exception(int code, const std::string& text) : code_(code) {
  // For code 5 and the text "database is locked", the message is "SQLITE_BUSY[5]: database is
  // locked".
  message_.append(ErrorCodeAsString(code)).append("[").append(std::to_string(code)).append("]: ").append(text);
}

CppSQLite3Exception::~CppSQLite3Exception() = default;

const char* CppSQLite3Exception::ErrorCodeAsString(int code) noexcept {
  // The table covers only 0 to 25, so an extended code such as 261 falls through to the switch and
  // reads "UNKNOWN_ERROR".
  if (code >= 0 && code < static_cast<int>(kPrimaryNames.size())) return kPrimaryNames[code];
  switch (code) {
    case 100: return "SQLITE_ROW";
    case 101: return "SQLITE_DONE";
    case CPPSQLITE_ERROR: return "CPPSQLITE_ERROR";
    default: return "UNKNOWN_ERROR";
  }
}
