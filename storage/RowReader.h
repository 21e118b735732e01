// A reader of a query's rows as SQLite hands them over, one at a time, for callers that turn
// each row into their own type instead of keeping it as a result row.
#pragma once

namespace Quorvan::Stowfleet::UsageReporting {

class RowReader {
 public:
  virtual ~RowReader() = default;
  // One row: its column texts (a NULL as a null pointer) and the column names.
  virtual void read(int columnCount, char** values, char** names) = 0;
  // A busy database makes the query start again: the rows read so far are to be forgotten.
  virtual void restart() = 0;
};

}  // namespace Quorvan::Stowfleet::UsageReporting
