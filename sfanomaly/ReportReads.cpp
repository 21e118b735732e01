// The report's reads of the job tables and DEDUP_THRESHOLD; fixed SQL with bound values.
#include "sfanomaly/ReportReads.h"

#include <algorithm>

#include "detection/JobGroup.h"
#include "storage/Statement.h"

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::ResultRow;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;

// The anomaly's job key is looked up in the queue first, then in the history, and each query binds
// it as the only value.
constexpr const char* kQueuedJobQuery = "SELECT * FROM DATA_TO_PROCESS WHERE UNIQUE_KEY = ?";
constexpr const char* kHistoryJobQuery = "SELECT * FROM HIST_DATA WHERE UNIQUE_KEY = ?";
// The group's jobs before a time, newest first, on the storage ?9 or, with ?9 left unbound
// (NULL), on every storage; served by HIST_TRAINING_INDEX.
constexpr const char* kHistoryQuery =
    "SELECT BACKUP_TIME, NUM_FILES, IMAGE_SIZE, KB_TRANSFERRED, TOTAL_TIME, DEDUP_RATE "
    "FROM HIST_DATA WHERE CLIENT = ?1 AND POLICY = ?2 AND POLICY_TYPE = ?3 AND APP_TYPE = ?4 "
    "AND SCHEDULE_TYPE = ?5 AND SCHEDULE_NAME = ?6 AND ASSET_ID = ?7 AND BACKUP_TIME < ?8 AND "
    "(?9 IS NULL OR DESTINATION_STORAGE_NAME = ?9) ORDER BY BACKUP_TIME DESC LIMIT ?10";
// Only the first row is read, so the threshold of a workload is one MIN_DEDUP value.
constexpr const char* kThresholdQuery = "SELECT MIN_DEDUP FROM DEDUP_THRESHOLD WHERE WORKLOAD = ?";
// BACKUP_TIME <= ? takes in jobs at the anomaly's own second, the job itself among them, unlike
// the strict < of kHistoryQuery.
constexpr const char* kPeerRatesQuery =
    "SELECT BACKUP_TIME, DEDUP_RATE FROM HIST_DATA WHERE POLICY_TYPE = ? AND SCHEDULE_TYPE = ? "
    "AND DESTINATION_STORAGE_NAME = ? AND BACKUP_TIME <= ? ORDER BY BACKUP_TIME DESC LIMIT ?";

}  // namespace

// Times within the 32-bit range pass unchanged. Beyond it, 5000000000 becomes 2147483647 and
// -3000000000 becomes -2147483648.
int storedTime(std::int64_t time) {
  return static_cast<int>(std::clamp<std::int64_t>(time, INT32_MIN, INT32_MAX));
}

ReportReads::ReportReads(SQLiteDatabase& database) : database_(database) {}

// A new statement is made for each table. The first table that returns a row decides the result,
// so a key held in both tables yields the queue's row.
std::optional<ResultRow> ReportReads::storedJob(const AnomalyDocument& anomaly) {
  for (const char* sql : {kQueuedJobQuery, kHistoryJobQuery}) {
    Statement statement(database_.handle(), sql);
    statement.bindText(1, anomaly.jobKey());
    QueryResult rows;
    database_.query(statement, rows);
    if (!rows.empty()) return rows.front();
  }
  return std::nullopt;
}

// bindGroup fills ?1 to ?6 from the row's record. Leaving ?9 unbound when ownStorage is false
// makes the storage test pass for every row. SQL returns newest first, so walking the result
// backwards gives the oldest-first order that GroupHistory promises.
std::vector<TimedJob> ReportReads::historyRows(const ResultRow& job, bool ownStorage) {
  Statement statement(database_.handle(), kHistoryQuery);
  bindGroup(statement, jobRecordOfRow(job), kPolicyFields);
  statement.bindText(7, job.text("ASSET_ID"));
  statement.bindInt(8, job.asInt("BACKUP_TIME"));
  if (ownStorage) statement.bindText(9, job.text("DESTINATION_STORAGE_NAME"));
  statement.bindInt(10, kHistoryLimit);
  QueryResult rows;
  database_.query(statement, rows);
  std::vector<TimedJob> jobs;
  jobs.reserve(rows.size());
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    jobs.push_back({row->asInt("BACKUP_TIME"), trainingRowOf(*row)});
  }
  return jobs;
}

// With 12 rows on its own storage, which is below kFullHistoryRows (30), the first result is
// dropped and the group is read again over every storage. The second result is kept even when it
// is also shorter than 30.
GroupHistory ReportReads::groupHistory(const ResultRow& job) {
  GroupHistory history{historyRows(job, true), false};
  if (history.jobs.size() < static_cast<std::size_t>(kFullHistoryRows)) {
    history = {historyRows(job, false), true};
  }
  return history;
}

std::optional<double> ReportReads::dedupThreshold(const std::string& policyType) {
  Statement statement(database_.handle(), kThresholdQuery);
  statement.bindText(1, policyType);
  QueryResult rows;
  database_.query(statement, rows);
  if (rows.empty()) return std::nullopt;
  return rows.front().asDouble("MIN_DEDUP");
}

// The anomaly's 64-bit backup time is clamped to the stored range before binding. The rows come
// back newest first and are reversed so the result is oldest first.
std::vector<PeerRate> ReportReads::peerRates(const AnomalyDocument& anomaly) {
  Statement statement(database_.handle(), kPeerRatesQuery);
  statement.bindText(1, anomaly.policyType);
  statement.bindText(2, anomaly.scheduleType);
  statement.bindText(3, anomaly.storage);
  statement.bindInt(4, storedTime(anomaly.backupTime));
  statement.bindInt(5, kPeerLimit);
  QueryResult rows;
  database_.query(statement, rows);
  std::vector<PeerRate> rates;
  rates.reserve(rows.size());
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    rates.push_back({row->asInt("BACKUP_TIME"), row->asDouble("DEDUP_RATE")});
  }
  return rates;
}

}  // namespace sfad::op
