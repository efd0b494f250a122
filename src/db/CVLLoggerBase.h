#pragma once
// Base of the table classes: the generic operations every table needs on a
// connection it does not own. Table operations never raise: wrapper errors
// become result codes (DbResult.h).
// Thread rules: one thread at a time; the connection must outlive the table
// object.
#include <string>

class CppSQLite3DB;

class CVLLoggerBase {
 public:
  explicit CVLLoggerBase(CppSQLite3DB* db) : db_(db) {}
  CVLLoggerBase(const CVLLoggerBase&) = delete;
  CVLLoggerBase& operator=(const CVLLoggerBase&) = delete;
  virtual ~CVLLoggerBase();

  // Runs one statement that returns no rows: 0, or -29 when the wrapper
  // raised (-99 for any other error). A null text does nothing and answers 0.
  virtual int Execute(const char* sql);
  // True when a table of that name exists; false also when the check fails.
  virtual bool IsTableExist(const std::string& name);
  virtual int CreateTable() = 0;
  virtual int CreateIndex() = 0;

 protected:
  CppSQLite3DB* db_;
};
