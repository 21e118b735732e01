// The refined judgement: levels of a group's history, the level a job belongs to, and the
// features in which the job leaves that level's usual range.
#include "detection/RefinedJudgement.h"

#include <algorithm>
#include <cmath>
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

// Numbers the stretches of one column from its lowest value up: a new stretch starts after
// every step between neighbouring values by more than the factor, measured on 1 + value (a
// logarithmic scale that stays finite at 0).
std::vector<int> stretchesOf(const std::vector<double>& column, double factor) {
  std::vector<std::pair<double, std::size_t>> sorted;
  sorted.reserve(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) {
    sorted.emplace_back(1.0 + std::max(column[row], 0.0), row);
  }
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> stretch(column.size());
  int current = 0;
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    if (k > 0 && sorted[k].first > sorted[k - 1].first * factor) ++current;
    stretch[sorted[k].second] = current;
  }
  return stretch;
}

// A level: its history rows and, per feature, their median and spread.
struct Level {
  std::vector<std::size_t> rows;
  std::vector<Centre> centres;
};

// The rows of each level of the history, ordered by their first row.
std::vector<std::vector<std::size_t>> levelRowsOf(const Columns& columns, std::size_t rowCount,
                                                  double factor) {
  const std::size_t width = columns.size();
  // Row r's stretch in feature f is keys[r * width + f].
  std::vector<int> keys(rowCount * width);
  for (std::size_t f = 0; f < width; ++f) {
    const std::vector<int> stretch = stretchesOf(columns[f], factor);
    for (std::size_t r = 0; r < rowCount; ++r) keys[r * width + f] = stretch[r];
  }
  const auto key = [&](std::size_t row) { return keys.begin() + row * width; };
  std::vector<std::size_t> order(rowCount);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::lexicographical_compare(key(a), key(a) + width, key(b), key(b) + width) ||
           (std::equal(key(a), key(a) + width, key(b)) && a < b);
  });
  std::vector<std::vector<std::size_t>> levels;
  for (std::size_t start = 0, end = 0; start < rowCount; start = end) {
    while (end < rowCount &&
           std::equal(key(order[start]), key(order[start]) + width, key(order[end]))) {
      ++end;
    }
    if (end - start >= kSmallestLevelRows) {
      levels.emplace_back(order.begin() + start, order.begin() + end);
    }
  }
  if (levels.empty()) {
    levels.emplace_back(rowCount);
    std::iota(levels.front().begin(), levels.front().end(), 0);
  }
  std::sort(levels.begin(), levels.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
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
