// Reading the outcome of a failed commit through a fresh connection.
#include "storage/CommitOutcome.h"

namespace Quorvan::Stowfleet::UsageReporting {

namespace {

// Takes the file for the connection alone, without waiting: in exclusive locking mode it
// rebuilds the log's index from the log file in its own memory, so it reads what the next
// request would read, without writing a byte (the disk may still be failing). False when
// another process has the file open.
bool holdsFileAlone(SQLiteDatabase& database) {
  return sqlite3_exec(database.handle(),
                      "PRAGMA locking_mode=EXCLUSIVE; SELECT COUNT(*) FROM sqlite_master;", nullptr,
                      nullptr, nullptr) == SQLITE_OK;
}

// Where another process has the file open, its index of the log is the one every
// connection reads, and a shared connection reads it.
bool askFreshConnection(const std::string& path, int flags,
                        const std::function<bool(SQLiteDatabase&)>& isStored) {
  {
    SQLiteDatabase alone(path, flags);
    if (holdsFileAlone(alone)) return isStored(alone);
  }
  SQLiteDatabase shared(path, flags);
  return isStored(shared);
}

}  // namespace

bool committedDespiteFailure(SQLiteDatabase& database,
                             const std::function<bool(SQLiteDatabase&)>& isStored) {
  database.close();
  bool stored = false;
  try {
    stored = askFreshConnection(database.path(), database.flags(), isStored);
  } catch (const sqlite_exception&) {
    // Unreadable: the failure stands as reported.
  }
  database.reopen();
  return stored;
}

void commitOrConfirm(SQLiteDatabase& database, const std::function<void()>& commit,
                     const std::function<bool(SQLiteDatabase&)>& isStored) {
  try {
    commit();
  } catch (const sqlite_exception&) {
    if (!isStored || !committedDespiteFailure(database, isStored)) throw;
  }
}

}  // namespace Quorvan::Stowfleet::UsageReporting
