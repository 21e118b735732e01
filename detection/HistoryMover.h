// The move of a record that leaves the queue into the training history.
#pragma once

#include <cstdint>
#include <string>

#include "intake/JobRecord.h"
#include "storage/SQLiteDatabase.h"
#include "storage/Statement.h"

namespace sfad {

// Writes a record that leaves the queue into the history, with its mark and its stored
// UNIQUE_KEY (MODE 1). A history row of the same key is replaced; a mark of -1 (a job
// retired without feedback) keeps the mark that row had, a feedback mark replaces it.
class HistoryMover {
 public:
  explicit HistoryMover(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database);
  HistoryMover(const HistoryMover&) = delete;
  HistoryMover& operator=(const HistoryMover&) = delete;

  // Answers the rowid of the row written.
  std::int64_t move(const JobRecord& record, int mark, const std::string& uniqueKey);

 private:
  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database_;
  Quorvan::Stowfleet::UsageReporting::Statement move_;
};

}  // namespace sfad
