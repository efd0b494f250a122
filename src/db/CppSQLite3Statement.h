#pragma once
// A prepared statement with bound parameters (1-based indexes). Bound texts
// are copied by SQLite, so the caller's strings may go away after binding.
// Thread rules: one thread at a time, like its connection, which must
// outlive the statement. Move-only; the destructor finalizes and never
// raises.
#include <sqlite3.h>

#include <string>

#include "db/CppSQLite3Query.h"

class CppSQLite3Statement {
 public:
  CppSQLite3Statement() = default;
  CppSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt);
  CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
  CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
  CppSQLite3Statement(const CppSQLite3Statement&) = delete;
  CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
  virtual ~CppSQLite3Statement();

  // The whole string is bound, embedded zero bytes included.
  void BindText(int param, const std::string& value);
  void BindInt(int param, int value);

  // One step of a statement that returns no rows: on SQLITE_DONE answers
  // sqlite3_changes and resets; otherwise resets and raises.
  int Run();
  // One step into rows that borrow this statement (reset, not finalized,
  // when the query ends).
  CppSQLite3Query RunRows();
  // One step of a statement whose first row's first column is a count
  // (NULL reads as 0); resets afterwards. No row or no column raises
  // "Invalid scalar query".
  int RunCount();

  void Reset();
  void Finish();

 private:
  void CheckDatabase() const;
  void CheckStatement() const;
  [[noreturn]] void RaiseFromConnection(int code) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};
