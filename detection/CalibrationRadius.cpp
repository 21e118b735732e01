// Calibration radius from the pairwise distances: one pass over every pair keeps each
// point's nearest neighbours, which give the radius at which the point becomes a core
// point and the radius at which it reaches one; the search settles on the first radius
// above the largest of those.
#include "detection/CalibrationRadius.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "detection/FeatureMath.h"

namespace sfad {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kFirstRadius = 2.5;
constexpr double kRadiusStep = 0.1;
constexpr double kLastRadius = 4.0;

// The points feature by feature (every point's first value, then every point's second, ...),
// so that the distances of one point to all later points are summed over contiguous values.
class PointColumns {
 public:
  // Raises the dimension error of euclideanDistance when two rows differ in length.
  explicit PointColumns(const FeatureMatrix& points)
      : count_(points.size()), dimensions_(points.empty() ? 0 : points.front().size()) {
    values_.resize(count_ * dimensions_);
    for (std::size_t p = 0; p < count_; ++p) {
      if (points[p].size() != dimensions_) raiseDimensionMismatch();
      for (std::size_t d = 0; d < dimensions_; ++d) values_[d * count_ + p] = points[p][d];
    }
  }

  std::size_t count() const { return count_; }

  std::size_t dimensions() const { return dimensions_; }
  double value(std::size_t p, std::size_t d) const { return values_[d * count_ + p]; }

  // The squared distances of point p to the points first ... count - 1 into squares[q]: the
  // sum that euclideanDistance takes the root of, added in the same order, so its root is
  // that distance to the last bit (the difference taken either way round is the same but
  // for its sign). The feature counts of the two training modes get a loop of their own,
  // which the compiler unrolls over the features and vectorises over q.
  void squaredDistances(std::size_t p, std::size_t first, std::vector<double>& squares) const {
    withFeatureCount(dimensions_, [&](auto features) {
      squaresFrom<decltype(features)::value>(p, first, squares.data());
    });
  }

 private:
  // D features, or any number when D is 0 (read from the columns on every step then).
  template <std::size_t D>
  void squaresFrom(std::size_t p, std::size_t first, double* squares) const {
    const std::size_t dimensions = D != 0 ? D : dimensions_;
    if (dimensions == 0) return;
    const double* columns = values_.data();
    double own[D != 0 ? D : 1];
    for (std::size_t d = 0; d < D; ++d) own[d] = columns[d * count_ + p];
    const auto ownValue = [&](std::size_t d) { return D != 0 ? own[d] : columns[d * count_ + p]; };
    for (std::size_t q = first; q < count_; ++q) {
      double sum = (columns[q] - ownValue(0)) * (columns[q] - ownValue(0));
      for (std::size_t d = 1; d < dimensions; ++d) {
        const double difference = columns[d * count_ + q] - ownValue(d);
        sum += difference * difference;
      }
      squares[q] = sum;
    }
  }

  std::size_t count_;
  std::size_t dimensions_;
  std::vector<double> values_;
};

// The k smallest squared distances of every point to the others, ascending, with the
// points they lead to; slots not filled yet hold +infinity. A distance that is not a
// number (or infinite) is never smaller than a radius: it is never kept.
class NearestNeighbours {
 public:
  NearestNeighbours(std::size_t points, std::size_t k)
      : k_(k),
        squares_(points * k, kInfinity),
        neighbours_(points * k, 0),
        cores_(points, kInfinity) {}

  // Whether the square would be kept for the point: smaller than its k-th smallest.
  bool keeps(std::size_t point, double square) const { return square < cores_[point]; }

  void offer(std::size_t point, double square, std::size_t neighbour) {
    if (!keeps(point, square)) return;
    double* smallest = &squares_[point * k_];
    std::size_t* nearest = &neighbours_[point * k_];
    std::size_t at = k_ - 1;
    for (; at > 0 && smallest[at - 1] > square; --at) {
      smallest[at] = smallest[at - 1];
      nearest[at] = nearest[at - 1];
    }
    smallest[at] = square;
    nearest[at] = neighbour;
    cores_[point] = smallest[k_ - 1];
  }

  // The k-th smallest: the squared radius beyond which the point is a core point.
  double coreSquare(std::size_t point) const { return cores_[point]; }
  double square(std::size_t point, std::size_t slot) const { return squares_[point * k_ + slot]; }
  std::size_t neighbour(std::size_t point, std::size_t slot) const {
    return neighbours_[point * k_ + slot];
  }

 private:
  std::size_t k_;
  std::vector<double> squares_;
  std::vector<std::size_t> neighbours_;
  std::vector<double> cores_;  // each point's k-th smallest, side by side
};

// Every pair once, each offered to both of its points; most are refused at once.
NearestNeighbours nearestNeighbours(const PointColumns& columns, std::size_t k) {
  const std::size_t n = columns.count();
  NearestNeighbours nearest(n, k);
  std::vector<double> squares(n);
  for (std::size_t p = 0; p < n; ++p) {
    columns.squaredDistances(p, p + 1, squares);
    for (std::size_t q = p + 1; q < n; ++q) {
      const double square = squares[q];
      if (nearest.keeps(p, square)) nearest.offer(p, square, q);
      if (nearest.keeps(q, square)) nearest.offer(q, square, p);
    }
  }
  return nearest;
}

// A point is noise up to the smaller of its core radius and, over every other point q,
// the radius at which q is a core point and the point is within it. Only a point strictly
// closer than the core radius can make that smaller, and those are the point's k - 1
// nearest. The root is monotone, so the smallest and largest of squares are taken first
// and the root of the result is the largest of the distances to the last bit.
double noiseRadiusOf(const PointColumns& columns, int minPts) {
  const std::size_t n = columns.count();
  if (n == 0 || minPts <= 1) return -kInfinity;  // every point is a core point on its own
  const std::size_t k = static_cast<std::size_t>(minPts) - 1;
  const NearestNeighbours nearest = nearestNeighbours(columns, k);
  double largest = -kInfinity;
  for (std::size_t p = 0; p < n; ++p) {
    const double core = nearest.coreSquare(p);
    double clustered = core;
    for (std::size_t slot = 0; slot + 1 < k && nearest.square(p, slot) < core; ++slot) {
      const double reach =
          std::max(nearest.square(p, slot), nearest.coreSquare(nearest.neighbour(p, slot)));
      clustered = std::min(clustered, reach);
    }
    largest = std::max(largest, clustered);
  }
  return std::sqrt(largest);
}

// The radius the search settles on for a noise radius; it never falls as the noise radius
// grows. Repeated addition, so the rounding error accumulates as it always has.
double searchedRadius(double noiseUpTo) {
  double eps = kFirstRadius;
  do {
    if (eps > noiseUpTo) break;
    eps += kRadiusStep;
  } while (eps <= kLastRadius);
  return eps;
}

// The k-th smallest of the squared distances of point p to the others, +infinity when fewer
// than k of them are smaller than infinity: the core square NearestNeighbours finds, whatever
// order the squares come in. `smallest` is room for the k smallest.
double coreSquareOf(const std::vector<double>& squares, std::size_t p, std::size_t k,
                    std::vector<double>& smallest) {
  smallest.assign(k, kInfinity);
  for (std::size_t q = 0; q < squares.size(); ++q) {
    const double square = squares[q];
    if (q == p || !(square < smallest[k - 1])) continue;
    std::size_t at = k - 1;
    for (; at > 0 && smallest[at - 1] > square; --at) smallest[at] = smallest[at - 1];
    smallest[at] = square;
  }
  return smallest[k - 1];
}

// A lower bound of the noise radius's square from the points that hold the smallest or the
// largest value of a feature, which an isolated point often does; stops at the first that
// reaches `wanted`. For such a point p it is the square up to which p is noise (see
// noiseRadiusOf): the core square of p, lowered by max(d(p, q)², core square of q) for each
// q strictly closer than that. The core square of q is found only where d(p, q)² is below
// `wanted`; elsewhere d(p, q)² stands for the maximum, which is no larger.
double noiseSquareLowerBound(const PointColumns& columns, std::size_t k, double wanted) {
  const std::size_t n = columns.count();
  std::vector<double> squares(n);
  std::vector<double> others(n);
  std::vector<double> smallest;
  double bound = -kInfinity;
  for (std::size_t d = 0; d < columns.dimensions() && !(bound >= wanted); ++d) {
    std::size_t low = 0;
    std::size_t high = 0;
    for (std::size_t p = 1; p < n; ++p) {
      if (columns.value(p, d) < columns.value(low, d)) low = p;
      if (columns.value(p, d) > columns.value(high, d)) high = p;
    }
    for (const std::size_t p : {low, high}) {
      columns.squaredDistances(p, 0, squares);
      const double core = coreSquareOf(squares, p, k, smallest);
      double clustered = core;
      for (std::size_t q = 0; q < n && clustered > bound; ++q) {
        const double square = squares[q];
        if (q == p || !(square < core)) continue;
        double reach = square;
        if (square < wanted) {
          columns.squaredDistances(q, 0, others);
          reach = std::max(square, coreSquareOf(others, q, k, smallest));
        }
        clustered = std::min(clustered, reach);
      }
      bound = std::max(bound, clustered);
    }
  }
  return bound;
}

}  // namespace

double noiseRadius(const FeatureMatrix& points, int minPts) {
  return noiseRadiusOf(PointColumns(points), minPts);
}

double calibrationRadius(const FeatureMatrix& points, int minPts) {
  const PointColumns columns(points);
  // Where one point is noise up to the last radius tried, the search runs to its end
  // whatever the others are: that is settled from a few rows of distances instead of all.
  const double last = searchedRadius(kInfinity);
  if (columns.count() != 0 && minPts > 1) {
    const double lastTried = last - kRadiusStep;
    const double bound =
        noiseSquareLowerBound(columns, static_cast<std::size_t>(minPts) - 1, lastTried * lastTried);
    if (bound >= 0.0 && searchedRadius(std::sqrt(bound)) == last) return last;
  }
  return searchedRadius(noiseRadiusOf(columns, minPts));
}

}  // namespace sfad
