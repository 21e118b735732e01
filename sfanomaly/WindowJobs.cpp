// Reading the window's jobs from both job tables in one ordered query.
#include "sfanomaly/WindowJobs.h"

#include "storage/Statement.h"

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::sqlite_exception;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;

// Both tables have the 23 job columns in one order; the first two columns say where the
// row came from (0 history, 1 queue) and its rowid, which orders equal backup times.
constexpr const char* kWindowJobsSql =
    "SELECT 0 AS ORIGIN, rowid AS ROW_NUMBER, * FROM HIST_DATA WHERE BACKUP_TIME >= ?1 AND "
    "BACKUP_TIME < ?2 UNION ALL SELECT 1, rowid, * FROM DATA_TO_PROCESS WHERE BACKUP_TIME >= ?1 "
    "AND BACKUP_TIME < ?2 ORDER BY BACKUP_TIME, ORIGIN, ROW_NUMBER";

// Column positions in the result: ORIGIN, ROW_NUMBER, then the job columns.
enum Column {
  // Positions follow the SELECT list: ORIGIN and ROW_NUMBER, then the table's columns in the order
  // `*` expands them. This enum must therefore keep the tables' column order, since inserting a
  // table column shifts every position after it.
  kOrigin,
  kRowNumber,
  kBackupId,
  kBackupTime,
  kClient,
  kPolicy,
  kPolicyType,
  kScheduleType,
  kScheduleName,
  kAppType,
  kNumFiles,
  kImageSize,
  kJobId,
  kParentJobId,
  kKbTransferred,
  kStartTime,
  kEndTime,
  kTotalTime,
  kDedupRate,
  kMode,
  // One position that holds a different column in each table: jobAt reads it only for a history
  // row, into historyMark, so a queued row keeps the default -1.
  kMarkOrStatus,
  kDestinationStorageName,
  kStreamNumber,
  kAssetId,
};

// A NULL column gives a null pointer here, and it reads as the empty string, so NULL and empty
// text end up alike in the record.
std::string textAt(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

// Reads each field by its enum position with the getter that matches the record's type; a NULL
// numeric column reads as 0 through sqlite3_column_int or sqlite3_column_double.
WindowJob jobAt(sqlite3_stmt* row) {
  WindowJob job;
  JobRecord& record = job.record;
  record.backupId = textAt(row, kBackupId);
  record.backupTime = sqlite3_column_int(row, kBackupTime);
  record.client = textAt(row, kClient);
  record.policy = textAt(row, kPolicy);
  record.policyType = textAt(row, kPolicyType);
  record.scheduleType = textAt(row, kScheduleType);
  record.scheduleName = textAt(row, kScheduleName);
  record.appType = textAt(row, kAppType);
  record.numFiles = sqlite3_column_int(row, kNumFiles);
  record.imageSize = sqlite3_column_double(row, kImageSize);
  record.jobId = textAt(row, kJobId);
  record.parentJobId = sqlite3_column_int(row, kParentJobId);
  record.kbTransferred = sqlite3_column_double(row, kKbTransferred);
  record.startTime = sqlite3_column_int(row, kStartTime);
  record.endTime = sqlite3_column_int(row, kEndTime);
  record.totalTime = sqlite3_column_int(row, kTotalTime);
  record.dedupRate = sqlite3_column_double(row, kDedupRate);
  record.destinationStorageName = textAt(row, kDestinationStorageName);
  record.streamNumber = sqlite3_column_int(row, kStreamNumber);
  record.assetId = textAt(row, kAssetId);
  // ORIGIN is the constant 0 of the HIST_DATA half of the UNION ALL and 1 of the DATA_TO_PROCESS
  // half.
  job.fromHistory = sqlite3_column_int(row, kOrigin) == 0;
  if (job.fromHistory) job.historyMark = sqlite3_column_int(row, kMarkOrStatus);
  return job;
}

}  // namespace

// Both halves of the query share ?1 and ?2, so the window is half-open on both tables: with from
// 100 and to 200, a job at 100 is read and one at 200 is not. Rows arrive already in replay order,
// so they are appended as stepped.
std::vector<WindowJob> readWindowJobs(SQLiteDatabase& copy, const ReplayWindow& window) {
  Statement statement(copy.handle(), kWindowJobsSql);
  sqlite3_bind_int64(statement.handle(), 1, window.from);
  sqlite3_bind_int64(statement.handle(), 2, window.to);
  std::vector<WindowJob> jobs;
  int result;
  // The step is not retried when busy, so SQLITE_BUSY ends the loop and is raised below like any
  // other failure.
  while ((result = sqlite3_step(statement.handle())) == SQLITE_ROW) {
    jobs.push_back(jobAt(statement.handle()));
  }
  // Any end other than SQLITE_DONE raises rather than returning the rows read so far, so a caller
  // never replays a window with jobs silently missing.
  if (result != SQLITE_DONE) {
    throw sqlite_exception("reading the window's jobs failed", result, copy.handle());
  }
  return jobs;
}

// Every batch is created up front, so a batch with no job stays present and empty. Jobs are
// appended in the order given, so each batch keeps the arrival order of readWindowJobs. The index
// is not checked against batchCount; it relies on batchOf mapping each backup time of the window
// below it.
std::vector<std::vector<JobRecord>> batchesOf(const std::vector<WindowJob>& jobs,
                                              const ReplayWindow& window) {
  std::vector<std::vector<JobRecord>> batches(static_cast<std::size_t>(window.batchCount()));
  for (const WindowJob& job : jobs) {
    batches[static_cast<std::size_t>(window.batchOf(job.record.backupTime))].push_back(job.record);
  }
  return batches;
}

}  // namespace sfad::op
