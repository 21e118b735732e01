// Online backup of the site, the stripping of its snapshot and the restoring of working
// copies. The copies are scratch: nothing of them needs to survive a crash, so they are
// written without syncing.
#include "sfanomaly/ReplayCopies.h"

#include "sfanomaly/OperatorError.h"
#include "storage/Statement.h"

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::sqlite_exception;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;

constexpr int kScratchOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyPauseMs = 50;

constexpr const char* kDeleteLaterHistorySql = "DELETE FROM HIST_DATA WHERE BACKUP_TIME >= ?";
constexpr const char* kClearReplayStateSql =
    "DELETE FROM DATA_TO_PROCESS; DELETE FROM ANOMALY_DATA; DELETE FROM "
    "ANOMALY_PER_FEATURE_DATA; DELETE FROM ANOMALY_DATA_FEEDBACK; DELETE FROM "
    "DBSCAN_MODEL_PARAMS;";

// Copies every page of the source into the destination in one step, waiting while the
// source is locked by a writer that has not yet committed.
void copyPages(sqlite3* source, sqlite3* destination, const std::string& what) {
  sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
  if (backup == nullptr) {
    throw OperatorError("cannot copy " + what + ": " + sqlite3_errmsg(destination));
  }
  int result;
  while ((result = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || result == SQLITE_LOCKED) {
    sqlite3_sleep(kBusyPauseMs);
  }
  sqlite3_backup_finish(backup);
  if (result != SQLITE_DONE) {
    throw OperatorError("cannot copy " + what + ": " + sqlite3_errstr(result));
  }
}

std::unique_ptr<SQLiteDatabase> scratchDatabase(const std::string& path) {
  auto database = std::make_unique<SQLiteDatabase>(path, kScratchOpenFlags);
  database->execute("PRAGMA synchronous = OFF;");
  return database;
}

}  // namespace

ReplayCopies::ReplayCopies(SiteDatabase& site, ScratchFolder& folder)
    : folder_(folder), snapshot_(scratchDatabase(folder.databaseFile("snapshot.db"))) {
  copyPages(site.connection().handle(), snapshot_->handle(), "'" + site.path() + "'");
}

void ReplayCopies::prepare(const ReplayWindow& window) try {
  Statement laterHistory(snapshot_->handle(), kDeleteLaterHistorySql);
  sqlite3_bind_int64(laterHistory.handle(), 1, window.from);
  snapshot_->executeStatement(laterHistory);
  snapshot_->execute(kClearReplayStateSql);
} catch (const sqlite_exception& error) {
  throw OperatorError(std::string("cannot prepare the copy of the site: ") + error.what() + " " +
                      error.sqliteMessage());
}

SQLiteDatabase& ReplayCopies::startingPoint(bool lastUse) {
  if (lastUse) {
    working_.reset();
    return *snapshot_;
  }
  if (!working_) working_ = scratchDatabase(folder_.databaseFile("working.db"));
  copyPages(snapshot_->handle(), working_->handle(), "the prepared copy");
  return *working_;
}

}  // namespace sfad::op
