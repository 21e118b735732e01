// The key counts of the two job tables.
#include "intake/JobTable.h"

#include "storage/Statement.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;

// Whether a table holds a key: asked of the other table before a record is stored, so
// that the common case (a new key) binds one parameter there instead of 23.
const char kHistoryHoldsKey[] = "SELECT COUNT(*) FROM HIST_DATA WHERE UNIQUE_KEY = ?";
const char kQueueHoldsKey[] = "SELECT COUNT(*) FROM DATA_TO_PROCESS WHERE UNIQUE_KEY = ?";
}  // namespace

const char* keyCountSql(JobTable table) {
  return table == JobTable::History ? kHistoryHoldsKey : kQueueHoldsKey;
}

bool holdsJob(SQLiteDatabase& database, const std::string& uniqueKey) {
  for (const JobTable table : {JobTable::History, JobTable::Queue}) {
    Statement count(database.handle(), keyCountSql(table));
    count.bindText(1, uniqueKey);
    QueryResult rows;
    database.query(count, rows);
    if (!rows.empty() && rows.front().asInt("COUNT(*)") != 0) return true;
  }
  return false;
}

}  // namespace sfad
