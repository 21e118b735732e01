// Feedback incorporation: stored user feedback moves anomalous jobs into the
// training history with the feedback as their mark.
#include "detection/FeedbackIncorporation.h"

#include <string>

#include "detection/DiagnosticLog.h"
#include "intake/HistoryMark.h"
#include "storage/Savepoint.h"

namespace sfad {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::ResultRow;
using Quorvan::Stowfleet::UsageReporting::Savepoint;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

namespace {

const FailureLogFormat kFeedbackReadFailure = {
    kLogProgress, "Error while getting anomaly feedback data. %s  %s", kLogFailure,
    "Error while getting anomaly feedback data %s."};

// Feedback that confirms a job or silences the deduplication rule for its group.
bool isIncorporated(int feedback) {
  return feedback == markValue(HistoryMark::kConfirmed) ||
         feedback == markValue(HistoryMark::kDedup);
}

}  // namespace

FeedbackIncorporation::FeedbackIncorporation(SQLiteDatabase& database, AnomalyStore& anomalies,
                                             JobQueue& queue)
    : database_(database), feedbackStore_(database), anomalies_(anomalies), queue_(queue) {}

void FeedbackIncorporation::incorporate() {
  QueryResult feedbackRows;
  try {
    feedbackStore_.all(feedbackRows);
  } catch (const std::exception& e) {
    logCaughtFailure(kFeedbackReadFailure, e);
    return;
  }

  for (const ResultRow& feedbackRow : feedbackRows) {
    const int feedback = feedbackRow.asInt("FEEDBACK");
    if (isIncorporated(feedback)) {
      retireMarked(feedbackRow.text("ANOMALY_UNIQUE_ID"), static_cast<HistoryMark>(feedback));
    }
  }
}

void FeedbackIncorporation::retireMarked(const std::string& anomalyId, HistoryMark feedback) {
  QueryResult anomalies;
  anomalies_.detectionKeyOf(anomalyId, anomalies);
  if (anomalies.empty()) return;

  const std::optional<PendingJob> job = queue_.queuedJob(anomalies.front().text("DETECTION_KEY"));
  if (!job) return;
  logMessage(kLogProgress, kDetectionLogCategory,
             "Updating user feedback for training for client = %s, policy = "
             "%s, policy_type = "
             "%s, schedule_name = %s & app_type = %s",
             job->record.client.c_str(), job->record.policy.c_str(), job->record.policyType.c_str(),
             job->record.scheduleName.c_str(), job->record.appType.c_str());

  // The move and the removal of its feedback row succeed or fail together, so a failure
  // never leaves the job in both tables or its feedback consumed without effect.
  Savepoint unit(database_, "incorporate_feedback");
  queue_.retire(*job, feedback);
  feedbackStore_.consume(anomalyId);
  unit.release();
}

}  // namespace sfad
