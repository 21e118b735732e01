// The refined judgement of a job: its group's history split into levels (regular sizes such as
// daily jobs and month-end fulls), and the job judged per feature against the median and spread
// of the level it falls in or lies nearest to, never on a change smaller than a minimum share of
// that level's median. A pure computation; no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "detection/FeatureVector.h"
#include "detection/TrainingFeatures.h"

namespace sfad {

// How far a value may lie from its level's median before it is reported.
struct RefinedLimits {
  // A change smaller than this share of the level's median is never reported (0.2: 20%).
  double minRelativeChange = 0.2;
  // A change within this many robust spreads (1.4826 MAD) of the level is usual.
  double spreadLimit = 4.5;
};

// One feature of the job against its level.
struct LevelFeature {
  std::string feature;
  double value = 0.0;
  double median = 0.0;
  double spread = 0.0;  // 1.4826 times the median absolute deviation
  double low = 0.0;     // the usual range: values from low to high (both included) are usual
  double high = 0.0;

  bool deviates() const { return value < low || value > high; }
};

// The outcome, with the numbers that decided it.
struct RefinedJudgement {
  std::size_t levelCount = 0;  // levels found in the history
  std::size_t level = 0;       // the level judged against, from 1 (levels in history order)
  std::size_t levelRows = 0;   // its history rows
  std::vector<LevelFeature> features;
  // The largest change of a feature as a multiple of the change its level allows: above 1
  // when a feature deviates (a negative value, below a range clipped at 0, may stay below 1).
  double score = 0.0;

  bool reported() const;
};

// Judges the job's values (job[i] is the value of features[i], a training column) against the
// training rows. Levels: in each feature, the history's values, on the logarithmic scale of
// 1 + value, split wherever no row lies within a stretch wider than the larger of the minimum
// change and 20%; rows that fall into the same stretch of every feature form a level when there
// are at least three of them (the whole history is one level when no such set exists). The
// job's level is the one whose medians it lies nearest to on that scale, in units of each
// level's relative spread.
RefinedJudgement judgeAgainstLevels(const TrainingRows& rows,
                                    const std::vector<std::string>& features,
                                    const FeatureVector& job, const RefinedLimits& limits);

}  // namespace sfad
