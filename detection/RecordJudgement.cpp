// Judging one pending record, step by step in the order of its road; each step either settles
// the verdict or hands the record on.
#include "detection/RecordJudgement.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "config/LowerCase.h"
#include "detection/ClusterJudgement.h"
#include "detection/DetectionLimits.h"
#include "detection/DiagnosticLog.h"
#include "intake/JobRecord.h"

namespace sfad {

namespace {

void settleByDedupRule(DetectionEngine& engine, const PendingJob& job, DedupCase why,
                       Verdict& verdict) {
  verdict.dedup = engine.dedupRule().judge(job.record);
  verdict.dedupCase = why;
  if (verdict.dedup.reported()) {
    verdict.disposition = Disposition::kDedupReported;
    verdict.anomaly = DedupRule::anomalyOf(verdict.dedup);
  } else {
    verdict.disposition = Disposition::kDedupPassed;
  }
}

void exclude(Exclusion setting, Verdict& verdict) {
  verdict.disposition = Disposition::kExcluded;
  verdict.exclusion = setting;
}

// Whether the configuration excludes the record's client, policy type, or policy on its client.
bool isExcluded(const DetectionSettings& settings, const PendingJob& job, Verdict& verdict) {
  const std::string client = lowerCase(job.record.client);
  if (settings.excludedClients.count(client) != 0) {
    logMessage(kLogProgress, kDetectionLogCategory,
               "Ignoring client '%s' for detection as per configuration.",
               job.record.client.c_str());
    exclude(Exclusion::kClient, verdict);
    return true;
  }
  if (settings.disabledPolicyTypes.count(lowerCase(job.record.policyType)) != 0) {
    logMessage(kLogProgress, kDetectionLogCategory,
               "Ignoring policy type '%s' for detection as per configuration.",
               job.record.policyType.c_str());
    exclude(Exclusion::kPolicyType, verdict);
    return true;
  }
  const auto policies = settings.excludedClientPolicies.find(client);
  if (policies != settings.excludedClientPolicies.end() &&
      policies->second.count(lowerCase(job.record.policy)) != 0) {
    logMessage(kLogProgress, kDetectionLogCategory,
               "Ignoring policy '%s' on client '%s' for detection as per "
               "configuration.",
               job.record.policy.c_str(), job.record.client.c_str());
    exclude(Exclusion::kClientPolicy, verdict);
    return true;
  }
  return false;
}

bool isMultiStreamJob(const PendingJob& job) {
  return job.record.streamNumber != 0 && job.record.assetId == "NA";
}

// For a multi-stream record: whether its stream has no history, so that the deduplication rule
// settled it (or a failure there retires it).
bool settledAsNewStream(DetectionEngine& engine, const PendingJob& job, Verdict& verdict) {
  try {
    if (engine.history().hasStreamHistory(job.record)) return false;
    settleByDedupRule(engine, job, DedupCase::kNewStream, verdict);
  } catch (const std::exception& error) {
    retireAfterStreamFailure(job, error, verdict);
  }
  return true;
}

// Whether a row holds a size or rate no backup can have: only an earlier version stored
// such values, and their normalisation overflows, so that every job would seem to lie
// inside a cluster.
bool hasImpossibleValue(const TrainingRow& row) {
  for (const double value : row.values) {
    if (!(std::fabs(value) <= kLargestFeatureMagnitude)) return true;
  }
  return false;
}

void dropImpossibleRows(TrainingRows& rows) {
  rows.erase(std::remove_if(rows.begin(), rows.end(), hasImpossibleValue), rows.end());
}

// How many history rows the record needs. A failed count is raised with its text alone, so
// that the record is left pending with the failure logged as one of no storage kind.
int requiredObservations(DetectionEngine& engine, const DetectionSettings& settings,
                         const PendingJob& job, int& maxStreamNumber) {
  try {
    return engine.history().requiredObservations(job.record, settings.minObservationsForTraining,
                                                 maxStreamNumber);
  } catch (const std::exception& error) {
    throw std::runtime_error(error.what());
  }
}

// The record's training set, or nothing when the record was settled for having too little
// history.
std::optional<ClusterInput> trainingOf(DetectionEngine& engine, const DetectionSettings& settings,
                                       const PendingJob& job, Verdict& verdict) {
  int maxStreamNumber = 0;
  int required = requiredObservations(engine, settings, job, maxStreamNumber);
  if (required > settings.maxObservationsForTraining) {
    required = settings.maxObservationsForTraining;
  }
  const int rowLimit =
      maxStreamNumber != 0 ? settings.maxObservationsForTraining : kSingleStreamRowLimit;
  if (required == -1) {
    settleByDedupRule(engine, job, DedupCase::kNoAssetHistory, verdict);
    return std::nullopt;
  }
  logMessage(kLogProgress, kDetectionLogCategory,
             "Getting training set for detection client - %s, policy - %s and "
             "job - %s.",
             job.record.client.c_str(), job.record.policy.c_str(), job.record.jobId.c_str());
  ClusterInput input;
  input.mode = engine.history().trainingSet(job.record, input.trainingRows, required, rowLimit);
  dropImpossibleRows(input.trainingRows);
  if (input.trainingRows.size() < static_cast<std::size_t>(required)) {
    settleByDedupRule(engine, job, DedupCase::kTooLittleHistory, verdict);
    verdict.historyRows = input.trainingRows.size();
    verdict.requiredRows = required;
    return std::nullopt;
  }
  return input;
}

const std::set<std::string>& disabledFeaturesOf(const DetectionSettings& settings,
                                                const PendingJob& job) {
  static const std::set<std::string> kNone;
  const auto found = settings.disabledFeaturesByPolicyType.find(lowerCase(job.record.policyType));
  return found == settings.disabledFeaturesByPolicyType.end() ? kNone : found->second;
}

// The job's enabled features and the feature matrix; false when every feature is disabled and
// the record is retired, as it could never be judged.
bool buildFeatureMatrix(const DetectionSettings& settings, const PendingJob& job,
                        ClusterInput& input, Verdict& verdict) {
  const std::set<std::string>& disabled = disabledFeaturesOf(settings, job);
  input.featureNames = enabledFeatures(input.mode, disabled);
  for (const std::string& feature : input.featureNames) {
    input.features.push_back(job.features.value(feature));
  }
  if (input.features.empty()) {
    logMessage(kLogProgress, kDetectionLogCategory,
               "All features are disabled for policy type = %s. Detection aborted.",
               job.record.policyType.c_str());
    verdict.disposition = Disposition::kNoFeatures;
    return false;
  }
  input.matrix.push_back(input.features);
  buildFeatureVectors(input.trainingRows, input.matrix, input.mode, disabled);
  return true;
}

}  // namespace

void judge(DetectionEngine& engine, const DetectionSettings& settings, const PendingJob& job,
           Verdict& verdict) {
  // Another request may have disposed of the record after this run read its batch.
  if (!engine.queue().isStillPending(job.uniqueKey)) {
    verdict.disposition = Disposition::kSkipped;
    return;
  }
  // A re-sent job that an earlier version stored into both tables is retired into its history
  // row, whose mark stays.
  if (engine.history().holdsKey(job.uniqueKey)) {
    verdict.disposition = Disposition::kInHistory;
    return;
  }
  if (isExcluded(settings, job, verdict)) return;
  if (isMultiStreamJob(job) && settledAsNewStream(engine, job, verdict)) return;
  if (hasImpossibleValue(job.features)) {
    // Not judged; the history keeps it, and training sets leave it out.
    verdict.disposition = Disposition::kRetiredAfterFailure;
    verdict.failedStep = "checking its values";
    verdict.error = "a size or rate beyond -1e18 to 1e18, not judged";
    return;
  }
  std::optional<ClusterInput> input = trainingOf(engine, settings, job, verdict);
  if (!input) return;
  const std::optional<StoredModel> model = engine.models().storedModel(job.record);
  if (model) input->storedRadius = model->radius;
  if (ModelStore::isCalibrationDue(model)) {
    verdict.calibratedRadius =
        engine.models().searchRadius(job.record, input->trainingRows, input->mode);
  }
  if (!buildFeatureMatrix(settings, job, *input, verdict)) return;
  clusterAndTest(engine, settings, job, *input, verdict);
}

void retireAfterStreamFailure(const PendingJob& job, const std::exception& error,
                              Verdict& verdict) {
  logMessage(kLogFailure, kDetectionLogCategory,
             "Error while getting job stream count from training set. Jobid "
             "- %s. %s ",
             job.record.jobId.c_str(), error.what());
  verdict.disposition = Disposition::kRetiredAfterFailure;
  verdict.failedStep = "counting the stream's history";
  verdict.error = error.what();
  verdict.anomaly.reset();
}

}  // namespace sfad
