// One configuration replayed over the window: each batch stored into the queue as a
// DETECTION_DATA file stores it, one detection run after it, and the anomalies not yet
// handed out read and marked as the detect command hands them out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "intake/JobRecord.h"
#include "storage/SQLiteDatabase.h"

namespace sfad::op {

// One anomaly the replay handed out.
struct Alert {
  std::string details;       // the document as detect prints it
  std::string anomalyId;     // its ANOMALY_UNIQUE_ID
  std::string detectionKey;  // the UNIQUE_KEY of the job it was found in
  bool dedupRule = false;    // raised by the deduplication-ratio rule, not by clustering
};

// The alerts in the order the detect requests would have printed them. The copy must hold
// the prepared state; batchDone is called after each batch. A failure of the detection run
// raises OperatorError naming the configuration and the batch.
std::vector<Alert> replayConfiguration(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& copy,
                                       const std::string& name, const std::string& configPath,
                                       const std::vector<std::vector<JobRecord>>& batches,
                                       const std::function<void()>& batchDone);

}  // namespace sfad::op
