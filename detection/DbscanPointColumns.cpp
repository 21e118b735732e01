// The points of one clustering run feature by feature, and the distances from one point to
// all of them.
#include "detection/DbscanPointColumns.h"

#include <cmath>

#include "detection/FeatureMath.h"

namespace sfad {

void DbscanPointColumns::reset(const FeatureMatrix& rows, int pointCount) {
  const std::size_t count = pointCount > 0 ? static_cast<std::size_t>(pointCount) : 0;
  featureCount_ = count > 0 ? rows.front().size() : 0;
  for (std::size_t i = 1; i < count; ++i) {
    if (rows[i].size() != featureCount_) raiseDimensionMismatch();
  }
  paddedCount_ = (count + kBlock - 1) / kBlock * kBlock;
  columns_.assign(featureCount_ * paddedCount_, 0.0);
  for (std::size_t f = 0; f < featureCount_; ++f) {
    double* column = columns_.data() + f * paddedCount_;
    for (std::size_t i = 0; i < count; ++i) column[i] = rows[i][f];
  }
  values_.resize(paddedCount_);
}

// Each sum of squares grows from 0.0 in feature order, each square one rounded
// multiplication of (p's value - the other point's value): the operations of
// euclideanDistance in its order, so their roots are the same doubles. A block's sums stay
// in registers across the features.
const std::vector<double>& DbscanPointColumns::squaresFrom(int p) {
  for (std::size_t start = 0; start < paddedCount_; start += kBlock) {
    double sums[kBlock] = {};
    for (std::size_t f = 0; f < featureCount_; ++f) {
      const double* column = columns_.data() + f * paddedCount_;
      const double own = column[p];
      for (std::size_t j = 0; j < kBlock; ++j) {
        const double difference = own - column[start + j];
        sums[j] += difference * difference;
      }
    }
    for (std::size_t j = 0; j < kBlock; ++j) values_[start + j] = sums[j];
  }
  return values_;
}

const std::vector<double>& DbscanPointColumns::distancesFrom(int p) {
  squaresFrom(p);
  for (double& value : values_) value = std::sqrt(value);
  return values_;
}

}  // namespace sfad
