// The feature table of the engine and the feature vectors of training rows.
#include "detection/TrainingFeatures.h"

#include "config/LowerCase.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::ResultRow;

// Anomalies check the image size first, then the other features in training order.
constexpr std::size_t kReportOrder[] = {1, 0, 2, 3, 4};

std::vector<std::string> namesInMode(TrainingMode mode) {
  std::vector<std::string> names;
  for (const Feature& feature : kFeatures) {
    if (feature.inMode(mode)) names.push_back(feature.name);
  }
  return names;
}

// A feature is left out when its lower-cased name is among the disabled names.
bool isDisabled(const std::set<std::string>& disabled, const std::string& feature) {
  return disabled.count(lowerCase(feature)) != 0;
}

}  // namespace

const std::vector<std::string>& trainingFeatures(TrainingMode mode) {
  static const std::vector<std::string> reduced = namesInMode(TrainingMode::kReduced);
  static const std::vector<std::string> full = namesInMode(TrainingMode::kFull);
  return mode == TrainingMode::kFull ? full : reduced;
}

const std::vector<const Feature*>& reportedFeatures() {
  static const std::vector<const Feature*> features = [] {
    std::vector<const Feature*> list;
    for (const std::size_t position : kReportOrder) list.push_back(&kFeatures[position]);
    return list;
  }();
  return features;
}

const Feature* featureNamed(const std::string& name) {
  const int position = trainingColumn(name);
  return position < 0 ? nullptr : &kFeatures[static_cast<std::size_t>(position)];
}

std::vector<std::string> enabledFeatures(TrainingMode mode, const std::set<std::string>& disabled) {
  std::vector<std::string> names;
  for (const std::string& feature : trainingFeatures(mode)) {
    if (!isDisabled(disabled, feature)) names.push_back(feature);
  }
  return names;
}

int trainingColumn(const std::string& column) {
  for (std::size_t i = 0; i < kTrainingColumnCount; ++i) {
    if (column == kFeatures[i].name) return static_cast<int>(i);
  }
  return -1;
}

double TrainingRow::value(const std::string& column) const {
  const int position = trainingColumn(column);
  return position < 0 ? 0.0 : values[static_cast<std::size_t>(position)];
}

TrainingRow trainingRowOf(const ResultRow& row) {
  TrainingRow training;
  for (std::size_t i = 0; i < kTrainingColumnCount; ++i) {
    training.values[i] = row.asDouble(kFeatures[i].name);
  }
  training.mark = row.asInt("USER_IDENTIFIED_CLUSTER");
  return training;
}

void buildFeatureVectors(const TrainingRows& rows, FeatureMatrix& matrix, TrainingMode mode,
                         const std::set<std::string>& disabled) {
  // Whether a feature is left out depends on its name only, so it is decided once.
  std::vector<int> columns;
  for (const std::string& feature : enabledFeatures(mode, disabled)) {
    columns.push_back(trainingColumn(feature));
  }
  matrix.reserve(matrix.size() + rows.size());
  for (const TrainingRow& row : rows) {
    FeatureVector& vector = matrix.emplace_back();
    for (const int column : columns) {
      vector.push_back(column < 0 ? 0.0 : row.values[static_cast<std::size_t>(column)]);
    }
  }
}

}  // namespace sfad
