// The deduplication-ratio rule for jobs without enough history: a full backup
// whose deduplication rate is below its workload's minimum is reported, scored
// against the rates of its storage peers.
#include "detection/DedupRule.h"

#include "detection/Deviations.h"
#include "detection/DiagnosticLog.h"
#include "storage/Statement.h"

namespace sfad {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;

namespace {

// Only the first row's MIN_DEDUP is used if a workload has several rows.
constexpr const char* kThresholdSql = "SELECT MIN_DEDUP  FROM DEDUP_THRESHOLD WHERE WORKLOAD = ? ";
// INSERT OR IGNORE leaves any row that is already stored, so seeding never replaces a minimum that
// another writer stored.
constexpr const char* kSeedThresholdSql = "INSERT OR IGNORE INTO DEDUP_THRESHOLD VALUES (?, ? )";

constexpr const char* kFullSchedule = "FULL";
// Compared exactly, so a stored threshold or a job rate of exactly -1.0 is treated as not read.
constexpr double kUnknown = -1.0;
// Peers needed for a score; fixed, independent of the configured minimum.
constexpr std::size_t kMinimumPeers = 30;

const FailureLogFormat kThresholdFailure = {
    kLogFailure, "Failed to get deduplication threshold. %s %s", kLogFailure,
    "Failed to get deduplication threshold. %s"};
const FailureLogFormat kScoreFailure = {kLogFailure, "Failed to get anomaly score. %s %s",
                                        kLogFailure, "Failed to get anomaly score. %s"};
const FailureLogFormat kSeedFailure = {kLogFailure, "Failed to set deduplication threshold. %s %s",
                                       kLogFailure, "Failed to set deduplication threshold. %s"};

}  // namespace

DedupRule::DedupRule(SQLiteDatabase& database, JobHistory& history)
    : database_(database), history_(history) {}

// Each check sets its finding before it tests, so an early return names the check that stopped the
// rule. With threshold 50, a rate of 60 gives kNotBelow; a rate of 40 goes on to the feedback
// check.
DedupVerdict DedupRule::judge(const JobRecord& job) {
  DedupVerdict verdict;
  // The schedule type must equal "FULL" exactly, case included.
  if (job.scheduleType != kFullSchedule) return verdict;
  verdict.finding = DedupFinding::kNoThreshold;
  verdict.threshold = threshold(job.policyType);
  if (verdict.threshold == kUnknown) return verdict;
  verdict.finding = DedupFinding::kNoRate;
  verdict.rate = job.dedupRate;
  if (verdict.rate == kUnknown) return verdict;
  verdict.finding = DedupFinding::kNotBelow;
  // A rate equal to the threshold is not below it and is not reported.
  if (verdict.threshold <= verdict.rate) return verdict;
  verdict.finding = DedupFinding::kSilenced;
  if (history_.hasDedupFeedback(job)) return verdict;

  verdict.finding = DedupFinding::kReported;
  // The peers are read only for a job that is about to be reported.
  verdict.score = score(job);
  return verdict;
}

NewAnomaly DedupRule::anomalyOf(const DedupVerdict& verdict) {
  NewAnomaly anomaly;
  // The verdict's rate and the peers' usual range are stored under the rule's one feature key.
  FeatureStats& stats = anomaly.features[kDedupRuleFeature];
  stats.currentValue = verdict.rate;
  stats.minValue = verdict.score.usualMin;
  stats.maxValue = verdict.score.usualMax;
  stats.displayName = "Deduplication ratio";
  stats.unit = "%";
  anomaly.score = verdict.score.score;
  return anomaly;
}

double DedupRule::threshold(const std::string& workload) {
  try {
    Statement statement(database_.handle(), kThresholdSql);
    statement.bindText(1, workload);
    QueryResult rows;
    database_.query(statement, rows);
    // When the workload has no row, the threshold is unknown and judge stops at kNoThreshold.
    return rows.empty() ? kUnknown : rows.front().asDouble("MIN_DEDUP");
  } catch (const std::exception& e) {
    // The failure is logged and not raised, so judge sees kUnknown and treats it like a missing
    // threshold.
    logCaughtFailure(kThresholdFailure, e);
  }
  return kUnknown;
}

DedupScore DedupRule::score(const JobRecord& job) {
  try {
    const double rate = job.dedupRate;
    // Checked again here because score is public and can be called without judge.
    if (rate == kUnknown) return {};
    const PeerRates& peers = history_.peerDedupRates(job);
    // With fewer than 30 peers the default DedupScore is returned.
    if (peers.size() < kMinimumPeers) return {};
    return peers.score(rate);
  } catch (const std::exception& e) {
    logCaughtFailure(kScoreFailure, e);
  }
  return {};
}

void DedupRule::seedThresholds(const std::map<std::string, double>& table) {
  try {
    // Workloads are written in map order, with a statement prepared for each one.
    for (const auto& [workload, minimum] : table) {
      logMessage(kLogProgress, kDetectionLogCategory, "Setting threshold value %s = %f",
                 workload.c_str(), minimum);
      Statement statement(database_.handle(), kSeedThresholdSql);
      statement.bindText(1, workload);
      statement.bindDouble(2, minimum);
      database_.executeStatement(statement);
    }
  } catch (const std::exception& e) {
    // The throw ends the loop, so the workloads after the failing one are not written.
    logCaughtFailure(kSeedFailure, e);
  }
}

}  // namespace sfad
