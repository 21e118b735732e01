// Whether a commit that failed took effect nonetheless. SQLite cannot say: a sync that
// fails after the commit's pages were written leaves a complete commit in the write-ahead
// log, which the next connection to open the file reads as committed. So the request's
// connection is closed, and a fresh one reads the file as every later request finds it.
#pragma once

#include <functional>

#include "storage/SQLiteDatabase.h"

namespace Quorvan::Stowfleet::UsageReporting {

// Closes `database` (no statement of it may remain), asks `isStored` of a fresh
// connection to the same file, and opens `database` again, for the rest of the request.
// Answers false when the file cannot be read.
bool committedDespiteFailure(SQLiteDatabase& database,
                             const std::function<bool(SQLiteDatabase&)>& isStored);

// Runs `commit` (a commit, or a write that commits by itself). A storage failure of it
// stands unless committedDespiteFailure finds its effect with `isStored`; an empty
// `isStored` cannot tell, and the failure stands without a look at the file.
void commitOrConfirm(SQLiteDatabase& database, const std::function<void()>& commit,
                     const std::function<bool(SQLiteDatabase&)>& isStored);

}  // namespace Quorvan::Stowfleet::UsageReporting
