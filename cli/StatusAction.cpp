// status: succeeds only when the database file is a readable SQLite database.
#include "cli/ActionHandlers.h"
#include "cli/FailureContext.h"
#include "storage/Schema.h"

namespace sfad {

// Opening alone proves nothing (SQLite reads a file lazily), so the schema is read: a
// text file or a damaged header fails here with SQLite's reason.
void statusAction(const ActionArguments& arguments,
                  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database) {
  FailureContext reading;
  reading.words = "Could not read database " + arguments.value("-database") + ". ";
  runStep(reading, [&] { Quorvan::Stowfleet::UsageReporting::readSchema(database); });
}

}  // namespace sfad
