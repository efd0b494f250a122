#pragma once
// The signed-in account's database "userdb.dat": the file path, a named
// mutex derived from it, the connection and the two table objects.
//
// Opening: SetPath(path); Open(); on 0 InitPersonTable(); on 0
// InitFileTable(). A table that fails to initialise closes the connection
// and deletes the file, so the next opening starts from an empty one; its
// table object then stays absent and the operations below answer -9.
// Opening again (another account signing in) closes the earlier connection
// and its table objects first.
//
// Thread rules: every method may be called from any thread; one internal
// lock serialises them, so the download window (UI thread) and the data
// service may share one holder. The table pointers of FileLogger() and
// PersonLogger() belong to the holder and are destroyed by Close() and by
// the next SetPath(): prefer the holder's own file operations, which test
// for the table under the lock. Nothing here raises.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/CVLFileLogger.h"
#include "db/CVLPersonIdLogger.h"
#include "db/CppSQLite3DB.h"
#include "db/FileRecord.h"

namespace platform {
class NamedMutex;
}

class CUserDatabase {
 public:
  // Shows a native message box (text, caption) with an OK button. The owner
  // installs one that reaches the desktop; without it the notice is logged.
  using MessageBoxFn = std::function<void(const std::string& text, const std::string& caption)>;

  CUserDatabase();
  ~CUserDatabase();
  CUserDatabase(const CUserDatabase&) = delete;
  CUserDatabase& operator=(const CUserDatabase&) = delete;

  void SetMessageBoxHandler(MessageBoxFn handler);

  // Stores the full path of the database file and opens (or creates) the
  // mutex named after it. An empty path is ignored. A connection still open
  // from an earlier opening is closed first.
  void SetPath(const std::string& path);
  // Opens the connection, retrying once after a close. 0 or -29.
  int Open();
  int InitPersonTable();
  int InitFileTable();
  // Closes the connection and the mutex and destroys both table objects.
  void Close();
  // Runs one statement; 0, -29 on a wrapper error; a null text answers 0.
  int ExecSimple(const char* sql);
  // Stores every {"toUserId", "groupId"} object of a JSON array in one
  // transaction; the row writes run under the named mutex. 0, -2 (not JSON,
  // not an array, or empty), -9 (no person table), or the first failing
  // write's code (earlier rows stay stored).
  int ImportPersonIds(const std::string& jsonText);

  // The file table's operations, or -9 (0 rows for QueryFiles) while it is
  // absent.
  bool HasFileTable() const;
  int AddOrUpdateFile(const FileRecord& record);
  int QueryFiles(std::vector<FileRecord>& list);
  int MarkFileDeleted(const std::string& fileId);

  const std::string& Path() const { return path_; }
  // The mutex name derived from a database path.
  static std::string MutexNameForPath(const std::string& path);
  CVLFileLogger* FileLogger() const { return file_table_.get(); }
  CVLPersonIdLogger* PersonLogger() const { return person_table_.get(); }
  CppSQLite3DB& Connection() { return db_; }

 private:
  int OpenOnce();
  template <class Table>
  int InitTable(std::unique_ptr<Table>& slot);
  void CloseLocked();
  void DeleteDatabaseFiles();

  mutable std::recursive_mutex guard_;
  MessageBoxFn message_box_;
  std::string path_;
  std::unique_ptr<platform::NamedMutex> mutex_;
  CppSQLite3DB db_;
  std::unique_ptr<CVLFileLogger> file_table_;
  std::unique_ptr<CVLPersonIdLogger> person_table_;
};
