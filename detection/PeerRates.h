// The deduplication rates of a job's storage peers (the history rows of its policy type,
// schedule type and storage) and the score of a job's rate against them.
#pragma once

#include <cstddef>
#include <vector>

namespace sfad {

struct DedupScore {
  double usualMax = 0.0;
  double usualMin = 0.0;
  double score = 0.0;
};

// The rates in the order they were read, with their range as a pass in that order finds it,
// kept for every job of the run that the rule scores against them.
class PeerRates {
 public:
  explicit PeerRates(std::vector<double> rates);

  // A rate that follows every rate held (the next row in read order).
  void append(double rate);
  std::size_t size() const { return rates_.size(); }

  // The peers' range and the job's distance to the nearest peer after the job's rate and
  // every peer's are normalised together (the job's first, then the peers' in read order).
  DedupScore score(double rate) const;

 private:
  void widenRange(double rate);

  std::vector<double> rates_;  // in read order
  // The range's starting values (-1 and the int range's top) are kept when no rate passes
  // them.
  double highest_ = -1.0;
  double lowest_ = 2147483647.0;
  bool allFinite_ = true;
};

}  // namespace sfad
