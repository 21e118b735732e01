// The training history and queue writers: a record is stored where its key already is, with
// that row's mark or status kept; a new key goes to the table named.
#include "intake/JobRecordWriter.h"

#include "intake/HistoryMark.h"
#include "intake/JobRecordBinding.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;

// Every statement numbers its parameters like the 23 columns, so one binding
// serves all; the updates leave column 19 (mark or status) and the key alone.
const char kHistoryInsert[] =
    "INSERT OR IGNORE INTO HIST_DATA  VALUES ( ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
    "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23 ); ";
const char kQueueInsert[] =
    "INSERT OR IGNORE INTO DATA_TO_PROCESS  VALUES ( ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
    "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23 ); ";
const char kHistoryUpdate[] =
    "UPDATE HIST_DATA SET BACKUP_ID = ?1, BACKUP_TIME = ?2, CLIENT = ?3, POLICY = ?4, "
    "POLICY_TYPE = ?5, SCHEDULE_TYPE = ?6, SCHEDULE_NAME = ?7, APP_TYPE = ?8, NUM_FILES = ?9, "
    "IMAGE_SIZE = ?10, JOB_ID = ?11, PARENT_JOB_ID = ?12, KB_TRANSFERRED = ?13, "
    "START_TIME = ?14, END_TIME = ?15, TOTAL_TIME = ?16, DEDUP_RATE = ?17, MODE = ?18, "
    "DESTINATION_STORAGE_NAME = ?20, STREAM_NUMBER = ?21, ASSET_ID = ?22 "
    "WHERE UNIQUE_KEY = ?23";
const char kQueueUpdate[] =
    "UPDATE DATA_TO_PROCESS SET BACKUP_ID = ?1, BACKUP_TIME = ?2, CLIENT = ?3, POLICY = ?4, "
    "POLICY_TYPE = ?5, SCHEDULE_TYPE = ?6, SCHEDULE_NAME = ?7, APP_TYPE = ?8, NUM_FILES = ?9, "
    "IMAGE_SIZE = ?10, JOB_ID = ?11, PARENT_JOB_ID = ?12, KB_TRANSFERRED = ?13, "
    "START_TIME = ?14, END_TIME = ?15, TOTAL_TIME = ?16, DEDUP_RATE = ?17, MODE = ?18, "
    "DESTINATION_STORAGE_NAME = ?20, STREAM_NUMBER = ?21, ASSET_ID = ?22 "
    "WHERE UNIQUE_KEY = ?23";
// Whether either table holds a row of this job (job id ?2, client ?3, backup time ?4) under
// the plain key ?1, as versions before escaped keys stored it.
const char kHoldsUnderPlainKey[] =
    "SELECT (SELECT COUNT(*) FROM HIST_DATA WHERE UNIQUE_KEY = ?1 AND JOB_ID = ?2 AND "
    "CLIENT = ?3 AND BACKUP_TIME = ?4) + (SELECT COUNT(*) FROM DATA_TO_PROCESS WHERE "
    "UNIQUE_KEY = ?1 AND JOB_ID = ?2 AND CLIENT = ?3 AND BACKUP_TIME = ?4) AS HELD";
constexpr int kNotProcessed = 0;  // PROCESSED_STATUS of a record not yet examined

bool isHistory(JobTable table) { return table == JobTable::History; }

}  // namespace

JobRecordWriter::JobRecordWriter(SQLiteDatabase& database, JobTable table)
    : database_(database),
      statusValue_(isHistory(table) ? markValue(HistoryMark::kNone) : kNotProcessed),
      insertNamed_(database.handle(), isHistory(table) ? kHistoryInsert : kQueueInsert),
      updateNamed_(database.handle(), isHistory(table) ? kHistoryUpdate : kQueueUpdate),
      updateOther_(database.handle(), isHistory(table) ? kQueueUpdate : kHistoryUpdate),
      otherHolds_(database.handle(),
                  keyCountSql(isHistory(table) ? JobTable::Queue : JobTable::History)),
      holdsUnderPlainKey_(database.handle(), kHoldsUnderPlainKey) {}

// A key already in the other table stays there (and, in a database written before
// keys were kept in one table, is updated in both); otherwise the insert of a new
// key is ignored for a key already in the named table, which is then updated.
void JobRecordWriter::store(const JobRecord& record) {
  const std::string uniqueKey = storedKey(record);
  if (otherHolds(uniqueKey)) {
    run(updateOther_, record, uniqueKey);
    run(updateNamed_, record, uniqueKey);
  } else if (!run(insertNamed_, record, uniqueKey)) {
    run(updateNamed_, record, uniqueKey);
  }
}

std::string JobRecordWriter::storedKey(const JobRecord& record) {
  if (record.hasPlainKey()) {
    return record.plainKey();
  }
  holdsUnderPlainKey_.reset();
  holdsUnderPlainKey_.bindText(1, record.plainKey());
  holdsUnderPlainKey_.bindText(2, record.jobId);
  holdsUnderPlainKey_.bindText(3, record.client);
  holdsUnderPlainKey_.bindInt(4, record.backupTime);
  const bool storedEarlier = database_.firstInt(holdsUnderPlainKey_, 0) != 0;
  holdsUnderPlainKey_.reset();
  return storedEarlier ? record.plainKey() : record.uniqueKey();
}

bool JobRecordWriter::otherHolds(const std::string& uniqueKey) {
  otherHolds_.reset();
  otherHolds_.bindText(1, uniqueKey);
  const bool held = database_.firstInt(otherHolds_, 0) != 0;
  otherHolds_.reset();
  return held;
}

bool JobRecordWriter::run(Statement& statement, const JobRecord& record,
                          const std::string& uniqueKey) {
  return runWithRecord(database_, statement, record, statusValue_, uniqueKey);
}

void storeIntoHistory(SQLiteDatabase& database, const JobRecord& record) {
  JobRecordWriter(database, JobTable::History).store(record);
}

void storeIntoQueue(SQLiteDatabase& database, const JobRecord& record) {
  JobRecordWriter(database, JobTable::Queue).store(record);
}

}  // namespace sfad
