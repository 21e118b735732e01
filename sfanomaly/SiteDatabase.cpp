// Read-only opening of a site's database with the checks an operator needs to hear about.
#include "sfanomaly/SiteDatabase.h"

#include <sys/stat.h>

#include "sfanomaly/OperatorError.h"
#include "storage/Statement.h"

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::sqlite_exception;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

// The tables every request of the back end reads; initialize_detection makes them.
constexpr const char* kCoreTablesQuery =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('HIST_DATA', "
    "'DATA_TO_PROCESS', 'ANOMALY_DATA', 'DBSCAN_MODEL_PARAMS', 'DEDUP_THRESHOLD');";
// Must equal the number of names in the query's IN list. A database that lacks any one of those
// tables counts fewer than 5.
constexpr int kCoreTableCount = 5;

// An empty path or a failed stat is reported as missing, and directories and other non-regular
// files are refused. The path itself is returned, so the check can be used inline in the open
// call.
const std::string& existingRegularFile(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) {
    throw OperatorError("no database at '" + path + "'");
  }
  if (!S_ISREG(status.st_mode)) {
    throw OperatorError("'" + path + "' is not a regular file");
  }
  return path;
}

// A sqlite_exception raised while opening is rethrown as OperatorError, naming the path.
SQLiteDatabase openReadOnly(const std::string& path) try {
  return SQLiteDatabase(existingRegularFile(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
} catch (const sqlite_exception& error) {
  throw OperatorError("cannot open '" + path + "': " + error.sqliteMessage());
}

}  // namespace

// A file that is not SQLite may still open and fail only at its first query, so that query turns
// such a failure into an OperatorError.
SiteDatabase::SiteDatabase(const std::string& path)
    : companions_(path), connection_(openReadOnly(path)) {
  QueryResult rows;
  try {
    connection_.query(kCoreTablesQuery, rows);
  } catch (const sqlite_exception& error) {
    throw OperatorError("'" + path +
                        "' is not a readable SQLite database: " + error.sqliteMessage());
  }
  // An empty result is treated like a wrong count.
  if (rows.empty() || rows.front().asInt("count(*)") != kCoreTableCount) {
    throw OperatorError("'" + path +
                        "' has no detection tables: run sfanomalydetect -post -action "
                        "initialize_detection -database '" +
                        path + "' first");
  }
}

}  // namespace sfad::op
