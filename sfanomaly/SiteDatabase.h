// A site's detection database opened for reading only: a missing path, a file that is not
// a database or one without the tool's tables is an error, never a new file.
#pragma once

#include <string>

#include "sfanomaly/CompanionCleanup.h"
#include "storage/SQLiteDatabase.h"

namespace sfad::op {

class SiteDatabase {
 public:
  // Opens the database at the path read-only; raises OperatorError naming the path when it
  // does not exist, is not a regular file, is not a SQLite database or lacks the tables
  // initialize_detection makes.
  explicit SiteDatabase(const std::string& path);

  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& connection() { return connection_; }
  const std::string& path() const { return connection_.path(); }

 private:
  // Declared first, so that it acts once the connection is closed.
  CompanionCleanup companions_;
  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase connection_;
};

}  // namespace sfad::op
