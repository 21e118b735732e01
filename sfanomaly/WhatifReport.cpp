// Counting a replay's alerts and laying them out. An alert is matched to its window job by
// the job's UNIQUE_KEY, and to the site's stored anomalies and feedback by anomaly id.
#include "sfanomaly/WhatifReport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "detection/DetailsArray.h"
#include "json/JsonOwner.h"
#include "sfanomaly/TextTable.h"
#include "sfanomaly/TimeArgument.h"

namespace sfad::op {
namespace {

// At most this many groups are listed in the groups table.
constexpr std::size_t kTopGroups = 10;

// The fields that make a job group, in the order they are shown and sorted.
using GroupKey = std::tuple<std::string, std::string, std::string, std::string, std::string,
                            std::string, std::string, std::string>;

// The field order sets both the display order and the sort order of groups in the std::map.
GroupKey groupOf(const JobRecord& record) {
  return {record.client,
          record.policy,
          record.policyType,
          record.scheduleName,
          record.scheduleType,
          record.appType,
          record.destinationStorageName,
          record.assetId};
}

// `alerts`, `clustering`, `dedupRule` and `markedFalse` count every alert, including repeats.
// `raisedAgain`, `added` and `noLonger` count distinct anomaly ids against the site's stored ones.
// `byGroup` holds only alerts whose job is among the window's jobs.
struct AlertCounts {
  std::size_t alerts = 0;
  std::size_t clustering = 0;
  std::size_t dedupRule = 0;
  std::size_t raisedAgain = 0;
  std::size_t noLonger = 0;
  std::size_t added = 0;
  std::size_t markedFalse = 0;
  std::map<GroupKey, std::size_t> byGroup;
};

// Holds a reference to the verdicts and pointers into `jobs`; both must outlive it, as they do in
// printComparison.
class ReplayFacts {
 public:
  ReplayFacts(const std::vector<WindowJob>& jobs, const SiteVerdicts& verdicts)
      : verdicts_(verdicts) {
    // If two jobs share a unique key, emplace keeps the first.
    for (const WindowJob& job : jobs) jobsByKey_.emplace(job.record.uniqueKey(), &job);
  }

  AlertCounts count(const std::vector<Alert>& alerts) const {
    AlertCounts counts;
    std::set<std::string> raised;
    for (const Alert& alert : alerts) {
      ++counts.alerts;
      // Every alert lands in exactly one of the two kinds, so clustering + dedupRule == alerts.
      ++(alert.dedupRule ? counts.dedupRule : counts.clustering);
      raised.insert(alert.anomalyId);
      const WindowJob* job = jobOf(alert);
      if (job != nullptr) ++counts.byGroup[groupOf(job->record)];
      if (isMarkedFalse(alert, job)) ++counts.markedFalse;
    }
    // Site stores {a, b, c} and the replay raises a, a, d: alerts 3, raised {a, d}, raisedAgain 1,
    // added 1, noLonger 3 - 1 = 2.
    for (const std::string& id : raised) {
      ++(verdicts_.storedAnomalies.count(id) != 0 ? counts.raisedAgain : counts.added);
    }
    // raisedAgain counts distinct ids that are all in storedAnomalies, so it never exceeds its
    // size and the subtraction cannot wrap.
    counts.noLonger = verdicts_.storedAnomalies.size() - counts.raisedAgain;
    return counts;
  }

 private:
  const WindowJob* jobOf(const Alert& alert) const {
    // Alerts are matched to jobs by detectionKey against each job's uniqueKey(); an alert without
    // a match counts toward no group and can be marked false only through the stored feedback.
    const auto found = jobsByKey_.find(alert.detectionKey);
    return found == jobsByKey_.end() ? nullptr : found->second;
  }

  // Feedback 1 or 2 on the stored anomaly, or such a mark on the job's history row.
  bool isMarkedFalse(const Alert& alert, const WindowJob* job) const {
    return verdicts_.markedAnomalies.count(alert.anomalyId) != 0 ||
           (job != nullptr && (job->historyMark == 1 || job->historyMark == 2));
  }

  const SiteVerdicts& verdicts_;
  std::map<std::string, const WindowJob*> jobsByKey_;
};

std::string jsonString(const std::string& text) {
  const JsonPtr value(json_stringn(text.data(), text.size()));
  // JSON_ENCODE_ANY is needed because jansson's json_dumps otherwise refuses a value that is
  // neither an array nor an object; if encoding fails, an empty JSON string stands in.
  const JsonText encoded(json_dumps(value.get(), JSON_ENCODE_ANY));
  return encoded ? encoded.get() : "\"\"";
}

std::string anomalyArray(const std::vector<Alert>& alerts) {
  DetailsArray array;
  for (const Alert& alert : alerts) array.add(alert.details);
  return array.text();
}

std::string perDay(std::size_t alerts, const ReplayWindow& window) {
  char text[32];
  // One decimal place: 45 alerts over a window whose days() is 30 prints "1.5".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(alerts) / window.days());
  return text;
}

void printWindowFacts(std::ostream& out, const ReplayWindow& window,
                      const std::vector<WindowJob>& jobs, const SiteVerdicts& verdicts) {
  const auto fromHistory =
      std::count_if(jobs.begin(), jobs.end(), [](const WindowJob& job) { return job.fromHistory; });
  // Splits the replayed jobs into those marked fromHistory and the rest, which are reported as
  // queued; batchSeconds / 3600 gives back the hours of --batch-hours.
  out << "Replayed " << jobs.size() << " jobs (" << fromHistory << " from the history, "
      << jobs.size() - static_cast<std::size_t>(fromHistory) << " queued) from "
      << formatUtcTime(window.from) << " to " << formatUtcTime(window.to) << " in "
      << window.batchCount() << " batches of " << window.batchSeconds / 3600
      << " h; the site holds " << verdicts.storedAnomalies.size()
      << " anomalies of the window.\n\n";
}

void printCountsTable(std::ostream& out, const ReplayWindow& window,
                      const std::vector<ConfigurationResult>& results,
                      const std::vector<AlertCounts>& counts) {
  TextTable table({"Configuration", "Alerts", "Per day", "Clustering", "Dedup rule", "Groups",
                   "Raised again", "No longer", "New", "Marked FP"});
  for (std::size_t index = 0; index < results.size(); ++index) {
    const AlertCounts& count = counts[index];
    // `counts` runs parallel to `results`; "Groups" is the number of distinct groups with at least
    // one alert.
    table.addRow({results[index].name, std::to_string(count.alerts), perDay(count.alerts, window),
                  std::to_string(count.clustering), std::to_string(count.dedupRule),
                  std::to_string(count.byGroup.size()), std::to_string(count.raisedAgain),
                  std::to_string(count.noLonger), std::to_string(count.added),
                  std::to_string(count.markedFalse)});
  }
  table.print(out);
}

// The groups by their most alerts under any configuration, then by their key.
std::vector<GroupKey> topGroups(const std::vector<AlertCounts>& counts) {
  std::map<GroupKey, std::size_t> most;
  for (const AlertCounts& count : counts) {
    for (const auto& [group, alerts] : count.byGroup) {
      // operator[] inserts 0 for a group on first sight, so `most` ends up with each group's
      // largest count over all configurations: 3 under one and 5 under another gives 5.
      most[group] = std::max(most[group], alerts);
    }
  }
  std::vector<std::pair<GroupKey, std::size_t>> ranked(most.begin(), most.end());
  // The map hands groups over in key order, and the stable sort keeps that order among equal
  // counts, so ties break by key.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<GroupKey> groups;
  for (std::size_t index = 0; index < ranked.size() && index < kTopGroups; ++index) {
    groups.push_back(ranked[index].first);
  }
  return groups;
}

void printTopGroups(std::ostream& out, const std::vector<ConfigurationResult>& results,
                    const std::vector<AlertCounts>& counts) {
  const std::vector<GroupKey> groups = topGroups(counts);
  if (groups.empty()) {
    out << "\nNo group alerts under any configuration.\n";
    return;
  }
  out << "\nGroups with the most alerts (alerts under each configuration):\n";
  std::vector<std::string> headers = {"Client", "Policy", "Schedule", "Storage", "Asset"};
  for (const auto& result : results) headers.push_back(result.name);
  TextTable table(headers);
  for (const GroupKey& group : groups) {
    // Only client, policy, schedule name, storage and asset are shown, but rows are distinct by
    // all eight key fields, so two rows can look alike.
    std::vector<std::string> cells = {std::get<0>(group), std::get<1>(group), std::get<3>(group),
                                      std::get<6>(group), std::get<7>(group)};
    for (const AlertCounts& count : counts) {
      const auto found = count.byGroup.find(group);
      // A group with no alerts under a configuration shows 0 there.
      cells.push_back(std::to_string(found == count.byGroup.end() ? 0 : found->second));
    }
    table.addRow(cells);
  }
  table.print(out);
}

}  // namespace

void printAlertDocuments(std::ostream& out, const std::vector<ConfigurationResult>& results) {
  // A single configuration prints its bare array; otherwise the output is an object keyed by
  // configuration name, and zero results print "{}".
  if (results.size() == 1) {
    out << anomalyArray(results.front().alerts) << "\n";
    return;
  }
  out << "{";
  for (std::size_t index = 0; index < results.size(); ++index) {
    if (index != 0) out << ",";
    out << jsonString(results[index].name) << ":" << anomalyArray(results[index].alerts);
  }
  out << "}\n";
}

void printComparison(std::ostream& out, const ReplayWindow& window,
                     const std::vector<WindowJob>& jobs, const SiteVerdicts& verdicts,
                     const std::vector<ConfigurationResult>& results) {
  const ReplayFacts facts(jobs, verdicts);
  std::vector<AlertCounts> counts;
  // Each configuration's counts are worked out once and shared by the counts table and the groups
  // table.
  for (const auto& result : results) counts.push_back(facts.count(result.alerts));
  printWindowFacts(out, window, jobs, verdicts);
  printCountsTable(out, window, results, counts);
  printTopGroups(out, results, counts);
}

}  // namespace sfad::op
