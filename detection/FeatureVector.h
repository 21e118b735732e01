// Feature vectors and matrices: a job's enabled feature values as doubles.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace sfad {

// The values held in place, as many as there are features and a few more, so that a
// matrix of a training set costs one allocation for all of its rows rather than one per row.
class FeatureVector {
 public:
  using value_type = double;
  using iterator = double*;
  using const_iterator = const double*;
  static constexpr std::size_t kCapacity = 8;

  FeatureVector() = default;
  // `count` zeros.
  explicit FeatureVector(std::size_t count) { resize(count); }
  FeatureVector(std::initializer_list<double> values) {
    resize(values.size());
    std::copy(values.begin(), values.end(), values_.begin());
  }

  void push_back(double value) {
    resize(size_ + 1);
    values_[size_ - 1] = value;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  double& operator[](std::size_t index) { return values_[index]; }
  const double& operator[](std::size_t index) const { return values_[index]; }
  const double* data() const { return values_.data(); }
  iterator begin() { return values_.data(); }
  iterator end() { return values_.data() + size_; }
  const_iterator begin() const { return values_.data(); }
  const_iterator end() const { return values_.data() + size_; }

  friend bool operator==(const FeatureVector& a, const FeatureVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator!=(const FeatureVector& a, const FeatureVector& b) { return !(a == b); }

 private:
  void resize(std::size_t count) {
    // Places never written hold zeros: a vector only grows.
    if (count > kCapacity) throw std::length_error("more feature values than a vector holds");
    size_ = count;
  }

  std::array<double, kCapacity> values_{};
  std::size_t size_ = 0;
};

// Row order is significant: the job under test, when there is one, is the first row.
using FeatureMatrix = std::vector<FeatureVector>;

// Runs `work` with the number of features as a compile-time constant when it is that of a
// training mode (3 reduced, 5 full), so that a loop over the features can be unrolled for
// the vectors judging makes, and with 0 (the count read at run time) for any other.
template <typename Work>
void withFeatureCount(std::size_t count, Work work) {
  switch (count) {
    case 3:
      return work(std::integral_constant<std::size_t, 3>{});
    case 5:
      return work(std::integral_constant<std::size_t, 5>{});
    default:
      return work(std::integral_constant<std::size_t, 0>{});
  }
}

}  // namespace sfad
