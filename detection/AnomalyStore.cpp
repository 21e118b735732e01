// Anomaly records: the ANOMALY_DATA row with its details document, the per-feature rows,
// and the reads of the stored anomalies.
#include "detection/AnomalyStore.h"

#include <cstdint>
#include <cstdlib>

#include "detection/AnomalyDetails.h"
#include "detection/NumberText.h"
#include "platform/Platform.h"
#include "storage/Statement.h"

namespace sfad {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::ResultRow;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;
using Quorvan::Stowfleet::UsageReporting::StatementCache;

namespace {

constexpr const char* kStoreAnomalySql =
    "INSERT OR IGNORE INTO ANOMALY_DATA VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kStoreFeatureSql =
    "INSERT OR IGNORE INTO ANOMALY_PER_FEATURE_DATA VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kDetectionKeySql =
    "SELECT DETECTION_KEY FROM ANOMALY_DATA WHERE ANOMALY_UNIQUE_ID = ?";
constexpr const char* kNotHandedOutQuery =
    "SELECT ANOMALY_UNIQUE_ID, ANOMALY_DETAILS FROM ANOMALY_DATA WHERE PROCESSED != 1";
constexpr const char* kMarkHandedOutSql =
    "UPDATE ANOMALY_DATA SET PROCESSED = 1 WHERE PROCESSED != 1 ";
constexpr const char* kHandedOutQuery =
    "SELECT COUNT(*) FROM ANOMALY_DATA WHERE ANOMALY_UNIQUE_ID = ? AND PROCESSED = 1";
constexpr const char* kNotHandedOutAgainSql =
    "UPDATE ANOMALY_DATA SET PROCESSED = 0 WHERE ANOMALY_UNIQUE_ID = ?";
constexpr const char* kByBackupTimeQuery =
    " SELECT * FROM  (  SELECT ANOMALY_DATA.ANOMALY_DETAILS,  "
    "CAST(substr(ANOMALY_UNIQUE_ID, 1, "
    "instr(ANOMALY_UNIQUE_ID, '_') - 1) AS INTEGER) AS JOB_ID,  "
    "CAST(substr(ANOMALY_UNIQUE_ID, "
    "instr(ANOMALY_UNIQUE_ID, '_') + 1) AS INTEGER) AS BACKUP_DATE  FROM "
    "ANOMALY_DATA WHERE "
    "BACKUP_DATE >= ? AND BACKUP_DATE <= ?  ) ";
constexpr const char* kAnomaliesOfClientQuery =
    "SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA  WHERE CLIENT = ? AND "
    "DETECTION_TIME >= ? AND  "
    "DETECTION_TIME <= ? ";
constexpr const char* kPurgeAnomaliesSql = "DELETE FROM ANOMALY_DATA WHERE DETECTION_TIME < ? ;";
// The per-feature rows of every anomaly that no longer exists: those purged just now, and
// those left behind by purges that did not remove them yet. An anomaly and its per-feature
// rows are stored in one transaction, so no other request can show per-feature rows whose
// anomaly is still to come.
constexpr const char* kPurgeOrphanFeatureRowsSql =
    "DELETE FROM ANOMALY_PER_FEATURE_DATA WHERE ANOMALY_ID NOT IN "
    "(SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA) ;";

// Megabytes with three decimals, read back as a number, for the stored size
// columns.
double storedMegabytes(double kilobytes) { return std::atof(fixed(kilobytes / 1024, 3).c_str()); }

}  // namespace

AnomalyStore::AnomalyStore(SQLiteDatabase& database) : database_(database) {}

void AnomalyStore::store(const PendingJob& job, const NewAnomaly& anomaly) {
  const std::string anomalyId = anomalyIdOf(job);
  // One reading of the clock for the stored detection time and the document's.
  const std::int64_t detectionTime = platform::currentTime64();
  const std::string details = anomalyDetailsDocument(job, anomaly.features, anomaly.mode, anomalyId,
                                                     anomaly.score, detectionTime);

  const StatementCache::Use use = statements_.use(kStoreAnomalySql);
  Statement& statement = use.statement();
  statement.bindText(1, anomalyId);
  statement.bindText(2, details);
  statement.bindInt(3, 0);
  statement.bindText(4, job.uniqueKey);
  statement.bindText(5, job.record.client);
  statement.bindInt(6, static_cast<int>(static_cast<std::uint32_t>(detectionTime)));
  database_.executeStatement(statement);

  storeFeatureRows(anomalyId, anomaly.features);
}

void AnomalyStore::storeFeatureRows(const std::string& anomalyId,
                                    const AnomalousFeatures& features) {
  for (const auto& [name, stats] : features) {
    const std::string feature = name == kDedupRuleFeature ? "DEDUP_RATE" : name;
    const Feature* known = featureNamed(feature);
    const bool isSize = known != nullptr && known->kilobytes;
    auto stored = [isSize](double value) { return isSize ? storedMegabytes(value) : value; };

    const StatementCache::Use use = statements_.use(kStoreFeatureSql);
    Statement& statement = use.statement();
    statement.bindText(1, anomalyId);
    statement.bindText(2, feature);
    statement.bindText(3, stats.displayName);
    statement.bindDouble(4, stored(stats.currentValue));
    statement.bindDouble(5, stored(stats.minValue));
    statement.bindDouble(6, stored(stats.maxValue));
    statement.bindText(7, stats.unit);
    statement.bindText(8, "{}");
    database_.executeStatement(statement);
  }
}

// Jobs of two clients (or master servers) can share job id and backup time; each job's
// anomaly needs an id of its own, or the second would be lost and its job held for good.
std::string AnomalyStore::anomalyIdOf(const PendingJob& job) {
  const std::string plain = job.jobTimeId();
  const std::string& jobKey = job.uniqueKey;
  for (int number = 1;; ++number) {
    const std::string id = number == 1 ? plain : plain + "_" + std::to_string(number);
    QueryResult rows;
    detectionKeyOf(id, rows);
    if (rows.empty() || rows.front().text("DETECTION_KEY") == jobKey) return id;
  }
}

void AnomalyStore::detectionKeyOf(const std::string& anomalyId, QueryResult& rows) {
  const StatementCache::Use use = statements_.use(kDetectionKeySql);
  Statement& statement = use.statement();
  statement.bindText(1, anomalyId);
  database_.query(statement, rows);
}

QueryResult AnomalyStore::detailsNotHandedOut() {
  QueryResult rows;
  database_.query(kNotHandedOutQuery, rows);
  return rows;
}

void AnomalyStore::markHandedOut() {
  Statement statement(database_.handle(), kMarkHandedOutSql);
  database_.executeStatement(statement);
}

void AnomalyStore::markNotHandedOut(const std::string& anomalyId) {
  Statement statement(database_.handle(), kNotHandedOutAgainSql);
  statement.bindText(1, anomalyId);
  database_.executeStatement(statement);
}

bool AnomalyStore::isHandedOut(const std::string& anomalyId) {
  Statement statement(database_.handle(), kHandedOutQuery);
  statement.bindText(1, anomalyId);
  QueryResult rows;
  database_.query(statement, rows);
  return !rows.empty() && rows.front().asInt("COUNT(*)") != 0;
}

QueryResult AnomalyStore::detailsInBackupTimeRange(int minimum, int maximum) {
  Statement statement(database_.handle(), kByBackupTimeQuery);
  statement.bindInt(1, minimum);
  statement.bindInt(2, maximum);
  QueryResult rows;
  database_.query(statement, rows);
  return rows;
}

std::vector<std::string> AnomalyStore::idsOfClient(const std::string& client, int startTime,
                                                   int endTime) {
  Statement statement(database_.handle(), kAnomaliesOfClientQuery);
  statement.bindText(1, client);
  statement.bindInt(2, startTime);
  statement.bindInt(3, endTime);
  QueryResult rows;
  database_.query(statement, rows);
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.text("ANOMALY_UNIQUE_ID"));
  return ids;
}

void AnomalyStore::purgeDetectedBefore(int cutoff) {
  Statement statement(database_.handle(), kPurgeAnomaliesSql);
  statement.bindInt(1, cutoff);
  database_.executeStatement(statement);
}

void AnomalyStore::purgeOrphanFeatureRows() {
  Statement statement(database_.handle(), kPurgeOrphanFeatureRowsSql);
  database_.executeStatement(statement);
}

}  // namespace sfad
