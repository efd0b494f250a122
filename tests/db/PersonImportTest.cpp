// Person-to-group import: JSON shapes, replacement, a failing element, and
// the named mutex that serialises the row writes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/DbResult.h"
#include "platform/os/NamedMutex.h"
#include "RawDb.h"
#include "UserDbFixture.h"

namespace {

using vt::test::RawDb;

class PersonImportTest : public vt::test::UserDbFixture {
 protected:
  std::vector<std::string> Stored() {
    RawDb raw(file_);
    return raw.rows("SELECT toUserId, groupId FROM tb_PersonId ORDER BY id");
  }
};

TEST_F(PersonImportTest, TextThatIsNotANonEmptyArrayWritesNothing) {
  for (const char* text : {"[]", "{\"toUserId\":\"a\",\"groupId\":\"g\"}", "not json", "", "null", "\"s\""}) {
    EXPECT_EQ(holder_.ImportPersonIds(text), DB_NOT_AN_ARRAY) << text;
  }
  EXPECT_TRUE(Stored().empty());
  // The transaction of a refused import is closed: later writes are stored.
  ASSERT_EQ(holder_.AddOrUpdateFile(History("after")), 0);
  RawDb raw(file_);
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM tb_File"), "1");
}

TEST_F(PersonImportTest, ObjectsAreStoredMissingMembersAsEmptyAndLaterImportsReplace) {
  EXPECT_EQ(holder_.ImportPersonIds(R"([
      {"toUserId": "u1", "groupId": "g1"},
      5, "text", null, [1],
      {"toUserId": "u2"},
      {"toUserId": "u3", "groupId": 42},
      /* pages may send comments */
      {"toUserId": "it's", "groupId": "g'; DROP TABLE tb_PersonId; --"}
    ])"),
            0);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"u1|g1", "u2|", "u3|", "it's|g'; DROP TABLE tb_PersonId; --"}));

  EXPECT_EQ(holder_.ImportPersonIds(R"([{"toUserId": "u1", "groupId": "g2"}, {"toUserId": "it's", "groupId": "x"}])"),
            0);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"u1|g2", "u2|", "u3|", "it's|x"}));
  EXPECT_EQ(holder_.PersonLogger()->CountPerson("it's"), 1);
}

TEST_F(PersonImportTest, FailureAtTheThirdElementKeepsTheFirstTwo) {
  {
    RawDb raw(file_);
    ASSERT_EQ(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON tb_PersonId WHEN NEW.toUserId='bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              "");
  }
  EXPECT_EQ(holder_.ImportPersonIds(R"([{"toUserId":"p1","groupId":"g"},{"toUserId":"p2","groupId":"g"},
                                        {"toUserId":"bad","groupId":"g"},{"toUserId":"p4","groupId":"g"}])"),
            DB_SQLITE_ERROR);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"p1|g", "p2|g"}));
}

TEST_F(PersonImportTest, AFailedCommitIsRolledBackAndReportedAndLaterWritesStillLand) {
  {
    // A deferred foreign key that the second row breaks: checked only at
    // commit, which then fails and leaves the transaction open.
    RawDb raw(file_);
    ASSERT_EQ(raw.exec("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                       "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
                       "CREATE TRIGGER orphan AFTER INSERT ON tb_PersonId WHEN NEW.toUserId='orphan' "
                       "BEGIN INSERT INTO child VALUES (999); END;"),
              "");
  }
  holder_.Connection().ExecNoRows("PRAGMA foreign_keys=ON;");
  EXPECT_EQ(holder_.ImportPersonIds(R"([{"toUserId":"ok","groupId":"g"},{"toUserId":"orphan","groupId":"g"}])"),
            DB_SQLITE_ERROR);
  EXPECT_TRUE(Stored().empty());

  ASSERT_EQ(holder_.AddOrUpdateFile(History("later")), 0);
  RawDb raw(file_);
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM tb_File"), "1");
}

TEST(PersonImportClosedTest, WithoutAPersonTableTheAnswerIsMinusNine) {
  CUserDatabase holder;
  EXPECT_EQ(holder.ImportPersonIds(R"([{"toUserId":"a","groupId":"g"}])"), DB_NO_TABLE);
  // Text that does not parse is refused before the table is looked at.
  EXPECT_EQ(holder.ImportPersonIds("[{"), DB_NOT_AN_ARRAY);
}

TEST_F(PersonImportTest, RowWritesWaitForAnotherHolderOfTheSameMutex) {
  bool existed = false;
  auto other = platform::NamedMutex::Create(CUserDatabase::MutexNameForPath(file_.string()), &existed);
  ASSERT_TRUE(other);
  EXPECT_TRUE(existed);  // the holder opened it from the path
  other->lock();

  std::atomic<bool> done{false};
  int result = -1;
  std::thread importer([&] {
    result = holder_.ImportPersonIds(R"([{"toUserId":"w","groupId":"g"}])");
    done = true;
  });
  // Only a wait for a thing that must not happen: no virtual clock applies.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done.load());
  other->unlock();
  importer.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"w|g"}));
}

}  // namespace
