// The stored user feedback and its statements.
#include "detection/FeedbackStore.h"

#include "storage/Statement.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;
using Quorvan::Stowfleet::UsageReporting::StatementCache;

// Binds anomaly id, feedback and capture time by position, so the table's column order must stay
// anomaly id, feedback, capture time; INSERT OR REPLACE lets a row that clashes on a unique key
// overwrite the earlier one instead of failing.
constexpr const char* kRecordFeedbackSql =
    "INSERT OR REPLACE INTO ANOMALY_DATA_FEEDBACK VALUES ( ?, ?, ? ); ";
constexpr const char* kHoldsFeedbackSql =
    "SELECT COUNT(*) FROM ANOMALY_DATA_FEEDBACK WHERE ANOMALY_UNIQUE_ID = ? AND FEEDBACK = ? "
    "AND CAPTURE_TIME = ?";
// Selects every column; incorporate then reads FEEDBACK and ANOMALY_UNIQUE_ID by name, so column
// order does not matter here.
constexpr const char* kFeedbackSql = "SELECT * FROM ANOMALY_DATA_FEEDBACK";
constexpr const char* kDeleteFeedbackSql =
    "DELETE FROM ANOMALY_DATA_FEEDBACK WHERE ANOMALY_UNIQUE_ID = ?";
// The comparison is strict: a row captured exactly at the cut-off is kept.
constexpr const char* kPurgeFeedbackSql =
    "DELETE FROM ANOMALY_DATA_FEEDBACK WHERE CAPTURE_TIME < ? ;";

}  // namespace

FeedbackStore::FeedbackStore(SQLiteDatabase& database) : database_(database) {}

void FeedbackStore::record(const std::string& anomalyId, int feedback, int captureTime) {
  Statement statement(database_.handle(), kRecordFeedbackSql);
  statement.bindText(1, anomalyId);
  statement.bindInt(2, feedback);
  statement.bindInt(3, captureTime);
  database_.executeStatement(statement);
}

bool FeedbackStore::holds(const std::string& anomalyId, int feedback, int captureTime) {
  Statement statement(database_.handle(), kHoldsFeedbackSql);
  statement.bindText(1, anomalyId);
  statement.bindInt(2, feedback);
  statement.bindInt(3, captureTime);
  QueryResult rows;
  database_.query(statement, rows);
  // An empty result reads as false, as does a count of zero; all three values must match for true.
  return !rows.empty() && rows.front().asInt("COUNT(*)") != 0;
}

void FeedbackStore::all(QueryResult& rows) { database_.query(kFeedbackSql, rows); }

void FeedbackStore::consume(const std::string& anomalyId) {
  // Consume runs once per incorporated feedback row, so it reuses a statement from the cache,
  // while the rarer statements are prepared on each call.
  const StatementCache::Use use = statements_.use(kDeleteFeedbackSql);
  Statement& statement = use.statement();
  statement.bindText(1, anomalyId);
  database_.executeStatement(statement);
}

void FeedbackStore::purgeCapturedBefore(int cutoff) {
  Statement statement(database_.handle(), kPurgeFeedbackSql);
  statement.bindInt(1, cutoff);
  database_.executeStatement(statement);
}

}  // namespace sfad
