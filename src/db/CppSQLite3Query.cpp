/*
 * Walks the rows of a statement that has already been stepped once. eof_ tells whether a current
 * row exists, and owns_statement_ decides whether Finalize finalizes or only resets the statement.
 * A moved-from query holds no statement and reports end, so every accessor on it raises.
 */
#include "db/CppSQLite3Query.h"

#include <utility>

#include "db/CppSQLite3Exception.h"

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool owns_statement)
    : db_(db),
      stmt_(stmt),
      eof_(eof),
      columns_(stmt ? sqlite3_column_count(stmt) : 0),
      owns_statement_(owns_statement) {}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      eof_(std::exchange(other.eof_, true)),
      columns_(std::exchange(other.columns_, 0)),
      owns_statement_(std::exchange(other.owns_statement_, false)) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
  if (this != &other) {
    // The statement already held is released before the other's is taken, so it is not lost.
    Finalize();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    eof_ = std::exchange(other.eof_, true);
    columns_ = std::exchange(other.columns_, 0);
    owns_statement_ = std::exchange(other.owns_statement_, false);
  }
  return *this;
}

CppSQLite3Query::~CppSQLite3Query() { Finalize(); }

void CppSQLite3Query::Finalize() noexcept {
  if (!stmt_) return;
  // Errors here were already reported by the step that caused them.
  if (owns_statement_) {
    // A statement the query does not own is only reset, so its owner can bind and step it again.
    sqlite3_finalize(stmt_);
  } else {
    sqlite3_reset(stmt_);
  }
  stmt_ = nullptr;
}

void CppSQLite3Query::CheckStatement() const {
  if (!stmt_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}

void CppSQLite3Query::CheckField(int field) {
  CheckStatement();
  // With 3 columns, indexes 0 to 2 pass, while 3 or -1 raises.
  if (field < 0 || field > columns_ - 1) {
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
  }
}

bool CppSQLite3Query::Eof() {
  CheckStatement();
  return eof_;
}

void CppSQLite3Query::Next() {
  CheckStatement();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE) {
    eof_ = true;
  } else if (rc != SQLITE_ROW) {
    // The message belongs to the connection; read it before the statement
    // is released.
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // After a failed step the statement is already released, and any later call on this query
    // raises.
    Finalize();
    throw CppSQLite3Exception(rc, text);
  }
}

int CppSQLite3Query::FieldCount() {
  CheckStatement();
  return columns_;
}

bool CppSQLite3Query::FieldIsNull(int field) {
  CheckField(field);
  return sqlite3_column_type(stmt_, field) == SQLITE_NULL;
}

std::string CppSQLite3Query::FieldText(int field) {
  CheckField(field);
  const unsigned char* text = sqlite3_column_text(stmt_, field);
  // A NULL column reads as empty text, the same as a stored "".
  if (!text) return std::string();
  // The length comes from SQLite, so text with embedded null bytes is copied whole.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, field)));
}

int CppSQLite3Query::FieldInt(int field) {
  CheckField(field);
  // SQLite converts the column: NULL reads as 0, and text reads as its leading number.
  return sqlite3_column_int(stmt_, field);
}
