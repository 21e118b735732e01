// The connection, statements, cursors and transactions of the storage layer, on
// temporary database files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage/ResultCursor.h"
#include "storage/SQLiteDatabase.h"
#include "storage/Savepoint.h"
#include "storage/Statement.h"
#include "storage/Transaction.h"
#include "tests/support/DatabaseDump.h"
#include "tests/support/TestFiles.h"

using namespace Quorvan::Stowfleet::UsageReporting;
using sfad::test::TempDir;

namespace {

// Every connection in these tests opens with the same flags. NOMUTEX drops SQLite's per-connection
// locking, so each connection is used from one thread.
constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

class StorageTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("test.db");
  // Members are set up in declaration order, so db opens only after dir and path exist; placed
  // above them, it would open an empty path.
  SQLiteDatabase db{path, kFlags};

  void SetUp() override {
    // Each test starts from a new file holding just this table.
    db.execute("CREATE TABLE T (ID INT PRIMARY KEY NOT NULL, NAME TEXT, SCORE REAL);");
  }
};

TEST(SQLiteDatabaseOpen, MissingDirectoryFailsWithCantOpen) {
  TempDir dir;
  const std::string path = dir.file("missing/sub/x.db");
  try {
    // The failure is thrown from the constructor, so FAIL is reached only if the open succeeds.
    SQLiteDatabase db(path, kFlags);
    FAIL() << "open should fail";
  } catch (const sqlite_exception& e) {
    EXPECT_STREQ(e.what(), ("Could not open database " + path + ". Return code : 14").c_str());
    // A failed open carries no SQLite message, only the code.
    EXPECT_EQ(e.sqliteMessage(), "");
    EXPECT_EQ(e.returnCode(), SQLITE_CANTOPEN);
  }
}

TEST(SQLiteDatabaseOpen, MissingFileInExistingDirectoryIsCreated) {
  TempDir dir;
  { SQLiteDatabase db(dir.file("new.db"), kFlags); }
  EXPECT_TRUE(sfad::test::fileExists(dir.file("new.db")));
}

TEST_F(StorageTest, ExecFailureCarriesTextSqliteMessageAndCode) {
  try {
    db.execute("SELEC nonsense");
    FAIL();
  } catch (const sqlite_exception& e) {
    // The two blanks after "for" are part of the text callers see.
    EXPECT_STREQ(e.what(), "Query execution failed for  SELEC nonsense. Return code : 1");
    EXPECT_EQ(e.sqliteMessage(), "near \"SELEC\": syntax error");
    EXPECT_EQ(e.returnCode(), SQLITE_ERROR);
    EXPECT_EQ(e.extendedCode(), SQLITE_ERROR);
    EXPECT_EQ(db.lastResult(), SQLITE_ERROR);
    // The text of a failed exec is part of what callers read.
    EXPECT_EQ(e.report(), std::string(e.what()) + ". near \"SELEC\": syntax error");
  }
}

TEST_F(StorageTest, CreateAndDropTableTexts) {
  try {
    db.createTable("CREATE TABLE T (X INT);");
    FAIL();
  } catch (const sqlite_exception& e) {
    EXPECT_STREQ(e.what(),
                 "Failed to create table with query CREATE TABLE T (X INT);. Return code : 1");
    EXPECT_EQ(e.sqliteMessage(), "table T already exists");
  }
  // Dropping a table that is not there does not throw.
  db.dropTable("NOT_THERE");
  db.dropTable("T");
  EXPECT_EQ(sfad::test::queryValue(path, "SELECT COUNT(*) FROM sqlite_master"), "0");
}

TEST_F(StorageTest, ConstraintViolationKeepsItsOwnCode) {
  db.execute("INSERT INTO T VALUES (1, 'a', 1.5);");
  Statement insert(db.handle(), "INSERT INTO T VALUES (?, ?, ?)");
  insert.bindInt(1, 1);
  insert.bindText(2, "b");
  insert.bindDouble(3, 2.0);
  try {
    // A second row with ID 1 breaks the primary key.
    db.executeStatement(insert);
    FAIL();
  } catch (const sqlite_exception& e) {
    EXPECT_STREQ(e.what(), "sqlite query execution failed.. Return code : 19");
    EXPECT_EQ(e.returnCode(), SQLITE_CONSTRAINT);
    // The reason is kept for the log; callers read the message and code only.
    EXPECT_EQ(e.extendedCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
    EXPECT_EQ(e.sqliteMessage(), "UNIQUE constraint failed: T.ID");
    // With no reported message, report ends in ". " with no reason after it.
    EXPECT_EQ(e.reportedSqliteMessage(), "");
    EXPECT_EQ(e.report(), "sqlite query execution failed.. Return code : 19. ");
  }
}

TEST_F(StorageTest, ExecuteStatementOnARowFailsWithCode100) {
  Statement select(db.handle(), "SELECT 1");
  try {
    // A SELECT's step returns SQLITE_ROW (100). executeStatement counts any result other than
    // completion as a failure, so it is only for statements that return no rows.
    db.executeStatement(select);
    FAIL();
  } catch (const sqlite_exception& e) {
    EXPECT_STREQ(e.what(), "sqlite query execution failed.. Return code : 100");
  }
}

TEST_F(StorageTest, PrepareFailureNamesTheQuery) {
  try {
    Statement bad(db.handle(), "SELECT * FROM NOPE");
    FAIL();
  } catch (const sqlite_exception& e) {
    EXPECT_STREQ(e.what(),
                 "sqlite prepare statement failed for query - SELECT * FROM NOPE. Return code : 1");
    EXPECT_EQ(e.sqliteMessage(), "no such table: NOPE");
    EXPECT_EQ(e.report(), std::string(e.what()) + ". ");
  }
  try {
    // A null connection handle is rejected with code 1 before anything is prepared.
    Statement none(nullptr, "SELECT 1");
    FAIL();
  } catch (const sqlite_exception& e) {
    EXPECT_STREQ(e.what(), "Invalid database object received.. Return code : 1");
  }
}

TEST_F(StorageTest, BindOutOfRangeFails) {
  Statement select(db.handle(), "SELECT ?");
  try {
    // The statement has one parameter, so index 2 gives SQLITE_RANGE (25).
    select.bindInt(2, 5);
    FAIL();
  } catch (const sqlite_exception& e) {
    EXPECT_STREQ(e.what(), "sqlite bind failed.. Return code : 25");
    EXPECT_EQ(e.sqliteMessage(), "column index out of range");
    EXPECT_EQ(e.extendedCode(), SQLITE_RANGE);
    EXPECT_EQ(e.report(), "sqlite bind failed.. Return code : 25. ");
  }
}

TEST_F(StorageTest, RowsArriveAsTextWithNullAsEmpty) {
  db.execute("INSERT INTO T VALUES (1, NULL, 2.5); INSERT INTO T VALUES (2, 'x', NULL);");
  // The exec path and the prepared-statement path must turn the same rows into the same texts.
  for (bool prepared : {false, true}) {
    QueryResult rows;
    if (prepared) {
      Statement select(db.handle(), "SELECT * FROM T ORDER BY ID");
      db.query(select, rows);
    } else {
      db.query("SELECT * FROM T ORDER BY ID", rows);
    }
    ASSERT_EQ(rows.size(), 2u) << prepared;
    EXPECT_EQ(rows[0].text("NAME"), "");
    // NULL reads as "", and asInt of "" is 0.
    EXPECT_EQ(rows[0].asInt("NAME"), 0);
    EXPECT_EQ(rows[0].asDouble("SCORE"), 2.5);
    EXPECT_EQ(rows[1].text("NAME"), "x");
    EXPECT_EQ(rows[1].text("SCORE"), "");
    // A column name the row does not have also reads as "".
    EXPECT_EQ(rows[1].text("MISSING"), "");
  }
}

// The first value read without copying the rows answers as query and asInt do, and a
// failed step raises as query raises it.
TEST_F(StorageTest, FirstIntAnswersAsTheQueryRowsDo) {
  // A text with a numeric prefix, a NULL and a very large real test the number conversions, as
  // first value and as row text alike.
  db.execute("INSERT INTO T VALUES (1, '12abc', 2.5); INSERT INTO T VALUES (2, NULL, 1e300);");
  const char* const selects[] = {"SELECT ID FROM T ORDER BY ID",
                                 "SELECT NAME FROM T WHERE ID = 1",
                                 "SELECT NAME FROM T WHERE ID = 2",
                                 "SELECT SCORE FROM T",
                                 "SELECT SCORE FROM T WHERE ID = 2",
                                 "SELECT ID FROM T WHERE ID = 9",
                                 "SELECT COUNT(*) FROM T"};
  for (const char* sql : selects) {
    SCOPED_TRACE(sql);
    Statement first(db.handle(), sql);
    QueryResult rows;
    Statement all(db.handle(), sql);
    db.query(all, rows);
    // With no row, firstInt returns its default; -7 is the expected value only when the query
    // returns no rows, as for ID = 9. These selects have one column, so begin() is that column's
    // field.
    EXPECT_EQ(db.firstInt(first, -7), rows.empty() ? -7 : rows.front().begin()->second.asInt());
  }
  // abs of the smallest 64-bit integer overflows, which SQLite reports as an error at step time,
  // not at prepare, so firstInt must raise it while stepping.
  Statement failing(db.handle(), "SELECT abs(-9223372036854775807 - 1)");
  try {
    db.firstInt(failing, 0);
    FAIL() << "no error";
  } catch (const sqlite_exception& failure) {
    EXPECT_EQ(failure.returnCode(), SQLITE_ERROR);
  }
}

TEST_F(StorageTest, DuplicateColumnNamesExecKeepsFirstCursorKeepsLast) {
  QueryResult viaExec;
  // The exec path keeps the first of two columns with the same name, while the statement path
  // below keeps the last.
  db.query("SELECT 1 AS A, 2 AS A", viaExec);
  EXPECT_EQ(viaExec.at(0).text("A"), "1");
  QueryResult viaStatement;
  Statement select(db.handle(), "SELECT 1 AS A, 2 AS A");
  db.query(select, viaStatement);
  EXPECT_EQ(viaStatement.at(0).text("A"), "2");
}

TEST_F(StorageTest, StatementCanBeResetAndRunAgainWithNewBinding) {
  db.execute("INSERT INTO T VALUES (1, 'one', 0); INSERT INTO T VALUES (2, 'two', 0);");
  Statement select(db.handle(), "SELECT NAME FROM T WHERE ID = ?");
  std::vector<std::string> names;
  for (int id : {2, 1, 3}) {
    std::string text = std::to_string(id);
    select.bindText(1, text);
    // Overwriting the string after the bind shows the statement holds its own copy.
    text = "clobbered";  // bound text is a copy
    QueryResult rows;
    db.query(select, rows);
    names.push_back(rows.empty() ? "-" : rows[0].text("NAME"));
    // Reset before the next bind. ID 3 matches no row, so it yields "-".
    select.reset();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"two", "one", "-"}));
}

TEST(FieldValueConversion, AtoiAndAtofSemantics) {
  struct Case {
    const char* text;
    int asInt;
    double asDouble;
  } cases[] = {{"", 0, 0.0},    {"  42abc", 42, 42.0}, {"-7.9", -7, -7.9},
               {"abc", 0, 0.0}, {"3e2", 3, 300.0},     {"+5", 5, 5.0}};
  for (const Case& c : cases) {
    FieldValue value(std::string(c.text));
    EXPECT_EQ(value.asInt(), c.asInt) << c.text;
    EXPECT_DOUBLE_EQ(value.asDouble(), c.asDouble) << c.text;
  }
  EXPECT_EQ(FieldValue(-12).asString(), "-12");
}

TEST_F(StorageTest, TransactionEndCommitsAndAbandonedOneRollsBack) {
  {
    Transaction transaction(db);
    db.execute("INSERT INTO T VALUES (1, 'kept', 0);");
    // end commits the insert.
    transaction.end();
  }
  {
    // Without end, leaving the scope rolls the insert back.
    Transaction transaction(db, Transaction::Kind::Deferred);
    db.execute("INSERT INTO T VALUES (2, 'lost', 0);");
  }
  // After both scopes no transaction is left open on the connection.
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(sfad::test::queryValue(path, "SELECT group_concat(NAME) FROM T"), "kept");
}

TEST_F(StorageTest, ClosingWithOpenTransactionDiscardsIt) {
  {
    // A second connection to the same file. Closing it while its transaction is open discards the
    // insert.
    SQLiteDatabase other(path, kFlags);
    other.beginTransaction();
    other.execute("INSERT INTO T VALUES (9, 'gone', 0);");
  }
  EXPECT_EQ(sfad::test::queryValue(path, "SELECT COUNT(*) FROM T"), "0");
}

TEST_F(StorageTest, StatementsAndImmediateBeginWaitWhileAnotherProcessWrites) {
  // The file is switched to WAL mode before the child opens it.
  db.execute("PRAGMA journal_mode=WAL;");
  int ready[2];
  // The pipe holds the parent until the child has its write transaction open and its row inserted.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child opens its own connection; a SQLite connection must not be carried across fork.
    SQLiteDatabase other(path, kFlags);
    // An immediate transaction takes the write lock at BEGIN, so the parent's writes must wait for
    // it.
    other.beginImmediateTransaction();
    other.execute("INSERT INTO T VALUES (1, 'first', 0);");
    char signal = 'x';
    (void)!write(ready[1], &signal, 1);
    // The write lock is held for 700 ms, long enough for the parent's insert to run into it.
    usleep(700 * 1000);
    other.endTransaction();
    // _exit skips destructors, so the child does not tear down the database and temporary
    // directory it inherited from the parent.
    _exit(0);
  }
  char signal;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  Statement insert(db.handle(), "INSERT INTO T VALUES (2, 'second', 0)");
  db.executeStatement(insert);  // busy until the child commits
  // This begin also needs the write lock, which the child has released by now.
  db.beginImmediateTransaction();
  db.execute("INSERT INTO T VALUES (3, 'third', 0);");
  db.endTransaction();
  int status = 0;
  waitpid(child, &status, 0);
  // 0 means the child ended normally with exit code 0.
  EXPECT_EQ(status, 0);
  // IDs 1, 2 and 3 in that order show that all three commits landed and none replaced another.
  EXPECT_EQ(sfad::test::queryValue(
                path, "SELECT group_concat(NAME) FROM (SELECT NAME FROM T ORDER BY ID)"),
            "first,second,third");
}

}  // namespace

namespace {

TEST_F(StorageTest, SavepointReleasedKeepsWorkAndAbandonedOneUndoesOnlyItself) {
  db.beginImmediateTransaction();
  {
    // Inside the outer transaction, releasing the savepoint folds its insert into that
    // transaction.
    Savepoint kept(db, "record");
    db.execute("INSERT INTO T VALUES (1, 'kept', 0);");
    kept.release();
  }
  {
    // The name can be reused once the first savepoint is released. Leaving the scope without
    // release rolls back to the savepoint, undoing only this insert.
    Savepoint undone(db, "record");
    db.execute("INSERT INTO T VALUES (2, 'undone', 0);");
  }
  // The rollback to the savepoint leaves the outer transaction open.
  EXPECT_TRUE(db.inTransaction());
  db.endTransaction();
  {
    Savepoint alone(db, "alone");  // outside a transaction it is one of its own
    db.execute("INSERT INTO T VALUES (3, 'alone', 0);");
    // Releasing a savepoint that is not inside a transaction commits its work.
    alone.release();
  }
  // ID 2 is missing, since its savepoint was abandoned.
  EXPECT_EQ(sfad::test::queryValue(
                path, "SELECT group_concat(NAME) FROM (SELECT NAME FROM T ORDER BY ID)"),
            "kept,alone");
}

}  // namespace
