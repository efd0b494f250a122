// Opening an account's database: failures, the file deleted after a table
// fails, reopening for another account, durability of closed files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db/DbResult.h"
#include "RawDb.h"
#include "UserDbFixture.h"

namespace {

namespace fs = std::filesystem;
using vt::test::OpenAccountDatabase;
using vt::test::RawDb;

FileRecord Row(const std::string& fileId) {
  // Builds a live record of type 1 with fixed values around the given fileId.
  return FileRecord{fileId, "n", "/d", "", "0", "1", "2024-01-01 00:00:00", 1, 0, 0};
}

TEST(UserDatabaseTest, OpenFailureLeavesNoTablesAndOperationsAnswerMinusNine) {
  CUserDatabase holder;
  // Open fails before any path is set, and again for a path whose parent folder does not exist.
  EXPECT_EQ(holder.Open(), DB_SQLITE_ERROR);  // no path yet
  holder.SetPath((vt::test::makeTempDir("nofolder") / "missing" / "userdb.dat").string());
  EXPECT_EQ(holder.Open(), DB_SQLITE_ERROR);
  EXPECT_FALSE(holder.HasFileTable());
  // With no tables, writes answer DB_NO_TABLE and QueryFiles answers 0 rows. ExecSimple answers
  // DB_SQLITE_ERROR for real SQL, yet 0 for a null statement.
  EXPECT_EQ(holder.AddOrUpdateFile(Row("x")), DB_NO_TABLE);
  EXPECT_EQ(holder.MarkFileDeleted("x"), DB_NO_TABLE);
  std::vector<FileRecord> list;
  EXPECT_EQ(holder.QueryFiles(list), 0);
  EXPECT_EQ(holder.ImportPersonIds(R"([{"toUserId":"a"}])"), DB_NO_TABLE);
  EXPECT_EQ(holder.ExecSimple("select 1"), DB_SQLITE_ERROR);
  EXPECT_EQ(holder.ExecSimple(nullptr), 0);
}

TEST(UserDatabaseTest, AFailingTableClosesAndDeletesTheFileAndTheNextOpeningStartsEmpty) {
  // An index already using the table's name makes its creation fail.
  struct Case {
    const char* blocked;
    bool person_fails;
  };
  // Blocking tb_PersonId makes the first table step fail. Blocking tb_File lets the person table
  // succeed and fails at the file table.
  for (const Case& c : {Case{"tb_PersonId", true}, Case{"tb_File", false}}) {
    SCOPED_TRACE(c.blocked);
    fs::path file = vt::test::makeTempDir("broken") / "userdb.dat";
    {
      RawDb raw(file);
      ASSERT_EQ(raw.exec(std::string("CREATE TABLE x(a); CREATE INDEX ") + c.blocked + " ON x(a);"), "");
    }
    CUserDatabase holder;
    holder.SetPath(file.string());
    // Opening succeeds because the file is a valid database; the failure comes only when a table
    // is created.
    ASSERT_EQ(holder.Open(), 0);
    if (c.person_fails) {
      EXPECT_EQ(holder.InitPersonTable(), DB_SQLITE_ERROR);
    } else {
      ASSERT_EQ(holder.InitPersonTable(), 0);
      EXPECT_EQ(holder.InitFileTable(), DB_SQLITE_ERROR);
    }
    // After a table fails, the file and its write-ahead log are removed and both tables are
    // dropped from the holder.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    EXPECT_FALSE(holder.HasFileTable());
    EXPECT_EQ(holder.PersonLogger(), nullptr);
    EXPECT_EQ(holder.AddOrUpdateFile(Row("x")), DB_NO_TABLE);

    // The blocking index went with the deleted file, so the same path now opens as a new database
    // whose tables can be created.
    ASSERT_EQ(OpenAccountDatabase(holder, file), 0);
    EXPECT_EQ(holder.AddOrUpdateFile(Row("x")), 0);
  }
}

TEST(UserDatabaseTest, OpeningForAnotherAccountClosesTheFirstConnection) {
  fs::path first = vt::test::makeTempDir("first") / "userdb.dat";
  fs::path second = vt::test::makeTempDir("second") / "userdb.dat";
  CUserDatabase holder;
  ASSERT_EQ(OpenAccountDatabase(holder, first), 0);
  ASSERT_EQ(holder.AddOrUpdateFile(Row("of-first")), 0);
  // The write-ahead log exists while the connection is open in wal mode.
  ASSERT_TRUE(fs::exists(first.string() + "-wal"));

  holder.SetPath("");  // ignored
  // The empty path did not replace the one already set.
  EXPECT_EQ(holder.Path(), first.string());

  ASSERT_EQ(OpenAccountDatabase(holder, second), 0);
  // The last connection to a file removes its write-ahead log on closing.
  EXPECT_FALSE(fs::exists(first.string() + "-wal"));
  ASSERT_EQ(holder.AddOrUpdateFile(Row("of-second")), 0);

  RawDb raw_first(first);
  RawDb raw_second(second);
  EXPECT_EQ(raw_first.rows("SELECT fileId FROM tb_File"), (std::vector<std::string>{"of-first"}));
  EXPECT_EQ(raw_second.rows("SELECT fileId FROM tb_File"), (std::vector<std::string>{"of-second"}));
}

TEST(UserDatabaseTest, ClosedFileHoldsEveryCommittedRow) {
  fs::path file = vt::test::makeTempDir("durable") / "userdb.dat";
  {
    CUserDatabase holder;
    ASSERT_EQ(OpenAccountDatabase(holder, file), 0);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(holder.AddOrUpdateFile(Row("r" + std::to_string(i))), 0);
    ASSERT_EQ(holder.ImportPersonIds(R"([{"toUserId":"a","groupId":"g"}])"), 0);
    // Close releases the file table and the connection, which the next two checks confirm.
    holder.Close();
    EXPECT_EQ(holder.FileLogger(), nullptr);
    EXPECT_FALSE(holder.Connection().IsOpen());
  }
  EXPECT_FALSE(fs::exists(file.string() + "-wal"));  // everything is in the main file
  RawDb raw(file);
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM tb_File"), "20");
  EXPECT_EQ(raw.scalar("SELECT groupId FROM tb_PersonId WHERE toUserId='a'"), "g");
  // integrity_check returns the single row "ok" when the file is consistent.
  EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
}

TEST(UserDatabaseTest, WithoutAMutexTheUserIsToldAndTheDatabaseStillWorks) {
  // A runtime folder that cannot exist: no lock file, so no mutex.
  fs::path blocker = vt::test::makeTempDir("nomutex") / "plain-file";
  vt::test::writeFile(blocker, "x");
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", (blocker / "run").c_str(), 1);

  std::vector<std::string> notices;
  CUserDatabase holder;
  holder.SetMessageBoxHandler(
      [&](const std::string& text, const std::string& caption) { notices.push_back(caption + ":" + text); });
  // Opening still answers 0 without the mutex. The handler receives exactly one notice, caption
  // and text joined by a colon.
  const int opened = OpenAccountDatabase(holder, vt::test::makeTempDir("nomutex") / "userdb.dat");
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);

  ASSERT_EQ(opened, 0);
  EXPECT_EQ(notices, (std::vector<std::string>{"提示:创建互斥量失败！"}));
  // Imports still write rows when no mutex could be created.
  EXPECT_EQ(holder.ImportPersonIds(R"([{"toUserId":"a","groupId":"g"}])"), 0);
}

TEST(UserDatabaseTest, MutexNameIsThePathWithoutBackslashesAndBounded) {
  EXPECT_EQ(CUserDatabase::MutexNameForPath("C:\\users\\a\\userdb.dat"), "C:usersauserdb.dat");
  EXPECT_EQ(CUserDatabase::MutexNameForPath("/home/a/userdb.dat"), "/home/a/userdb.dat");
  // Each path is 412 characters long and they differ only in the last one. The name stays at most
  // 160 characters yet still differs, so the shortening does not merely keep the start of the
  // path.
  const std::string long_a = "/" + std::string(400, 'a') + "/userdb.dat";
  const std::string long_b = "/" + std::string(400, 'a') + "/userdb.dau";
  EXPECT_LE(CUserDatabase::MutexNameForPath(long_a).size(), 160u);
  EXPECT_NE(CUserDatabase::MutexNameForPath(long_a), CUserDatabase::MutexNameForPath(long_b));
}

}  // namespace
