// The anomalies of one job id after another, with one statement prepared for all of them.
#include "detection/JobAnomalyLookup.h"

namespace sfad {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

namespace {

// The job id is the text before the first "_" and is compared as text. A stored
// id made of digits only is also compared as a number, as it always was, so
// that "007" or " 7" still finds job 7; an id with any other character matches
// only its own text ("12" never finds job "12abc", "0" never job "abc").
constexpr const char* kByJobIdQuery =
    " SELECT * FROM  (  SELECT ANOMALY_DATA.ANOMALY_DETAILS,  "
    "substr(ANOMALY_UNIQUE_ID, 1, "
    "instr(ANOMALY_UNIQUE_ID, '_') - 1) AS JOB_ID,  "
    "CAST(substr(ANOMALY_UNIQUE_ID, "
    "instr(ANOMALY_UNIQUE_ID, '_') + 1) AS INTEGER) AS BACKUP_DATE  FROM "
    "ANOMALY_DATA WHERE "
    "JOB_ID = ?1 OR (JOB_ID <> '' AND JOB_ID NOT GLOB '*[^0-9]*' AND "
    "CAST(JOB_ID AS NUMERIC) = ?1)  ) ";

}  // namespace

JobAnomalyLookup::JobAnomalyLookup(SQLiteDatabase& database)
    : database_(database), statement_(database.handle(), kByJobIdQuery) {}

QueryResult JobAnomalyLookup::detailsOfJob(const std::string& jobId) {
  statement_.bindText(1, jobId);
  QueryResult rows;
  database_.query(statement_, rows);
  statement_.reset();
  return rows;
}

}  // namespace sfad
