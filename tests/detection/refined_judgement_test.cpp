// The refined judgement on small histories: levels found in the history, the level a job is
// judged against, the usual range of that level and the minimum change below which nothing is
// reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/RefinedJudgement.h"

namespace sfad {
namespace {

// A history row with the given image size and number of files (other columns 0).
TrainingRow sizedRow(double imageSize, double files) {
  TrainingRow row;
  row.values[static_cast<std::size_t>(trainingColumn("NUM_FILES"))] = files;
  row.values[static_cast<std::size_t>(trainingColumn("IMAGE_SIZE"))] = imageSize;
  return row;
}

// count rows around level × 1000 (image size) and level × 100 (files), wobbling by up to
// wobble of the level in a fixed cycle of five steps.
void addLevel(TrainingRows& rows, int count, double level, double wobble) {
  for (int i = 0; i < count; ++i) {
    const double factor = 1.0 + wobble * ((i % 5) - 2) / 2.0;
    rows.push_back(sizedRow(1000.0 * level * factor, 100.0 * level * factor));
  }
}

const std::vector<std::string> kFeatures = {"NUM_FILES", "IMAGE_SIZE"};

struct JobCase {
  const char* name;
  double sizeLevel;   // the job's image size, in levels (1: 1000)
  double filesLevel;  // the job's files, in levels (1: 100)
  bool reported;
  std::size_t level;  // the level judged against
};

void expectJudgements(const TrainingRows& rows, const std::vector<JobCase>& cases,
                      std::size_t levelCount, const RefinedLimits& limits = {}) {
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RefinedJudgement judged =
        judgeAgainstLevels(rows, kFeatures, {100.0 * c.filesLevel, 1000.0 * c.sizeLevel}, limits);
    EXPECT_EQ(judged.levelCount, levelCount);
    EXPECT_EQ(judged.level, c.level);
    EXPECT_EQ(judged.reported(), c.reported);
    EXPECT_EQ(judged.score > 1.0, c.reported) << judged.score;
  }
}

TEST(RefinedJudgement, JobBetweenTwoRegularLevelsIsReportedAgainstTheNearerOne) {
  // Daily jobs at level 1 and month-end jobs at level 2, each wobbling by 6%.
  TrainingRows rows;
  addLevel(rows, 50, 1.0, 0.06);
  addLevel(rows, 10, 2.0, 0.06);
  expectJudgements(rows,
                   {
                       {"daily job", 1.03, 1.0, false, 1},
                       {"month-end job", 2.0, 1.95, false, 2},
                       {"one and a half times both, nearer the month-end level", 1.5, 1.5, true, 2},
                       {"image size between the levels, files daily", 1.45, 1.0, true, 1},
                       {"files between the levels, image size daily", 1.0, 1.45, true, 1},
                   },
                   2);
}

TEST(RefinedJudgement, SteadyGroupIgnoresWobbleAndReportsARealJump) {
  // 0.5% wobble: every change below the minimum of 20% is usual, however many spreads it is.
  TrainingRows rows;
  addLevel(rows, 40, 1.0, 0.005);
  expectJudgements(rows,
                   {
                       {"ten percent up", 1.1, 1.1, false, 1},
                       {"nineteen percent down", 0.81, 0.81, false, 1},
                       {"thirty percent up in image size", 1.3, 1.0, true, 1},
                       {"a quarter fewer files", 1.0, 0.75, true, 1},
                   },
                   1);
  const RefinedJudgement jump = judgeAgainstLevels(rows, kFeatures, {100.0, 1300.0}, {});
  ASSERT_EQ(jump.features.size(), 2u);
  const LevelFeature& size = jump.features[1];
  EXPECT_EQ(size.feature, "IMAGE_SIZE");
  EXPECT_DOUBLE_EQ(size.median, 1000.0);
  // The range is the minimum change around the median: the spread is far smaller.
  EXPECT_DOUBLE_EQ(size.low, 800.0);
  EXPECT_DOUBLE_EQ(size.high, 1200.0);
  EXPECT_TRUE(size.deviates());
  EXPECT_FALSE(jump.features[0].deviates());
  EXPECT_DOUBLE_EQ(jump.score, 1.5);
}

TEST(RefinedJudgement, MinimumChangeIsConfigurableAndTheSpreadLimitsNoisyLevels) {
  TrainingRows steady;
  addLevel(steady, 40, 1.0, 0.005);
  RefinedLimits halfAsMuchAgain;
  halfAsMuchAgain.minRelativeChange = 0.5;
  expectJudgements(
      steady, {{"thirty percent up", 1.3, 1.0, false, 1}, {"sixty percent up", 1.6, 1.0, true, 1}},
      1, halfAsMuchAgain);
  // With a wobble of 10% a step of the cycle is 5%: 4.5 spreads exceed the minimum of 20%.
  TrainingRows noisy;
  addLevel(noisy, 40, 1.0, 0.1);
  expectJudgements(
      noisy, {{"thirty percent up", 1.3, 1.0, false, 1}, {"sixty percent up", 1.6, 1.0, true, 1}},
      1);
}

TEST(RefinedJudgement, GroupWithOneLevelIsJudgedAgainstAllOfItsHistory) {
  TrainingRows rows;
  addLevel(rows, 35, 1.0, 0.04);
  // Two stray rows far off form no level of their own and do not widen the range.
  rows.push_back(sizedRow(5000.0, 500.0));
  rows.push_back(sizedRow(9000.0, 900.0));
  const RefinedJudgement usual = judgeAgainstLevels(rows, kFeatures, {101.0, 1010.0}, {});
  EXPECT_EQ(usual.levelCount, 1u);
  EXPECT_EQ(usual.levelRows, 35u);
  EXPECT_FALSE(usual.reported());
  const RefinedJudgement stray = judgeAgainstLevels(rows, kFeatures, {500.0, 5000.0}, {});
  EXPECT_TRUE(stray.reported());

  // No three rows alike: the whole history is the one level.
  const TrainingRows scattered = {sizedRow(1000, 100), sizedRow(3000, 300), sizedRow(9000, 900)};
  const RefinedJudgement whole = judgeAgainstLevels(scattered, kFeatures, {300.0, 3000.0}, {});
  EXPECT_EQ(whole.levelCount, 1u);
  EXPECT_EQ(whole.levelRows, 3u);
  EXPECT_DOUBLE_EQ(whole.features[1].median, 3000.0);
}

TEST(RefinedJudgement, TinyValuesNeedAChangeOfAtLeastOneUnit) {
  // A feature that is always 0: a value of 1 is no practical change, a value of 2 is.
  TrainingRows rows;
  addLevel(rows, 30, 1.0, 0.0);
  for (TrainingRow& row : rows)
    row.values[static_cast<std::size_t>(trainingColumn("DEDUP_RATE"))] = 0.0;
  const std::vector<std::string> dedup = {"DEDUP_RATE"};
  EXPECT_FALSE(judgeAgainstLevels(rows, dedup, {1.0}, {}).reported());
  EXPECT_TRUE(judgeAgainstLevels(rows, dedup, {2.0}, {}).reported());
}

}  // namespace
}  // namespace sfad
