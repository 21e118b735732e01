// The layout of the detection database and initialize_detection's creation of it.
#pragma once

#include <string>
#include <vector>

#include "storage/SQLiteDatabase.h"

namespace Quorvan::Stowfleet::UsageReporting {

// The open flags of every connection: read-write, create, no mutex (0x8006).
constexpr int kDatabaseOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// The open flags of a request that only reads: an existing file only, never created.
constexpr int kExistingDatabaseOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

// Reads the schema: raises sqlite_exception, with SQLite's reason, when the file is not
// a readable SQLite database (a text file, a damaged header).
void readSchema(SQLiteDatabase& database);

// Whether the schema reads and holds none of the job and anomaly tables that
// initialize_detection creates: a file that was never initialised.
bool lacksDetectionTables(SQLiteDatabase& database) noexcept;

// Opens a connection of its own on the path, creates what is missing, closes it.
// Raises sqlite_exception with the failed stage's words before its message: "Failed to
// create database object." (the open), "Failed to generate schema." followed by "Failed
// to create database." (tables and indexes) or "Failed to generate features data.".
void createSchema(const std::string& path);
void generateSchema(SQLiteDatabase& database);
void seedFeatureCatalogue(SQLiteDatabase& database);

// What initialize_detection would still change in the database, one short text each: the
// tables and indexes it would create, the earlier indexes and obsolete tables it would
// drop, the feature catalogue rows it would add and the journal mode it would set. Empty
// when the layout is up to date. Only reads, so it works on a read-only connection.
std::vector<std::string> pendingLayoutChanges(SQLiteDatabase& database);

}  // namespace Quorvan::Stowfleet::UsageReporting
