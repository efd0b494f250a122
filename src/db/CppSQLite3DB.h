#pragma once
// One SQLite connection. Every failure is raised as a CppSQLite3Exception;
// callers outside the database layer never see one (the table classes and
// CUserDatabase turn them into result codes).
// Thread rules: one thread at a time. Statements and queries made from the
// connection must end before it is closed or destroyed. The destructor
// closes the connection and never raises.
#include <sqlite3.h>

#include <string>

#include "db/CppSQLite3Query.h"
#include "db/CppSQLite3Statement.h"

class CppSQLite3DB {
 public:
  CppSQLite3DB() = default;
  CppSQLite3DB(const CppSQLite3DB&) = delete;
  CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
  virtual ~CppSQLite3DB();

  // Opens (creating when missing) the database file and sets the busy
  // time-out. A connection that is already open is closed first.
  void OpenDb(const std::string& file_name);
  // Closes the connection when one is open; the handle is cleared even when
  // SQLite refuses (the connection is then released once its last
  // statement ends), and the refusal is raised as "Unable to close database".
  void CloseDb();
  bool IsOpen() const noexcept { return db_ != nullptr; }

  // Runs statements that return no rows; answers sqlite3_changes.
  int ExecNoRows(const std::string& sql);
  // Prepares and steps once; the query owns the statement.
  CppSQLite3Query ExecRows(const std::string& sql);
  // First column of the first row as an integer (NULL reads as 0).
  int ExecCount(const std::string& sql);
  CppSQLite3Statement Prepare(const std::string& sql);
  // The same for statement texts that live as long as the call (constants).
  CppSQLite3Statement Prepare(const char* sql);

  // How long SQLite waits on a locked database before raising SQLITE_BUSY.
  int BusyTimeoutMs() const noexcept { return busy_timeout_ms_; }
  void SetBusyTimeoutMs(int timeout_ms);

  sqlite3* Handle() const noexcept { return db_; }

 private:
  void CheckDatabase() const;
  sqlite3_stmt* Compile(const char* sql, int bytes);

  sqlite3* db_ = nullptr;
  int busy_timeout_ms_ = 60000;
};
