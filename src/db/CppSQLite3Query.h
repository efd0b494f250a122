#pragma once
// Result rows of one statement. A query made by CppSQLite3DB::ExecRows owns
// its statement and finalizes it; one made by CppSQLite3Statement::RunRows
// only resets the statement it borrows, which must outlive the query.
// Thread rules: one thread at a time, like the connection it reads from.
// Move-only; a moved-from query has no statement.
#include <sqlite3.h>

#include <string>

class CppSQLite3Query {
 public:
  CppSQLite3Query() = default;
  // `stmt` has already been stepped once; `eof` says whether that step was
  // SQLITE_DONE.
  CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool owns_statement);
  CppSQLite3Query(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query(const CppSQLite3Query&) = delete;
  CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
  virtual ~CppSQLite3Query();

  bool Eof();
  // Steps to the next row; SQLITE_DONE sets end-of-rows. An error finalizes
  // (owned) or resets (borrowed) the statement and raises.
  void Next();
  int FieldCount();

  bool FieldIsNull(int field);
  // The column as text; NULL reads as empty. Embedded zero bytes are kept.
  std::string FieldText(int field);
  // The column as SQLite's integer conversion; NULL reads as 0.
  int FieldInt(int field);

  // Releases the statement (finalize when owned, reset when borrowed).
  void Finalize() noexcept;

 private:
  void CheckStatement() const;
  void CheckField(int field);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool eof_ = true;
  int columns_ = 0;
  bool owns_statement_ = false;
};
