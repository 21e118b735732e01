// The queue of jobs waiting for detection and the moves out of it.
#include "detection/JobQueue.h"

#include "detection/DetectionLimits.h"
#include "storage/Statement.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;
using Quorvan::Stowfleet::UsageReporting::StatementCache;

// PROCESSED_STATUS 0 marks a record not yet examined, so held records (status 1) are never read
// again. With no ORDER BY, the 10000 rows come in whatever order SQLite returns them.
constexpr const char* kPendingBatchQuery =
    "SELECT * FROM DATA_TO_PROCESS where PROCESSED_STATUS = 0 LIMIT 10000";
constexpr const char* kWaitingCountQuery =
    "SELECT COUNT(*) FROM DATA_TO_PROCESS WHERE PROCESSED_STATUS = 0";
constexpr const char* kStillPendingQuery =
    "SELECT COUNT(*) FROM DATA_TO_PROCESS WHERE UNIQUE_KEY = ? AND "
    "PROCESSED_STATUS = 0";
constexpr const char* kQueuedRecordQuery = "SELECT * FROM DATA_TO_PROCESS WHERE UNIQUE_KEY = ?";
constexpr const char* kMarkProcessedSql =
    "UPDATE DATA_TO_PROCESS SET  PROCESSED_STATUS = 1  WHERE UNIQUE_KEY = ? ";
constexpr const char* kDeleteQueuedSql = "DELETE FROM DATA_TO_PROCESS WHERE UNIQUE_KEY = ? ";
constexpr const char* kPurgeQueuedSql = "DELETE FROM DATA_TO_PROCESS WHERE BACKUP_TIME < ? ;";

}  // namespace

JobQueue::JobQueue(SQLiteDatabase& database, JobHistory& history)
    : database_(database), history_(history) {}

void JobQueue::pendingBatch(std::vector<PendingJob>& batch) {
  // Room is reserved past what the caller already holds, because the reader appends rather than
  // replacing.
  batch.reserve(batch.size() + kJobsPerDetect);
  // The reader remembers the batch's size before the query. If the query restarts, its restart()
  // cuts the batch back to that size, so rows already read are not appended twice.
  PendingJobReader reader(batch);
  database_.query(kPendingBatchQuery, reader);
}

std::size_t JobQueue::waitingCount() {
  QueryResult rows;
  database_.query(kWaitingCountQuery, rows);
  // A count query returns one row whose column is named by its expression text. The empty check
  // only guards a failed query, which gives 0.
  return rows.empty() ? 0 : static_cast<std::size_t>(rows.front().asInt("COUNT(*)"));
}

bool JobQueue::isStillPending(const std::string& uniqueKey) {
  const StatementCache::Use use = statements_.use(kStillPendingQuery);
  Statement& statement = use.statement();
  statement.bindText(1, uniqueKey);
  // Column 0 is the count. Any non-zero count means the key still waits unexamined.
  return database_.firstInt(statement, 0) != 0;
}

std::optional<PendingJob> JobQueue::queuedJob(const std::string& uniqueKey) {
  const StatementCache::Use use = statements_.use(kQueuedRecordQuery);
  Statement& statement = use.statement();
  statement.bindText(1, uniqueKey);
  QueryResult rows;
  database_.query(statement, rows);
  // If several rows share the key, only the first one SQLite returns is used.
  if (rows.empty()) return std::nullopt;
  return pendingJobOfRow(rows.front());
}

void JobQueue::hold(const std::string& uniqueKey) {
  const StatementCache::Use use = statements_.use(kMarkProcessedSql);
  Statement& statement = use.statement();
  statement.bindText(1, uniqueKey);
  // The row stays in DATA_TO_PROCESS, so the anomaly remains queued but drops out of every later
  // pending batch.
  database_.executeStatement(statement);
}

void JobQueue::retire(const PendingJob& job, HistoryMark mark) {
  // The mover's statements are prepared only when a run first retires a record.
  if (!historyMover_) historyMover_.emplace(database_);
  const std::string& uniqueKey = job.uniqueKey;
  // beforeMove must come before the insert and afterMove must get the new rowid, so the history's
  // copies match the table. The queue row is deleted only after the move returns.
  history_.beforeMove(uniqueKey);
  history_.afterMove(historyMover_->move(job.record, markValue(mark), uniqueKey));
  const StatementCache::Use use = statements_.use(kDeleteQueuedSql);
  Statement& statement = use.statement();
  statement.bindText(1, uniqueKey);
  database_.executeStatement(statement);
}

void JobQueue::purgeBefore(int cutoff) {
  // The cut-off is strict: with cut-off 1000, a record of BACKUP_TIME 999 is deleted and one of
  // 1000 is kept.
  Statement statement(database_.handle(), kPurgeQueuedSql);
  statement.bindInt(1, cutoff);
  database_.executeStatement(statement);
}

}  // namespace sfad
