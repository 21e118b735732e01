// What a site looks like at one moment: its job groups by state, the queue, the anomalies
// and their feedback, the stored models, the history and the database file. Read with a
// handful of aggregate queries and nothing that writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/DetectionSettings.h"
#include "sfanomaly/GroupCensus.h"
#include "storage/SQLiteDatabase.h"

namespace sfad::op {

struct OldestPendingJob {
  std::string jobId;
  std::string client;
  long long backupTime = 0;
};

struct SiteOverview {
  std::string databasePath;
  std::int64_t takenAt = 0;  // epoch seconds
  bool configurationGiven = false;

  GroupCensus census;
  long long deduplicationThresholds = 0;  // policy types the deduplication rule can report

  long long pendingJobs = 0;
  long long heldJobs = 0;  // held as anomalies, waiting for feedback
  std::optional<OldestPendingJob> oldestPending;
  long long jobsPerDetect = 0;  // most pending jobs one detect examines

  long long anomaliesHandedOut = 0;
  long long anomaliesNotHandedOut = 0;
  long long anomaliesAwaitingFeedback = 0;  // job still held, no feedback 1 or 2 stored
  long long feedbackToApply = 0;            // 1 or 2, folded in by the next detect
  long long feedbackWithoutEffect = 0;      // any other value: never acted on

  long long modelsCurrent = 0;  // renewed within the model age limit
  long long modelsDue = 0;      // older: calibrated again at the group's next judged job
  std::int64_t modelAgeLimit = 0;

  long long databaseBytes = 0;
  long long writeAheadLogBytes = 0;
  std::vector<std::string> layoutChanges;  // what initialize_detection would still do
};

// Reads the overview; `settings` come from the configuration when one was given (else the
// defaults, and no exclusions are applied).
SiteOverview readSiteOverview(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database,
                              const DetectionSettings& settings, bool configurationGiven,
                              std::int64_t now);

}  // namespace sfad::op
