// The layout of the detection database: the tables, the history index, the feature
// catalogue and the drop of obsolete tables, issued in a fixed order without a transaction.
#include "storage/Schema.h"

#include <cctype>
#include <iterator>
#include <map>
#include <optional>

#include "storage/CommitOutcome.h"
#include "storage/Savepoint.h"
#include "storage/Statement.h"

namespace Quorvan::Stowfleet::UsageReporting {

namespace {

// Tables created with createTable before the history index, in creation order.
const char* const kLeadingTables[] = {
    "CREATE TABLE if not exists HIST_DATA (BACKUP_ID INT NOT NULL, BACKUP_TIME INT NOT NULL, "
    "CLIENT TEXT NOT NULL, POLICY TEXT NOT NULL, POLICY_TYPE TEXT NOT NULL, "
    "SCHEDULE_TYPE TEXT NOT NULL, SCHEDULE_NAME TEXT NOT NULL, APP_TYPE TEXT NOT NULL, "
    "NUM_FILES INT NOT NULL, IMAGE_SIZE REAL NOT NULL, JOB_ID INT NOT NULL, "
    "PARENT_JOB_ID INT NOT NULL, KB_TRANSFERRED REAL NOT NULL, START_TIME INT NOT NULL, "
    "END_TIME INT NOT NULL, TOTAL_TIME INT NOT NULL, DEDUP_RATE REAL NOT NULL, "
    "MODE INT NOT NULL, USER_IDENTIFIED_CLUSTER INT NOT NULL, "
    "DESTINATION_STORAGE_NAME TEXT NOT NULL, STREAM_NUMBER INT NOT NULL, "
    "ASSET_ID TEXT NOT NULL, UNIQUE_KEY TEXT PRIMARY KEY NOT NULL);",

    "CREATE TABLE if not exists DATA_TO_PROCESS (BACKUP_ID INT NOT NULL, "
    "BACKUP_TIME INT NOT NULL, CLIENT TEXT NOT NULL, POLICY TEXT NOT NULL, "
    "POLICY_TYPE TEXT NOT NULL, SCHEDULE_TYPE INT NOT NULL, SCHEDULE_NAME TEXT NOT NULL, "
    "APP_TYPE TEXT NOT NULL, NUM_FILES INT NOT NULL, IMAGE_SIZE REAL NOT NULL, "
    "JOB_ID INT NOT NULL, PARENT_JOB_ID INT NOT NULL, KB_TRANSFERRED REAL NOT NULL, "
    "START_TIME INT NOT NULL, END_TIME INT NOT NULL, TOTAL_TIME INT NOT NULL, "
    "DEDUP_RATE REAL NOT NULL, MODE INT NOT NULL, PROCESSED_STATUS INT NOT NULL, "
    "DESTINATION_STORAGE_NAME TEXT NOT NULL, STREAM_NUMBER INT NOT NULL, "
    "ASSET_ID TEXT NOT NULL, UNIQUE_KEY TEXT PRIMARY KEY NOT NULL);",

    "CREATE TABLE if not exists ANOMALY_DATA (ANOMALY_UNIQUE_ID TEXT PRIMARY KEY NOT NULL, "
    "ANOMALY_DETAILS TEXT NOT NULL, PROCESSED INT NOT NULL, DETECTION_KEY TEXT NOT NULL, "
    "CLIENT TEXT NOT NULL, DETECTION_TIME INT NOT NULL);",

    "CREATE TABLE if not exists ANOMALY_DATA_FEEDBACK (ANOMALY_UNIQUE_ID TEXT PRIMARY KEY NOT "
    "NULL, FEEDBACK INT NOT NULL, CAPTURE_TIME INT NOT NULL);",

    "CREATE TABLE if not exists LAST_BACKUP_DATA_CAPTURE (LAST_BACKUP_TIME INT PRIMARY KEY NOT "
    "NULL);",

    "CREATE TABLE if not exists DBSCAN_MODEL_PARAMS (CLIENT TEXT NOT NULL, POLICY TEXT NOT NULL, "
    "POLICY_TYPE TEXT NOT NULL, SCHEDULE_TYPE INT NOT NULL, SCHEDULE_NAME TEXT NOT NULL, "
    "APP_TYPE TEXT NOT NULL, EPS REAL NOT NULL, CAPTURE_DATE INT NOT NULL, "
    "DESTINATION_STORAGE_NAME TEXT NOT NULL, ASSET_ID TEXT NOT NULL, "
    "PRIMARY KEY (CLIENT, POLICY, POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, "
    "DESTINATION_STORAGE_NAME));",

    "CREATE TABLE if not exists CONFIGURATION_BASIC_SETTINGS (CONFIG TEXT PRIMARY KEY NOT NULL, "
    "VALUE TEXT NOT NULL);",

    "CREATE TABLE if not exists EXCLUDE_CLIENTS (CLIENT_NAME TEXT PRIMARY KEY NOT NULL);",

    "CREATE TABLE if not exists EXCLUDE_CLIENT_POLICY (CLIENT TEXT NOT NULL, "
    "POLICY TEXT NOT NULL, PRIMARY KEY('CLIENT', 'POLICY'));",

    "CREATE TABLE if not exists EXCLUDE_FEATURE_PER_POLICY_TYPE (POLICY_TYPE TEXT NOT NULL, "
    "FEATURE TEXT NOT NULL, PRIMARY KEY('POLICY_TYPE', 'FEATURE'));",

    "CREATE TABLE if not exists EXCLUDE_POLICY_TYPES (POLICY_TYPE TEXT PRIMARY KEY NOT NULL);",

    "CREATE TABLE if not exists LAST_CONFIG_UPDATE (UPDATE_TIME REAL NOT NULL);",

    "CREATE TABLE if not exists ANOMALIES_REPORT (jobid TEXT NOT NULL, backupId TEXT NOT NULL, "
    "createdDateTime TEXT NOT NULL, backupTime TEXT NOT NULL, clientName TEXT NOT NULL, "
    "id TEXT PRIMARY KEY NOT NULL, policyName TEXT NOT NULL, policyType TEXT NOT NULL, "
    "scheduleType TEXT NOT NULL, scheduleName TEXT NOT NULL, destinationStorage TEXT NOT NULL, "
    "anomalyStatus TEXT NOT NULL, anomalyCount INT NOT NULL, anomalyScore REAL NOT NULL, "
    "anomalyType TEXT NOT NULL, anomalySeverity TEXT NOT NULL, anomalySummary TEXT NOT NULL, "
    "extendedAttributes TEXT NOT NULL);",

    "CREATE TABLE if not exists MIGRATION (MIGRATION_TASK TEXT PRIMARY KEY NOT NULL, "
    "STATUS INT NOT NULL);",

    "CREATE TABLE if not exists ANOMALY_PER_FEATURE_DATA (ANOMALY_ID TEXT NOT NULL, "
    "FEATURE TEXT NOT NULL, FEATURE_DISPLAY TEXT NOT NULL, CURRENT_VALUE REAL NOT NULL, "
    "MIN_VALUE REAL NOT NULL, MAX_VALUE REAL NOT NULL, UNIT TEXT NOT NULL, "
    "EXTENDED_DATA TEXT NOT NULL, PRIMARY KEY('ANOMALY_ID', 'FEATURE'));",

    "CREATE TABLE if not exists ANOMALY_FEATURES (displayName TEXT NOT NULL, "
    "value TEXT NOT NULL, PRIMARY KEY('displayName', 'value'));",

    "CREATE TABLE if not exists METADATA (KEY TEXT PRIMARY KEY NOT NULL, VALUE TEXT NOT NULL);",

    "CREATE TABLE if not exists DEDUP_THRESHOLD (WORKLOAD TEXT PRIMARY KEY NOT NULL, "
    "MIN_DEDUP REAL NOT NULL);",
};

// The history index of earlier layouts; a history table without BACKUP_TIME still gets it.
const char kHistoryIndex[] =
    "CREATE INDEX IF NOT EXISTS HIST_TABLE_INDEX ON HIST_DATA (CLIENT, POLICY, POLICY_TYPE, "
    "SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, DESTINATION_STORAGE_NAME, ASSET_ID, STREAM_NUMBER, "
    "MODE, USER_IDENTIFIED_CLUSTER);";

// The index of the history reads that judging a job makes, so that their cost follows the
// rows of the job's asset rather than the size of its group or policy. It takes the place
// of HIST_TABLE_INDEX, which would serve no read beside it and only cost every write. Rows
// of one asset stand newest first, those of one BACKUP_TIME (the streams of one backup) by
// storage, stream, mode and mark, as the training reads order them. A read of one storage
// and mode skips the asset's rows of other storages and modes, which a site keeps few of.
// The five training columns at its end make it cover the training reads: their rows come
// from its pages, one asset's next to each other, instead of one table page per row. One
// index rather than one per read keeps what each stored job costs.
const char kHistoryReadIndex[] =
    "CREATE INDEX IF NOT EXISTS HIST_TRAINING_INDEX ON HIST_DATA (CLIENT, POLICY, "
    "POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, ASSET_ID, BACKUP_TIME DESC, "
    "DESTINATION_STORAGE_NAME, STREAM_NUMBER, MODE, USER_IDENTIFIED_CLUSTER, NUM_FILES, "
    "IMAGE_SIZE, KB_TRANSFERRED, TOTAL_TIME, DEDUP_RATE);";

// Two small indexes of the rows that the existence and highest-stream reads look for,
// which the read index cannot find without walking every row of the policy: the rows of
// streams other than 0 (a multi-stream policy's), and the rows marked 2 by deduplication
// feedback. Only such rows enter them, so a job of one stream without feedback (the
// common row) costs nothing more to store.
const char* const kHistoryLookupIndexes[] = {
    "CREATE INDEX IF NOT EXISTS HIST_STREAM_INDEX ON HIST_DATA (CLIENT, POLICY, POLICY_TYPE, "
    "SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, STREAM_NUMBER) WHERE STREAM_NUMBER <> 0;",
    "CREATE INDEX IF NOT EXISTS HIST_DEDUP_FEEDBACK_INDEX ON HIST_DATA (CLIENT, POLICY, "
    "POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, USER_IDENTIFIED_CLUSTER) WHERE "
    "USER_IDENTIFIED_CLUSTER = 2;",
};

// Indexes of earlier layouts that the read index replaces.
const char* const kReplacedHistoryIndexes[] = {"DROP INDEX IF EXISTS HIST_TABLE_INDEX;",
                                               "DROP INDEX IF EXISTS HIST_STORAGE_TIME_INDEX;",
                                               "DROP INDEX IF EXISTS HIST_ASSET_TIME_INDEX;"};

const char kExtensionsTable[] =
    "CREATE TABLE if not exists EXTENSIONS (NAME TEXT PRIMARY KEY NOT NULL, "
    "HASH_VALUE TEXT NOT NULL UNIQUE);";

// Tables created with createTable after EXTENSIONS, in creation order. A statement
// written over several lines stands in parentheses, as one element.
const char* const kTrailingTables[] = {
    ("CREATE TABLE if not exists MALWARE_SCAN_STATUS (id TEXT PRIMARY KEY NOT NULL, "
     "backupId TEXT NOT NULL, backupTime INT NOT NULL, jobId TEXT NOT NULL, "
     "scanStatus TEXT NOT NULL, extendedAttributes TEXT NOT NULL);"),

    "CREATE TABLE if not exists MALWARE_SCAN_LAST_RUN (detectionTime INT NOT NULL);",

    ("CREATE TABLE if not exists MALWARE_SCAN_RESULT (id TEXT PRIMARY KEY NOT NULL, "
     "result TEXT NOT NULL);"),
};

// Tables of earlier layouts that the tool no longer uses.
const char* const kObsoleteTables[] = {"QUEUED_TO_CAPTURE_DATA"};

// Display name -> feature name of ANOMALY_FEATURES, inserted in display-name order.
const std::map<std::string, std::string>& featureCatalogue() {
  static const std::map<std::string, std::string> catalogue = {
      {"Backup files count", "NUM_FILES"},
      {"Data transferred", "KB_TRANSFERRED"},
      {"Deduplication ratio", "DEDUP_RATE"},
      {"Image size", "IMAGE_SIZE"},
      {"Total time", "TOTAL_TIME"}};
  return catalogue;
}

// A history table of a foreign layout may lack BACKUP_TIME: it gets HIST_TABLE_INDEX as
// before, and works without the read index, which only makes reads faster.
bool historyHasBackupTime(SQLiteDatabase& database) {
  QueryResult rows;
  database.query("SELECT COUNT(*) FROM pragma_table_info('HIST_DATA') WHERE name = 'BACKUP_TIME'",
                 rows);
  return !rows.empty() && rows.front().asInt("COUNT(*)") != 0;
}

void createHistoryIndexes(SQLiteDatabase& database) {
  if (!historyHasBackupTime(database)) {
    database.execute(kHistoryIndex);
    return;
  }
  // One unit: the database has one of the index layouts, never none. The earlier indexes
  // go first, so the new one reuses their pages rather than grow the file.
  Savepoint replacement(database, "sfad_history_indexes");
  for (const char* sql : kReplacedHistoryIndexes) database.execute(sql);
  database.execute(kHistoryReadIndex);
  for (const char* sql : kHistoryLookupIndexes) database.execute(sql);
  replacement.release();
}

// Runs one stage of the layout's creation; a storage failure of it is raised with the
// stage's words before its message, as callers read it.
template <typename Stage>
void runStage(const char* words, Stage stage) {
  try {
    stage();
  } catch (const sqlite_exception& failure) {
    throw sqlite_exception(words, failure);
  }
}

// Journal mode, tables and the history indexes, in this order; stops at the first failure.
void createTablesAndIndex(SQLiteDatabase& database) {
  database.execute("PRAGMA journal_mode=WAL;");
  for (const char* sql : kLeadingTables) database.createTable(sql);
  createHistoryIndexes(database);
  database.execute(kExtensionsTable);
  for (const char* sql : kTrailingTables) database.createTable(sql);
}

void dropObsoleteTables(SQLiteDatabase& database) {
  for (const char* table : kObsoleteTables) {
    try {
      database.dropTable(table);
    } catch (...) {
      // A table that cannot be dropped is harmless: nothing reads it.
    }
  }
}

// The name a CREATE or DROP statement of this layout names: the word after "if [not] exists".
std::string objectNameOf(const std::string& sql) {
  std::string lower = sql;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string::size_type begin = lower.find("exists ") + 7;
  return sql.substr(begin, sql.find_first_of(" (;", begin) - begin);
}

// Whether a query of COUNT(*) with its two text parameters counts any row.
bool countsAny(SQLiteDatabase& database, const char* sql, const std::string& first,
               const std::string& second) {
  Statement count(database.handle(), sql);
  count.bindText(1, first);
  count.bindText(2, second);
  QueryResult rows;
  database.query(count, rows);
  return !rows.empty() && rows.front().asInt("COUNT(*)") != 0;
}

bool hasObject(SQLiteDatabase& database, const char* type, const std::string& name) {
  return countsAny(database, "SELECT COUNT(*) FROM sqlite_master WHERE type = ? AND name = ?", type,
                   name);
}

void noteMissingTables(SQLiteDatabase& database, std::vector<std::string>& changes) {
  std::vector<std::string> statements(std::begin(kLeadingTables), std::end(kLeadingTables));
  statements.push_back(kExtensionsTable);
  statements.insert(statements.end(), std::begin(kTrailingTables), std::end(kTrailingTables));
  for (const std::string& sql : statements) {
    const std::string name = objectNameOf(sql);
    if (!hasObject(database, "table", name)) changes.push_back("create table " + name);
  }
  for (const char* table : kObsoleteTables) {
    if (hasObject(database, "table", table)) changes.push_back("drop table " + std::string(table));
  }
}

void noteHistoryIndexes(SQLiteDatabase& database, std::vector<std::string>& changes) {
  if (!hasObject(database, "table", "HIST_DATA")) return;
  if (!historyHasBackupTime(database)) {
    if (!hasObject(database, "index", objectNameOf(kHistoryIndex))) {
      changes.push_back("create index " + objectNameOf(kHistoryIndex));
    }
    return;
  }
  for (const char* sql : kReplacedHistoryIndexes) {
    if (hasObject(database, "index", objectNameOf(sql))) {
      changes.push_back("drop index " + objectNameOf(sql));
    }
  }
  if (!hasObject(database, "index", objectNameOf(kHistoryReadIndex))) {
    changes.push_back("create index " + objectNameOf(kHistoryReadIndex));
  }
}

void noteFeatureCatalogue(SQLiteDatabase& database, std::vector<std::string>& changes) {
  if (!hasObject(database, "table", "ANOMALY_FEATURES")) return;
  for (const auto& [displayName, feature] : featureCatalogue()) {
    if (!countsAny(database,
                   "SELECT COUNT(*) FROM ANOMALY_FEATURES WHERE displayName = ? AND value = ?",
                   displayName, feature)) {
      changes.push_back("add feature catalogue row " + feature);
    }
  }
}

void noteJournalMode(SQLiteDatabase& database, std::vector<std::string>& changes) {
  QueryResult rows;
  database.query("PRAGMA journal_mode;", rows);
  if (rows.empty() || rows.front().get("journal_mode").text() != "wal") {
    changes.push_back("set journal mode WAL");
  }
}

}  // namespace

std::vector<std::string> pendingLayoutChanges(SQLiteDatabase& database) {
  std::vector<std::string> changes;
  noteJournalMode(database, changes);
  noteMissingTables(database, changes);
  noteHistoryIndexes(database, changes);
  noteFeatureCatalogue(database, changes);
  return changes;
}

void generateSchema(SQLiteDatabase& database) {
  runStage("Failed to create database.", [&] { createTablesAndIndex(database); });
  seedFeatureCatalogue(database);
  dropObsoleteTables(database);
}

void seedFeatureCatalogue(SQLiteDatabase& database) {
  runStage("Failed to generate features data.", [&] {
    for (const auto& [displayName, feature] : featureCatalogue()) {
      Statement insert(database.handle(), "INSERT OR IGNORE INTO ANOMALY_FEATURES VALUES(?, ?)");
      insert.bindText(1, displayName);
      insert.bindText(2, feature);
      database.executeStatement(insert);
    }
  });
}

void readSchema(SQLiteDatabase& database) {
  QueryResult rows;
  database.query("SELECT COUNT(*) FROM sqlite_master;", rows);
}

bool lacksDetectionTables(SQLiteDatabase& database) noexcept {
  try {
    QueryResult rows;
    database.query(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('HIST_DATA', "
        "'DATA_TO_PROCESS', 'ANOMALY_DATA', 'ANOMALY_DATA_FEEDBACK');",
        rows);
    return !rows.empty() && rows.front().asInt("COUNT(*)") == 0;
  } catch (...) {
    return false;
  }
}

// A failure may come from a write that is on disk nonetheless (a commit whose sync
// failed); when the file then holds the whole layout, the request has done its work.
void createSchema(const std::string& path) {
  std::optional<SQLiteDatabase> database;
  runStage("Failed to create database object.",
           [&] { database.emplace(path, kDatabaseOpenFlags); });
  const auto isComplete = [](SQLiteDatabase& fresh) { return pendingLayoutChanges(fresh).empty(); };
  runStage("Failed to generate schema.", [&] {
    commitOrConfirm(
        *database, [&] { generateSchema(*database); }, isComplete);
  });
}

}  // namespace Quorvan::Stowfleet::UsageReporting
