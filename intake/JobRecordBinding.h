// The binding of a job record to the 23 numbered parameters of the statements that store it
// (HIST_DATA and DATA_TO_PROCESS column order): one binding serves every insert, update and
// move of a record.
#pragma once

#include <string>

#include "intake/JobRecord.h"
#include "storage/SQLiteDatabase.h"
#include "storage/Statement.h"

namespace sfad {

// Binds the 23 columns (MODE 1, field 19 and the key as given) and runs the statement, which
// is reset before and after, also on failure; answers whether it changed a row.
bool runWithRecord(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database,
                   Quorvan::Stowfleet::UsageReporting::Statement& statement,
                   const JobRecord& record, int field19, const std::string& uniqueKey);

}  // namespace sfad
