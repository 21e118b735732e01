// The peer score found from the job's two neighbouring rates is, bit for bit, the one a
// distance to every peer finds, before and after rates are appended, and with values that
// are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "detection/PeerRates.h"

namespace sfad::test {
namespace {

std::uint64_t bits(double value) {
  std::uint64_t result = 0;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

// The score as the rule defines it: the job's rate and every peer's normalised together,
// the distance to every peer compared in turn.
DedupScore scoreByEveryPeer(const std::vector<double>& peers, double rate) {
  DedupScore result{-1.0, 2147483647.0, 2147483647.0};
  double sum = 0.0;
  sum += rate;
  for (const double peer : peers) {
    if (peer > result.usualMax) result.usualMax = peer;
    if (peer < result.usualMin) result.usualMin = peer;
    sum += peer;
  }
  const double count = static_cast<double>(peers.size() + 1);
  const double average = sum / count;
  double squares = (rate - average) * (rate - average);
  for (const double peer : peers) squares += (peer - average) * (peer - average);
  const double deviation = std::sqrt(squares / count);
  const auto normalised = [&](double value) {
    return deviation == 0.0 ? 0.0 : (value - average) / deviation;
  };
  for (const double peer : peers) {
    const double distance = std::fabs(normalised(peer) - normalised(rate));
    if (distance < result.score) result.score = distance;
  }
  return result;
}

void expectSameScore(const PeerRates& kept, const std::vector<double>& peers, double rate) {
  const DedupScore found = kept.score(rate);
  const DedupScore expected = scoreByEveryPeer(peers, rate);
  EXPECT_EQ(bits(found.score), bits(expected.score)) << "rate " << rate;
  EXPECT_EQ(bits(found.usualMin), bits(expected.usualMin)) << "rate " << rate;
  EXPECT_EQ(bits(found.usualMax), bits(expected.usualMax)) << "rate " << rate;
}

TEST(PeerRatesTest, ScoreMatchesAPassOverEveryPeer) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> sets = {
      {50.0, 50.0, 50.0, 50.0},              // no spread
      {10.0, 20.0, 20.0, 30.0, 40.0, -0.0},  // ties and a negative zero
      {-5.0, -3.0, -2.5},                    // every rate below the range's start
      {1e308, -1e308, 1e308, 3.0},           // a sum that overflows
      {10.0, inf, 20.0},
      {10.0, nan, 20.0},
  };
  const std::vector<double> rates = {-1e9, -0.0, 0.0, 5.0, 20.0, 25.0, 50.0, 1e9, inf, nan};
  for (const std::vector<double>& peers : sets) {
    const PeerRates kept{std::vector<double>(peers)};
    for (const double rate : rates) expectSameScore(kept, peers, rate);
  }
}

TEST(PeerRatesTest, ScoreFollowsAppendedRates) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> spread(0.0, 100.0);
  std::vector<double> peers;
  for (int i = 0; i < 500; ++i) peers.push_back(std::round(spread(random) * 100.0) / 100.0);
  PeerRates kept{std::vector<double>(peers)};
  for (int step = 0; step < 200; ++step) {
    const double appended = std::round(spread(random) * 100.0) / 100.0;
    peers.push_back(appended);
    kept.append(appended);
    expectSameScore(kept, peers, appended);
    expectSameScore(kept, peers, spread(random));
  }
  kept.append(std::numeric_limits<double>::infinity());
  peers.push_back(std::numeric_limits<double>::infinity());
  expectSameScore(kept, peers, 42.0);
}

}  // namespace
}  // namespace sfad::test
