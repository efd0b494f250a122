#include "db/CUserDatabase.h"

#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "core/Log.h"
#include "core/OutsideJson.h"
#include "db/CppSQLite3Exception.h"
#include "db/DbResult.h"
#include "platform/os/NamedMutex.h"

namespace {

// The mutex is a lock file whose name is limited to 255 bytes; a longer
// derived name keeps its readable start and ends with a hash of the whole.
constexpr size_t kMaxMutexNameBytes = 160;

std::string Fnv1aHex(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

std::string MemberText(const Json::Value& object, const char* key) {
  const Json::Value& member = object[key];
  return member.isString() ? member.asString() : std::string();
}

// The scoped holding of the named mutex; an absent mutex is not waited on.
class MutexHold {
 public:
  explicit MutexHold(platform::NamedMutex* mutex) : mutex_(mutex) {
    if (mutex_) mutex_->lock();
  }
  ~MutexHold() {
    if (mutex_) mutex_->unlock();
  }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  platform::NamedMutex* mutex_;
};

}  // namespace

CUserDatabase::CUserDatabase() = default;

CUserDatabase::~CUserDatabase() {
  std::lock_guard lock(guard_);
  CloseLocked();
}

void CUserDatabase::SetMessageBoxHandler(MessageBoxFn handler) {
  std::lock_guard lock(guard_);
  message_box_ = std::move(handler);
}

std::string CUserDatabase::MutexNameForPath(const std::string& path) {
  std::string name;
  name.reserve(path.size());
  for (char c : path) {
    if (c != '\\') name += c;
  }
  if (name.size() > kMaxMutexNameBytes) {
    name = name.substr(0, kMaxMutexNameBytes - 17) + "_" + Fnv1aHex(name);
  }
  return name;
}

void CUserDatabase::SetPath(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard lock(guard_);
  // Another account signing in: its predecessor's connection and tables
  // must not stay open beside the new ones.
  CloseLocked();
  path_ = path;
  mutex_ = platform::NamedMutex::Create(MutexNameForPath(path_), nullptr);
  if (mutex_) return;
  LogToFile_Ex("db", "cannot create the database mutex for %s", path_.c_str());
  if (message_box_) message_box_("创建互斥量失败！", "提示");
}

int CUserDatabase::OpenOnce() {
  if (path_.empty()) throw CppSQLite3Exception(CPPSQLITE_ERROR, "No database path");
  db_.OpenDb(path_);
  // Write-ahead logging with synchronous NORMAL: commits append to the log
  // without waiting for the disk, as fast as turning synchronization off,
  // but a crash or power cut can only lose the last commits, never corrupt
  // the file. Where the file system cannot hold a log (no shared memory),
  // SQLite keeps its rollback journal, which needs FULL to stay safe.
  CppSQLite3Query mode = db_.ExecRows("PRAGMA journal_mode=WAL;");
  const bool wal = !mode.Eof() && mode.FieldText(0) == "wal";
  mode.Finalize();
  db_.ExecNoRows(wal ? "PRAGMA synchronous=NORMAL;" : "PRAGMA synchronous=FULL;");
  return DB_OK;
}

int CUserDatabase::Open() {
  std::lock_guard lock(guard_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      return OpenOnce();
    } catch (const CppSQLite3Exception& e) {
      LogToFile_Ex("db", "open of %s failed: %s", path_.c_str(), e.what());
    } catch (...) {
      LogToFile_Ex("db", "open of %s failed", path_.c_str());
    }
    try {
      db_.CloseDb();
    } catch (...) {
      // The handle is released either way.
    }
  }
  return DB_SQLITE_ERROR;
}

template <class Table>
int CUserDatabase::InitTable(std::unique_ptr<Table>& slot) {
  std::lock_guard lock(guard_);
  int result;
  try {
    slot = std::make_unique<Table>(&db_);
    result = slot->CreateTable();
  } catch (...) {
    result = DB_OTHER_ERROR;
  }
  if (result == DB_OK) {
    slot->CreateIndex();  // a missing index only costs speed
    return DB_OK;
  }
  // Start the next opening from an empty file rather than a broken one.
  LogToFile_Ex("db", "table creation in %s failed (%d); deleting the file", path_.c_str(), result);
  CloseLocked();
  DeleteDatabaseFiles();
  return result;
}

int CUserDatabase::InitPersonTable() { return InitTable(person_table_); }

int CUserDatabase::InitFileTable() { return InitTable(file_table_); }

void CUserDatabase::DeleteDatabaseFiles() {
  if (path_.empty()) return;
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(path_ + suffix, ignored);
  }
}

void CUserDatabase::CloseLocked() {
  // Statements end inside each table operation, so nothing holds the
  // connection when it closes; the table objects go after it either way.
  try {
    db_.CloseDb();
  } catch (const CppSQLite3Exception& e) {
    LogToFile_Ex("db", "close failed: %s", e.what());
  } catch (...) {
  }
  mutex_.reset();
  file_table_.reset();
  person_table_.reset();
}

void CUserDatabase::Close() {
  std::lock_guard lock(guard_);
  CloseLocked();
}

int CUserDatabase::ExecSimple(const char* sql) {
  if (!sql) return DB_OK;
  std::lock_guard lock(guard_);
  try {
    db_.ExecNoRows(sql);
    return DB_OK;
  } catch (const CppSQLite3Exception& e) {
    LogToFile_Ex("db", "\"%s\" failed: %s", sql, e.what());
    return DB_SQLITE_ERROR;
  } catch (...) {
    return DB_OTHER_ERROR;
  }
}

int CUserDatabase::ImportPersonIds(const std::string& jsonText) {
  // The text comes from a page.
  auto parsed = OutsideJson::Parse(jsonText, nullptr, {.max_bytes = 64 * 1024 * 1024});
  if (!parsed) return DB_NOT_AN_ARRAY;
  Json::Value root = std::move(*parsed);

  std::lock_guard lock(guard_);
  // One transaction for all rows; only the row writes run under the named
  // mutex.
  ExecSimple("begin transaction");
  int result = DB_OK;
  {
    MutexHold hold(mutex_.get());
    if (!person_table_) {
      result = DB_NO_TABLE;
    } else if (root.isNull() || !root.isArray() || root.empty()) {
      result = DB_NOT_AN_ARRAY;
    } else {
      for (const Json::Value& element : root) {
        if (!element.isObject()) continue;
        PersonIdRecord record{MemberText(element, "toUserId"), MemberText(element, "groupId")};
        result = person_table_->AddOrUpdatePerson(record);
        if (result != DB_OK) break;
      }
    }
  }
  if (ExecSimple("commit transaction") != DB_OK && db_.IsOpen() && !sqlite3_get_autocommit(db_.Handle())) {
    // A commit that failed leaves the transaction open, and every later
    // write would silently join it and be lost at close: end it here.
    ExecSimple("rollback transaction");
    if (result == DB_OK) result = DB_SQLITE_ERROR;
  }
  return result;
}

bool CUserDatabase::HasFileTable() const {
  std::lock_guard lock(guard_);
  return file_table_ != nullptr;
}

int CUserDatabase::AddOrUpdateFile(const FileRecord& record) {
  std::lock_guard lock(guard_);
  return file_table_ ? file_table_->AddOrUpdateFile(record) : DB_NO_TABLE;
}

int CUserDatabase::QueryFiles(std::vector<FileRecord>& list) {
  std::lock_guard lock(guard_);
  return file_table_ ? file_table_->QueryFiles(list) : 0;
}

int CUserDatabase::MarkFileDeleted(const std::string& fileId) {
  std::lock_guard lock(guard_);
  return file_table_ ? file_table_->MarkFileDeleted(fileId) : DB_NO_TABLE;
}
