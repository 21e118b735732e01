// The refined judgement: levels of a group's history, the level a job belongs to, and the
// features in which the job leaves that level's usual range.
#include "detection/RefinedJudgement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace sfad {

namespace {

// Turns a median absolute deviation into a spread comparable to a standard deviation.
constexpr double kMadToSpread = 1.4826;
// Levels are told apart only across an empty stretch of at least 20% (or the minimum change).
constexpr double kSmallestLevelGap = 0.2;
// Fewer rows than this in the same stretches of every feature are no level of their own.
constexpr std::size_t kSmallestLevelRows = 3;
// On the logarithmic scale a level's spread counts as at least 1%, so that a level of equal
// values does not push every job towards another one.
constexpr double kSmallestLevelSpread = 0.01;
// A change of less than one file, kilobyte, second or percentage point is never reported.
constexpr double kSmallestReportedChange = 1.0;

// The median of the values (reordered).
double median(std::vector<double>& values) {
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  return (*std::max_element(values.begin(), values.begin() + middle) + upper) / 2.0;
}

struct Centre {
  double median = 0.0;
  double spread = 0.0;
};

// Median and robust spread of a non-empty list.
Centre centreOf(std::vector<double> values) {
  Centre centre;
  centre.median = median(values);
  for (double& value : values) value = std::abs(value - centre.median);
  centre.spread = kMadToSpread * median(values);
  return centre;
}

// A table of values: one column per feature, one entry per history row.
using Columns = std::vector<std::vector<double>>;

// On the scale stretches are measured on (1 + value, a logarithmic scale that stays finite at
// 0), the values at which a column's stretches start, from its second stretch up: every value
// more than the factor above its next lower value.
std::vector<double> stretchStarts(const std::vector<double>& column, double factor) {
  std::vector<double> scaled;
  scaled.reserve(column.size());
  for (const double value : column) scaled.push_back(1.0 + std::max(value, 0.0));
  const auto [lowest, highest] = std::minmax_element(scaled.begin(), scaled.end());
  // Most columns span less than the factor: one stretch, without sorting.
  if (scaled.empty() || *highest <= *lowest * factor) return {};
  std::sort(scaled.begin(), scaled.end());
  std::vector<double> starts;
  for (std::size_t k = 1; k < scaled.size(); ++k) {
    if (scaled[k] > scaled[k - 1] * factor) starts.push_back(scaled[k]);
  }
  return starts;
}

// A level: its history rows and, per feature, their median and spread.
struct Level {
  std::vector<std::size_t> rows;
  std::vector<Centre> centres;
};

// The rows of each level of the history, ordered by their first row. Each row carries the
// number of its set of stretches so far; every column with more than one stretch splits the
// sets further, and the numbers are made dense again after it.
std::vector<std::vector<std::size_t>> levelRowsOf(const Columns& columns, std::size_t rowCount,
                                                  double factor) {
  std::vector<std::uint64_t> set(rowCount, 0);
  std::size_t setCount = 1;
  for (const std::vector<double>& column : columns) {
    const std::vector<double> starts = stretchStarts(column, factor);
    if (starts.empty()) continue;
    for (std::size_t r = 0; r < rowCount; ++r) {
      const double scaled = 1.0 + std::max(column[r], 0.0);
      const auto stretch = static_cast<std::uint64_t>(
          std::upper_bound(starts.begin(), starts.end(), scaled) - starts.begin());
      set[r] = set[r] * (starts.size() + 1) + stretch;
    }
    std::vector<std::uint64_t> distinct = set;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (std::uint64_t& number : set) {
      number = static_cast<std::uint64_t>(
          std::lower_bound(distinct.begin(), distinct.end(), number) - distinct.begin());
    }
    setCount = distinct.size();
  }
  std::vector<std::size_t> sizes(setCount, 0);
  for (const std::uint64_t number : set) ++sizes[number];
  // Sets become levels in the order of their first rows.
  std::vector<std::vector<std::size_t>> levels;
  std::vector<std::size_t> levelOfSet(setCount, setCount);
  for (std::size_t r = 0; r < rowCount; ++r) {
    if (sizes[set[r]] < kSmallestLevelRows) continue;
    if (levelOfSet[set[r]] == setCount) {
      levelOfSet[set[r]] = levels.size();
      levels.emplace_back();
    }
    levels[levelOfSet[set[r]]].push_back(r);
  }
  if (levels.empty()) {
    levels.emplace_back(rowCount);
    std::iota(levels.front().begin(), levels.front().end(), 0);
  }
  return levels;
}

std::vector<Level> levelsOf(const Columns& columns, std::size_t rowCount, double factor) {
  std::vector<Level> levels;
  for (std::vector<std::size_t>& rows : levelRowsOf(columns, rowCount, factor)) {
    Level level;
    for (const std::vector<double>& column : columns) {
      std::vector<double> values;
      values.reserve(rows.size());
      for (const std::size_t row : rows) values.push_back(column[row]);
      level.centres.push_back(centreOf(std::move(values)));
    }
    level.rows = std::move(rows);
    levels.push_back(std::move(level));
  }
  return levels;
}

// How far the job lies from a level's medians (squared), each feature on the logarithmic
// scale in units of the level's relative spread.
double distanceTo(const Level& level, const FeatureVector& job) {
  double distance = 0.0;
  for (std::size_t f = 0; f < job.size(); ++f) {
    const Centre& centre = level.centres[f];
    const double median = std::max(centre.median, 0.0);
    const double relativeSpread = centre.spread / (1.0 + median);
    const double units = (std::log1p(std::max(job[f], 0.0)) - std::log1p(median)) /
                         std::max(relativeSpread, kSmallestLevelSpread);
    distance += units * units;
  }
  return distance;
}

// The job's value of one feature against its level.
LevelFeature judgeFeature(const std::string& feature, double value, const Centre& centre,
                          const RefinedLimits& limits) {
  const double allowed =
      std::max({limits.spreadLimit * centre.spread,
                limits.minRelativeChange * std::abs(centre.median), kSmallestReportedChange});
  LevelFeature judged{feature,
                      value,
                      centre.median,
                      centre.spread,
                      centre.median - allowed,
                      centre.median + allowed};
  // Sizes, counts, times and rates are never below 0.
  if (judged.low < 0.0 && centre.median >= 0.0) judged.low = 0.0;
  return judged;
}

}  // namespace

bool RefinedJudgement::reported() const {
  return std::any_of(features.begin(), features.end(),
                     [](const LevelFeature& feature) { return feature.deviates(); });
}

RefinedJudgement judgeAgainstLevels(const TrainingRows& rows,
                                    const std::vector<std::string>& features,
                                    const FeatureVector& job, const RefinedLimits& limits) {
  RefinedJudgement judgement;
  if (rows.empty() || features.empty() || job.size() != features.size()) return judgement;
  Columns columns(features.size());
  for (std::size_t f = 0; f < features.size(); ++f) {
    const int column = trainingColumn(features[f]);
    columns[f].reserve(rows.size());
    for (const TrainingRow& row : rows) {
      columns[f].push_back(column < 0 ? 0.0 : row.values[static_cast<std::size_t>(column)]);
    }
  }
  const double factor = 1.0 + std::max(limits.minRelativeChange, kSmallestLevelGap);
  const std::vector<Level> levels = levelsOf(columns, rows.size(), factor);
  std::size_t nearest = 0;
  double nearestDistance = distanceTo(levels.front(), job);
  for (std::size_t l = 1; l < levels.size(); ++l) {
    const double distance = distanceTo(levels[l], job);
    if (distance < nearestDistance) {
      nearest = l;
      nearestDistance = distance;
    }
  }
  const Level& level = levels[nearest];
  judgement.levelCount = levels.size();
  judgement.level = nearest + 1;
  judgement.levelRows = level.rows.size();
  for (std::size_t f = 0; f < features.size(); ++f) {
    LevelFeature judged = judgeFeature(features[f], job[f], level.centres[f], limits);
    const double allowed = judged.high - judged.median;
    judgement.score = std::max(judgement.score, std::abs(judged.value - judged.median) / allowed);
    judgement.features.push_back(std::move(judged));
  }
  return judgement;
}

}  // namespace sfad
