// The job features the engine trains on and reports: the training modes and their features,
// the display name and unit of each feature, and the feature vectors of training rows.
#pragma once

#include <array>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "detection/FeatureVector.h"
#include "storage/ResultRow.h"

namespace sfad {

// How much of a job's history trains it.
enum class TrainingMode {
  kReduced,  // NUM_FILES and IMAGE_SIZE only, over every storage of the group
  kFull,     // all five features, the job's own storage
};

// How the anomaly details show a feature's values.
enum class ShownAs {
  kMegabytes,  // kilobytes as megabytes with four decimals
  kWhole,      // truncated toward zero
  kGeneral,    // six significant digits
};

// One feature of the engine: how it is trained on and how anomalies report it.
struct Feature {
  const char* name;           // its column, and its name in anomalies
  bool inReducedMode;         // used in training mode 0 as well as in mode 1
  bool kilobytes;             // a size in kilobytes, stored per anomaly in megabytes
  const char* displayName;    // of its per-anomaly row and its deviation
  const char* unit;           // of its per-anomaly row and its deviation
  const char* detailsMember;  // its member in the anomaly details
  const char* summaryLabel;   // its name in the anomaly details summary
  ShownAs shownAs;

  bool inMode(TrainingMode mode) const { return inReducedMode || mode == TrainingMode::kFull; }
};

// The features in training order: the order of TrainingRow::values and of every feature
// vector.
constexpr Feature kFeatures[] = {
    {"NUM_FILES", true, false, "Backup files count", "", "anomalyBackupFilesCount",
     "Backup files count", ShownAs::kWhole},
    {"IMAGE_SIZE", true, true, "Image size", "MB", "anomalyImageSize", "Anomaly image size",
     ShownAs::kMegabytes},
    {"KB_TRANSFERRED", false, true, "Data transferred", "MB", "anomalyDataTransferred",
     "Data transferred", ShownAs::kMegabytes},
    {"TOTAL_TIME", false, false, "Total time", "Seconds", "anomalyTimeTaken", "Total time",
     ShownAs::kWhole},
    {"DEDUP_RATE", false, false, "Deduplication ratio", "%", "anomalyDeduplicationRatio",
     "Deduplication ratio", ShownAs::kGeneral},
};
constexpr std::size_t kTrainingColumnCount = std::size(kFeatures);

// One history row of a training set: its feature columns as a result row's asDouble reads
// them (0.0 for a column the read did not select) and its mark (USER_IDENTIFIED_CLUSTER,
// as asInt reads it).
struct TrainingRow {
  std::array<double, kTrainingColumnCount> values{};
  int mark = 0;

  // The value of a column by name; 0.0 for a name that is not a training column, as a
  // result row reads a column it lacks.
  double value(const std::string& column) const;
};
using TrainingRows = std::vector<TrainingRow>;

// The position of a column in TrainingRow::values; -1 for any other name.
int trainingColumn(const std::string& column);
// The training row of a result row's texts.
TrainingRow trainingRowOf(const Quorvan::Stowfleet::UsageReporting::ResultRow& row);

// The features of a training mode in the engine's order: NUM_FILES, IMAGE_SIZE and, in
// full mode, KB_TRANSFERRED, TOTAL_TIME, DEDUP_RATE.
const std::vector<std::string>& trainingFeatures(TrainingMode mode);

// The features in the order anomalies check and report them: IMAGE_SIZE, NUM_FILES,
// KB_TRANSFERRED, TOTAL_TIME, DEDUP_RATE.
const std::vector<const Feature*>& reportedFeatures();
// The feature of a name; nullptr for any other name.
const Feature* featureNamed(const std::string& name);

// Appends the row's value of the feature unless the feature is disabled (the set holds
// lower-cased names).
void appendFeature(const std::set<std::string>& disabled, const std::string& name,
                   const Quorvan::Stowfleet::UsageReporting::ResultRow& row, FeatureVector& vector);
// Appends one vector per row, of the mode's features that are not disabled.
void buildFeatureVectors(const TrainingRows& rows, FeatureMatrix& matrix, TrainingMode mode,
                         const std::set<std::string>& disabled);

}  // namespace sfad
