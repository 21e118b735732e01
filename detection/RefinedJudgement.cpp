// The refined judgement: levels of a group's history, the level a job belongs to, and the
// features in which the job leaves that level's usual range.
#include "detection/RefinedJudgement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

// Where a value lies on the scale stretches are measured on: 1 + value, a logarithmic scale
// that stays finite at 0 (a value that is no positive number counts as 0).
double scaleOf(double value) {
  if (!(value > 0.0)) return 1.0;
  return std::isfinite(value) ? 1.0 + value : std::numeric_limits<double>::max();
}

// The bucket of a scaled value: its binary exponent and the three leading bits of its
// mantissa. The values of one bucket differ by less than a factor of 1.125, less than any gap
// between levels, so a stretch never ends inside a bucket.
std::size_t bucketOf(double scaled) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &scaled, sizeof bits);
  return static_cast<std::size_t>(bits >> 49);
}

// The stretch of every row of a column, numbered from its lowest values up: a stretch ends
// where the next higher value lies more than the factor above the value below it. Empty when
// the column is one stretch. Values are gathered in buckets instead of being sorted: only the
// lowest and highest value of neighbouring buckets need comparing.
std::vector<std::size_t> stretchesOf(const std::vector<double>& column, double factor) {
  std::vector<double> scaled(column.size());
  std::vector<std::size_t> bucket(column.size());
  std::size_t lowest = std::numeric_limits<std::size_t>::max();
  std::size_t highest = 0;
  for (std::size_t r = 0; r < column.size(); ++r) {
    scaled[r] = scaleOf(column[r]);
    bucket[r] = bucketOf(scaled[r]);
    lowest = std::min(lowest, bucket[r]);
    highest = std::max(highest, bucket[r]);
  }
  if (lowest >= highest) return {};
  struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = 0.0;
  };
  std::vector<Range> ranges(highest - lowest + 1);
  for (std::size_t r = 0; r < column.size(); ++r) {
    Range& range = ranges[bucket[r] - lowest];
    range.low = std::min(range.low, scaled[r]);
    range.high = std::max(range.high, scaled[r]);
  }
  std::vector<std::size_t> stretchOfBucket(ranges.size(), 0);
  std::size_t stretch = 0;
  double below = ranges.front().high;
  for (std::size_t b = 1; b < ranges.size(); ++b) {
    if (ranges[b].high == 0.0) continue;
    if (ranges[b].low > below * factor) ++stretch;
    stretchOfBucket[b] = stretch;
    below = ranges[b].high;
  }
  if (stretch == 0) return {};
  for (std::size_t r = 0; r < column.size(); ++r) bucket[r] = stretchOfBucket[bucket[r] - lowest];
  return bucket;
}

// Numbers the values (each below limit) densely from 0 in ascending order; answers how many
// distinct values there are. A table serves while the limit is small, sorting otherwise.
std::size_t renumber(std::vector<std::uint64_t>& numbers, std::uint64_t limit) {
  constexpr std::uint64_t kUnused = std::numeric_limits<std::uint64_t>::max();
  if (limit <= 16 * numbers.size() + 64) {
    std::vector<std::uint64_t> dense(static_cast<std::size_t>(limit), kUnused);
    for (const std::uint64_t number : numbers) dense[number] = 0;
    std::uint64_t count = 0;
    for (std::uint64_t& entry : dense) {
      if (entry != kUnused) entry = count++;
    }
    for (std::uint64_t& number : numbers) number = dense[number];
    return static_cast<std::size_t>(count);
  }
  std::vector<std::uint64_t> distinct = numbers;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (std::uint64_t& number : numbers) {
    number = static_cast<std::uint64_t>(std::lower_bound(distinct.begin(), distinct.end(), number) -
                                        distinct.begin());
  }
  return distinct.size();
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
    const std::vector<std::size_t> stretches = stretchesOf(column, factor);
    if (stretches.empty()) continue;
    const std::size_t stretchCount = *std::max_element(stretches.begin(), stretches.end()) + 1;
    for (std::size_t r = 0; r < rowCount; ++r) set[r] = set[r] * stretchCount + stretches[r];
    setCount = renumber(set, setCount * stretchCount);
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
