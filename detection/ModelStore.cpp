// Model calibration: the neighbourhood radius of each job group, searched on its
// training set, stored in DBSCAN_MODEL_PARAMS and renewed when it ages out.
#include "detection/ModelStore.h"

#include <cstdint>

#include "detection/CalibrationRadius.h"
#include "detection/DetectionLimits.h"
#include "detection/DiagnosticLog.h"
#include "detection/FeatureMath.h"
#include "detection/JobGroup.h"
#include "platform/Platform.h"
#include "storage/Statement.h"

namespace sfad {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;
using Quorvan::Stowfleet::UsageReporting::StatementCache;

namespace {

// The eight placeholders take the group's key fields in kModelKeyFields order, and remove() binds
// its statement the same way.
constexpr const char* kSelectModelSql =
    "SELECT EPS, CAPTURE_DATE FROM DBSCAN_MODEL_PARAMS  WHERE CLIENT = ? AND POLICY = ? AND "
    "POLICY_TYPE = ?   AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND APP_TYPE = ? AND "
    "DESTINATION_STORAGE_NAME = ? AND ASSET_ID = ?";

// The ten values follow the table's column order: six group fields, EPS, CAPTURE_DATE, then
// storage and asset id. A row conflicting on a uniqueness constraint is replaced rather than
// duplicated.
constexpr const char* kStoreModelSql =
    "INSERT OR REPLACE INTO DBSCAN_MODEL_PARAMS  VALUES ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ? ); ";

constexpr const char* kDeleteModelSql =
    "DELETE FROM DBSCAN_MODEL_PARAMS  WHERE CLIENT = ? AND POLICY = ? AND POLICY_TYPE = ?   "
    "AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND APP_TYPE = ? AND "
    "DESTINATION_STORAGE_NAME = ? AND ASSET_ID = ?";

// A bound REAL read back as text, as a stored EPS reads.
constexpr const char* kRadiusAsTextSql = "SELECT ? AS EPS";

}  // namespace

// minPts_ is the neighbourhood size handed to calibrationRadius, so a stored radius fits
// clustering with that same value.
ModelStore::ModelStore(SQLiteDatabase& database, int minPts)
    : database_(database), minPts_(minPts) {}

std::optional<StoredModel> ModelStore::storedModel(const JobRecord& job) {
  const StatementCache::Use use = statements_.use(kSelectModelSql);
  Statement& statement = use.statement();
  bindGroup(statement, job, kModelKeyFields);
  QueryResult rows;
  database_.query(statement, rows);
  if (rows.empty()) return std::nullopt;
  // EPS comes back through asDouble of SQLite's text for the REAL. That is why radiusAsStored
  // exists.
  return StoredModel{rows.front().asDouble("EPS"), rows.front().asInt("CAPTURE_DATE")};
}

bool ModelStore::isCalibrationDue(const std::optional<StoredModel>& model) {
  if (!model) return true;
  const int now = platform::currentTime32();
  // The difference of the two 32-bit times, taken without overflow.
  return static_cast<std::int64_t>(now) - model->capturedAt > kModelAgeLimit;
}

double ModelStore::searchRadius(const JobRecord& job, const TrainingRows& rows, TrainingMode mode) {
  // Calibration always uses every feature of the mode, whatever the configuration disables.
  FeatureMatrix matrix;
  // The empty set disables nothing, so the radius is searched on every feature of the mode.
  buildFeatureVectors(rows, matrix, mode, {});
  // Features are normalised first, so the radius is in normalised units, as the judged jobs'
  // matrices must be when clustered with it.
  normalizeFeatures(matrix);
  const double eps = calibrationRadius(matrix, minPts_);

  logMessage(kLogProgress, kDetectionLogCategory,
             "Calibrated model parameters for client - %s , policy - %s, policy type - %s, "
             "schedule name - %s",
             job.client.c_str(), job.policy.c_str(), job.policyType.c_str(),
             job.scheduleName.c_str());
  return eps;
}

double ModelStore::radiusAsStored(double radius) {
  // "SELECT ? AS EPS" always yields one row, which makes rows.front() valid. Passing the radius
  // through SQLite gives a freshly searched value the same rounding as one read back later by
  // storedModel.
  const StatementCache::Use use = statements_.use(kRadiusAsTextSql);
  Statement& statement = use.statement();
  statement.bindDouble(1, radius);
  QueryResult rows;
  database_.query(statement, rows);
  return rows.front().asDouble("EPS");
}

void ModelStore::store(const JobRecord& job, double radius) {
  const StatementCache::Use use = statements_.use(kStoreModelSql);
  Statement& statement = use.statement();
  // The group fields are bound in two runs around EPS and CAPTURE_DATE, because those two columns
  // sit at positions 7 and 8 of the table.
  bindGroup(statement, job,
            {GroupField::kClient, GroupField::kPolicy, GroupField::kPolicyType,
             GroupField::kScheduleType, GroupField::kScheduleName, GroupField::kAppType});
  statement.bindDouble(7, radius);
  // CAPTURE_DATE is the write time, so the model's age for isCalibrationDue counts from this
  // store.
  statement.bindInt(8, platform::currentTime32());
  // The last argument starts binding at parameter 9, so storage and asset id fill the ninth and
  // tenth placeholders.
  bindGroup(statement, job, {GroupField::kStorage, GroupField::kAssetId}, 9);
  database_.executeStatement(statement);
}

void ModelStore::remove(const JobRecord& job) {
  const StatementCache::Use use = statements_.use(kDeleteModelSql);
  Statement& statement = use.statement();
  // With the row gone, the group's next storedModel read gives no model, which isCalibrationDue
  // treats as due.
  bindGroup(statement, job, kModelKeyFields);
  database_.executeStatement(statement);
}

}  // namespace sfad
