// The memory-mapping, page-cache and checkpoint pragmas of a detect run.
#include "storage/RunTuning.h"

#include <sqlite3.h>

#include "storage/SQLiteDatabase.h"

namespace Quorvan::Stowfleet::UsageReporting {

namespace {

constexpr const char* kMapDatabaseFile = "PRAGMA mmap_size = 134217728;";
// A negative cache_size is read by SQLite as kibibytes, not as a count of pages.
constexpr const char* kLargerPageCache = "PRAGMA cache_size = -16384;";
constexpr const char* kFewerCheckpoints = "PRAGMA wal_autocheckpoint = 16384;";

}  // namespace

void tuneForDetectionRun(SQLiteDatabase& database) noexcept {
  for (const char* pragma : {kMapDatabaseFile, kLargerPageCache, kFewerCheckpoints}) {
    sqlite3_exec(database.handle(), pragma, nullptr, nullptr, nullptr);
  }
}

}  // namespace Quorvan::Stowfleet::UsageReporting
