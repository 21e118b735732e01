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
  // The record's texts are bound without copies. Reset and cleared again when done, also on
  // failure, so that the statement holds nothing of the record until the next one.
  struct ResetWhenDone {
    Quorvan::Stowfleet::UsageReporting::Statement& statement;
    ~ResetWhenDone() {
      statement.reset();
      statement.clearBindings();
    }
  } resetWhenDone{statement};
  statement.reset();
  statement.bindBorrowedText(1, record.backupId);
  statement.bindInt(2, record.backupTime);
  statement.bindBorrowedText(3, record.client);
  statement.bindBorrowedText(4, record.policy);
  statement.bindBorrowedText(5, record.policyType);
  statement.bindBorrowedText(6, record.scheduleType);
  statement.bindBorrowedText(7, record.scheduleName);
  statement.bindBorrowedText(8, record.appType);
  statement.bindInt(9, record.numFiles);
  statement.bindDouble(10, record.imageSize);
  statement.bindBorrowedText(11, record.jobId);
  statement.bindInt(12, record.parentJobId);
  statement.bindDouble(13, record.kbTransferred);
  statement.bindInt(14, record.startTime);
  statement.bindInt(15, record.endTime);
  statement.bindInt(16, record.totalTime);
  statement.bindDouble(17, record.dedupRate);
  statement.bindInt(18, kStoredMode);
  statement.bindInt(19, field19);
  statement.bindBorrowedText(20, record.destinationStorageName);
  statement.bindInt(21, record.streamNumber);
  statement.bindBorrowedText(22, record.assetId);
  statement.bindBorrowedText(23, uniqueKey);
  database.executeStatement(statement);
  return sqlite3_changes(database.handle()) != 0;
}

}  // namespace sfad
