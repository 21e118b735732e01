// The writer of a data file's job records into the history or the queue: a record is stored
// where its key already is, with that row's mark or status kept; a new key goes to the table
// named.
#pragma once

#include <string>

#include "intake/JobRecord.h"
#include "intake/JobTable.h"
#include "storage/SQLiteDatabase.h"
#include "storage/Statement.h"

namespace sfad {

// Stores records of one data file into the table its operation names, with
// statements prepared once. A job is stored where it already is: a key already in
// HIST_DATA has its values replaced there with its USER_IDENTIFIED_CLUSTER kept, a
// key already in DATA_TO_PROCESS has its values replaced there with its
// PROCESSED_STATUS kept, and only a new key goes to the named table. So a file sent
// again never changes a feedback mark, never re-queues a judged job and never puts
// one key into both tables, while its values still replace the earlier ones.
class JobRecordWriter {
 public:
  JobRecordWriter(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database, JobTable table);
  JobRecordWriter(const JobRecordWriter&) = delete;
  JobRecordWriter& operator=(const JobRecordWriter&) = delete;

  // A new key is stored with MODE 1 and field 19 -1 in HIST_DATA, 0 in
  // DATA_TO_PROCESS.
  void store(const JobRecord& record);

 private:
  // The key the record is stored under: its unique key, or the plain key where an earlier
  // version stored this very job (same job id, client and backup time) under it, so that
  // a resend replaces that row instead of storing the job a second time.
  std::string storedKey(const JobRecord& record);
  // Whether the table the record is not named for already holds the key.
  bool otherHolds(const std::string& uniqueKey);
  // Binds the 23 columns and runs the statement; answers whether it changed a row.
  bool run(Quorvan::Stowfleet::UsageReporting::Statement& statement, const JobRecord& record,
           const std::string& uniqueKey);

  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database_;
  const int statusValue_;
  Quorvan::Stowfleet::UsageReporting::Statement insertNamed_;
  Quorvan::Stowfleet::UsageReporting::Statement updateNamed_;
  Quorvan::Stowfleet::UsageReporting::Statement updateOther_;
  Quorvan::Stowfleet::UsageReporting::Statement otherHolds_;
  Quorvan::Stowfleet::UsageReporting::Statement holdsUnderPlainKey_;
};

// Stores one record as a TRAINING_DATA file does (JobRecordWriter's rules).
void storeIntoHistory(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database,
                      const JobRecord& record);
// Stores one record as a DETECTION_DATA file does.
void storeIntoQueue(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database,
                    const JobRecord& record);

}  // namespace sfad
