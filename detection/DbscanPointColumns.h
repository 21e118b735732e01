// The points of one clustering run held feature by feature, and the distances from one
// point to all of them in one pass over those columns; no I/O.
#pragma once

#include <cstddef>
#include <vector>

#include "detection/FeatureVector.h"

namespace sfad {

class DbscanPointColumns {
 public:
  DbscanPointColumns() = default;

  // Takes a copy of the first pointCount rows (at most rows.size()) and forgets the points
  // held before. Raises the dimension error of euclideanDistance when two of them differ in
  // length.
  void reset(const FeatureMatrix& rows, int pointCount);

  // The distance from point p (0-based) to every point, by index, each bit for bit what
  // euclideanDistance gives for the pair; valid until the next call. Holds a few entries
  // more than there are points.
  const std::vector<double>& distancesFrom(int p);
  // The same before the root is taken: the sums of squares whose roots those distances are.
  const std::vector<double>& squaresFrom(int p);

 private:
  // Points summed side by side: a multiple of the vector width, so that the compiler turns
  // each block into vector arithmetic at every optimisation level.
  static constexpr std::size_t kBlock = 4;

  std::size_t featureCount_ = 0;
  // The points and, up to a multiple of kBlock, zeros after them: feature f of point i at
  // columns_[f * paddedCount_ + i], so a pass over all points reads each feature's values one
  // after the other.
  std::size_t paddedCount_ = 0;
  std::vector<double> columns_;
  std::vector<double> values_;  // the last answer
};

}  // namespace sfad
