// Reading the site's stored anomalies and feedback from its copy.
#include "sfanomaly/SiteVerdicts.h"

#include <cerrno>
#include <cstdlib>

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

// The job's backup time as its document names it; a damaged document gives none.
constexpr const char* kStoredAnomaliesSql =
    "SELECT ANOMALY_UNIQUE_ID, CASE WHEN json_valid(ANOMALY_DETAILS) THEN "
    "json_extract(ANOMALY_DETAILS, '$.Attributes.backupTime') END AS BACKUP_TIME FROM "
    "ANOMALY_DATA";
constexpr const char* kMarkedAnomaliesSql =
    "SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA_FEEDBACK WHERE FEEDBACK IN (1, 2)";

bool timeInWindow(const char* digits, const ReplayWindow& window) {
  char* end = nullptr;
  errno = 0;
  const long long backupTime = std::strtoll(digits, &end, 10);
  return end != digits && *end == '\0' && errno == 0 && backupTime >= window.from &&
         backupTime < window.to;
}

// From the document, or else from the id: JOB_ID "_" BACKUP_TIME, where the job id may
// itself hold "_" and the time never.
bool backupTimeInWindow(const std::string& anomalyId, const std::string& documentTime,
                        const ReplayWindow& window) {
  if (!documentTime.empty()) return timeInWindow(documentTime.c_str(), window);
  const std::size_t separator = anomalyId.rfind('_');
  return separator != std::string::npos && timeInWindow(anomalyId.c_str() + separator + 1, window);
}

}  // namespace

SiteVerdicts readSiteVerdicts(SQLiteDatabase& copy, const ReplayWindow& window) {
  SiteVerdicts verdicts;
  QueryResult rows;
  copy.query(kStoredAnomaliesSql, rows);
  for (const auto& row : rows) {
    const std::string& id = row.text("ANOMALY_UNIQUE_ID");
    if (backupTimeInWindow(id, row.text("BACKUP_TIME"), window)) {
      verdicts.storedAnomalies.insert(id);
    }
  }
  rows.clear();
  copy.query(kMarkedAnomaliesSql, rows);
  for (const auto& row : rows) verdicts.markedAnomalies.insert(row.text("ANOMALY_UNIQUE_ID"));
  return verdicts;
}

}  // namespace sfad::op
