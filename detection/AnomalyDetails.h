// The details document of an anomaly: the job's own columns, the text of each reported feature
// against its usual range, the summary, count, type and score, as one line of JSON.
#pragma once

#include <cstdint>
#include <string>

#include "detection/Deviations.h"
#include "detection/PendingJob.h"
#include "detection/TrainingFeatures.h"

namespace sfad {

// The document of the job's anomaly; empty when Jansson cannot serialise it.
std::string anomalyDetailsDocument(const PendingJob& job, const AnomalousFeatures& features,
                                   TrainingMode mode, const std::string& anomalyId, double score,
                                   std::int64_t detectionTime);

}  // namespace sfad
