// The deduplication rates of a job's storage peers and the score of a job's rate against
// them: the arithmetic of normalising one column (job first, then peers in read order),
// with the distance taken to the job's two neighbouring rates rather than to every peer.
#include "detection/PeerRates.h"

#include <cmath>
#include <limits>

namespace sfad {

namespace {

constexpr double kNoValue = 2147483647.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

PeerRates::PeerRates(std::vector<double> rates) : rates_(std::move(rates)) {
  for (const double rate : rates_) widenRange(rate);
}

void PeerRates::append(double rate) {
  rates_.push_back(rate);
  widenRange(rate);
}

void PeerRates::widenRange(double rate) {
  if (rate > highest_) highest_ = rate;
  if (rate < lowest_) lowest_ = rate;
  if (!std::isfinite(rate)) allFinite_ = false;
}

// Normalising and subtracting the job's value round monotonically, so among finite peers at
// or above the job's rate the distance grows with the rate, and among those at or below it
// shrinks: the nearest is the job's neighbour on one side or the other. With a value that is
// not finite, every peer's distance is compared as the rule defines it.
DedupScore PeerRates::score(double rate) const {
  DedupScore result;
  result.usualMax = highest_;
  result.usualMin = lowest_;
  const double count = static_cast<double>(rates_.size() + 1);
  double sum = 0.0;
  sum += rate;
  double below = -kInfinity;  // the highest peer rate not above the job's
  double above = kInfinity;   // the lowest not below it
  for (const double peerRate : rates_) {
    sum += peerRate;
    if (peerRate <= rate && peerRate > below) below = peerRate;
    if (peerRate >= rate && peerRate < above) above = peerRate;
  }
  const double average = sum / count;
  double squares = 0.0;
  squares += (rate - average) * (rate - average);
  for (const double peerRate : rates_) squares += (peerRate - average) * (peerRate - average);
  const double deviation = std::sqrt(squares / count);
  const auto normalised = [average, deviation](double value) {
    return deviation == 0.0 ? 0.0 : (value - average) / deviation;
  };
  const double jobValue = normalised(rate);
  result.score = kNoValue;
  const auto consider = [&](double peerRate) {
    const double distance = std::fabs(normalised(peerRate) - jobValue);
    if (distance < result.score) result.score = distance;
  };
  if (allFinite_ && std::isfinite(jobValue) && std::isfinite(average) && std::isfinite(deviation)) {
    if (below != -kInfinity) consider(below);
    if (above != kInfinity) consider(above);
  } else {
    for (const double peerRate : rates_) consider(peerRate);
  }
  return result;
}

}  // namespace sfad
