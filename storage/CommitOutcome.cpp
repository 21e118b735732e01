// Reading the outcome of a failed commit through a fresh connection.
#include "storage/CommitOutcome.h"

namespace Quorvan::Stowfleet::UsageReporting {

namespace {

// With the file to itself, a connection in exclusive locking mode rebuilds the log's index
// from the log file, in its own memory: it reads what the next request would read, without
// writing a byte (the disk may still be failing). When another process has the file open,
// its index is the one every connection reads, and a shared connection reads it.
bool askFreshConnection(const std::string& path, int flags,
                        const std::function<bool(SQLiteDatabase&)>& isStored) {
  try {
    SQLiteDatabase exclusive(path, flags);
    exclusive.execute("PRAGMA locking_mode=EXCLUSIVE;");
    return isStored(exclusive);
  } catch (const sqlite_exception& error) {
    if (error.returnCode() != SQLITE_BUSY) throw;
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

}  // namespace Quorvan::Stowfleet::UsageReporting
