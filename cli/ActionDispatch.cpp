// Dispatch, and the one place where a failure of a request becomes the tool's error type.
#include "cli/ActionDispatch.h"

#include <optional>

#include "cli/ActionTable.h"
#include "cli/FailureContext.h"
#include "storage/Schema.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::kDatabaseOpenFlags;
using Quorvan::Stowfleet::UsageReporting::kExistingDatabaseOpenFlags;
using Quorvan::Stowfleet::UsageReporting::lacksDetectionTables;
using Quorvan::Stowfleet::UsageReporting::sqlite_exception;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

// The message followed by the hint, one blank between them.
std::string withInitializeHint(const std::string& message) {
  const std::string hint =
      "(the database has no detection tables: run -post -action initialize_detection on it "
      "first)";
  return message + (message.empty() || message.back() == ' ' ? "" : " ") + hint;
}

// A request that only reads never creates the file: a wrong path fails instead of
// reading an empty database. An empty path would be a temporary database that
// vanishes with the request.
void openDatabase(std::optional<SQLiteDatabase>& database, const std::string& path,
                  const ActionEntry& entry) {
  if (path.empty()) {
    throw sqlite_exception("Could not open database " + path, "no database path given",
                           SQLITE_CANTOPEN);
  }
  const bool readsOnly = std::string(entry.verb) == "-get";
  database.emplace(path, readsOnly ? kExistingDatabaseOpenFlags : kDatabaseOpenFlags);
}

}  // namespace

void runAction(const ActionArguments& arguments) {
  const ActionEntry& entry = *findAction(arguments.value("-action"));
  std::optional<SQLiteDatabase> database;
  try {
    openDatabase(database, arguments.value("-database"), entry);
    entry.handler(arguments, *database);
  } catch (...) {
    const detection_cli_exception error = failureIn(kWholeRequest);
    // A file that was never initialised fails as before, with a hint at the cure.
    if (database && std::string(entry.name) != "initialize_detection" &&
        lacksDetectionTables(*database)) {
      throw detection_cli_exception(error.code(), withInitializeHint(error.innerMessage()));
    }
    throw error;
  }
}

}  // namespace sfad
