// Pairwise distances of one clustering run over a lazily filled triangular store.
#include "detection/DbscanDistanceCache.h"

#include <utility>

#include "detection/FeatureMath.h"

namespace sfad {

// Example: 4 points give 6 pairs, so 48 bytes of doubles, plus one row header per point for rows_.
std::size_t DbscanDistanceCache::storeBytes(std::size_t pointCount) {
  const std::size_t pairs = pointCount < 2 ? 0 : pointCount * (pointCount - 1) / 2;
  return pairs * sizeof(double) + pointCount * sizeof(std::vector<double>);
}

void DbscanDistanceCache::reset(const FeatureMatrix& rows, int pointCount,
                                std::size_t budgetBytes) {
  const std::size_t count = pointCount > 0 ? static_cast<std::size_t>(pointCount) : 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += rows[i].size();
  values_.clear();
  values_.reserve(total);
  starts_.assign(1, 0);
  starts_.reserve(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    values_.insert(values_.end(), rows[i].begin(), rows[i].end());
    starts_.push_back(values_.size());
  }
  // Decided once per reset; when false, rows_ stays empty and distance() computes every time.
  storesDistances_ = storeBytes(count) <= budgetBytes;
  // Drops the previous run's rows so that each row is rebuilt on first use for the new points.
  rows_.clear();
  rows_.shrink_to_fit();
}

double DbscanDistanceCache::distance(int p, int q) {
  if (!storesDistances_) return computed(p, q);
  // Only the upper triangle is stored: the lower index picks the row and the gap picks the slot,
  // so (5, 2) reads rowOf(2)[2].
  if (q < p) std::swap(p, q);
  double& entry = rowOf(p)[q - p - 1];
  // A distance is never negative, so -1 marks an entry not yet filled.
  if (entry == kNotComputed) entry = computed(p, q);
  return entry;
}

double DbscanDistanceCache::computed(int p, int q) const {
  const std::size_t length = starts_[p + 1] - starts_[p];
  if (starts_[q + 1] - starts_[q] != length) raiseDimensionMismatch();
  return euclideanDistance(values_.data() + starts_[p], values_.data() + starts_[q], length);
}

std::vector<double>& DbscanDistanceCache::rowOf(int lower) {
  if (rows_.size() <= static_cast<std::size_t>(lower)) rows_.resize(lower + 1);
  std::vector<double>& row = rows_[lower];
  // starts_ holds N + 1 offsets, so a row gets N - 1 - lower entries: with 5 points, row 1 covers
  // points 2 to 4.
  if (row.empty()) row.assign(starts_.size() - 2 - lower, kNotComputed);
  return row;
}

}  // namespace sfad
