// The reads of a job's training history: how much history its group needs, which rows
// train it, and the checks against the group's history.
#include "detection/JobHistory.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "detection/DiagnosticLog.h"
#include "detection/JobGroup.h"
#include "detection/StepRows.h"
#include "intake/HistoryMark.h"
#include "intake/JobTable.h"
#include "storage/ColumnNumber.h"
#include "storage/Statement.h"

namespace sfad {

using Quorvan::Stowfleet::UsageReporting::columnAsTextInt;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;
using Quorvan::Stowfleet::UsageReporting::StatementCache;

namespace {

// The existence reads answer 0 or 1 (only "is there any row" matters): each stops at the
// first index entry instead of counting the group's rows.
constexpr const char* kStreamCountSql =
    "SELECT COUNT(*) FROM (SELECT 1 FROM HIST_DATA WHERE CLIENT = ? AND POLICY = ? AND "
    "POLICY_TYPE = ? AND APP_TYPE = ? AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND "
    "STREAM_NUMBER = ? LIMIT 1)";
// The same for a stream other than 0: its rows are all in the index of such streams
// (HIST_STREAM_INDEX), which the repeated condition lets SQLite use, so a stream without
// history costs one look-up rather than a walk over the policy's rows.
constexpr const char* kOtherStreamCountSql =
    "SELECT COUNT(*) FROM (SELECT 1 FROM HIST_DATA WHERE CLIENT = ? AND POLICY = ? AND "
    "POLICY_TYPE = ? AND APP_TYPE = ? AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND "
    "STREAM_NUMBER = ? AND STREAM_NUMBER <> 0 LIMIT 1)";

constexpr const char* kAssetCountSql =
    "SELECT COUNT(*) FROM (SELECT 1 FROM HIST_DATA WHERE CLIENT = ? AND POLICY = ? AND "
    "POLICY_TYPE = ? AND APP_TYPE = ? AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND "
    "ASSET_ID = ? LIMIT 1)";

// The highest STREAM_NUMBER of the policy's rows. The highest of the streams other than 0
// comes from their index (HIST_STREAM_INDEX) in one look-up; it is the answer unless it is
// below 0, when rows of stream 0 may be higher and all rows are read. None: every row is
// of stream 0, and the NULL reads as 0 as the highest would.
constexpr const char* kHighestStreamSql =
    "SELECT CASE WHEN highest IS NULL OR highest > 0 THEN highest ELSE (SELECT "
    "MAX(STREAM_NUMBER) FROM HIST_DATA WHERE CLIENT = ?1 AND POLICY = ?2 AND POLICY_TYPE = ?3 "
    "AND APP_TYPE = ?4 AND SCHEDULE_TYPE = ?5 AND SCHEDULE_NAME = ?6) END FROM (SELECT "
    "MAX(STREAM_NUMBER) AS highest FROM HIST_DATA WHERE CLIENT = ?1 AND POLICY = ?2 AND "
    "POLICY_TYPE = ?3 AND APP_TYPE = ?4 AND SCHEDULE_TYPE = ?5 AND SCHEDULE_NAME = ?6 AND "
    "STREAM_NUMBER <> 0)";

constexpr const char* kLastBackupSql =
    "SELECT MAX(BACKUP_TIME) FROM HIST_DATA WHERE  CLIENT                   = ? AND  POLICY      "
    "             = ? AND  POLICY_TYPE              = ? AND  APP_TYPE                 = ? AND  "
    "SCHEDULE_TYPE            = ? AND  SCHEDULE_NAME            = ? AND  DESTINATION_STORAGE_NAME "
    "= ? AND  ASSET_ID                 = ? ";

// Reduced mode: the rows the reduced training set is drawn from, on any storage.
constexpr const char* kReducedLastBackupSql =
    "SELECT MAX(BACKUP_TIME) FROM HIST_DATA WHERE  CLIENT        = ? AND  POLICY        = ? AND  "
    "POLICY_TYPE   = ? AND  APP_TYPE      = ? AND  SCHEDULE_TYPE = ? AND  SCHEDULE_NAME = ? AND  "
    "ASSET_ID      = ? ";
// Rows marked 2 are in their own index (HIST_DEDUP_FEEDBACK_INDEX), which the mark written
// as a constant lets SQLite use: a group without such feedback costs one look-up.
constexpr const char* kDedupFeedbackSql =
    "SELECT COUNT(*) FROM (SELECT 1 FROM HIST_DATA WHERE CLIENT = ? AND POLICY = ? AND "
    "POLICY_TYPE = ? AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND "
    "USER_IDENTIFIED_CLUSTER = 2 LIMIT 1)";

// The ASSET_ID of jobs without an asset of their own (exact, case-sensitive).
constexpr const char* kNoAsset = "NA";

}  // namespace

JobHistory::JobHistory(SQLiteDatabase& database, std::size_t keptRowsBudget)
    : database_(database), copies_(database, statements_, keptRowsBudget) {}

TrainingMode JobHistory::trainingSet(const JobRecord& job, TrainingRows& rows, int required,
                                     int limit) {
  return copies_.trainingSet(job, rows, required, limit);
}

const PeerRates& JobHistory::peerDedupRates(const JobRecord& job) { return copies_.peerRates(job); }

void JobHistory::beforeMove(const std::string& uniqueKey) { copies_.beforeMove(uniqueKey); }

void JobHistory::afterMove(std::int64_t rowid) { copies_.afterMove(rowid); }

bool JobHistory::holdsKey(const std::string& uniqueKey) {
  const StatementCache::Use use = statements_.use(keyCountSql(JobTable::History));
  Statement& statement = use.statement();
  statement.bindText(1, uniqueKey);
  return database_.firstInt(statement, 0) != 0;
}

bool JobHistory::hasStreamHistory(const JobRecord& job) {
  const int stream = job.streamNumber;
  const StatementCache::Use use =
      statements_.use(stream != 0 ? kOtherStreamCountSql : kStreamCountSql);
  Statement& statement = use.statement();
  const int next = bindGroup(statement, job, kPolicyFields);
  statement.bindInt(next, stream);
  return database_.firstInt(statement, 0) != 0;
}

int JobHistory::requiredObservations(const JobRecord& job, int minObservations,
                                     int& maxStreamNumber) {
  const std::string& assetId = job.assetId;
  {
    const StatementCache::Use use = statements_.use(kAssetCountSql);
    Statement& statement = use.statement();
    statement.bindText(bindGroup(statement, job, kPolicyFields), assetId);
    if (database_.firstInt(statement, 0) == 0) return -1;
  }
  if (assetId != kNoAsset) {
    maxStreamNumber = 0;
    return minObservations;
  }
  const StatementCache::Use use = statements_.use(kHighestStreamSql);
  Statement& statement = use.statement();
  bindGroup(statement, job, kPolicyFields);
  int highest = 0;
  bool answered = false;
  stepRows(statement, [&](sqlite3_stmt* row) {
    highest = columnAsTextInt(row, 0);
    answered = true;
  });
  if (!answered) return -1;
  maxStreamNumber = highest;
  if (maxStreamNumber == 0) return minObservations;
  // One minimum per stream; a product beyond the 32-bit range is held at its
  // largest value instead of wrapping into a small or negative requirement.
  const std::int64_t required =
      static_cast<std::int64_t>(minObservations) * static_cast<std::int64_t>(maxStreamNumber);
  return static_cast<int>(std::clamp<std::int64_t>(required, INT_MIN, INT_MAX));
}

int JobHistory::lastBackupTime(const JobRecord& job, TrainingMode mode) {
  const bool full = mode == TrainingMode::kFull;
  const StatementCache::Use use = statements_.use(full ? kLastBackupSql : kReducedLastBackupSql);
  Statement& statement = use.statement();
  int next = bindGroup(statement, job, kPolicyFields);
  if (full) next = bindGroup(statement, job, {GroupField::kStorage}, next);
  bindGroup(statement, job, {GroupField::kAssetId}, next);
  try {
    return database_.firstInt(statement, -1);
  } catch (...) {
    logMessage(kLogFailure, kDetectionLogCategory,
               "Could not get last known backup time for client - %s, policy - %s.",
               job.client.c_str(), job.policy.c_str());
    return -1;
  }
}

bool JobHistory::hasDedupFeedback(const JobRecord& job) {
  const StatementCache::Use use = statements_.use(kDedupFeedbackSql);
  Statement& statement = use.statement();
  bindGroup(statement, job,
            {GroupField::kClient, GroupField::kPolicy, GroupField::kPolicyType,
             GroupField::kScheduleType, GroupField::kScheduleName});
  return database_.firstInt(statement, 0) != 0;
}

bool JobHistory::isFarFromConfirmedJobs(const TrainingRows& rows, const FeatureMatrix& matrix,
                                        double threshold, const DbscanClusterer& clusterer) const {
  const double nearest = nearestConfirmedDistance(rows, matrix, clusterer);
  return nearest < 0.0 || nearest > threshold;
}

double JobHistory::nearestConfirmedDistance(const TrainingRows& rows, const FeatureMatrix& matrix,
                                            const DbscanClusterer& clusterer) const {
  // Training row i is matrix row i + 1; a matrix without such a row has nothing
  // to compare.
  const std::size_t comparable = matrix.empty() ? 0 : std::min(rows.size(), matrix.size() - 1);
  double nearest = -1.0;
  for (std::size_t i = 0; i < comparable; ++i) {
    if (rows[i].mark != markValue(HistoryMark::kConfirmed)) continue;
    const double distance = clusterer.euclideanDistance(matrix[0], matrix[i + 1]);
    if (nearest < 0.0 || distance < nearest) nearest = distance;
  }
  return nearest;
}

}  // namespace sfad
