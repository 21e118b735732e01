// The anomalies of one job id after another (the anomalies command's job ids file): the
// statement is prepared once, at construction, and run again for each id.
#pragma once

#include <string>

#include "storage/ResultRow.h"
#include "storage/SQLiteDatabase.h"
#include "storage/Statement.h"

namespace sfad {

class JobAnomalyLookup {
 public:
  explicit JobAnomalyLookup(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database);

  // The details of the anomalies whose id begins with the job id and "_", with their
  // BACKUP_DATE (the backup time read from the id).
  Quorvan::Stowfleet::UsageReporting::QueryResult detailsOfJob(const std::string& jobId);

 private:
  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database_;
  Quorvan::Stowfleet::UsageReporting::Statement statement_;
};

}  // namespace sfad
