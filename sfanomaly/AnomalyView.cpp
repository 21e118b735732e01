// Gathering an anomaly's context: its stored job, its group's history of each reported
// feature and the median of it, or for the deduplication rule its threshold and peers.
#include "sfanomaly/AnomalyView.h"

#include <algorithm>

#include "detection/TrainingFeatures.h"

namespace sfad::op {
namespace {

std::vector<double> valuesOf(const std::vector<TimedValue>& series) {
  std::vector<double> values;
  values.reserve(series.size());
  for (const TimedValue& point : series) values.push_back(point.second);
  return values;
}

FeatureView featureView(const ReportedFeature& reported, const GroupHistory& history) {
  const Feature* known = featureNamed(reported.feature);
  FeatureView view{reported, known ? known->displayName : "", {}, std::nullopt, {}};
  const int column = trainingColumn(reported.feature);
  for (const TimedJob& job : history.jobs) {
    view.history.emplace_back(job.backupTime, job.features.values[column]);
  }
  view.groupMedian = median(valuesOf(view.history));
  double largest = std::max({reported.value, reported.usualMax});
  for (const TimedValue& point : view.history) largest = std::max(largest, point.second);
  view.unit = displayUnitFor(reported.feature, largest);
  return view;
}

DedupView dedupView(const AnomalyDocument& document, ReportReads& reads) {
  DedupView view;
  view.rate = document.features.empty() ? 0.0 : document.features.front().value;
  view.threshold = reads.dedupThreshold(document.policyType);
  view.peers = reads.peerRates(document);
  std::vector<double> rates;
  for (const PeerRate& peer : view.peers) rates.push_back(peer.rate);
  view.peerMedian = median(rates);
  return view;
}

}  // namespace

AnomalyView viewOf(const AnomalyDocument& document, ReportReads& reads) {
  AnomalyView view;
  view.document = document;
  const auto job = reads.storedJob(document);
  GroupHistory history;
  if (job) {
    view.jobStored = true;
    view.assetId = job->text("ASSET_ID");
    view.appType = job->text("APP_TYPE");
  }
  if (document.byDedupRule()) {
    view.dedup = dedupView(document, reads);
    return view;
  }
  // Without its stored job the group is not known: the document's numbers stand alone.
  if (job) history = reads.groupHistory(*job);
  view.historyJobs = history.jobs.size();
  view.historyAcrossStorages = history.acrossStorages;
  for (const ReportedFeature& reported : document.features) {
    view.features.push_back(featureView(reported, history));
  }
  return view;
}

}  // namespace sfad::op
