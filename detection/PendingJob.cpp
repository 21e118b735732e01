// Reading pending jobs from stored rows, as result rows or as SQLite hands them over.
#include "detection/PendingJob.h"

#include <algorithm>
#include <cstdlib>

#include "intake/HistoryMark.h"

namespace sfad {

namespace {

// One row as sqlite3_exec hands it over, read by column name as a result row reads it: a
// column it lacks or a NULL is the empty text, numbers are atoi and atof of the text, and
// of two columns with one name the first counts.
class HandedRow {
 public:
  HandedRow(const std::vector<std::pair<std::string, int>>& columns, char** values)
      : columns_(columns), values_(values) {}

  const char* text(std::string_view column) const {
    const auto found = std::lower_bound(columns_.begin(), columns_.end(), column,
                                        [](const std::pair<std::string, int>& entry,
                                           std::string_view name) { return entry.first < name; });
    if (found == columns_.end() || found->first != column) return "";
    const char* value = values_[found->second];
    return value ? value : "";
  }
  int asInt(std::string_view column) const { return std::atoi(text(column)); }
  double asDouble(std::string_view column) const { return std::atof(text(column)); }

 private:
  const std::vector<std::pair<std::string, int>>& columns_;
  char** values_;
};

template <typename Row>
PendingJob pendingJobOf(const Row& row) {
  PendingJob job;
  job.record = jobRecordOf(row);
  job.uniqueKey = row.text("UNIQUE_KEY");
  job.backupTimeText = row.text("BACKUP_TIME");
  for (std::size_t i = 0; i < kTrainingColumnCount; ++i) {
    job.features.values[i] = row.asDouble(kFeatures[i].name);
  }
  job.features.mark = markValue(HistoryMark::kNone);
  return job;
}

}  // namespace

PendingJob pendingJobOfRow(const Quorvan::Stowfleet::UsageReporting::ResultRow& row) {
  return pendingJobOf(row);
}

void PendingJobReader::read(int columnCount, char** values, char** names) {
  if (columns_.empty()) {
    for (int column = 0; column < columnCount; ++column) {
      columns_.emplace_back(names[column] ? names[column] : "", column);
    }
    std::stable_sort(columns_.begin(), columns_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  jobs_.push_back(pendingJobOf(HandedRow(columns_, values)));
}

}  // namespace sfad
