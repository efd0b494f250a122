/*
 * Owns one sqlite3 handle and turns each SQLite failure into a CppSQLite3Exception carrying
 * SQLite's code and message. OpenDb sets the busy time-out on every new handle. Compile backs
 * ExecRows and both Prepare forms, and every method that uses the handle checks it first.
 */
#include "db/CppSQLite3DB.h"

#include "db/CppSQLite3Exception.h"

CppSQLite3DB::~CppSQLite3DB() {
  try {
    CloseDb();
  } catch (...) {
    // Nothing can be reported from a destructor; the handle is released.
  }
}

void CppSQLite3DB::CheckDatabase() const {
  if (!db_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
}

void CppSQLite3DB::OpenDb(const std::string& file_name) {
  // Closing first may raise when the old connection still has statements, and the new open is then
  // skipped.
  if (db_) CloseDb();
  sqlite3* handle = nullptr;
  int rc = sqlite3_open(file_name.c_str(), &handle);
  if (rc != SQLITE_OK) {
    // A handle gives the detailed message; without one only the generic text of the code is
    // available.
    std::string text = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    // SQLite hands out a handle even when opening fails; it must be closed.
    sqlite3_close(handle);
    throw CppSQLite3Exception(rc, text);
  }
  db_ = handle;
  sqlite3_busy_timeout(db_, busy_timeout_ms_);
}

void CppSQLite3DB::CloseDb() {
  if (!db_) return;
  sqlite3* handle = db_;
  // The member is cleared before closing, so even when the close raises the handle is never used
  // again here.
  db_ = nullptr;
  if (sqlite3_close(handle) != SQLITE_OK) {
    // Statements are still open: let SQLite release the connection when the
    // last of them ends instead of leaking it.
    sqlite3_close_v2(handle);
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Unable to close database");
  }
}

void CppSQLite3DB::SetBusyTimeoutMs(int timeout_ms) {
  // Stored as well as applied, so a later OpenDb gives the new handle the same time-out (60000 ms
  // by default).
  busy_timeout_ms_ = timeout_ms;
  if (db_) sqlite3_busy_timeout(db_, busy_timeout_ms_);
}

int CppSQLite3DB::ExecNoRows(const std::string& sql) {
  CheckDatabase();
  char* error = nullptr;
  // sqlite3_exec runs every statement in the text in turn, and the count returned is that of the
  // last change.
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string text = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw CppSQLite3Exception(rc, text);
  }
  return sqlite3_changes(db_);
}

sqlite3_stmt* CppSQLite3DB::Compile(const char* sql, int bytes) {
  CheckDatabase();
  sqlite3_stmt* stmt = nullptr;
  // A byte count of -1 makes SQLite read the text up to its terminating null.
  int rc = sqlite3_prepare_v2(db_, sql, bytes, &stmt, nullptr);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, sqlite3_errmsg(db_));
  if (!stmt) {
    // Text with nothing to run (blank or only a comment).
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
  }
  return stmt;
}

CppSQLite3Query CppSQLite3DB::ExecRows(const std::string& sql) {
  sqlite3_stmt* stmt = Compile(sql.c_str(), static_cast<int>(sql.size()));
  int rc = sqlite3_step(stmt);
  // The query owns the statement in both cases; when the step ends without a row, it starts at
  // end.
  if (rc == SQLITE_DONE) return CppSQLite3Query(db_, stmt, true, true);
  if (rc == SQLITE_ROW) return CppSQLite3Query(db_, stmt, false, true);
  std::string text = sqlite3_errmsg(db_);
  sqlite3_finalize(stmt);
  throw CppSQLite3Exception(rc, text);
}

int CppSQLite3DB::ExecCount(const std::string& sql) {
  CppSQLite3Query rows = ExecRows(sql);
  // A statement that yields no row raises instead of answering 0.
  if (rows.Eof() || rows.FieldCount() < 1) {
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid scalar query");
  }
  return rows.FieldInt(0);
}

CppSQLite3Statement CppSQLite3DB::Prepare(const std::string& sql) {
  return CppSQLite3Statement(db_, Compile(sql.c_str(), static_cast<int>(sql.size())));
}

CppSQLite3Statement CppSQLite3DB::Prepare(const char* sql) {
  if (!sql) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
  return CppSQLite3Statement(db_, Compile(sql, -1));
}
