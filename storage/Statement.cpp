// Preparing and binding a statement.
#include "storage/Statement.h"

#include "storage/BusyWait.h"
#include "storage/SQLiteDatabase.h"

namespace Quorvan::Stowfleet::UsageReporting {

// Rejects a null connection before preparing anything, so a Statement that exists always has a
// connection to report errors against.
Statement::Statement(sqlite3* connection, const std::string& sql)
    : connection_(connection), sql_(sql) {
  if (connection_ == nullptr) {
    throw sqlite_exception("Invalid database object received.", SQLITE_ERROR);
  }
  int result;
  // Each attempt hands its result to statement_, which finalises the statement of any earlier
  // attempt; the loop repeats only while waitIfBusy returns true for the code.
  for (;;) {
    sqlite3_stmt* prepared = nullptr;
    result = sqlite3_prepare_v2(connection_, sql_.c_str(), -1, &prepared, nullptr);
    statement_.reset(prepared);
    if (!waitIfBusy(connection_, result)) break;
  }
  // Any code but SQLITE_OK after the last attempt raises, with the query text and the connection's
  // error.
  if (result != SQLITE_OK) {
    throw sqlite_exception("sqlite prepare statement failed for query - " + sql_, result,
                           connection_);
  }
}

// Every bind method routes its SQLite code here, so a bad index or type raises instead of being
// ignored.
void Statement::checkBind(int result) const {
  if (result != SQLITE_OK) throw sqlite_exception("sqlite bind failed.", result, connection_);
}

void Statement::bindText(int index, const std::string& text) {
  checkBind(sqlite3_bind_text(handle(), index, text.c_str(), -1, SQLITE_TRANSIENT));
}

// SQLITE_STATIC makes SQLite keep the string's pointer rather than a copy.
void Statement::bindBorrowedText(int index, const std::string& text) {
  checkBind(sqlite3_bind_text(handle(), index, text.c_str(), -1, SQLITE_STATIC));
}

void Statement::bindInt(int index, int value) {
  checkBind(sqlite3_bind_int(handle(), index, value));
}

void Statement::bindInt64(int index, sqlite3_int64 value) {
  checkBind(sqlite3_bind_int64(handle(), index, value));
}

void Statement::bindDouble(int index, double value) {
  checkBind(sqlite3_bind_double(handle(), index, value));
}

void Statement::reset() { sqlite3_reset(handle()); }

void Statement::clearBindings() { sqlite3_clear_bindings(handle()); }

}  // namespace Quorvan::Stowfleet::UsageReporting
