/*
 * Wraps one prepared statement of a connection: parameters are bound by 1-based index, then Run,
 * RunRows or RunCount takes one step, and Reset or Finish releases it. Failures raise
 * CppSQLite3Exception with the connection's message where there is a connection. A statement
 * answered by RunRows is lent to the query, which resets it when done.
 */
#include "db/CppSQLite3Statement.h"

#include <utility>

#include "db/CppSQLite3Exception.h"

CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalized before the other one is taken; its result code is
    // ignored because this is noexcept.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

CppSQLite3Statement::~CppSQLite3Statement() {
  // A destructor may run while another error unwinds: never raise here.
  if (stmt_) sqlite3_finalize(stmt_);
}

void CppSQLite3Statement::CheckDatabase() const {
  if (!db_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
}

void CppSQLite3Statement::CheckStatement() const {
  if (!stmt_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}

void CppSQLite3Statement::RaiseFromConnection(int code) const {
  // Without a connection there is no last message, so SQLite's generic text for the code is used.
  throw CppSQLite3Exception(code, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

void CppSQLite3Statement::BindText(int param, const std::string& value) {
  CheckStatement();
  int rc = sqlite3_bind_text(stmt_, param, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding string param");
}

void CppSQLite3Statement::BindInt(int param, int value) {
  CheckStatement();
  int rc = sqlite3_bind_int(stmt_, param, value);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding int param");
}

int CppSQLite3Statement::Run() {
  CheckDatabase();
  CheckStatement();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE) {
    // The change count is taken right after the step that made it.
    int changes = sqlite3_changes(db_);
    rc = sqlite3_reset(stmt_);
    if (rc != SQLITE_OK) RaiseFromConnection(rc);
    return changes;
  }
  // Keep the connection's message from the failed step, not the reset's.
  std::string text = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw CppSQLite3Exception(rc, text);
}

CppSQLite3Query CppSQLite3Statement::RunRows() {
  CheckDatabase();
  CheckStatement();
  int rc = sqlite3_step(stmt_);
  // The step's outcome becomes the query's end flag; false means the query only borrows the
  // statement.
  if (rc == SQLITE_DONE) return CppSQLite3Query(db_, stmt_, true, false);
  if (rc == SQLITE_ROW) return CppSQLite3Query(db_, stmt_, false, false);
  std::string text = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw CppSQLite3Exception(rc, text);
}

int CppSQLite3Statement::RunCount() {
  // The query borrows this statement and resets it when it leaves scope, on return or on raise.
  CppSQLite3Query rows = RunRows();
  if (rows.Eof() || rows.FieldCount() < 1) {
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid scalar query");
  }
  return rows.FieldInt(0);
}

void CppSQLite3Statement::Reset() {
  CheckStatement();
  int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) RaiseFromConnection(rc);
}

void CppSQLite3Statement::Finish() {
  CheckStatement();
  int rc = sqlite3_finalize(stmt_);
  // Cleared before raising so that the destructor does not finalize it a second time.
  stmt_ = nullptr;
  if (rc != SQLITE_OK) RaiseFromConnection(rc);
}
