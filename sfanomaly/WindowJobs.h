// The jobs of the replay window, read from a copy of the site's database in the order
// they arrive in the replay: by backup time; at equal times history rows before queued
// rows, each in the order the table holds them.
#pragma once

#include <string>
#include <vector>

#include "intake/JobRecord.h"
#include "sfanomaly/ReplayWindow.h"
#include "storage/SQLiteDatabase.h"

namespace sfad::op {

struct WindowJob {
  JobRecord record;
  bool fromHistory = false;  // a HIST_DATA row; otherwise a DATA_TO_PROCESS one
  // The row's USER_IDENTIFIED_CLUSTER when it came from the history (1 confirmed, 2
  // deduplication feedback, -1 none); -1 for a queued row.
  int historyMark = -1;
};

// Every job of HIST_DATA and DATA_TO_PROCESS with a backup time in the window, values read
// exactly as stored (REAL columns as their doubles, not as their text).
std::vector<WindowJob> readWindowJobs(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& copy,
                                      const ReplayWindow& window);

// The jobs cut into the window's batches (some possibly empty), each in arrival order.
std::vector<std::vector<JobRecord>> batchesOf(const std::vector<WindowJob>& jobs,
                                              const ReplayWindow& window);

}  // namespace sfad::op
