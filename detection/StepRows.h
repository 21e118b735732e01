// Stepping a prepared statement through its rows without copying them into result rows.
#pragma once

#include <sqlite3.h>

#include "storage/SQLiteDatabase.h"
#include "storage/Statement.h"

namespace sfad {

// Steps the statement, handing each row to `read`, until `read` answers false or the rows
// end; a failed step raises as a failed query does.
template <typename Read>
void stepRowsWhile(Quorvan::Stowfleet::UsageReporting::Statement& statement, Read read) {
  for (;;) {
    const int result = sqlite3_step(statement.handle());
    if (result == SQLITE_DONE) return;
    if (result != SQLITE_ROW) {
      throw Quorvan::Stowfleet::UsageReporting::sqlite_exception("sqlite query execution failed.",
                                                                 result, statement.connection());
    }
    if (!read(statement.handle())) return;
  }
}

// Steps the statement to its end, handing each row to `read`.
template <typename Read>
void stepRows(Quorvan::Stowfleet::UsageReporting::Statement& statement, Read read) {
  stepRowsWhile(statement, [&read](sqlite3_stmt* row) {
    read(row);
    return true;
  });
}

}  // namespace sfad
