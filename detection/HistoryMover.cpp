// The move of a queued record into the history, with the binding of the data file's writers.
#include "detection/HistoryMover.h"

#include "intake/JobRecordBinding.h"

namespace sfad {

namespace {

// The move of a queued record into the history: a history row of the same key is
// replaced; a mark of -1 (a retirement) keeps that row's mark, a feedback mark replaces it.
const char kHistoryMove[] =
    "INSERT OR REPLACE INTO HIST_DATA  VALUES ( ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
    "?12, ?13, ?14, ?15, ?16, ?17, ?18, CASE WHEN ?19 = -1 THEN IFNULL((SELECT "
    "USER_IDENTIFIED_CLUSTER FROM HIST_DATA WHERE UNIQUE_KEY = ?23), -1) ELSE ?19 END, ?20, "
    "?21, ?22, ?23 ); ";
}  // namespace

HistoryMover::HistoryMover(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database)
    : database_(database), move_(database.handle(), kHistoryMove) {}

std::int64_t HistoryMover::move(const JobRecord& record, int mark, const std::string& uniqueKey) {
  runWithRecord(database_, move_, record, mark, uniqueKey);
  // The move inserts a row every time: a replaced row is deleted first.
  return sqlite3_last_insert_rowid(database_.handle());
}

}  // namespace sfad
