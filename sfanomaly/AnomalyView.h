// Everything a report shows of one anomaly: its document, where its job stands in the
// database, and per reported feature the values behind its table row and chart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sfanomaly/AnomalyDocument.h"
#include "sfanomaly/FeatureDisplay.h"
#include "sfanomaly/ReportReads.h"

namespace sfad::op {

using TimedValue = std::pair<std::int64_t, double>;  // backup time, stored value

// A feature outside its usual range, with the group's history of it.
struct FeatureView {
  ReportedFeature reported;
  std::string displayName;
  DisplayUnit unit;
  std::optional<double> groupMedian;
  std::vector<TimedValue> history;  // oldest first
};

// A deduplication-rule anomaly: the job's rate, its policy type's threshold and the rates
// of its storage peers.
struct DedupView {
  double rate = 0.0;
  std::optional<double> threshold;
  std::vector<PeerRate> peers;
  std::optional<double> peerMedian;
};

struct AnomalyView {
  AnomalyDocument document;
  bool jobStored = false;  // the database still holds the job
  std::string assetId;
  std::string appType;
  std::size_t historyJobs = 0;
  bool historyAcrossStorages = false;
  std::vector<FeatureView> features;  // clustering anomalies
  std::optional<DedupView> dedup;     // deduplication-rule anomalies
};

// Reads what the report shows around the anomaly.
AnomalyView viewOf(const AnomalyDocument& document, ReportReads& reads);

}  // namespace sfad::op
