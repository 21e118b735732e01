// A queued job as a detection run reads it: its columns as the record it will join the
// history as, the texts the run writes back as stored, and its feature values.
#pragma once

#include <string>

#include "detection/TrainingFeatures.h"
#include "intake/JobRecord.h"
#include "storage/ResultRow.h"

namespace sfad {

struct PendingJob {
  // Texts as stored, numbers as atoi and atof read their stored texts: the values the move
  // into the history writes.
  JobRecord record;
  // UNIQUE_KEY as stored, which the queue, the history and the anomalies are keyed by.
  std::string uniqueKey;
  // BACKUP_TIME as stored, which the anomaly details copy.
  std::string backupTimeText;
  // The feature columns as atof reads them, marked with no feedback (-1) as the job would
  // join the history.
  TrainingRow features;

  // JOB_ID + "_" + the backup time: the job's name in the decision log and its anomaly id.
  std::string jobTimeId() const { return record.jobId + "_" + std::to_string(record.backupTime); }
};

// The pending job of a queued row (DATA_TO_PROCESS).
PendingJob pendingJobOfRow(const Quorvan::Stowfleet::UsageReporting::ResultRow& row);

}  // namespace sfad
