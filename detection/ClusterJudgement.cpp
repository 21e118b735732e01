// The cluster-and-test step: DBSCAN over the job and its training set with the group's radius,
// then the tests that turn a job left as noise into a retirement or a reported anomaly.
#include "detection/ClusterJudgement.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "detection/DbscanClusterer.h"
#include "detection/Deviations.h"
#include "detection/DiagnosticLog.h"
#include "detection/FeatureMath.h"
#include "detection/RefinedJudgement.h"

namespace sfad {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// The radius the record is clustered with: the one calibrated for it now, the stored one of its
// group, or the default; scaled by the sensitivity.
ClusteringModel clusteringModel(DetectionEngine& engine, const DetectionSettings& settings,
                                const ClusterInput& input, const Verdict& verdict) {
  ClusteringModel model;
  if (verdict.calibratedRadius) {
    model.storedRadius = true;
    model.radius = engine.models().radiusAsStored(*verdict.calibratedRadius);
  } else {
    model.storedRadius = input.storedRadius.has_value();
    model.radius = input.storedRadius.value_or(engine.defaultRadius());
  }
  model.scaledRadius = model.radius + (settings.sensitivityPercentage / 100.0) * model.radius;
  model.trainingRows = input.trainingRows.size();
  model.mode = input.mode;
  return model;
}

bool isAllNoise(const std::vector<int>& labels) {
  for (int label : labels) {
    if (label != NOISE) return false;
  }
  return true;
}

std::string joinedValues(const FeatureVector& values) {
  std::ostringstream text;
  for (double value : values) text << value << ",";
  return text.str();
}

void logModelData(const std::vector<int>& labels, const FeatureMatrix& normalised,
                  const FeatureVector& observation) {
  for (std::size_t point = 0; point < labels.size(); ++point) {
    std::ostringstream text;
    text << point << "," << labels[point];
    logMessage(kLogProgress, kDetectionLogCategory, "%s", text.str().c_str());
  }
  for (const FeatureVector& row : normalised) {
    logMessage(kLogProgress, kDetectionLogCategory, "%s", joinedValues(row).c_str());
  }
  logMessage(kLogProgress, kDetectionLogCategory, "Current observation %s",
             joinedValues(observation).c_str());
}

// A job after a gap longer than the configured days is not judged. The difference and the
// bound are taken in 64 bits, so large day counts do not wrap.
bool isLateJob(DetectionEngine& engine, const DetectionSettings& settings, const PendingJob& job,
               TrainingMode mode, Verdict& verdict) {
  const std::int64_t lastBackupTime = engine.history().lastBackupTime(job.record, mode);
  if (lastBackupTime == -1) return false;
  const std::int64_t gap = job.record.backupTime - lastBackupTime;
  if (gap <= settings.daysForLastBackupToIgnoreAnomaly * kSecondsPerDay) return false;
  verdict.disposition = Disposition::kLate;
  verdict.gapSeconds = gap;
  verdict.limitDays = settings.daysForLastBackupToIgnoreAnomaly;
  return true;
}

bool isNearConfirmedJob(DetectionEngine& engine, const ClusterInput& input,
                        const DbscanClusterer& clusterer, Verdict& verdict) {
  if (engine.history().isFarFromConfirmedJobs(input.trainingRows, input.matrix,
                                              verdict.model->scaledRadius, clusterer)) {
    return false;
  }
  // The distance is measured only for the log.
  verdict.confirmedDistance = logSinkInstalled() ? engine.history().nearestConfirmedDistance(
                                                       input.trainingRows, input.matrix, clusterer)
                                                 : 0.0;
  verdict.disposition = Disposition::kNearConfirmed;
  return true;
}

// The job against the usual range of its nearest cluster: reported when a feature lies outside.
void testAgainstNearestCluster(const PendingJob& job, const ClusterInput& input,
                               const std::vector<int>& labels, DbscanClusterer& clusterer,
                               Verdict& verdict) {
  const NearestCluster nearest = clusterer.nearestCluster(0);
  if (nearest.label == NOISE) {
    verdict.disposition = Disposition::kNoCluster;
    return;
  }
  AnomalousFeatures deviations =
      evaluateDeviations(job.features, nearest, input.trainingRows, labels, input.mode);
  verdict.label = nearest.label;
  if (deviations.empty()) {
    verdict.disposition = Disposition::kUsualRange;
    return;
  }
  logMessage(kLogProgress, kDetectionLogCategory, "Anomaly detected for job %s",
             job.record.jobId.c_str());
  verdict.anomaly = NewAnomaly{nearest.distance, input.mode, std::move(deviations)};
  verdict.disposition = Disposition::kReported;
}

RefinedLimits refinedLimitsOf(const DetectionSettings& settings) {
  RefinedLimits limits;
  limits.minRelativeChange = settings.refinedMinChangePercentage / 100.0;
  // The sensitivity widens or narrows the usual range as it does the clustering radius.
  limits.spreadLimit += (settings.sensitivityPercentage / 100.0) * limits.spreadLimit;
  return limits;
}

// The features outside their level's usual range, as the anomaly reports them.
AnomalousFeatures deviationsOf(const RefinedJudgement& refined) {
  AnomalousFeatures deviations;
  for (const LevelFeature& judged : refined.features) {
    if (!judged.deviates()) continue;
    const Feature& feature = *featureNamed(judged.feature);
    deviations[judged.feature] =
        FeatureStats{judged.value, judged.low, judged.high, feature.displayName, feature.unit};
  }
  return deviations;
}

// The refined judgement instead of the clusters' usual ranges: the job against the level of its
// history it belongs to; late jobs and jobs near a confirmed one are retired as ever.
void testAgainstLevels(DetectionEngine& engine, const DetectionSettings& settings,
                       const PendingJob& job, ClusterInput& input, Verdict& verdict) {
  verdict.refined = judgeAgainstLevels(input.trainingRows, input.featureNames, input.features,
                                       refinedLimitsOf(settings));
  if (!verdict.refined.reported()) {
    verdict.disposition = Disposition::kRefinedUsual;
    return;
  }
  if (isLateJob(engine, settings, job, input.mode, verdict)) return;
  normalizeFeatures(input.matrix);
  const DbscanClusterer distances(verdict.model->scaledRadius, engine.minPts(), FULL_RUN);
  if (isNearConfirmedJob(engine, input, distances, verdict)) return;
  logMessage(kLogProgress, kDetectionLogCategory, "Anomaly detected for job %s",
             job.record.jobId.c_str());
  verdict.anomaly = NewAnomaly{verdict.refined.score, input.mode, deviationsOf(verdict.refined)};
  verdict.disposition = Disposition::kRefinedReported;
}

}  // namespace

void clusterAndTest(DetectionEngine& engine, const DetectionSettings& settings,
                    const PendingJob& job, ClusterInput& input, Verdict& verdict) {
  verdict.stage = Stage::kJudging;
  verdict.model = clusteringModel(engine, settings, input, verdict);
  // The refined judgement reads the features as they are; it scales the matrix only for the
  // distance to confirmed jobs, and only for a job it would report.
  if (settings.refinedDetection) return testAgainstLevels(engine, settings, job, input, verdict);
  normalizeFeatures(input.matrix);
  DbscanDataset dataset;
  // The clustering takes the matrix itself, not a copy, and hands it back for the steps below.
  dataset.rows = std::move(input.matrix);
  dataset.pointCount = static_cast<int>(dataset.rows.size());
  DbscanClusterer clusterer(verdict.model->scaledRadius, engine.minPts(),
                            STOP_WHEN_FIRST_CLUSTERED);
  logMessage(kLogProgress, kDetectionLogCategory, "Calling DBScan for detection for job %s",
             job.record.jobId.c_str());
  std::vector<int> labels;
  clusterer.run(dataset, labels);
  input.matrix = std::move(dataset.rows);
  if (labels.front() > 0) {
    verdict.disposition = Disposition::kInCluster;
    verdict.label = labels.front();
    return;
  }
  if (isAllNoise(labels)) {
    verdict.disposition = Disposition::kAllNoise;
    return;
  }
  if (settings.logModelData) logModelData(labels, input.matrix, input.features);
  if (isLateJob(engine, settings, job, input.mode, verdict)) return;
  if (isNearConfirmedJob(engine, input, clusterer, verdict)) return;
  testAgainstNearestCluster(job, input, labels, clusterer, verdict);
}

}  // namespace sfad
