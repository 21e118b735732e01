// The overview's reads: the group census, then one aggregate query per part of the site.
#include "sfanomaly/SiteOverview.h"

#include <sys/stat.h>

#include <initializer_list>

#include "detection/DetectionLimits.h"
#include "storage/Schema.h"
#include "storage/Statement.h"

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::ResultRow;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;

// A count of the overview and the column of an aggregate query that holds it.
struct CountColumn {
  // A pointer to a SiteOverview member lets one list of pairs fill different fields through one
  // loop.
  const char* column;
  long long SiteOverview::*member;
};

// Sets the counts from the one row of an aggregate query (SUM over no rows reads as 0).
void setCounts(const QueryResult& rows, std::initializer_list<CountColumn> counts,
               SiteOverview& overview) {
  // An empty result falls back to a default row, so every listed count is still assigned through
  // asInt.
  const ResultRow row = rows.empty() ? ResultRow() : rows.front();
  for (const CountColumn& count : counts) overview.*(count.member) = row.asInt(count.column);
}

void readCounts(SQLiteDatabase& database, const char* sql,
                std::initializer_list<CountColumn> counts, SiteOverview& overview) {
  QueryResult rows;
  database.query(sql, rows);
  setCounts(rows, counts, overview);
}

// Status 0 counts as pending and status 1 as held. Rows with any other status are in neither
// count. Ties on BACKUP_TIME are broken by UNIQUE_KEY, so the same job is chosen as oldest each
// time. With nothing pending, oldestPending keeps its default.
void readQueue(SQLiteDatabase& database, SiteOverview& overview) {
  readCounts(database,
             "SELECT SUM(PROCESSED_STATUS = 0) AS PENDING, SUM(PROCESSED_STATUS = 1) AS HELD "
             "FROM DATA_TO_PROCESS",
             {{"PENDING", &SiteOverview::pendingJobs}, {"HELD", &SiteOverview::heldJobs}},
             overview);
  overview.jobsPerDetect = kJobsPerDetect;
  QueryResult oldest;
  database.query(
      "SELECT JOB_ID, CLIENT, BACKUP_TIME FROM DATA_TO_PROCESS WHERE PROCESSED_STATUS = 0 "
      "ORDER BY BACKUP_TIME, UNIQUE_KEY LIMIT 1",
      oldest);
  if (!oldest.empty()) {
    overview.oldestPending =
        OldestPendingJob{oldest.front().text("JOB_ID"), oldest.front().text("CLIENT"),
                         oldest.front().asInt("BACKUP_TIME")};
  }
}

// In SQL a NULL PROCESSED or FEEDBACK makes both comparisons NULL, so such rows fall in neither
// sum. Awaiting anomalies are those whose detection row is held and that have no feedback of 1 or
// 2.
void readAnomalies(SQLiteDatabase& database, SiteOverview& overview) {
  readCounts(database,
             "SELECT SUM(PROCESSED = 1) AS HANDED_OUT, SUM(PROCESSED <> 1) AS NOT_HANDED_OUT "
             "FROM ANOMALY_DATA",
             {{"HANDED_OUT", &SiteOverview::anomaliesHandedOut},
              {"NOT_HANDED_OUT", &SiteOverview::anomaliesNotHandedOut}},
             overview);
  readCounts(database,
             "SELECT COUNT(*) AS AWAITING FROM ANOMALY_DATA AS a JOIN DATA_TO_PROCESS AS d "
             "ON d.UNIQUE_KEY = a.DETECTION_KEY WHERE d.PROCESSED_STATUS = 1 AND NOT EXISTS "
             "(SELECT 1 FROM ANOMALY_DATA_FEEDBACK AS f WHERE f.ANOMALY_UNIQUE_ID = "
             "a.ANOMALY_UNIQUE_ID AND f.FEEDBACK IN (1, 2))",
             {{"AWAITING", &SiteOverview::anomaliesAwaitingFeedback}}, overview);
  readCounts(database,
             "SELECT SUM(FEEDBACK IN (1, 2)) AS TO_APPLY, SUM(FEEDBACK NOT IN (1, 2)) AS "
             "WITHOUT_EFFECT FROM ANOMALY_DATA_FEEDBACK",
             {{"TO_APPLY", &SiteOverview::feedbackToApply},
              {"WITHOUT_EFFECT", &SiteOverview::feedbackWithoutEffect}},
             overview);
}

// Parameters 1 and 3 both get now, and 2 and 4 both get the limit, so the two sums use the same
// test. A model whose age equals the limit counts as current, and one a second older counts as
// due.
void readModels(SQLiteDatabase& database, std::int64_t now, SiteOverview& overview) {
  // The detection run compares 32-bit times.
  Statement ages(database.handle(),
                 "SELECT SUM(? - CAPTURE_DATE <= ?) AS CURRENT, SUM(? - CAPTURE_DATE > ?) AS DUE "
                 "FROM DBSCAN_MODEL_PARAMS");
  for (int parameter : {1, 3}) {
    ages.bindInt(parameter, static_cast<int>(now));
    ages.bindInt(parameter + 1, kModelAgeLimit);
  }
  QueryResult rows;
  database.query(ages, rows);
  setCounts(rows, {{"CURRENT", &SiteOverview::modelsCurrent}, {"DUE", &SiteOverview::modelsDue}},
            overview);
  overview.modelAgeLimit = kModelAgeLimit;
}

// A missing file reads as 0 bytes, for example the -wal file when no write-ahead log exists.
long long fileBytes(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : 0;
}

}  // namespace

// The one value now is used both as takenAt and as the time the model ages are measured from, so
// they agree. The file sizes come from the path the connection reports.
SiteOverview readSiteOverview(SQLiteDatabase& database, const DetectionSettings& settings,
                              bool configurationGiven, std::int64_t now) {
  SiteOverview overview;
  overview.databasePath = database.path();
  overview.takenAt = now;
  overview.configurationGiven = configurationGiven;
  overview.census = takeGroupCensus(database, settings, configurationGiven);
  readCounts(database, "SELECT COUNT(*) AS THRESHOLDS FROM DEDUP_THRESHOLD",
             {{"THRESHOLDS", &SiteOverview::deduplicationThresholds}}, overview);
  readQueue(database, overview);
  readAnomalies(database, overview);
  readModels(database, now, overview);
  overview.databaseBytes = fileBytes(overview.databasePath);
  overview.writeAheadLogBytes = fileBytes(overview.databasePath + "-wal");
  overview.layoutChanges = Quorvan::Stowfleet::UsageReporting::pendingLayoutChanges(database);
  return overview;
}

}  // namespace sfad::op
