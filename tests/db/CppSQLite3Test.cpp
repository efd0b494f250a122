// The SQLite wrapper: error texts, operations on a closed connection,
// statement reuse after a failure, and closing with a statement still open.
#include <gtest/gtest.h>

#include <functional>

#include "db/CppSQLite3DB.h"
#include "db/CppSQLite3Exception.h"
#include "support/TestEnvironment.h"

namespace {

// Runs `action` and answers the raised message ("" when nothing was raised).
std::string RaisedMessage(const std::function<void()>& action, int* code = nullptr) {
  // Only CppSQLite3Exception is caught, so any other exception escapes and fails the test. The
  // code is written only when a pointer is passed, so checks that need just the text pass nothing.
  try {
    action();
  } catch (const CppSQLite3Exception& e) {
    if (code) *code = e.ErrorCode();
    return e.ErrorMessage();
  }
  return "";
}

// Each test gets a new file in its own temporary folder, opened before the test body runs, with
// table t whose k column is UNIQUE.
class CppSQLite3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = vt::test::makeTempDir("wrapper") / "w.db";
    db_.OpenDb(file_.string());
    // The UNIQUE constraint on k is what lets a repeated insert raise SQLITE_CONSTRAINT (19) in
    // the statement-reuse test.
    db_.ExecNoRows("CREATE TABLE t (k TEXT UNIQUE, n INTEGER);");
  }
  std::filesystem::path file_;
  CppSQLite3DB db_;
};

// The message is built as name[code]: detail. For example, code 19 gives "SQLITE_CONSTRAINT[19]:
// detail", and ErrorCode returns the number unchanged.
TEST(CppSQLite3ExceptionTest, MessageNamesTheResultCode) {
  struct Case {
    int code;
    const char* name;
  };
  // Codes 26, -1 and 102 have no name and read UNKNOWN_ERROR. 100 and 101 are named although they
  // are not failures, and 1000 is the wrapper's own code.
  const Case cases[] = {{0, "SQLITE_OK"},          {1, "SQLITE_ERROR"},   {5, "SQLITE_BUSY"},
                        {19, "SQLITE_CONSTRAINT"}, {25, "SQLITE_RANGE"},  {26, "UNKNOWN_ERROR"},
                        {100, "SQLITE_ROW"},       {101, "SQLITE_DONE"},  {1000, "CPPSQLITE_ERROR"},
                        {-1, "UNKNOWN_ERROR"},     {102, "UNKNOWN_ERROR"}};
  for (const Case& c : cases) {
    CppSQLite3Exception e(c.code, "detail");
    EXPECT_EQ(e.ErrorMessage(), std::string(c.name) + "[" + std::to_string(c.code) + "]: detail");
    EXPECT_EQ(e.ErrorCode(), c.code);
  }
}

// A default-constructed connection was never opened. Each of the four calls raises wrapper code
// 1000 instead of reaching SQLite.
TEST(CppSQLite3DBClosedTest, EveryOperationRaisesDatabaseNotOpen) {
  CppSQLite3DB db;
  const std::function<void()> actions[] = {[&] { db.ExecNoRows("select 1"); }, [&] { db.ExecRows("select 1"); },
                                           [&] { db.ExecCount("select 1"); }, [&] { db.Prepare("select 1"); }};
  for (const auto& action : actions) {
    EXPECT_EQ(RaisedMessage(action), "CPPSQLITE_ERROR[1000]: Database not open");
  }
  EXPECT_EQ(RaisedMessage([&] { db.CloseDb(); }), "");  // closing nothing is fine
}

TEST_F(CppSQLite3Test, BusyTimeOutIsSixtySecondsOnEveryConnection) {
  EXPECT_EQ(db_.BusyTimeoutMs(), 60000);
  EXPECT_EQ(db_.ExecCount("PRAGMA busy_timeout"), 60000);
}

TEST_F(CppSQLite3Test, SqliteErrorsCarryTheirCodeAndText) {
  int code = 0;
  EXPECT_EQ(RaisedMessage([&] { db_.ExecNoRows("no such statement"); }, &code),
            "SQLITE_ERROR[1]: near \"no\": syntax error");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(RaisedMessage([&] { db_.ExecRows("select * from missing"); }, &code),
            "SQLITE_ERROR[1]: no such table: missing");
  // Table t is still empty here, so this query yields no row and ExecCount refuses it as not
  // scalar. "select 1" yields one row with one value and raises nothing.
  EXPECT_EQ(RaisedMessage([&] { db_.ExecCount("select n from t"); }), "CPPSQLITE_ERROR[1000]: Invalid scalar query");
  EXPECT_EQ(RaisedMessage([&] { db_.ExecCount("select 1"); }), "");
}

// The second Run repeats key "a" and fails with 19. Rebinding only parameter 1 to "b" then
// succeeds while parameter 2 keeps 1, which leaves two rows. This shows the failed run left the
// statement reset.
TEST_F(CppSQLite3Test, FailedRunResetsTheStatementForTheNextBinding) {
  CppSQLite3Statement insert = db_.Prepare("INSERT INTO t VALUES (?, ?)");
  insert.BindText(1, "a");
  insert.BindInt(2, 1);
  EXPECT_EQ(insert.Run(), 1);
  int code = 0;
  std::string message = RaisedMessage([&] { insert.Run(); }, &code);  // same key again
  EXPECT_EQ(code, SQLITE_CONSTRAINT);
  EXPECT_NE(message.find("UNIQUE constraint failed: t.k"), std::string::npos) << message;
  insert.BindText(1, "b");
  EXPECT_EQ(insert.Run(), 1);
  EXPECT_EQ(db_.ExecCount("select count(*) from t"), 2);
  // The statement has only two placeholders, so index 3 makes SQLite answer its range code 25,
  // reported with the wrapper's own text.
  EXPECT_EQ(RaisedMessage([&] { insert.BindInt(3, 0); }, &code), "SQLITE_RANGE[25]: Error binding int param");
  insert.Finish();
  // After Finish the statement holds no virtual machine, so Run raises wrapper code 1000.
  EXPECT_EQ(RaisedMessage([&] { insert.Run(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(CppSQLite3Test, QueryWalksRowsAndGuardsItsFields) {
  db_.ExecNoRows("INSERT INTO t VALUES ('x', 1), (NULL, NULL), ('z', 3);");
  CppSQLite3Query rows = db_.ExecRows("select k, n from t order by rowid");
  std::vector<std::string> seen;
  for (; !rows.Eof(); rows.Next()) {
    // The NULL key reads as empty text and the NULL number as 0, so only FieldIsNull tells the
    // second row apart: it becomes ":0:null".
    seen.push_back(rows.FieldText(0) + ":" + std::to_string(rows.FieldInt(1)) + (rows.FieldIsNull(0) ? ":null" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"x:1", ":0:null", "z:3"}));
  // With two columns the valid indexes are 0 and 1. Both 2 and -1 are refused with code 1000.
  EXPECT_EQ(RaisedMessage([&] { rows.FieldText(2); }), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
  EXPECT_EQ(RaisedMessage([&] { rows.FieldText(-1); }), "CPPSQLITE_ERROR[1000]: Invalid field index requested");

  CppSQLite3Query moved = std::move(rows);
  // Moving takes the virtual machine out of rows, so any later call on the source raises.
  EXPECT_EQ(RaisedMessage([&] { rows.Eof(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(CppSQLite3Test, BorrowedRowsLeaveTheStatementReusable) {
  db_.ExecNoRows("INSERT INTO t VALUES ('a', 1), ('b', 2);");
  CppSQLite3Statement select = db_.Prepare("select n from t where k=?");
  // Key "a" is bound again on the third pass and still finds 1. Each RunRows therefore starts the
  // same statement over with the new binding.
  for (const char* key : {"a", "b", "a"}) {
    select.BindText(1, key);
    CppSQLite3Query rows = select.RunRows();
    ASSERT_FALSE(rows.Eof());
    EXPECT_EQ(rows.FieldText(0), key == std::string("b") ? "2" : "1");
  }
}

TEST_F(CppSQLite3Test, ClosingWithAnOpenStatementRaisesAndReleasesSafely) {
  CppSQLite3Statement pending = db_.Prepare("select 1");
  // The statement prepared just above keeps the close from completing, yet the connection reports
  // itself closed afterwards.
  EXPECT_EQ(RaisedMessage([&] { db_.CloseDb(); }), "CPPSQLITE_ERROR[1000]: Unable to close database");
  EXPECT_FALSE(db_.IsOpen());
  // The statement still ends cleanly; the connection goes with it (the
  // sanitizer build checks that nothing leaks or is used after release).
}

TEST_F(CppSQLite3Test, OpenFailureRaisesWithSqlitesText) {
  CppSQLite3DB db;
  int code = 0;
  std::string message =
      RaisedMessage([&] { db.OpenDb((vt::test::makeTempDir("missing") / "no/such/folder/x.db").string()); }, &code);
  EXPECT_EQ(code, SQLITE_CANTOPEN);
  EXPECT_EQ(message, "SQLITE_CANTOPEN[14]: unable to open database file");
  EXPECT_FALSE(db.IsOpen());
}

}  // namespace
