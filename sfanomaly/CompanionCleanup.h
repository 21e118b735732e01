// Removes the -wal and -shm files that a read-only connection leaves beside a database in
// WAL mode when it was the only one: SQLite makes them to read, but only a connection that
// may write deletes them again when it closes.
#pragma once

#include <string>

namespace sfad::op {

class CompanionCleanup {
 public:
  // Notes which companion files of the database exist now, before a connection opens.
  explicit CompanionCleanup(std::string databasePath);
  // Removes the companions that did not exist at construction, once every connection is
  // closed: only when no connection of any process holds the database (taken as SQLite
  // takes it before it deletes them itself) and the WAL is empty. Otherwise, or when the
  // file cannot be locked, they stay, as they would after any reader.
  ~CompanionCleanup();
  CompanionCleanup(const CompanionCleanup&) = delete;
  CompanionCleanup& operator=(const CompanionCleanup&) = delete;

 private:
  const std::string databasePath_;
  const bool walExisted_;
  const bool shmExisted_;
};

}  // namespace sfad::op
