// Reading the site's stored anomalies and feedback from its copy.
#include "sfanomaly/SiteVerdicts.h"

#include <cerrno>
#include <cstdlib>

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

constexpr const char* kStoredAnomaliesSql = "SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA";
constexpr const char* kMarkedAnomaliesSql =
    "SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA_FEEDBACK WHERE FEEDBACK IN (1, 2)";

// An anomaly id is JOB_ID "_" BACKUP_TIME; the job id may itself hold "_", the time never.
bool backupTimeInWindow(const std::string& anomalyId, const ReplayWindow& window) {
  const std::size_t separator = anomalyId.rfind('_');
  if (separator == std::string::npos) return false;
  const char* digits = anomalyId.c_str() + separator + 1;
  char* end = nullptr;
  errno = 0;
  const long long backupTime = std::strtoll(digits, &end, 10);
  return end != digits && *end == '\0' && errno == 0 && backupTime >= window.from &&
         backupTime < window.to;
}

}  // namespace

SiteVerdicts readSiteVerdicts(SQLiteDatabase& copy, const ReplayWindow& window) {
  SiteVerdicts verdicts;
  QueryResult rows;
  copy.query(kStoredAnomaliesSql, rows);
  for (const auto& row : rows) {
    const std::string& id = row.text("ANOMALY_UNIQUE_ID");
    if (backupTimeInWindow(id, window)) verdicts.storedAnomalies.insert(id);
  }
  rows.clear();
  copy.query(kMarkedAnomaliesSql, rows);
  for (const auto& row : rows) verdicts.markedAnomalies.insert(row.text("ANOMALY_UNIQUE_ID"));
  return verdicts;
}

}  // namespace sfad::op
