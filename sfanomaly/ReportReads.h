// What a report reads from a site's database around one anomaly: the job's stored row, the
// history of its group before it, and for the deduplication rule the policy type's threshold
// and the rates of the job's storage peers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "detection/DetectionLimits.h"
#include "detection/TrainingFeatures.h"
#include "sfanomaly/AnomalyDocument.h"
#include "storage/SQLiteDatabase.h"

namespace sfad::op {

// A stored job at its backup time, with its five feature values.
struct TimedJob {
  std::int64_t backupTime = 0;
  TrainingRow features;
};

// The jobs of a group before the anomalous one, oldest first.
struct GroupHistory {
  std::vector<TimedJob> jobs;
  // The group's history on the job's own storage was too short, so its jobs on every
  // storage are shown, as detection then compares with them.
  bool acrossStorages = false;
};

// A deduplication rate of a storage peer at its backup time.
struct PeerRate {
  std::int64_t backupTime = 0;
  double rate = 0.0;
};

// The database stores times as 32-bit integers: a time beyond them is clamped to the nearest.
int storedTime(std::int64_t time);

class ReportReads {
 public:
  // The newest jobs of a group that a report shows, as many as a clustering judges by.
  static constexpr int kHistoryLimit = kSingleStreamRowLimit;
  // A group history shorter than this on the job's storage is shown over every storage.
  static constexpr int kFullHistoryRows = 30;
  // The newest storage peers a report shows.
  static constexpr int kPeerLimit = 2000;

  explicit ReportReads(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database);

  // The anomaly's job as stored in the queue or, after feedback, in the history; none when
  // the database no longer holds it.
  std::optional<Quorvan::Stowfleet::UsageReporting::ResultRow> storedJob(
      const AnomalyDocument& anomaly);
  // The newest jobs of the stored job's group before its backup time.
  GroupHistory groupHistory(const Quorvan::Stowfleet::UsageReporting::ResultRow& job);
  // MIN_DEDUP of the policy type; none when DEDUP_THRESHOLD has no row for it.
  std::optional<double> dedupThreshold(const std::string& policyType);
  // The newest history rates of the same policy type, schedule type and storage, up to the
  // anomaly's backup time, oldest first.
  std::vector<PeerRate> peerRates(const AnomalyDocument& anomaly);

 private:
  std::vector<TimedJob> historyRows(const Quorvan::Stowfleet::UsageReporting::ResultRow& job,
                                    bool ownStorage);

  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database_;
};

}  // namespace sfad::op
