/*
 * Reads and writes the download-history table through the connection it was given, with every key
 * and value bound as a statement parameter. Writes go through AddOrUpdateFile, which counts rows
 * of the fileId and type (deleted ones included) and then either inserts or hands the record to
 * UpdateFile. QueryFiles reads the history back into FileRecord values. Each operation catches
 * wrapper exceptions itself: writes answer -29 or -99, while counts and queries answer 0, so a
 * failed lookup reads as no rows.
 */
#include "db/CVLFileLogger.h"

#include <cstdlib>
#include <utility>

#include "core/Log.h"
#include "db/CppSQLite3DB.h"
#include "db/CppSQLite3Exception.h"
#include "db/DbResult.h"
#include "db/FileTableStatements.h"

using namespace file_table;

namespace {

// Integer columns are read as text and parsed as a decimal: non-numeric text
// reads as 0, a numeric prefix counts.
int DecimalOf(const std::string& text) { return std::atoi(text.c_str()); }

// Logs the failure under the operation's name and answers -29, so the write paths can return it
// straight from their catch blocks; CountFile and QueryFiles discard it and answer 0.
int LogSqliteError(const char* operation, const CppSQLite3Exception& e) {
  LogToFile_Ex("db", "tb_File %s failed: %s", operation, e.what());
  return DB_SQLITE_ERROR;
}

}  // namespace

int CVLFileLogger::CreateTable() {
  int result = DB_OK;
  // Without a connection Execute answers -29, and the next check returns it unchanged; the column
  // check below runs only on an open connection, because HasColumn raises otherwise.
  if (!IsTableExist("tb_File")) result = Execute(kCreateTable);
  if (!db_) return result;
  try {
    // The ALTER's result is dropped, so a file whose column cannot be added still counts as
    // created when the create step succeeded.
    if (!HasColumn("tb_File", "delete")) Execute(kAddDeleteColumn);
  } catch (const CppSQLite3Exception& e) {
    return LogSqliteError("column check", e);
  } catch (...) {
    return DB_OTHER_ERROR;
  }
  return result;
}

int CVLFileLogger::CreateIndex() { return Execute(kCreateIndex); }

bool CVLFileLogger::HasColumn(const std::string& table, const std::string& column) {
  if (!db_) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
  // The table-valued form of "PRAGMA table_info" takes the name as a bound
  // parameter instead of pasting it into the statement.
  CppSQLite3Statement stmt = db_->Prepare("SELECT [name] FROM pragma_table_info(?)");
  stmt.BindText(1, table);
  for (CppSQLite3Query rows = stmt.RunRows(); !rows.Eof(); rows.Next()) {
    if (rows.FieldText(0) == column) return true;
  }
  return false;
}

int CVLFileLogger::CountFile(const std::string& fileId, int type, bool includeDeleted) {
  if (!db_) return 0;
  // The statement is chosen from the two flags. The any-type forms take only the fileId, so the
  // type is bound as parameter 2 only when a specific type is asked for.
  const bool anyType = type == -1;
  const char* sql =
      includeDeleted ? (anyType ? kCountAnyType : kCountOfType) : (anyType ? kCountLiveAnyType : kCountLiveOfType);
  try {
    CppSQLite3Statement stmt = db_->Prepare(sql);
    stmt.BindText(1, fileId);
    if (!anyType) stmt.BindInt(2, type);
    return stmt.RunCount();
  } catch (const CppSQLite3Exception& e) {
    LogSqliteError("count", e);
    return 0;
  } catch (...) {
    return 0;
  }
}

int CVLFileLogger::AddOrUpdateFile(const FileRecord& record) {
  if (!db_) return DB_SQLITE_ERROR;
  // Deleted rows are counted too, so a soft-deleted row of the same fileId and type is rewritten
  // rather than duplicated. A failed count answers 0, and an insert is tried.
  if (CountFile(record.fileId, record.type, true) > 0) return UpdateFile(record);
  try {
    CppSQLite3Statement stmt = db_->Prepare(kInsert);
    stmt.BindText(1, record.fileId);
    stmt.BindText(2, record.fileName);
    stmt.BindText(3, record.saveDir);
    stmt.BindText(4, record.md5);
    stmt.BindText(5, record.curSize);
    stmt.BindText(6, record.fileSize);
    stmt.BindText(7, record.time);
    stmt.BindInt(8, record.type);
    stmt.BindInt(9, record.favorite);
    stmt.BindInt(10, record.deleted);
    stmt.Run();
    return DB_OK;
  } catch (const CppSQLite3Exception& e) {
    return LogSqliteError("insert", e);
  } catch (...) {
    return DB_OTHER_ERROR;
  }
}

int CVLFileLogger::UpdateFile(const FileRecord& record) {
  if (!db_) return DB_SQLITE_ERROR;
  try {
    CppSQLite3Statement stmt = db_->Prepare(kUpdate);
    stmt.BindText(1, record.fileName);
    stmt.BindText(2, record.saveDir);
    stmt.BindText(3, record.md5);
    stmt.BindText(4, record.curSize);
    stmt.BindText(5, record.fileSize);
    stmt.BindText(6, record.time);
    stmt.BindInt(7, record.type);
    stmt.BindInt(8, record.favorite);
    stmt.BindInt(9, record.deleted);
    stmt.BindText(10, record.fileId);
    stmt.Run();
    return DB_OK;
  } catch (const CppSQLite3Exception& e) {
    return LogSqliteError("update", e);
  } catch (...) {
    return DB_OTHER_ERROR;
  }
}

int CVLFileLogger::QueryFiles(std::vector<FileRecord>& list) {
  if (!db_) return 0;
  int count = 0;
  try {
    CppSQLite3Statement stmt = db_->Prepare(kSelectHistory);
    // The statement's two parameters receive 0 and kMaxHistoryRows (500).
    stmt.BindInt(1, 0);
    stmt.BindInt(2, kMaxHistoryRows);
    for (CppSQLite3Query rows = stmt.RunRows(); !rows.Eof(); rows.Next()) {
      FileRecord record;
      // Column 0 is not read; the record's fields come from columns 1 to 10 in this order.
      record.fileId = rows.FieldText(1);
      record.fileName = rows.FieldText(2);
      record.saveDir = rows.FieldText(3);
      record.md5 = rows.FieldText(4);
      record.curSize = rows.FieldText(5);
      record.fileSize = rows.FieldText(6);
      record.time = rows.FieldText(7);
      // A stored "1" reads as 1, while NULL (read as empty text) or non-numeric text reads as 0.
      record.type = DecimalOf(rows.FieldText(8));
      record.favorite = DecimalOf(rows.FieldText(9));
      record.deleted = DecimalOf(rows.FieldText(10));
      list.push_back(std::move(record));
      ++count;
    }
    return count;
  } catch (const CppSQLite3Exception& e) {
    LogSqliteError("query", e);
    return 0;
  } catch (...) {
    return 0;
  }
}

int CVLFileLogger::MarkFileDeleted(const std::string& fileId) {
  if (!db_) return DB_SQLITE_ERROR;
  try {
    CppSQLite3Statement stmt = db_->Prepare(kMarkDeleted);
    stmt.BindText(1, fileId);
    stmt.Run();
    return DB_OK;
  } catch (const CppSQLite3Exception& e) {
    return LogSqliteError("soft delete", e);
  } catch (...) {
    return DB_OTHER_ERROR;
  }
}
