// A queued job as a detection run reads it: its columns as the record it will join the
// history as, the texts the run writes back as stored, and its feature values; and the
// reading of queued rows into such jobs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detection/TrainingFeatures.h"
#include "intake/JobRecord.h"
#include "storage/ResultRow.h"
#include "storage/RowReader.h"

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

// The pending job of a stored row (of either table).
PendingJob pendingJobOfRow(const Quorvan::Stowfleet::UsageReporting::ResultRow& row);

// Appends one pending job per row of a query of a job table, read as a result row would read
// it, without making result rows.
class PendingJobReader : public Quorvan::Stowfleet::UsageReporting::RowReader {
 public:
  explicit PendingJobReader(std::vector<PendingJob>& jobs)
      : jobs_(jobs), jobsBefore_(jobs.size()) {}

  void read(int columnCount, char** values, char** names) override;
  void restart() override { jobs_.resize(jobsBefore_); }

 private:
  std::vector<PendingJob>& jobs_;
  const std::size_t jobsBefore_;
  // The column names of the query, ordered by name, with their positions: found once.
  std::vector<std::pair<std::string, int>> columns_;
};

}  // namespace sfad
