// Euclidean distance of feature vectors and column-wise z-score normalisation.
#include "detection/FeatureMath.h"

#include <array>
#include <cmath>
#include <limits>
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

// Every column of the matrix as normalizeColumn rewrites one, all columns in one pass over
// the rows: each column's sums are still added in row order, so the doubles are the same,
// while the additions of different columns overlap instead of waiting on one another. D
// columns, or `columns` when D is 0.
template <std::size_t D>
void normalizeColumns(FeatureMatrix& matrix, std::size_t columns) {
  const std::size_t width = D != 0 ? D : columns;
  const double count = static_cast<double>(matrix.size());
  std::array<double, FeatureVector::kCapacity> averages{};
  std::array<double, FeatureVector::kCapacity> deviations{};
  for (const FeatureVector& row : matrix) {
    for (std::size_t c = 0; c < width; ++c) averages[c] += row[c];
  }
  for (std::size_t c = 0; c < width; ++c) averages[c] /= count;
  for (const FeatureVector& row : matrix) {
    for (std::size_t c = 0; c < width; ++c) deviations[c] += square(row[c] - averages[c]);
  }
  for (std::size_t c = 0; c < width; ++c) deviations[c] = std::sqrt(deviations[c] / count);
  for (FeatureVector& row : matrix) {
    for (std::size_t c = 0; c < width; ++c) {
      row[c] = deviations[c] == 0.0 ? 0.0 : (row[c] - averages[c]) / deviations[c];
    }
  }
}

}  // namespace

void raiseDimensionMismatch() { throw std::runtime_error(kDimensionMismatch); }

double euclideanDistance(const FeatureVector& a, const FeatureVector& b) {
  if (a.size() != b.size()) raiseDimensionMismatch();
  return euclideanDistance(a.data(), b.data(), a.size());
}

// Within a few units in the last place of limit * limit, found by stepping from there.
double leastSquareNotBelow(double limit) {
  if (std::isnan(limit)) return limit;
  if (!(limit > 0.0)) return 0.0;
  double square = limit * limit;
  while (square > 0.0 && std::sqrt(std::nextafter(square, 0.0)) >= limit) {
    square = std::nextafter(square, 0.0);
  }
  while (std::sqrt(square) < limit) {
    square = std::nextafter(square, std::numeric_limits<double>::infinity());
  }
  return square;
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
  const std::size_t columns = matrix.front().size();
  for (const FeatureVector& row : matrix) {
    if (row.size() < columns) raiseDimensionMismatch();
  }
  withFeatureCount(columns,
                   [&](auto width) { normalizeColumns<decltype(width)::value>(matrix, columns); });
}

}  // namespace sfad
