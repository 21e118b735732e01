// Opening and closing the connection, and the statement operations of SQLiteDatabase.
#include "storage/SQLiteDatabase.h"

#include <sstream>
#include <string_view>

#include "storage/BusyWait.h"
#include "storage/ColumnNumber.h"
#include "storage/ResultCursor.h"
#include "storage/Statement.h"

namespace Quorvan::Stowfleet::UsageReporting {

namespace {

// SQLite's update hook: one more row written into the table.
void countRowWrite(void* counts, int, const char*, const char* table, sqlite3_int64) {
  // `counts` is the rowWrites_ map given at open; its std::less<> comparator lets find take the
  // view, so a string is built only for a table's first write.
  auto& byTable = *static_cast<std::map<std::string, std::uint64_t, std::less<>>*>(counts);
  const std::string_view name(table);
  const auto found = byTable.find(name);
  if (found != byTable.end()) {
    ++found->second;
  } else {
    byTable.emplace(std::string(name), 1);
  }
}

// Builds the form that what() promises: text, then ". Return code : ", then the code.
std::string withReturnCode(const std::string& text, int code) {
  std::ostringstream message;
  message << text << ". Return code : " << code;
  return message.str();
}

// The rows of a query appended as result rows, one per row; of two columns with one name
// the first is kept.
class CollectedRows : public RowReader {
 public:
  // rowsBefore_ is the caller's row count before this query, so restart drops only the rows this
  // query added.
  explicit CollectedRows(QueryResult& rows) : rows_(rows), rowsBefore_(rows.size()) {}

  void read(int columnCount, char** values, char** names) override {
    ResultRow row;
    row.reserve(static_cast<std::size_t>(columnCount));
    for (int column = 0; column < columnCount; ++column) {
      // A null column name becomes the empty name; of two columns with one name the first is kept.
      row.setIfAbsent(names[column] ? names[column] : "", FieldValue(values[column]));
    }
    rows_.push_back(std::move(row));
  }
  void restart() override { rows_.resize(rowsBefore_); }

 private:
  QueryResult& rows_;
  const std::size_t rowsBefore_;
};

// Row callback of sqlite3_exec: hands the row to the reader.
int readRow(void* reader, int columnCount, char** values, char** names) {
  // Answering 0 lets sqlite3_exec go on to the next row; a nonzero answer would abort the query.
  static_cast<RowReader*>(reader)->read(columnCount, values, names);
  return 0;
}

// Only these three codes make the destructor keep the connection open; other results close it.
bool isInputOutputError(int result) {
  return result == SQLITE_IOERR || result == SQLITE_IOERR_READ || result == SQLITE_IOERR_WRITE;
}

}  // namespace

// reported_ true puts SQLite's text into report().
SQLiteDatabase::sqlite_exception::sqlite_exception(const std::string& text,
                                                   const std::string& sqliteText, int code,
                                                   int extendedCode)
    : message_(withReturnCode(text, code)),
      sqliteMessage_(sqliteText),
      returnCode_(code),
      extendedCode_(extendedCode),
      reported_(true) {}

SQLiteDatabase::sqlite_exception::sqlite_exception(const std::string& text,
                                                   const std::string& sqliteText, int code)
    : sqlite_exception(text, sqliteText, code, code) {}

SQLiteDatabase::sqlite_exception::sqlite_exception(const std::string& text, int code)
    : sqlite_exception(text, std::string(), code) {}

// SQLite's text and extended code are taken now, before a later call on the connection replaces
// them; reported_ false keeps them out of report().
SQLiteDatabase::sqlite_exception::sqlite_exception(const std::string& text, int code,
                                                   sqlite3* connection)
    : message_(withReturnCode(text, code)),
      sqliteMessage_(connection != nullptr ? sqlite3_errmsg(connection) : ""),
      returnCode_(code),
      extendedCode_(connection != nullptr ? sqlite3_extended_errcode(connection) : code),
      reported_(false) {}

// The copy keeps both codes, SQLite's text and reported_; only the message gains the prefix, ahead
// of its ". Return code" ending.
SQLiteDatabase::sqlite_exception::sqlite_exception(const std::string& context,
                                                   const sqlite_exception& failure)
    : sqlite_exception(failure) {
  message_ = context + failure.message_;
}

const std::string& SQLiteDatabase::sqlite_exception::reportedSqliteMessage() const noexcept {
  static const std::string none;
  return reported_ ? sqliteMessage_ : none;
}

SQLiteDatabase::SQLiteDatabase(const std::string& path, int flags) : flags_(flags), path_(path) {
  if (open() != SQLITE_OK) {
    throw sqlite_exception("Could not open database " + path_, lastResult_);
  }
}

int SQLiteDatabase::open() {
  sqlite3* connection = nullptr;
  lastResult_ = sqlite3_open_v2(path_.c_str(), &connection, flags_, nullptr);
  if (lastResult_ != SQLITE_OK) {
    sqlite3_close(connection);  // a failed open may still hand out a handle
    return lastResult_;
  }
  connection_.reset(connection);
  // The hooks get the addresses of the heap-held counters and are installed at every open, so a
  // reopened connection keeps counting into the same totals.
  sqlite3_rollback_hook(
      connection, [](void* count) { ++*static_cast<std::uint64_t*>(count); }, undoCount_.get());
  sqlite3_update_hook(connection, countRowWrite, rowWrites_.get());
  return lastResult_;
}

// A table this connection never wrote reads as 0.
std::uint64_t SQLiteDatabase::rowWrites(const std::string& table) const {
  const auto found = rowWrites_->find(table);
  return found == rowWrites_->end() ? 0 : found->second;
}

SQLiteDatabase::~SQLiteDatabase() {
  // After an I/O failure the connection is left open rather than risk the close.
  if (isInputOutputError(lastResult_)) connection_.release();
}

void SQLiteDatabase::close() noexcept {
  connection_.reset();
  // Clearing the result lets the destructor close a later connection normally, even if the closed
  // one had failed with an I/O error.
  lastResult_ = SQLITE_OK;
  ++*undoCount_;
}

void SQLiteDatabase::reopen() noexcept {
  close();
  // The result of open is not checked: after a failed open the handle stays null, and operations
  // then fail as the header says.
  open();
}

// Retries the whole exec while waitIfBusy answers true, freeing each attempt's error text and
// restarting the reader so rows are not delivered twice.
void SQLiteDatabase::runExec(const std::string& sql, const std::string& failureText,
                             RowReader* reader) {
  char* errorText = nullptr;
  for (;;) {
    lastResult_ =
        sqlite3_exec(handle(), sql.c_str(), reader ? readRow : nullptr, reader, &errorText);
    if (!waitIfBusy(handle(), lastResult_)) break;
    // Busy: forget what this attempt delivered and try again.
    sqlite3_free(errorText);
    errorText = nullptr;
    if (reader) reader->restart();
  }
  if (lastResult_ != SQLITE_OK) {
    // SQLite's text is copied before it is freed, since the exception outlives the buffer.
    std::string sqliteText = errorText ? errorText : "";
    sqlite3_free(errorText);
    throw sqlite_exception(failureText, sqliteText, lastResult_,
                           sqlite3_extended_errcode(handle()));
  }
  sqlite3_free(errorText);
}

void SQLiteDatabase::beginTransaction() {
  runExec("BEGIN TRANSACTION;", "BEGIN TRANSACTION execution failed.", nullptr);
}

void SQLiteDatabase::beginImmediateTransaction() {
  runExec("BEGIN IMMEDIATE TRANSACTION;", "BEGIN TRANSACTION execution failed.", nullptr);
}

void SQLiteDatabase::endTransaction() {
  runExec("END TRANSACTION;", "END TRANSACTION execution failed.", nullptr);
}

void SQLiteDatabase::rollbackTransaction() noexcept {
  // ROLLBACK is issued only inside a transaction, and its result is dropped so the method never
  // raises.
  if (inTransaction()) sqlite3_exec(handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
}

bool SQLiteDatabase::inTransaction() const {
  // A null handle, left by a failed reopen, reads as no transaction.
  return handle() != nullptr && sqlite3_get_autocommit(handle()) == 0;
}

void SQLiteDatabase::createTable(const std::string& sql) {
  runExec(sql, "Failed to create table with query " + sql, nullptr);
}

void SQLiteDatabase::dropTable(const std::string& table) {
  // The table name is put into the SQL as given.
  const std::string sql = "DROP TABLE if exists " + table + ";";
  runExec(sql, "Failed to drop table with query " + sql, nullptr);
}

void SQLiteDatabase::execute(const std::string& sql) {
  runExec(sql, "Query execution failed for  " + sql, nullptr);
}

void SQLiteDatabase::query(const std::string& sql, QueryResult& rows) {
  CollectedRows collected(rows);
  query(sql, collected);
}

void SQLiteDatabase::query(const std::string& sql, RowReader& reader) {
  runExec(sql, "Query execution failed for  " + sql, &reader);
}

void SQLiteDatabase::executeStatement(Statement& statement) {
  // Any result other than SQLITE_DONE raises, SQLITE_ROW included.
  ResultCursor cursor(statement);
  lastResult_ = cursor.lastResult();
  if (lastResult_ != SQLITE_DONE) {
    throw sqlite_exception("sqlite query execution failed.", lastResult_, statement.connection());
  }
}

int SQLiteDatabase::firstInt(Statement& statement, int none) {
  int result = SQLITE_OK;
  // Steps until a result other than a busy one that waitIfBusy waits out; only one row is ever
  // stepped to.
  do {
    result = sqlite3_step(statement.handle());
  } while (waitIfBusy(statement.connection(), result));
  // columnAsTextInt takes an INTEGER within int range as it is and parses the column's text
  // otherwise.
  if (result == SQLITE_ROW) return columnAsTextInt(statement.handle(), 0);
  if (result != SQLITE_DONE) {
    throw sqlite_exception("sqlite query execution failed.", result, statement.connection());
  }
  return none;
}

void SQLiteDatabase::query(Statement& statement, QueryResult& rows) {
  ResultCursor cursor(statement);
  ResultRow row;
  while (cursor.next(row)) {
    rows.push_back(std::move(row));
    // The moved-from row is reset, so the next read starts from an empty row.
    row = ResultRow();
  }
  // A step that failed part-way is a failure, not the end of the rows.
  if (cursor.lastResult() != SQLITE_DONE) {
    throw sqlite_exception("sqlite query execution failed.", cursor.lastResult(),
                           statement.connection());
  }
}

}  // namespace Quorvan::Stowfleet::UsageReporting
