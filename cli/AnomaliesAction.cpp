// anomalies: lists stored anomaly details, selected by backup time range or by
// job ids, as one JSON array on standard output.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ActionHandlers.h"
#include "cli/FailureContext.h"
#include "detection/AnomalyStore.h"
#include "detection/DetailsArray.h"
#include "detection/JobAnomalyLookup.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

const FailureContext kReadingAnomalies =
    databaseWork("Failed to get anomalies from database. ",
                 "Unknown error occurred during reading database for anomalies database.");

// Splits like a line reader: "1,,2" gives an empty middle token, a trailing
// comma none.
std::vector<std::string> splitJobIds(const std::string& list) {
  std::vector<std::string> tokens;
  std::istringstream stream(list);
  std::string token;
  while (std::getline(stream, token, ',')) tokens.push_back(token);
  return tokens;
}

std::string anomaliesInTimeRange(const ActionArguments& arguments, SQLiteDatabase& database) {
  const int minimum = arguments.number("-min_backup_time");
  const int maximum = arguments.number("-max_backup_time");
  DetailsArray array;
  runStep(kReadingAnomalies, [&] {
    const QueryResult rows = AnomalyStore(database).detailsInBackupTimeRange(minimum, maximum);
    for (const auto& row : rows) array.add(row.text("ANOMALY_DETAILS"));
  });
  return array.text();
}

// The first anomaly of each listed job, with the job's other anomalies of the same
// backup time (the second ids, JOB_ID_BACKUPTIME_2 and on, of jobs of other clients that
// share job id and backup time), in list order; an empty piece of the list names no job.
// A preparation failure is left to the dispatcher.
std::string anomaliesOfJobs(const ActionArguments& arguments, SQLiteDatabase& database) {
  JobAnomalyLookup lookup(database);
  DetailsArray array;
  for (const std::string& jobId : splitJobIds(arguments.value("-job_ids"))) {
    if (jobId.empty()) continue;
    runStep(kReadingAnomalies, [&] {
      const QueryResult rows = lookup.detailsOfJob(jobId);
      if (rows.empty()) return;
      const std::string& backupTime = rows.front().text("BACKUP_DATE");
      for (const auto& row : rows) {
        if (row.text("BACKUP_DATE") == backupTime) array.add(row.text("ANOMALY_DETAILS"));
      }
    });
  }
  return array.text();
}

void writeResult(const std::string& text) {
  std::cout << text << std::flush;
  if (!std::cout) {
    throw detection_cli_exception(kDatabaseError, "Failed to write anomalies to standard output.");
  }
}

}  // namespace

void anomaliesAction(const ActionArguments& arguments, SQLiteDatabase& database) {
  if (arguments.has("-min_backup_time")) {
    writeResult(anomaliesInTimeRange(arguments, database));
  } else if (arguments.has("-job_ids")) {
    writeResult(anomaliesOfJobs(arguments, database));
  }
}

}  // namespace sfad
