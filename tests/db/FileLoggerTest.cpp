// The download history table on real database files: schema of new and old
// files, add-or-update, the history listing, soft delete and keys that hold
// quotes.
#include <gtest/gtest.h>

#include "db/DbResult.h"
#include "RawDb.h"
#include "UserDbFixture.h"

namespace {

using vt::test::RawDb;

const std::vector<std::string> kFileColumns = {"id",       "fileId", "fileName", "saveDir",  "md5",   "curSize",
                                               "fileSize", "time",   "type",     "favorite", "delete"};

std::vector<std::string> ColumnNames(RawDb& raw, const std::string& table) {
  return raw.rows("SELECT name FROM pragma_table_info('" + table + "')");
}

class FileLoggerTest : public vt::test::UserDbFixture {
 protected:
  // Dereferences the holder's file table, which the fixture is expected to have created.
  CVLFileLogger& table() { return *holder_.FileLogger(); }
};

TEST_F(FileLoggerTest, NewFileGetsBothTablesIndexesAndDeleteColumnLast) {
  RawDb raw(file_);
  EXPECT_EQ(ColumnNames(raw, "tb_File"), kFileColumns);
  EXPECT_EQ(ColumnNames(raw, "tb_PersonId"), (std::vector<std::string>{"id", "toUserId", "groupId"}));
  // The index_ prefix leaves out indexes SQLite makes on its own. The ORDER BY fixes the order of
  // the two that remain.
  EXPECT_EQ(raw.rows("SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type='index' AND "
                     "name LIKE 'index_%' ORDER BY name"),
            (std::vector<std::string>{"index_fileId_tb_File tb_File", "index_toUserId_tb_PersonId tb_PersonId"}));
  // The stored schema is the create statement with the added column appended.
  EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name='tb_File'"),
            "CREATE TABLE [tb_File] ([id] INTEGER PRIMARY KEY AUTOINCREMENT,[fileId] TEXT, "
            "[fileName] TEXT,[saveDir] TEXT, [md5] TEXT, [curSize] TEXT,[fileSize] TEXT,[time] "
            "TEXT,[type] INTEGER,[favorite] INTEGER, 'delete' INTEGER DEFAULT '0')");
  // A column default is kept as its SQL text, so it reads back with its quotes, "'0'", not as 0.
  EXPECT_EQ(raw.scalar("SELECT dflt_value FROM pragma_table_info('tb_File') WHERE name='delete'"), "'0'");
  // The journal mode is stored in the file itself, so a separate plain connection sees the wal
  // mode the layer set.
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
}

TEST(FileLoggerUpgradeTest, OldTableWithoutDeleteGainsItAndItsRowsStayListed) {
  auto file = vt::test::makeTempDir("old") / "userdb.dat";
  {
    // The inner block closes this plain connection before the holder opens the old-style file
    // without the delete column.
    RawDb raw(file);
    ASSERT_EQ(raw.exec("CREATE TABLE IF NOT EXISTS [tb_File] ([id] INTEGER PRIMARY KEY AUTOINCREMENT,"
                       "[fileId] TEXT, [fileName] TEXT,[saveDir] TEXT, [md5] TEXT, [curSize] TEXT,"
                       "[fileSize] TEXT,[time] TEXT,[type] INTEGER,[favorite] INTEGER);"
                       "INSERT INTO tb_File VALUES (NULL,'u1','one.zip','/d','','0','10','2023-01-02 03:04:05',1,0);"
                       "INSERT INTO tb_File VALUES (NULL,'u2','two.zip','/d','','0','20','2023-01-02 03:04:06',1,0);"),
              "");
  }
  CUserDatabase holder;
  ASSERT_EQ(vt::test::OpenAccountDatabase(holder, file), 0);
  std::vector<FileRecord> list;
  EXPECT_EQ(holder.QueryFiles(list), 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (FileRecord{"u1", "one.zip", "/d", "", "0", "10", "2023-01-02 03:04:05", 1, 0, 0}));
  EXPECT_EQ(list[1].fileId, "u2");

  RawDb raw(file);
  EXPECT_EQ(ColumnNames(raw, "tb_File"), kFileColumns);
  // typeof reports integer: the text default '0' was converted to an integer by the column's
  // INTEGER affinity.
  EXPECT_EQ(raw.rows("SELECT [delete], typeof([delete]) FROM tb_File"),
            (std::vector<std::string>{"0|integer", "0|integer"}));
}

TEST_F(FileLoggerTest, AddOrUpdateKeepsOneRowPerFileIdAndRevivesDeletedRows) {
  // The size 1024 and time 2024-03-05 09:07:01 in the final expectation are what History supplies
  // when a test does not set them.
  ASSERT_EQ(holder_.AddOrUpdateFile(History("http://h/a", "first.txt")), 0);
  ASSERT_EQ(holder_.AddOrUpdateFile(History("http://h/b")), 0);

  FileRecord again = History("http://h/a", "second.txt");
  again.fileSize = "2048";
  again.time = "2024-03-06 10:00:00";
  // The same fileId again updates name, size and time in that row instead of adding a second row.
  EXPECT_EQ(holder_.AddOrUpdateFile(again), 0);

  EXPECT_EQ(holder_.MarkFileDeleted("http://h/b"), 0);
  EXPECT_EQ(table().CountFile("http://h/b", 1, false), 0);
  // Adding a soft-deleted fileId again revives the row: the end state shows b with delete 0 and
  // the new name.
  EXPECT_EQ(holder_.AddOrUpdateFile(History("http://h/b", "back.txt")), 0);

  RawDb raw(file_);
  EXPECT_EQ(raw.rows("SELECT fileId, fileName, fileSize, time, type, favorite, [delete] FROM tb_File "
                     "ORDER BY id"),
            (std::vector<std::string>{"http://h/a|second.txt|2048|2024-03-06 10:00:00|1|0|0",
                                      "http://h/b|back.txt|1024|2024-03-05 09:07:01|1|0|0"}));
}

TEST_F(FileLoggerTest, CountFileHonoursTypeAndDeletedFlag) {
  RawDb raw(file_);
  // Three rows: key k of type 1 and live, k of type 2 and deleted, and another key of type 1 and
  // live.
  ASSERT_EQ(raw.exec("INSERT INTO tb_File VALUES (NULL,'k','n','d','','0','1','t',1,0,0);"
                     "INSERT INTO tb_File VALUES (NULL,'k','n','d','','0','1','t',2,0,1);"
                     "INSERT INTO tb_File VALUES (NULL,'other','n','d','','0','1','t',1,0,0);"),
            "");
  struct Case {
    int type;
    bool includeDeleted;
    int expected;
  };
  // Type -1 matches any type. For example, {-1, true} counts both k rows (2), {2, false} meets
  // only the deleted type-2 row (0), and {3, true} finds no row of type 3 (0).
  const Case cases[] = {{-1, true, 2},  {1, true, 1},  {2, true, 1}, {3, true, 0},
                        {-1, false, 1}, {1, false, 1}, {2, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(table().CountFile("k", c.type, c.includeDeleted), c.expected)
        << "type " << c.type << " includeDeleted " << c.includeDeleted;
  }
}

TEST_F(FileLoggerTest, QueryFilesListsLiveHistoryRowsInTableOrderUpTo500) {
  RawDb raw(file_);
  std::string sql = "BEGIN;";
  for (int i = 0; i < 700; ++i) {
    // Every 10th row is of another type, every 7th removed by the user.
    const int type = i % 10 == 3 ? 2 : 1;
    const int deleted = i % 7 == 5 ? 1 : 0;
    sql += "INSERT INTO tb_File VALUES (NULL,'f" + std::to_string(i) + "','n','d','','0','1','t'," +
           std::to_string(type) + ",0," + std::to_string(deleted) + ");";
  }
  sql += "COMMIT;";
  ASSERT_EQ(raw.exec(sql), "");

  std::vector<FileRecord> list(1);  // rows are appended to what the caller has
  // Far more than 500 of the 700 rows qualify, but only 500 are returned, after the one
  // placeholder already in the list. The first skipped ids are f3 and f5, so the listing begins
  // f0, f1, f2, f4, f6.
  EXPECT_EQ(holder_.QueryFiles(list), 500);
  ASSERT_EQ(list.size(), 501u);
  int next = 0;
  for (size_t row = 1; row < list.size(); ++row, ++next) {
    while (next % 10 == 3 || next % 7 == 5) ++next;
    ASSERT_EQ(list[row].fileId, "f" + std::to_string(next));
    ASSERT_EQ(list[row].type, 1);
    ASSERT_EQ(list[row].deleted, 0);
  }
}

TEST_F(FileLoggerTest, RowsFromOtherWritersReadNullAsEmptyAndTextIntegersAsDecimals) {
  RawDb raw(file_);
  // The first row leaves every text column and favorite NULL. The second writes type and favorite
  // as text: '1' becomes integer 1 by affinity, while '7abc' stays text.
  ASSERT_EQ(raw.exec("INSERT INTO tb_File VALUES (NULL,'n',NULL,NULL,NULL,NULL,NULL,NULL,1,NULL,0);"
                     "INSERT INTO tb_File VALUES (NULL,'t','x','d','','0','1','t','1','7abc','0');"),
            "");
  std::vector<FileRecord> list;
  ASSERT_EQ(holder_.QueryFiles(list), 2);
  EXPECT_EQ(list[0], (FileRecord{"n", "", "", "", "", "", "", 1, 0, 0}));
  // The text '7abc' reads as 7: its leading digits are taken when the column is read as an
  // integer.
  EXPECT_EQ(list[1].favorite, 7);
}

TEST_F(FileLoggerTest, MarkFileDeletedKeepsTheRowButHidesIt) {
  ASSERT_EQ(holder_.AddOrUpdateFile(History("gone")), 0);
  ASSERT_EQ(holder_.AddOrUpdateFile(History("kept")), 0);
  EXPECT_EQ(holder_.MarkFileDeleted("gone"), 0);
  // Marking a key that was never stored still answers 0.
  EXPECT_EQ(holder_.MarkFileDeleted("never stored"), 0);

  std::vector<FileRecord> list;
  EXPECT_EQ(holder_.QueryFiles(list), 1);
  EXPECT_EQ(list.at(0).fileId, "kept");
  RawDb raw(file_);
  EXPECT_EQ(raw.rows("SELECT fileId, [delete] FROM tb_File ORDER BY id"),
            (std::vector<std::string>{"gone|1", "kept|0"}));
}

TEST_F(FileLoggerTest, KeysWithQuotesOrOfAnyLengthAreOrdinaryKeys) {
  // Quotes, SQL fragments, brackets, non-ASCII text, an embedded NUL byte (the length 10 is given
  // explicitly), 3000 quotes and the empty key must each behave as one ordinary value.
  const std::string keys[] = {
      "http://h/it's.txt",
      "x' OR '1'='1",
      "'; DROP TABLE tb_File; --",
      "\"double\" [bracket]",
      "下载/文件'名.zip",
      std::string("nul\0inside", 10),
      std::string(3000, '\'') + "long",
      "",
  };
  for (const std::string& key : keys) {
    SCOPED_TRACE(key.substr(0, 40));
    ASSERT_EQ(holder_.AddOrUpdateFile(History(key)), 0);
    ASSERT_EQ(holder_.AddOrUpdateFile(History(key, "renamed")), 0);
    // An add followed by an update with the same key leaves exactly one row for each key.
    EXPECT_EQ(table().CountFile(key, -1, true), 1);
    EXPECT_EQ(table().CountFile(key, 1, false), 1);
    EXPECT_EQ(holder_.MarkFileDeleted(key), 0);
    EXPECT_EQ(table().CountFile(key, 1, false), 0);
    EXPECT_EQ(table().CountFile(key, 1, true), 1);
  }
  RawDb raw(file_);
  // Eight keys give eight rows, each renamed by its second add and then marked deleted.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM tb_File"), std::to_string(std::size(keys)));
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM tb_File WHERE fileName='renamed' AND [delete]=1"),
            std::to_string(std::size(keys)));
  // Keys are stored whole and read back whole.
  ASSERT_EQ(holder_.AddOrUpdateFile(History(keys[5])), 0);
  std::vector<FileRecord> list;
  ASSERT_EQ(holder_.QueryFiles(list), 1);
  EXPECT_EQ(list[0].fileId, keys[5]);
}

}  // namespace
