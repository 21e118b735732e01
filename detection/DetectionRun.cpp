// The detection run: feedback first, then every pending record of one batch judged, its
// verdict applied (retired into the history, held as anomalous, or left pending) and logged.
// Dispositions are grouped into immediate transactions of up to 100 records, with one savepoint
// per record's writes, so that every record ends in exactly one state.
#include "detection/DetectionRun.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "config/DetectionSettings.h"
#include "detection/DecisionLog.h"
#include "detection/DiagnosticLog.h"
#include "detection/PendingJob.h"
#include "detection/RecordJudgement.h"
#include "detection/Verdict.h"
#include "detection/VerdictWrites.h"
#include "storage/RunTuning.h"
#include "storage/Transaction.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Transaction;
using Quorvan::Stowfleet::UsageReporting::tuneForDetectionRun;

constexpr const char* kUnexpectedDetectionError = "Unexpected error during detection.";
constexpr const char* kUnexpectedJudgementText = "Unexpected error during anomaly detection.";
constexpr int kRecordsPerTransaction = 100;

// The run's dispositions as immediate transactions (waiting while another
// process writes), each closed after 100 records, when the run ends, and before
// a failure leaves the run.
class DispositionBatch {
 public:
  explicit DispositionBatch(SQLiteDatabase& database) : database_(database) {}

  // Opens the transaction for the next record, committing a full one first.
  void beginRecord() {
    if (transaction_ && recordsInTransaction_ >= kRecordsPerTransaction) commit();
    // A failure that made SQLite abandon the transaction leaves none open.
    if (transaction_ && !database_.inTransaction()) transaction_.reset();
    if (!transaction_) {
      transaction_.emplace(database_, Transaction::Kind::Immediate);
      recordsInTransaction_ = 0;
    }
    ++recordsInTransaction_;
  }

  void commit() {
    if (transaction_ && database_.inTransaction()) transaction_->end();
    transaction_.reset();
  }

  // Keeps the dispositions made so far when a failure is about to leave the
  // run.
  void commitBeforeFailure() noexcept {
    try {
      commit();
    } catch (...) {
      transaction_.reset();
    }
  }

 private:
  SQLiteDatabase& database_;
  std::optional<Transaction> transaction_;
  int recordsInTransaction_ = 0;
};

const FailureLogFormat kFeedbackFailure = {
    kLogProgress,
    "Error occurred during incorporating user feedback into training set. Details: %s %s",
    kLogProgress,
    "Error occurred during incorporating user feedback into training set.. Details: %s"};
const FailureLogFormat kBatchFailure = {
    kLogProgress, "Could not get data for detection. Details: %s %s", kLogProgress,
    "Could not get data for detection. Details: %s"};
const FailureLogFormat kDetectionFailure = {kLogProgress,
                                            "Error while doing detection. Details: %s %s",
                                            kLogFailure, "Error while doing detection - %s"};

void incorporateStoredFeedback(DetectionEngine& engine) {
  try {
    engine.feedback().incorporate();
  } catch (const std::exception& error) {
    logCaughtFailure(kFeedbackFailure, error);
    throw;
  } catch (...) {
    throw std::runtime_error(kUnexpectedDetectionError);
  }
}

void fetchPendingBatch(DetectionEngine& engine, std::vector<PendingJob>& batch) {
  try {
    engine.queue().pendingBatch(batch);
  } catch (const std::exception& error) {
    logCaughtFailure(kBatchFailure, error);
    throw;
  }
}

// Judges the record and applies its verdict; answers the failure that met either, if any. A
// radius calibrated before a failure of judging is stored all the same.
std::exception_ptr judgeAndApply(DetectionEngine& engine, const DetectionSettings& settings,
                                 DispositionBatch& dispositions, const PendingJob& job,
                                 Verdict& verdict) {
  std::exception_ptr failure;
  try {
    dispositions.beginRecord();
    judge(engine, settings, job, verdict);
  } catch (...) {
    failure = std::current_exception();
    verdict.disposition = Disposition::kPending;
  }
  try {
    applyVerdict(engine, job, verdict);
  } catch (...) {
    failure = std::current_exception();
    verdict.disposition = Disposition::kPending;
  }
  return failure;
}

// The stage a failure belongs to: storing the calibration comes before judging, whatever stage
// the verdict reached.
Stage stageOfFailure(const Verdict& verdict) {
  const bool calibrationUnstored = verdict.calibratedRadius && !verdict.calibrationStored;
  return calibrationUnstored ? Stage::kBeforeJudging : verdict.stage;
}

// Logs the failure that left the record pending and notes its text in the verdict.
void notePendingFailure(const std::exception_ptr& failure, Verdict& verdict) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    logCaughtFailure(kDetectionFailure, error);
    verdict.error = error.what();
  } catch (...) {
    if (verdict.stage == Stage::kBeforeJudging) {
      verdict.error = kUnexpectedDetectionError;
    } else {
      logMessage(kLogFailure, kDetectionLogCategory, "%s", kUnexpectedJudgementText);
      verdict.error = kUnexpectedJudgementText;
    }
  }
}

// Raises a failure that ends the run, one of no standard kind as an unexpected error.
[[noreturn]] void raiseRunFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception&) {
    throw;
  } catch (...) {
    throw std::runtime_error(kUnexpectedDetectionError);
  }
}

// One record: judge, apply, log, count. The run's one failure rule: a failure before judging
// ends the run (raised to the caller), a failure while judging leaves only this record pending.
void processRecord(DetectionEngine& engine, const DetectionSettings& settings,
                   DispositionBatch& dispositions, const PendingJob& job, RunSummary& summary) {
  Verdict verdict;
  const std::exception_ptr failure = judgeAndApply(engine, settings, dispositions, job, verdict);
  if (failure) {
    verdict.stage = stageOfFailure(verdict);
    notePendingFailure(failure, verdict);
  }
  logVerdict(job, verdict);
  summary.add(verdict);
  if (failure && verdict.stage != Stage::kJudging) raiseRunFailure(failure);
}

}  // namespace

void runDetection(DetectionEngine& engine) {
  RunSummary summary;
  runDetection(engine, summary);
}

void runDetection(DetectionEngine& engine, RunSummary& summary) {
  // Every record reads its group's history, so the run reads much of the file, and its
  // dispositions are committed a hundred records at a time.
  tuneForDetectionRun(engine.database());
  incorporateStoredFeedback(engine);
  const DetectionSettings settings = readDetectionSettings(engine.configPath());
  std::vector<PendingJob> batch;
  fetchPendingBatch(engine, batch);
  DispositionBatch dispositions(engine.database());
  try {
    for (const PendingJob& job : batch) processRecord(engine, settings, dispositions, job, summary);
  } catch (...) {
    dispositions.commitBeforeFailure();
    throw;
  }
  dispositions.commit();
}

}  // namespace sfad
