// The purge of unmarked history rows before a cut-off.
#include "intake/HistoryPurge.h"

#include "storage/Statement.h"

namespace sfad {

namespace {

const char kPurgeUnmarkedHistory[] =
    "DELETE FROM HIST_DATA WHERE BACKUP_TIME < ? AND USER_IDENTIFIED_CLUSTER = "
    "-1;";

}  // namespace

void purgeUnmarkedHistory(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database,
                          int cutoff) {
  Quorvan::Stowfleet::UsageReporting::Statement statement(database.handle(), kPurgeUnmarkedHistory);
  statement.bindInt(1, cutoff);
  database.executeStatement(statement);
}

}  // namespace sfad
