// The two tables that hold job records, and whether either holds a key.
#pragma once

#include <string>

#include "storage/SQLiteDatabase.h"

namespace sfad {

enum class JobTable { History, Queue };

// The query that counts a table's rows of one UNIQUE_KEY (0 or 1), bound to parameter 1.
const char* keyCountSql(JobTable table);

// Whether either job table holds the key.
bool holdsJob(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database,
              const std::string& uniqueKey);

}  // namespace sfad
