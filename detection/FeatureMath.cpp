// Euclidean distance of feature vectors and column-wise z-score normalisation.
#include "detection/FeatureMath.h"

#include <cmath>
#include <stdexcept>

namespace sfad {
namespace {

const char* const kDimensionMismatch = "Invalid input. Feature set having different dimensions.";

// The square as one rounded multiplication: the correctly rounded value of the power
// function with exponent 2, whatever the optimisation level (a call of the library's
// pow is not guaranteed to round the same way).
double square(double value) { return value * value; }

// The mean and population deviation of `count` values read through `at`, each summed in
// order, and the values rewritten as their z-scores (all 0.0 without deviation).
template <typename At>
double meanOf(std::size_t count, At at) {
  if (count == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += at(i);
  return sum / static_cast<double>(count);
}

template <typename At>
double deviationOf(std::size_t count, At at, double mean) {
  if (count == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += square(at(i) - mean);
  return std::sqrt(sum / static_cast<double>(count));
}

template <typename At>
void normalizeColumn(std::size_t count, At at) {
  const double average = meanOf(count, at);
  const double deviation = deviationOf(count, at, average);
  for (std::size_t i = 0; i < count; ++i) {
    double& value = at(i);
    value = deviation == 0.0 ? 0.0 : (value - average) / deviation;
  }
}

}  // namespace

void raiseDimensionMismatch() { throw std::runtime_error(kDimensionMismatch); }

double euclideanDistance(const FeatureVector& a, const FeatureVector& b) {
  if (a.size() != b.size()) raiseDimensionMismatch();
  return euclideanDistance(a.data(), b.data(), a.size());
}

double mean(const std::vector<double>& values) {
  return meanOf(values.size(), [&values](std::size_t i) { return values[i]; });
}

double standardDeviation(const std::vector<double>& values, double mean) {
  return deviationOf(
      values.size(), [&values](std::size_t i) { return values[i]; }, mean);
}

void normalizeValues(std::vector<double>& values) {
  normalizeColumn(values.size(), [&values](std::size_t i) -> double& { return values[i]; });
}

void normalizeFeatures(FeatureMatrix& matrix) {
  if (matrix.empty()) return;
  const size_t columns = matrix.front().size();
  for (size_t c = 0; c < columns; ++c) {
    for (const FeatureVector& row : matrix) {
      if (c >= row.size()) raiseDimensionMismatch();
    }
    // In place, column by column: no copy of the column.
    normalizeColumn(matrix.size(), [&matrix, c](std::size_t r) -> double& { return matrix[r][c]; });
  }
}

}  // namespace sfad
