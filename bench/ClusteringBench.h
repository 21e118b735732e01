// What the clustering benchmarks share: the shape of a training set, the engine's default
// radius and minimum points, the dataset a clustering runs on, and the peak memory.
#pragma once

#include <sys/resource.h>

#include <utility>

#include "detection/DbscanClusterer.h"
#include "detection/FeatureMath.h"

namespace bench {

constexpr int kFeatures = 5;
constexpr double kDefaultRadius = 2.5;
constexpr int kMinPts = 3;

// The rows normalised, as the engine clusters them.
inline sfad::DbscanDataset normalisedDataset(sfad::FeatureMatrix rows) {
  sfad::DbscanDataset dataset;
  dataset.rows = std::move(rows);
  sfad::normalizeFeatures(dataset.rows);
  dataset.pointCount = static_cast<int>(dataset.rows.size());
  return dataset;
}

inline double maxResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace bench
