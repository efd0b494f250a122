/*
 * Shared helpers for the table classes. Execute runs one statement that returns no rows.
 * IsTableExist counts the sqlite_master rows of type table with the bound name. Both turn wrapper
 * exceptions into a code or false.
 */
#include "db/CVLLoggerBase.h"

#include "core/Log.h"
#include "db/CppSQLite3DB.h"
#include "db/CppSQLite3Exception.h"
#include "db/DbResult.h"

CVLLoggerBase::~CVLLoggerBase() = default;

int CVLLoggerBase::Execute(const char* sql) {
  if (!sql) return DB_OK;
  if (!db_) return DB_SQLITE_ERROR;
  try {
    db_->ExecNoRows(sql);
    return DB_OK;
  } catch (const CppSQLite3Exception& e) {
    LogToFile_Ex("db", "statement failed: %s", e.what());
    return DB_SQLITE_ERROR;
  } catch (...) {
    return DB_OTHER_ERROR;
  }
}

bool CVLLoggerBase::IsTableExist(const std::string& name) {
  if (!db_) return false;
  try {
    // Only entries of type table count, so an index or view of that name answers false.
    CppSQLite3Statement stmt = db_->Prepare("select count(*) from sqlite_master where type='table' and name=?");
    stmt.BindText(1, name);
    return stmt.RunCount() > 0;
  } catch (const CppSQLite3Exception& e) {
    LogToFile_Ex("db", "table check failed: %s", e.what());
    return false;
  } catch (...) {
    return false;
  }
}
