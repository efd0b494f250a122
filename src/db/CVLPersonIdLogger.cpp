/*
 * Keeps one group per person id in "tb_PersonId". AddOrUpdatePerson counts the id's rows first,
 * then updates the group when a row exists and inserts a new row otherwise. Every failure becomes
 * a code.
 */
#include "db/CVLPersonIdLogger.h"

#include "core/Log.h"
#include "db/CppSQLite3DB.h"
#include "db/CppSQLite3Exception.h"
#include "db/DbResult.h"

namespace {
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS [tb_PersonId] ([id] INTEGER PRIMARY KEY AUTOINCREMENT,[toUserId] "
    "TEXT unique, [groupId] TEXT);";
constexpr const char* kCreateIndex = "CREATE INDEX IF NOT EXISTS index_toUserId_tb_PersonId ON tb_PersonId(toUserId);";
constexpr const char* kCount = "SELECT COUNT(*) FROM [tb_PersonId] WHERE [toUserId]=? ";
constexpr const char* kInsert = "INSERT INTO [tb_PersonId] ([id],[toUserId],[groupId])VALUES (NULL,?,?);";
constexpr const char* kUpdate = "UPDATE [tb_PersonId] SET [groupId]=? where [toUserId]=?;";
}  // namespace

// The existence check comes first, so the create statement runs only for a file without the table.
int CVLPersonIdLogger::CreateTable() {
  if (IsTableExist("tb_PersonId")) return DB_OK;
  return Execute(kCreateTable);
}

int CVLPersonIdLogger::CreateIndex() { return Execute(kCreateIndex); }

int CVLPersonIdLogger::CountPerson(const std::string& toUserId) {
  if (!db_) return 0;
  try {
    CppSQLite3Statement stmt = db_->Prepare(kCount);
    stmt.BindText(1, toUserId);
    return stmt.RunCount();
  } catch (const CppSQLite3Exception& e) {
    LogToFile_Ex("db", "tb_PersonId count failed: %s", e.what());
    return 0;
  } catch (...) {
    return 0;
  }
}

int CVLPersonIdLogger::AddOrUpdatePerson(const PersonIdRecord& record) {
  if (!db_) return DB_SQLITE_ERROR;
  // The count runs outside the try and answers 0 when it fails, so a failed lookup leads to an
  // insert. The unique constraint on toUserId then rejects a duplicate, and the write answers -29.
  const bool exists = CountPerson(record.toUserId) > 0;
  try {
    if (exists) {
      CppSQLite3Statement stmt = db_->Prepare(kUpdate);
      // The group is bound first and the id second, following the order of the placeholders in
      // kUpdate.
      stmt.BindText(1, record.groupId);
      stmt.BindText(2, record.toUserId);
      stmt.Run();
    } else {
      CppSQLite3Statement stmt = db_->Prepare(kInsert);
      stmt.BindText(1, record.toUserId);
      stmt.BindText(2, record.groupId);
      stmt.Run();
    }
    return DB_OK;
  } catch (const CppSQLite3Exception& e) {
    LogToFile_Ex("db", "tb_PersonId write failed: %s", e.what());
    return DB_SQLITE_ERROR;
  } catch (...) {
    return DB_OTHER_ERROR;
  }
}
