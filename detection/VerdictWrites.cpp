// The writes of a verdict: calibration, anomaly, model drop, and the record retired or held.
#include "detection/VerdictWrites.h"

#include "detection/DiagnosticLog.h"
#include "detection/RecordJudgement.h"
#include "intake/HistoryMark.h"
#include "storage/Savepoint.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::Savepoint;

const FailureLogFormat kRecalibrationFailure = {
    kLogRecalibration,
    "Could not initiate Re-calibration, re-calibration will occure later as per frequency. %s %s",
    kLogRecalibration,
    "Could not initiate Re-calibration, re-calibration will occure later as per frequency. %s"};

void storeCalibration(DetectionEngine& engine, const PendingJob& job, Verdict& verdict) {
  if (!verdict.calibratedRadius || verdict.calibrationStored) return;
  engine.models().store(job.record, *verdict.calibratedRadius);
  verdict.calibrationStored = true;
}

// Drops the group's model so that its next job is calibrated anew; answers whether it was
// dropped (a failure is logged, and the record is retired all the same).
bool dropModel(DetectionEngine& engine, const PendingJob& job) {
  try {
    engine.models().remove(job.record);
    logMessage(kLogProgress, kDetectionLogCategory, "Re-calibration is required for job %s",
               job.record.jobId.c_str());
    return true;
  } catch (const std::exception& error) {
    logCaughtFailure(kRecalibrationFailure, error);
  }
  return false;
}

void writeDisposition(DetectionEngine& engine, const PendingJob& job, Verdict& verdict) {
  if (verdict.disposition == Disposition::kUsualRange) {
    verdict.modelDropped = dropModel(engine, job);
  }
  switch (recordWriteOf(verdict.disposition)) {
    case RecordWrite::kNone:
      break;
    case RecordWrite::kRetire:
      engine.queue().retire(job, HistoryMark::kNone);
      break;
    case RecordWrite::kHold:
      engine.anomalies().store(job, *verdict.anomaly);
      engine.queue().hold(job.uniqueKey);
      break;
  }
}

bool isNewStreamVerdict(const Verdict& verdict) {
  return (verdict.disposition == Disposition::kDedupReported ||
          verdict.disposition == Disposition::kDedupPassed) &&
         verdict.dedupCase == DedupCase::kNewStream;
}

// A new stream's writes are one attempt: when they fail, the record is retired instead.
void writeNewStreamDisposition(DetectionEngine& engine, const PendingJob& job, Verdict& verdict) {
  try {
    Savepoint attempt(engine.database(), "sfad_new_stream");
    writeDisposition(engine, job, verdict);
    attempt.release();
  } catch (const std::exception& error) {
    retireAfterStreamFailure(job, error, verdict);
    writeDisposition(engine, job, verdict);
  }
}

}  // namespace

void applyVerdict(DetectionEngine& engine, const PendingJob& job, Verdict& verdict) {
  storeCalibration(engine, job, verdict);
  if (recordWriteOf(verdict.disposition) == RecordWrite::kNone) return;
  Savepoint unit(engine.database(), "sfad_record");
  if (isNewStreamVerdict(verdict)) {
    writeNewStreamDisposition(engine, job, verdict);
  } else {
    writeDisposition(engine, job, verdict);
  }
  unit.release();
}

}  // namespace sfad
