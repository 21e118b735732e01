// purge_database: deletes anomalies with their per-feature rows, feedback,
// unmarked history and pending jobs older than the given number of months.
#include "cli/ActionHandlers.h"
#include "cli/FailureContext.h"
#include "cli/PurgeCutoff.h"
#include "detection/AnomalyStore.h"
#include "detection/FeedbackStore.h"
#include "detection/JobHistory.h"
#include "detection/JobQueue.h"
#include "intake/HistoryPurge.h"
#include "platform/Platform.h"
#include "storage/CommitOutcome.h"
#include "storage/Transaction.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::commitOrConfirm;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Transaction;

// The tables a purge deletes from.
const char* const kPurgedTables[] = {"ANOMALY_DATA", "ANOMALY_DATA_FEEDBACK", "HIST_DATA",
                                     "DATA_TO_PROCESS", "ANOMALY_PER_FEATURE_DATA"};

// Each table's owner deletes its rows older than the cut-off, in this order; history
// rows marked by feedback stay. The per-feature rows of anomalies that no longer exist
// go last.
void runPurge(SQLiteDatabase& database, int cutoff) {
  AnomalyStore anomalies(database);
  FeedbackStore feedback(database);
  JobHistory history(database);
  JobQueue queue(database, history);
  anomalies.purgeDetectedBefore(cutoff);
  feedback.purgeCapturedBefore(cutoff);
  purgeUnmarkedHistory(database, cutoff);
  queue.purgeBefore(cutoff);
  anomalies.purgeOrphanFeatureRows();
}

// Whether a purge would find nothing to delete: it runs in a transaction that is rolled
// back, and deletes no row when the purge before it took effect.
bool nothingLeftToPurge(SQLiteDatabase& database, int cutoff) {
  Transaction check(database, Transaction::Kind::Deferred);
  runPurge(database, cutoff);
  for (const char* table : kPurgedTables) {
    if (database.rowWrites(table) != 0) return false;
  }
  return true;
}

// A commit that failed may be on disk nonetheless (its sync failed); then the purge is
// done.
void commitPurge(Transaction& purge, SQLiteDatabase& database, int cutoff) {
  const auto isPurged = [cutoff](SQLiteDatabase& fresh) {
    return nothingLeftToPurge(fresh, cutoff);
  };
  commitOrConfirm(
      database, [&purge] { purge.end(); }, isPurged);
}

}  // namespace

// One immediate transaction: a purge that fails (a full disk, a damaged table)
// deletes nothing, and one that succeeds never leaves per-feature rows behind.
void purgeDatabaseAction(const ActionArguments& arguments, SQLiteDatabase& database) {
  const int months = arguments.number("-purge_interval_in_months");
  const int cutoff = purgeCutoffTime(platform::currentTime32(), months);
  const FailureContext purging =
      databaseWork("Failed to purge database. ", "Unknown error occurred during purging database.");
  runStep(purging, [&] {
    Transaction purge(database, Transaction::Kind::Immediate);
    runPurge(database, cutoff);
    commitPurge(purge, database, cutoff);
  });
}

}  // namespace sfad
