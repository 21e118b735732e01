// Reading a pending job from its queued row.
#include "detection/PendingJob.h"

#include "intake/HistoryMark.h"

namespace sfad {

PendingJob pendingJobOfRow(const Quorvan::Stowfleet::UsageReporting::ResultRow& row) {
  PendingJob job;
  job.record = jobRecordOfRow(row);
  job.uniqueKey = row.text("UNIQUE_KEY");
  job.backupTimeText = row.text("BACKUP_TIME");
  job.features = trainingRowOf(row);
  job.features.mark = markValue(HistoryMark::kNone);
  return job;
}

}  // namespace sfad
