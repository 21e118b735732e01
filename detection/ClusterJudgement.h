// The cluster-and-test step of judging: the job is clustered with its training set and tested
// for the gap since the group's last backup, for confirmed jobs near it, and against the usual
// range of its nearest cluster. Reads and logs; writes nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/DetectionSettings.h"
#include "detection/DetectionEngine.h"
#include "detection/FeatureVector.h"
#include "detection/PendingJob.h"
#include "detection/TrainingFeatures.h"
#include "detection/Verdict.h"

namespace sfad {

// What the steps before clustering found for a record that is to be clustered.
struct ClusterInput {
  TrainingRows trainingRows;
  TrainingMode mode = TrainingMode::kReduced;
  std::vector<std::string> featureNames;  // the enabled features, in the engine's order
  FeatureVector features;                 // the job's values of them
  FeatureMatrix matrix;                   // the job's features first, then the training rows'
  std::optional<double> storedRadius;     // the radius of the group's stored model, if any
};

// Judges the record by clustering; the verdict's stage is kJudging from here on.
void clusterAndTest(DetectionEngine& engine, const DetectionSettings& settings,
                    const PendingJob& job, ClusterInput& input, Verdict& verdict);

}  // namespace sfad
