// The stored models (DBSCAN_MODEL_PARAMS): the neighbourhood radius of each job group,
// searched on its training set, and renewed when it ages out or is dropped.
#pragma once

#include <optional>

#include "detection/TrainingFeatures.h"
#include "intake/JobRecord.h"
#include "storage/SQLiteDatabase.h"
#include "storage/StatementCache.h"

namespace sfad {

// A group's stored model: its radius as read back (SQLite's text of a REAL) and when it was
// calibrated.
struct StoredModel {
  double radius = 0.0;
  int capturedAt = 0;
};

class ModelStore {
 public:
  // minPts: the neighbourhood size of the clustering the radius is searched for.
  ModelStore(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database, int minPts);

  // The model of the job's group, if it has one: read once per judged job, it decides both
  // whether the group is calibrated and the radius it is clustered with.
  std::optional<StoredModel> storedModel(const JobRecord& job);

  // Whether a group with this model is due for calibration: it has none, or one older than 14
  // days.
  static bool isCalibrationDue(const std::optional<StoredModel>& model);

  // Searches the radius of the job's group on the training rows (every feature of the mode);
  // writes nothing.
  double searchRadius(const JobRecord& job, const TrainingRows& rows, TrainingMode mode);
  // The radius as storedModel() reads it back once stored (SQLite's text of a REAL).
  double radiusAsStored(double radius);
  // Stores the group's radius with the current time, replacing its model.
  void store(const JobRecord& job, double radius);

  // Drops the group's model, so that its next job is calibrated anew.
  void remove(const JobRecord& job);

 private:
  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database_;
  const int minPts_;
  // The per-job statements, prepared once per run.
  Quorvan::Stowfleet::UsageReporting::StatementCache statements_{database_.handle()};
};

}  // namespace sfad
