// The stored anomalies (ANOMALY_DATA with its details document, ANOMALY_PER_FEATURE_DATA):
// storing a judged job's anomaly, and the reads of the detect, anomalies and purge commands.
#pragma once

#include <string>
#include <vector>

#include "detection/Deviations.h"
#include "detection/PendingJob.h"
#include "detection/TrainingFeatures.h"
#include "storage/ResultRow.h"
#include "storage/SQLiteDatabase.h"
#include "storage/StatementCache.h"

namespace sfad {

// An anomaly to store for a job: its score (the distance to the nearest cluster, level or
// peer), the training mode it was judged in, and its anomalous features.
struct NewAnomaly {
  double score = 0.0;
  TrainingMode mode = TrainingMode::kReduced;
  AnomalousFeatures features;
};

class AnomalyStore {
 public:
  explicit AnomalyStore(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database);

  // Stores the anomaly of the job (id JOB_ID + "_" + BACKUP_TIME, not yet handed out) with
  // its details document and one row per anomalous feature; an anomaly already stored
  // under that id is kept.
  void store(const PendingJob& job, const NewAnomaly& anomaly);

  // The id of the job's anomaly: JOB_ID_BACKUPTIME, unless another job's anomaly holds
  // it; then the first of JOB_ID_BACKUPTIME_2, _3, ... that no other job's anomaly holds.
  std::string anomalyIdOf(const PendingJob& job);

  // Appends the DETECTION_KEY (the queued job's UNIQUE_KEY) of a stored anomaly, if any.
  void detectionKeyOf(const std::string& anomalyId,
                      Quorvan::Stowfleet::UsageReporting::QueryResult& rows);

  // The id and details (ANOMALY_UNIQUE_ID, ANOMALY_DETAILS) of every anomaly not yet handed
  // out, in the order SQLite returns them.
  Quorvan::Stowfleet::UsageReporting::QueryResult detailsNotHandedOut();
  // Marks every anomaly handed out.
  void markHandedOut();
  // Marks one anomaly not handed out (again).
  void markNotHandedOut(const std::string& anomalyId);
  // Whether the anomaly is marked handed out.
  bool isHandedOut(const std::string& anomalyId);

  // The details of the anomalies whose backup time (from the anomaly id) lies within the
  // bounds, both included.
  Quorvan::Stowfleet::UsageReporting::QueryResult detailsInBackupTimeRange(int minimum,
                                                                           int maximum);

  // The ids of the client's anomalies detected within the window, bounds included.
  std::vector<std::string> idsOfClient(const std::string& client, int startTime, int endTime);

  // Deletes the anomalies detected before the cut-off (their per-feature rows stay until
  // purgeOrphanFeatureRows).
  void purgeDetectedBefore(int cutoff);
  // Deletes the per-feature rows of every anomaly that no longer exists.
  void purgeOrphanFeatureRows();

 private:
  void storeFeatureRows(const std::string& anomalyId, const AnomalousFeatures& features);

  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database_;
  // The per-anomaly statements, prepared once per run.
  Quorvan::Stowfleet::UsageReporting::StatementCache statements_{database_.handle()};
};

}  // namespace sfad
