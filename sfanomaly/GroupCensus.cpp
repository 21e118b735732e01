// Job groups by state, from one aggregate read of the history and one of the queue. The
// rows a group needs follow the detection run: the configured minimum, times the highest
// stream number for jobs without an asset written in several streams, at most the
// configured maximum; a training set holds at most that maximum for such groups and 365
// rows for any other, so a group needing more can never be clustered.
#include "sfanomaly/GroupCensus.h"

#include <algorithm>
#include <optional>
#include <set>

#include "config/LowerCase.h"
#include "detection/DetectionLimits.h"

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::ResultRow;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

constexpr char kSeparator = '\x1f';

// The history per asset of a policy, in the order of the history read index, so that
// SQLite streams the groups without sorting the rows.
constexpr const char* kHistoryAssetsQuery =
    "SELECT CLIENT, POLICY, POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, ASSET_ID, "
    "COUNT(*) AS ROWS_HELD, MAX(STREAM_NUMBER) AS MAX_STREAM, SUM(USER_IDENTIFIED_CLUSTER = 1) "
    "AS CONFIRMED, SUM(USER_IDENTIFIED_CLUSTER = 2) AS SILENCING, MIN(BACKUP_TIME) AS "
    "FIRST_TIME, MAX(BACKUP_TIME) AS LAST_TIME FROM HIST_DATA GROUP BY CLIENT, POLICY, "
    "POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, ASSET_ID";

// The storages each asset's history was written to: with the asset, the groups.
constexpr const char* kHistoryGroupsQuery =
    "SELECT DISTINCT CLIENT, POLICY, POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, "
    "ASSET_ID, DESTINATION_STORAGE_NAME FROM HIST_DATA";

constexpr const char* kQueueGroupsQuery =
    "SELECT DISTINCT CLIENT, POLICY, POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, "
    "ASSET_ID, DESTINATION_STORAGE_NAME FROM DATA_TO_PROCESS";

std::string joined(std::initializer_list<const std::string*> parts) {
  std::string key;
  for (const std::string* part : parts) key += *part + kSeparator;
  return key;
}

std::string policyKey(const JobGroup& group) {
  return joined({&group.client, &group.policy, &group.policyType, &group.scheduleType,
                 &group.scheduleName, &group.appType});
}
std::string assetKey(const JobGroup& group) { return policyKey(group) + group.assetId; }
std::string groupKey(const JobGroup& group) {
  return assetKey(group) + kSeparator + group.destinationStorage;
}
// The group that deduplication feedback silences.
std::string scheduleKey(const JobGroup& group) {
  return joined(
      {&group.client, &group.policy, &group.policyType, &group.scheduleType, &group.scheduleName});
}

JobGroup groupOfRow(const ResultRow& row) {
  JobGroup group;
  group.client = row.text("CLIENT");
  group.policy = row.text("POLICY");
  group.policyType = row.text("POLICY_TYPE");
  group.scheduleType = row.text("SCHEDULE_TYPE");
  group.scheduleName = row.text("SCHEDULE_NAME");
  group.appType = row.text("APP_TYPE");
  group.assetId = row.text("ASSET_ID");
  group.destinationStorage = row.text("DESTINATION_STORAGE_NAME");
  return group;
}

// Whether the configuration leaves the group out, in the detection run's order of tests:
// the client, the policy type, the client's policy.
std::optional<GroupState> leftOutState(const JobGroup& group, const DetectionSettings& settings) {
  const std::string client = lowerCase(group.client);
  if (settings.excludedClients.count(client)) return GroupState::kExcluded;
  if (settings.disabledPolicyTypes.count(lowerCase(group.policyType))) {
    return GroupState::kDisabled;
  }
  const auto policies = settings.excludedClientPolicies.find(client);
  if (policies != settings.excludedClientPolicies.end() &&
      policies->second.count(lowerCase(group.policy))) {
    return GroupState::kExcluded;
  }
  return std::nullopt;
}

// The rows needed, the row limit and the state of a group that is not left out.
void judge(JobGroup& group, long long highestStream, const DetectionSettings& settings) {
  const long long streams = group.assetId == "NA" ? highestStream : 0;
  group.rowsNeeded = std::min<long long>(
      static_cast<long long>(settings.minObservationsForTraining) * (streams != 0 ? streams : 1),
      settings.maxObservationsForTraining);
  group.rowLimit = streams != 0 ? settings.maxObservationsForTraining : kSingleStreamRowLimit;
  if (group.rowsNeeded > group.rowLimit) {
    group.state = GroupState::kDedupRuleOnly;
  } else if (std::min(group.rowsHeld, group.rowLimit) >= group.rowsNeeded) {
    group.state = GroupState::kClustering;
  } else {
    group.state = GroupState::kCollecting;
  }
}

}  // namespace

GroupCensus takeGroupCensus(SQLiteDatabase& database, const DetectionSettings& settings,
                            bool applyExclusions) {
  GroupCensus census;
  std::map<std::string, JobGroup> groups;
  std::map<std::string, long long> rowsByAsset;
  std::map<std::string, long long> highestStreamByPolicy;
  std::set<std::string> silenced;

  QueryResult rows;
  database.query(kHistoryAssetsQuery, rows);
  for (const ResultRow& row : rows) {
    const JobGroup asset = groupOfRow(row);
    const long long held = row.asInt("ROWS_HELD");
    rowsByAsset[assetKey(asset)] = held;
    long long& highest = highestStreamByPolicy[policyKey(asset)];
    highest = std::max<long long>(highest, row.asInt("MAX_STREAM"));
    if (row.asInt("SILENCING") > 0) silenced.insert(scheduleKey(asset));
    census.confirmedJobs += row.asInt("CONFIRMED");
    const long long first = row.asInt("FIRST_TIME");
    const long long last = row.asInt("LAST_TIME");
    census.firstBackupTime =
        census.historyRows == 0 ? first : std::min(census.firstBackupTime, first);
    census.lastBackupTime = census.historyRows == 0 ? last : std::max(census.lastBackupTime, last);
    census.historyRows += held;
  }
  for (const char* query : {kHistoryGroupsQuery, kQueueGroupsQuery}) {
    rows.clear();
    database.query(query, rows);
    for (const ResultRow& row : rows) {
      JobGroup group = groupOfRow(row);
      groups.emplace(groupKey(group), std::move(group));
    }
  }

  for (auto& [key, group] : groups) {
    group.rowsHeld = rowsByAsset[assetKey(group)];
    const std::optional<GroupState> leftOut =
        applyExclusions ? leftOutState(group, settings) : std::nullopt;
    if (leftOut) {
      group.state = *leftOut;
    } else {
      judge(group, highestStreamByPolicy[policyKey(group)], settings);
    }
    ++census.counts[group.state];
    census.groups.push_back(group);
  }
  census.silencedGroups = silenced.size();
  return census;
}

}  // namespace sfad::op
