// The reads of a job's training history (HIST_DATA): how much history its group holds and
// needs, its training set, its last backup, the deduplication rates of its storage peers,
// the feedback that silences the deduplication rule, and its confirmed jobs. The training
// sets and peer rates come from the run's copies of them (HistoryCopies).
#pragma once

#include <cstdint>
#include <string>

#include "detection/DbscanClusterer.h"
#include "detection/FeatureVector.h"
#include "detection/HistoryCopies.h"
#include "detection/PeerRates.h"
#include "detection/TrainingFeatures.h"
#include "intake/JobRecord.h"
#include "storage/ResultRow.h"
#include "storage/SQLiteDatabase.h"
#include "storage/StatementCache.h"

namespace sfad {

class JobHistory {
 public:
  // About 40 MB of kept training rows by default: the sets of a thousand groups of a
  // year's daily history with room to spare, so a run over such a site reads each once.
  static constexpr std::size_t kDefaultKeptRowsBudget = 500000;

  explicit JobHistory(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database,
                      std::size_t keptRowsBudget = kDefaultKeptRowsBudget);

  // Whether the history holds a row of this UNIQUE_KEY.
  bool holdsKey(const std::string& uniqueKey);
  // Whether the job's group holds any row of the job's stream.
  bool hasStreamHistory(const JobRecord& job);

  // The number of history rows the job needs to be judged: -1 when its group holds none of
  // its asset; the minimum for a job with an asset or a group of one stream; otherwise the
  // minimum times the highest stream number (held at the int range), which is also stored
  // in maxStreamNumber.
  int requiredObservations(const JobRecord& job, int minObservations, int& maxStreamNumber);

  // The newest rows of the group, at most `limit`, appended to rows: in full mode those of
  // the job's storage when there are at least `required` of them, otherwise in reduced
  // mode. Answers the mode.
  TrainingMode trainingSet(const JobRecord& job, TrainingRows& rows, int required, int limit);

  // The newest BACKUP_TIME of the group (of the job's storage in full mode); -1 when there is
  // none or the read failed (logged).
  int lastBackupTime(const JobRecord& job, TrainingMode mode);

  // DEDUP_RATE of every row of the job's policy type, schedule type and storage (as a
  // row's asDouble reads it), in the order SQLite returns them; valid until the next call.
  const PeerRates& peerDedupRates(const JobRecord& job);

  // Whether a job of the group was marked to silence the deduplication rule.
  bool hasDedupFeedback(const JobRecord& job);

  // Whether the job (matrix row 0) lies farther than the threshold from every confirmed job
  // of its training set (training row i is matrix row i + 1).
  bool isFarFromConfirmedJobs(const TrainingRows& rows, const FeatureMatrix& matrix,
                              double threshold, const DbscanClusterer& clusterer) const;
  // The distance from the job (matrix row 0) to the nearest confirmed job of its training
  // set, measured as isFarFromConfirmedJobs measures it; -1.0 when the set has none.
  double nearestConfirmedDistance(const TrainingRows& rows, const FeatureMatrix& matrix,
                                  const DbscanClusterer& clusterer) const;

  // Called around every move of a record into the history (the row of UNIQUE_KEY
  // `uniqueKey` is written in between, as the row of `rowid`), so that the run's copies
  // stay current.
  void beforeMove(const std::string& uniqueKey);
  void afterMove(std::int64_t rowid);

 private:
  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database_;
  // The per-job statements, prepared once per run.
  Quorvan::Stowfleet::UsageReporting::StatementCache statements_{database_.handle()};
  HistoryCopies copies_;
};

}  // namespace sfad
