// What the site's database says about the replay window's jobs: the anomalies it stored
// for them and which of those users marked as false positives.
#pragma once

#include <set>
#include <string>

#include "sfanomaly/ReplayWindow.h"
#include "storage/SQLiteDatabase.h"

namespace sfad::op {

struct SiteVerdicts {
  // Ids of the stored anomalies whose job's backup time (as the document names it, or the
  // id's last part for a damaged document) lies in the window.
  std::set<std::string> storedAnomalies;
  // Ids of anomalies with feedback 1 or 2 (the values that return a job to the history as
  // an ordinary one).
  std::set<std::string> markedAnomalies;
};

SiteVerdicts readSiteVerdicts(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& copy,
                              const ReplayWindow& window);

}  // namespace sfad::op
