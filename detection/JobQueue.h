// The queue of jobs waiting for detection (DATA_TO_PROCESS): the pending batch of a run,
// holding a job as anomalous, and retiring a job into the training history.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "detection/HistoryMover.h"
#include "detection/JobHistory.h"
#include "detection/PendingJob.h"
#include "intake/HistoryMark.h"
#include "storage/SQLiteDatabase.h"
#include "storage/StatementCache.h"

namespace sfad {

class JobQueue {
 public:
  // Every move into the history is told to the history reads, which keep copies of it.
  JobQueue(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database, JobHistory& history);

  // Appends up to 10000 records not yet examined, in the order SQLite returns them.
  void pendingBatch(std::vector<PendingJob>& batch);

  // How many queued records are not yet examined: what the next run still has to take.
  std::size_t waitingCount();

  // Whether the record is still queued and not yet examined: another request may have
  // disposed of it after this run read its batch.
  bool isStillPending(const std::string& uniqueKey);

  // The queued record of the key, if any.
  std::optional<PendingJob> queuedJob(const std::string& uniqueKey);

  // Holds the record as anomalous: it stays queued, marked examined (PROCESSED_STATUS 1).
  void hold(const std::string& uniqueKey);

  // Moves the record into the training history (MODE 1, the mark as its
  // USER_IDENTIFIED_CLUSTER, its stored UNIQUE_KEY) and out of the queue.
  void retire(const PendingJob& job, HistoryMark mark);

  // Deletes the queued records (examined or not) of a backup before the cut-off.
  void purgeBefore(int cutoff);

 private:
  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database_;
  JobHistory& history_;
  // The per-record statements, prepared once per run.
  Quorvan::Stowfleet::UsageReporting::StatementCache statements_{database_.handle()};
  // Prepared at the first retirement.
  std::optional<HistoryMover> historyMover_;
};

}  // namespace sfad
