// Distance and z-score normalisation of feature vectors; no I/O.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "detection/FeatureVector.h"

namespace sfad {

// Raises std::runtime_error "Invalid input. Feature set having different dimensions."
// when the lengths differ.
double euclideanDistance(const FeatureVector& a, const FeatureVector& b);
// The same distance of two points of `length` values each, summed in the same order (each
// square one rounded multiplication); inline, as clustering asks for it per pair.
inline double euclideanDistance(const double* a, const double* b, std::size_t length) {
  double sum = 0.0;
  for (std::size_t i = 0; i < length; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}
// The least sum of squares s whose correctly rounded root is not below `limit`: since the
// root never falls as s grows, limit > sqrt(s) holds exactly when s < it, for every s,
// +infinity and not-a-number included. Not a number when `limit` is not (no s is below it
// then), 0.0 for a limit of 0.0 or less, +infinity when every finite root is below `limit`.
double leastSquareNotBelow(double limit);
// Raises the error of euclideanDistance for vectors of different lengths.
[[noreturn]] void raiseDimensionMismatch();

// Rewrites the matrix column by column as z-scores (population standard deviation;
// a constant column becomes all 0.0). A row shorter than the first raises the error of
// euclideanDistance before any value is rewritten.
void normalizeFeatures(FeatureMatrix& matrix);

// Rewrites one column of values as z-scores: the arithmetic of normalizeFeatures for a
// column, in the same order, so both give the same doubles.
void normalizeValues(std::vector<double>& values);

double mean(const std::vector<double>& values);
double standardDeviation(const std::vector<double>& values, double mean);

}  // namespace sfad
