// The job groups of a site and how the next detect would judge each: by clustering, by the
// deduplication rule while the group collects history, by that rule alone because the
// group can never hold enough history under the settings, or not at all because the
// configuration excludes it. Counted from two aggregate reads of the job tables.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "config/DetectionSettings.h"
#include "storage/SQLiteDatabase.h"

namespace sfad::op {

enum class GroupState { kClustering, kCollecting, kDedupRuleOnly, kExcluded, kDisabled };

// One job group (client, policy, policy type, schedule type, schedule name, application
// type, destination storage, asset) with the history rows its jobs are trained on.
struct JobGroup {
  std::string client;
  std::string policy;
  std::string policyType;
  std::string scheduleType;
  std::string scheduleName;
  std::string appType;
  std::string destinationStorage;
  std::string assetId;
  GroupState state = GroupState::kCollecting;
  long long rowsHeld = 0;    // history rows of its asset on every storage, as counted for it
  long long rowsNeeded = 0;  // rows it needs before clustering judges it
  long long rowLimit = 0;    // most rows a training set of it may hold
};

struct GroupCensus {
  std::vector<JobGroup> groups;  // in the order of their key fields
  std::map<GroupState, std::size_t> counts;
  std::size_t silencedGroups = 0;  // client/policy/schedule groups with deduplication feedback
  long long confirmedJobs = 0;     // history rows confirmed normal by feedback
  long long historyRows = 0;
  long long firstBackupTime = 0;  // of the history; meaningful when historyRows > 0
  long long lastBackupTime = 0;
};

// The groups of HIST_DATA and DATA_TO_PROCESS judged with the settings; exclusions count
// only when `applyExclusions` (a configuration was given).
GroupCensus takeGroupCensus(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database,
                            const DetectionSettings& settings, bool applyExclusions);

}  // namespace sfad::op
