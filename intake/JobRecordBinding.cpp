// The one binding of a job record's 23 columns.
#include "intake/JobRecordBinding.h"

#include <sqlite3.h>

namespace sfad {

namespace {

constexpr int kStoredMode = 1;

}  // namespace

bool runWithRecord(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database,
                   Quorvan::Stowfleet::UsageReporting::Statement& statement,
                   const JobRecord& record, int field19, const std::string& uniqueKey) {
  // Reset again when done, also on failure, so that the statement holds nothing until the
  // next record.
  struct ResetWhenDone {
    Quorvan::Stowfleet::UsageReporting::Statement& statement;
    ~ResetWhenDone() { statement.reset(); }
  } resetWhenDone{statement};
  statement.reset();
  statement.bindText(1, record.backupId);
  statement.bindInt(2, record.backupTime);
  statement.bindText(3, record.client);
  statement.bindText(4, record.policy);
  statement.bindText(5, record.policyType);
  statement.bindText(6, record.scheduleType);
  statement.bindText(7, record.scheduleName);
  statement.bindText(8, record.appType);
  statement.bindInt(9, record.numFiles);
  statement.bindDouble(10, record.imageSize);
  statement.bindText(11, record.jobId);
  statement.bindInt(12, record.parentJobId);
  statement.bindDouble(13, record.kbTransferred);
  statement.bindInt(14, record.startTime);
  statement.bindInt(15, record.endTime);
  statement.bindInt(16, record.totalTime);
  statement.bindDouble(17, record.dedupRate);
  statement.bindInt(18, kStoredMode);
  statement.bindInt(19, field19);
  statement.bindText(20, record.destinationStorageName);
  statement.bindInt(21, record.streamNumber);
  statement.bindText(22, record.assetId);
  statement.bindText(23, uniqueKey);
  database.executeStatement(statement);
  return sqlite3_changes(database.handle()) != 0;
}

}  // namespace sfad
