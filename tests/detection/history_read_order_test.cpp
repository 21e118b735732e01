// The history reads of a job's judgement give the same rows in the same order with the
// read index as over HIST_TABLE_INDEX alone: a database made before it, one made
// with it, and an older one brought up to date by initialize_detection all answer
// alike. The fixture holds many rows per BACKUP_TIME (the streams of one backup, their
// feedback marks, re-sent rows that INSERT OR REPLACE gives new rowids, rows equal in
// every order column but their values), and the training reads are cut at every limit,
// so a cut inside such a tie is covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "detection/HistoryCopySql.h"
#include "detection/JobHistory.h"
#include "storage/Schema.h"
#include "storage/Statement.h"
#include "tests/detection/HistoryReadReference.h"
#include "tests/support/DatabaseDump.h"
#include "tests/support/HistoryIndexLayout.h"
#include "tests/support/TestFiles.h"

using namespace Quorvan::Stowfleet::UsageReporting;
using sfad::test::executeSql;
using sfad::test::kFullTrainingSql;
using sfad::test::kOlderHistoryIndexLayout;
using sfad::test::kPeerRatesSql;
using sfad::test::kReducedTrainingSql;
using sfad::test::TempDir;

namespace {

// The other read texts of detection, kept byte for byte.
const char kLastBackupSql[] =
    "SELECT MAX(BACKUP_TIME) FROM HIST_DATA WHERE  CLIENT                   = ? AND  POLICY      "
    "             = ? AND  POLICY_TYPE              = ? AND  APP_TYPE                 = ? AND  "
    "SCHEDULE_TYPE            = ? AND  SCHEDULE_NAME            = ? AND  DESTINATION_STORAGE_NAME "
    "= ? AND  ASSET_ID                 = ? ";
const char kHighestStreamSql[] =
    "SELECT MAX(STREAM_NUMBER)  FROM HIST_DATA  WHERE  CLIENT                   = ? AND  POLICY  "
    "                 = ? AND  POLICY_TYPE              = ? AND  APP_TYPE                 = ? "
    "AND  SCHEDULE_TYPE            = ? AND  SCHEDULE_NAME            = ? ";
const char kAssetCountSql[] =
    "SELECT COUNT(*)  FROM HIST_DATA  WHERE  CLIENT                   = ? AND  POLICY            "
    "       = ? AND  POLICY_TYPE              = ? AND  APP_TYPE                 = ? AND  "
    "SCHEDULE_TYPE            = ? AND  SCHEDULE_NAME            = ? AND  ASSET_ID                 "
    "= ? ";
const char kStreamCountSql[] =
    "SELECT COUNT(*)  FROM HIST_DATA  WHERE  CLIENT                   = ? AND  POLICY            "
    "       = ? AND  POLICY_TYPE              = ? AND  APP_TYPE                 = ? AND  "
    "SCHEDULE_TYPE            = ? AND  SCHEDULE_NAME            = ? AND  STREAM_NUMBER            "
    "= ? ";
const char kDedupFeedbackSql[] =
    "SELECT COUNT(*)  FROM HIST_DATA  WHERE  CLIENT                   = ? AND  POLICY            "
    "       = ? AND  POLICY_TYPE              = ? AND  SCHEDULE_TYPE            = ? AND  "
    "SCHEDULE_NAME            = ? AND  USER_IDENTIFIED_CLUSTER  = ? ";

// Proposed texts: the last backup of training mode 0 over any storage, and the tests
// where only "is there any row" matters, answering 0 or 1 under the same column name.
const char kLastBackupAnyStorageSql[] =
    "SELECT MAX(BACKUP_TIME) FROM HIST_DATA WHERE  CLIENT                   = ? AND  POLICY      "
    "             = ? AND  POLICY_TYPE              = ? AND  APP_TYPE                 = ? AND  "
    "SCHEDULE_TYPE            = ? AND  SCHEDULE_NAME            = ? AND  ASSET_ID                 "
    "= ? ";
const char kAssetExistsSql[] =
    "SELECT COUNT(*) FROM (SELECT 1 FROM HIST_DATA WHERE CLIENT = ? AND POLICY = ? AND "
    "POLICY_TYPE = ? AND APP_TYPE = ? AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND "
    "ASSET_ID = ? LIMIT 1)";
const char kStreamExistsSql[] =
    "SELECT COUNT(*) FROM (SELECT 1 FROM HIST_DATA WHERE CLIENT = ? AND POLICY = ? AND "
    "POLICY_TYPE = ? AND APP_TYPE = ? AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND "
    "STREAM_NUMBER = ? LIMIT 1)";
// Forms that find their rows in the small indexes of streams other than 0 and of rows
// marked 2, instead of walking the policy's rows.
const char kOtherStreamExistsSql[] =
    "SELECT COUNT(*) FROM (SELECT 1 FROM HIST_DATA WHERE CLIENT = ? AND POLICY = ? AND "
    "POLICY_TYPE = ? AND APP_TYPE = ? AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND "
    "STREAM_NUMBER = ? AND STREAM_NUMBER <> 0 LIMIT 1)";
const char kDedupFeedbackExistsSql[] =
    "SELECT COUNT(*) FROM (SELECT 1 FROM HIST_DATA WHERE CLIENT = ? AND POLICY = ? AND "
    "POLICY_TYPE = ? AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND "
    "USER_IDENTIFIED_CLUSTER = 2 LIMIT 1)";
const char kHighestOtherStreamSql[] =
    "SELECT CASE WHEN highest IS NULL OR highest > 0 THEN highest ELSE (SELECT "
    "MAX(STREAM_NUMBER) FROM HIST_DATA WHERE CLIENT = ?1 AND POLICY = ?2 AND POLICY_TYPE = ?3 "
    "AND APP_TYPE = ?4 AND SCHEDULE_TYPE = ?5 AND SCHEDULE_NAME = ?6) END FROM (SELECT "
    "MAX(STREAM_NUMBER) AS highest FROM HIST_DATA WHERE CLIENT = ?1 AND POLICY = ?2 AND "
    "POLICY_TYPE = ?3 AND APP_TYPE = ?4 AND SCHEDULE_TYPE = ?5 AND SCHEDULE_NAME = ?6 AND "
    "STREAM_NUMBER <> 0)";

const char kDropReadIndexes[] = "DROP INDEX HIST_TRAINING_INDEX;";

// A bound value: text, or an integer when `text` is empty.
struct Value {
  std::string text;
  int number = 0;
};
Value text(const std::string& t) { return {t, 0}; }
Value number(int n) { return {"", n}; }

using Rows = std::vector<std::string>;

void bind(Statement& statement, const std::vector<Value>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    if (values[i].text.empty()) {
      statement.bindInt(index, values[i].number);
    } else {
      statement.bindText(index, values[i].text);
    }
  }
}

QueryResult query(SQLiteDatabase& database, const std::string& sql,
                  const std::vector<Value>& values) {
  Statement statement(database.handle(), sql);
  bind(statement, values);
  QueryResult result;
  database.query(statement, result);
  return result;
}

// Every row as "column=value|..." in column-name order, in the order they came; only the
// columns of `columns` when it holds any.
Rows run(SQLiteDatabase& database, const std::string& sql, const std::vector<Value>& values,
         const std::set<std::string>& columns = {}) {
  Rows rows;
  for (const ResultRow& row : query(database, sql, values)) {
    std::string line;
    for (const auto& [column, value] : row) {
      if (columns.empty() || columns.count(column) != 0) {
        line += column + "=" + value.text() + "|";
      }
    }
    rows.push_back(line);
  }
  return rows;
}

std::string plan(SQLiteDatabase& database, const std::string& sql) {
  Statement statement(database.handle(), "EXPLAIN QUERY PLAN " + sql);
  QueryResult result;
  database.query(statement, result);
  std::string text;
  for (const ResultRow& row : result) text += row.text("detail") + "\n";
  return text;
}

const char* const kStorages[] = {"d1", "d2", "NA"};
const char* const kAssets[] = {"NA", "vm-1", "vm-2"};
const char* const kPolicyTypes[] = {"Standard", "VMware"};
const char* const kScheduleTypes[] = {"FULL", "INCR"};
constexpr int kLimits = 60;

// Rows of two clients in a shuffled order, each backup time shared by many rows, then a
// third of them sent again (a new rowid each, at the end of the table).
void fillHistory(const std::string& path) {
  std::vector<std::string> rows;
  int key = 0;
  for (const char* client : {"c1", "c2"})
    for (const char* policyType : kPolicyTypes)
      for (const char* scheduleType : kScheduleTypes)
        for (const char* storage : kStorages)
          for (const char* asset : kAssets)
            for (int time = 100; time <= 130; time += 10)
              for (int stream = 0; stream < 3; ++stream)
                for (int feedback : {-1, 1, 2})
                  for (int mode : {1, 0}) {
                    ++key;
                    rows.push_back(
                        "INSERT OR REPLACE INTO HIST_DATA VALUES (" + std::to_string(key) + ", " +
                        std::to_string(time) + ", '" + client + "', 'p', '" + policyType + "', '" +
                        scheduleType + "', 'n', 'a', " + std::to_string(key) + ", " +
                        std::to_string(key) + ".5, " + std::to_string(key) + ", 0, 1.25, 0, 0, " +
                        std::to_string(key % 97) + ", " + std::to_string(key % 89) + ".75, " +
                        std::to_string(mode) + ", " + std::to_string(feedback) + ", '" + storage +
                        "', " + std::to_string(stream) + ", '" + asset + "', 'k" +
                        std::to_string(key) + "');");
                    if (time == 120 && stream == 1) {
                      // The same backup once more under another key, with other values.
                      ++key;
                      rows.push_back("INSERT OR REPLACE INTO HIST_DATA VALUES (" +
                                     std::to_string(key) + ", " + std::to_string(time) + ", '" +
                                     client + "', 'p', '" + policyType + "', '" + scheduleType +
                                     "', 'n', 'a', " + std::to_string(key % 13) + ", " +
                                     std::to_string(key % 11) + ".5, " + std::to_string(key) +
                                     ", 0, 1.25, 0, 0, " + std::to_string(key % 7) + ", " +
                                     std::to_string(key % 5) + ".75, " + std::to_string(mode) +
                                     ", " + std::to_string(feedback) + ", '" + storage + "', " +
                                     std::to_string(stream) + ", '" + asset + "', 'k" +
                                     std::to_string(key) + "');");
                    }
                  }
  // Policies whose highest stream is 0 above negative ones, negative only, or a text.
  const std::pair<const char*, const char*> oddStreams[] = {
      {"c4", "-3"}, {"c4", "0"}, {"c5", "-3"}, {"c5", "-1"}, {"c6", "'x'"}, {"c6", "2"}};
  for (const auto& [client, stream] : oddStreams) {
    ++key;
    const std::string k = std::to_string(key);
    rows.push_back("INSERT OR REPLACE INTO HIST_DATA VALUES (" + k + ", 100, '" + client +
                   "', 'p', 'Standard', 'FULL', 'n', 'a', 1, 1.5, " + k +
                   ", 0, 1.25, 0, 0, 1, 1.75, 1, -1, 'd1', " + stream + ", 'NA', 'k" + k + "');");
  }
  std::mt19937 random(16);
  std::shuffle(rows.begin(), rows.end(), random);
  std::string script = "BEGIN;";
  for (const std::string& row : rows) script += row;
  for (std::size_t i = 0; i < rows.size(); i += 3) script += rows[i];
  executeSql(path, script + "COMMIT;");
}

struct Read {
  const char* name;
  const char* sql;
  const char* index;  // the index the read uses on an up-to-date database
  // The bindings of every case of the read.
  std::vector<std::vector<Value>> cases;
  // Where detection asks otherwise now, the forms it asks (the training sets: the walk it
  // orders itself, whose plan is checked, and the read SQLite sorts when detection cannot,
  // whose rows are checked), and the columns of `sql` they are compared in.
  const char* plannedSql = nullptr;
  const char* askedSql = nullptr;
  std::set<std::string> columns = {};
};

std::vector<Value> policy(const char* client, const char* type, const char* schedule) {
  return {text(client), text("p"), text(type), text("a"), text(schedule), text("n")};
}

template <typename... Extra>
std::vector<Value> with(std::vector<Value> values, Extra... extra) {
  (values.push_back(extra), ...);
  return values;
}

std::vector<Read> reads() {
  Read full{"full training set",
            kFullTrainingSql,
            "COVERING INDEX HIST_TRAINING_INDEX",
            {},
            sfad::kFullTrainingWalkSql,
            sfad::kFullTrainingSortedSql,
            {"NUM_FILES", "IMAGE_SIZE", "KB_TRANSFERRED", "TOTAL_TIME", "DEDUP_RATE",
             "USER_IDENTIFIED_CLUSTER"}};
  Read reduced{"reduced training set",
               kReducedTrainingSql,
               "COVERING INDEX HIST_TRAINING_INDEX",
               {},
               sfad::kReducedTrainingWalkSql,
               sfad::kReducedTrainingSortedSql,
               {"NUM_FILES", "IMAGE_SIZE", "KB_TRANSFERRED", "USER_IDENTIFIED_CLUSTER"}};
  Read last{"last backup", kLastBackupSql, "HIST_TRAINING_INDEX", {}};
  Read lastAny{"last backup, any storage", kLastBackupAnyStorageSql, "HIST_TRAINING_INDEX", {}};
  Read highest{"highest stream", kHighestStreamSql, "HIST_TRAINING_INDEX", {}};
  Read assets{"asset count", kAssetCountSql, "HIST_TRAINING_INDEX", {}};
  Read assetExists{"asset exists", kAssetExistsSql, "HIST_TRAINING_INDEX", {}};
  Read streams{"stream count", kStreamCountSql, "HIST_TRAINING_INDEX", {}};
  Read streamExists{"stream exists", kStreamExistsSql, "HIST_TRAINING_INDEX", {}};
  Read feedback{"feedback count", kDedupFeedbackSql, "HIST_TRAINING_INDEX", {}};
  Read highestOther{
      "highest stream, other streams first", kHighestOtherStreamSql, "HIST_STREAM_INDEX", {}};
  Read otherStreamExists{"other stream exists", kOtherStreamExistsSql, "HIST_STREAM_INDEX", {}};
  Read feedbackExists{"feedback exists", kDedupFeedbackExistsSql, "HIST_DEDUP_FEEDBACK_INDEX", {}};
  Read peers{"peer rates",        kPeerRatesSql,       "SCAN HIST_DATA\n", {},
             sfad::kPeerRatesSql, sfad::kPeerRatesSql, {"DEDUP_RATE"}};
  for (const char* client : {"c1", "c2", "c3", "c4", "c5", "c6"})
    for (const char* type : kPolicyTypes)
      for (const char* schedule : kScheduleTypes) {
        const std::vector<Value> group = policy(client, type, schedule);
        highest.cases.push_back(group);
        highestOther.cases.push_back(group);
        for (int stream = 0; stream < 4; ++stream) {
          streams.cases.push_back(with(group, number(stream)));
          streamExists.cases.push_back(with(group, number(stream)));
          if (stream != 0) otherStreamExists.cases.push_back(with(group, number(stream)));
        }
        const std::vector<Value> policyOnly = {text(client), text("p"), text(type), text(schedule),
                                               text("n")};
        for (int mark : {-1, 1, 2, 3}) feedback.cases.push_back(with(policyOnly, number(mark)));
        feedbackExists.cases.push_back(policyOnly);
        for (const char* asset : kAssets) {
          assets.cases.push_back(with(group, text(asset)));
          assetExists.cases.push_back(with(group, text(asset)));
          lastAny.cases.push_back(with(group, text(asset)));
          for (int limit = 0; limit <= kLimits; ++limit) {
            reduced.cases.push_back(with(group, text(asset), number(limit)));
          }
          for (const char* storage : kStorages) {
            last.cases.push_back(with(group, text(storage), text(asset)));
            for (int mode : {0, 1})
              for (int limit = 0; limit <= kLimits / 2; ++limit) {
                full.cases.push_back(
                    with(group, text(storage), text(asset), number(mode), number(limit)));
              }
          }
        }
      }
  for (const char* type : kPolicyTypes)
    for (const char* schedule : kScheduleTypes)
      for (const char* storage : kStorages) {
        peers.cases.push_back({text(type), text(schedule), text(storage)});
      }
  return {full,        reduced, last,         lastAny,           highest,  highestOther,   assets,
          assetExists, streams, streamExists, otherStreamExists, feedback, feedbackExists, peers};
}

class HistoryReadOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made before the read index: today's layout less that index, then its rows.
    createSchema(legacy);
    executeSql(legacy, kOlderHistoryIndexLayout);
    fillHistory(legacy);
    // The same database brought up to date afterwards.
    std::filesystem::copy_file(legacy, upgraded);
    createSchema(upgraded);
    // Made with the read index from the start.
    createSchema(current);
    fillHistory(current);
  }

  TempDir dir;
  const std::string legacy = dir.file("legacy.db");
  const std::string upgraded = dir.file("upgraded.db");
  const std::string current = dir.file("current.db");
};

TEST_F(HistoryReadOrderTest, EveryReadGivesTheRowsOfTheOlderLayoutInTheirOrder) {
  SQLiteDatabase before(legacy, kDatabaseOpenFlags);
  SQLiteDatabase after(upgraded, kDatabaseOpenFlags);
  SQLiteDatabase made(current, kDatabaseOpenFlags);
  for (const Read& read : reads()) {
    SCOPED_TRACE(read.name);
    const std::string planned = read.plannedSql ? read.plannedSql : read.sql;
    EXPECT_NE(plan(after, planned).find(read.index), std::string::npos) << plan(after, planned);
    EXPECT_EQ(plan(after, planned).find("TEMP B-TREE"), std::string::npos);
    const std::string asked = read.askedSql ? read.askedSql : read.sql;
    for (const std::vector<Value>& values : read.cases) {
      const Rows expected = run(before, read.sql, values, read.columns);
      ASSERT_EQ(run(after, asked, values, read.columns), expected);
      ASSERT_EQ(run(made, asked, values, read.columns), expected);
    }
  }
}

// The group of a training read's case (the policy, then the storage of a full read, the
// asset), as a job of it.
sfad::JobRecord jobOf(const std::vector<Value>& values, bool full) {
  sfad::JobRecord job;
  job.client = values[0].text;
  job.policy = values[1].text;
  job.policyType = values[2].text;
  job.appType = values[3].text;
  job.scheduleType = values[4].text;
  job.scheduleName = values[5].text;
  job.destinationStorageName = full ? values[6].text : "unused";
  job.assetId = values[full ? 7 : 6].text;
  return job;
}

// The sets the run keeps (the walk put in order, read past the cut) are the reads of the
// older layout, row for row, in both modes and at every limit.
TEST_F(HistoryReadOrderTest, KeptTrainingSetsAreTheOlderLayoutsReads) {
  SQLiteDatabase before(legacy, kDatabaseOpenFlags);
  std::vector<Read> all = reads();
  for (const std::string& path : {upgraded, current}) {
    SCOPED_TRACE(path);
    SQLiteDatabase database(path, kDatabaseOpenFlags);
    sfad::JobHistory history(database);
    for (const bool full : {true, false}) {
      const Read& read = all[full ? 0 : 1];
      SCOPED_TRACE(read.name);
      for (const std::vector<Value>& values : read.cases) {
        if (full && values[8].number != 1) continue;  // detection reads mode 1 only
        const int limit = values.back().number;
        sfad::TrainingRows kept;
        ASSERT_EQ(history.trainingSet(jobOf(values, full), kept, full ? 0 : 1000000, limit),
                  full ? sfad::TrainingMode::kFull : sfad::TrainingMode::kReduced);
        const QueryResult expected = query(before, read.sql, values);
        ASSERT_EQ(kept.size(), expected.size()) << "limit " << limit;
        for (std::size_t i = 0; i < kept.size(); ++i) {
          const sfad::TrainingRow row = sfad::trainingRowOf(expected[i]);
          ASSERT_EQ(kept[i].values, row.values) << "row " << i << ", limit " << limit;
          ASSERT_EQ(kept[i].mark, row.mark) << "row " << i << ", limit " << limit;
        }
      }
    }
  }
}

const Read& readNamed(const std::vector<Read>& all, const std::string& name) {
  for (const Read& read : all) {
    if (read.name == name) return read;
  }
  throw std::logic_error(name);
}

// The value of a one-column answer as the run reads it (atoi of its text; the column name
// may hold "=" itself).
int answer(const Rows& rows) {
  const std::string& row = rows.at(0);
  return std::atoi(row.substr(row.rfind('=') + 1).c_str());
}

// Where only "is there any row" matters, the existence form answers as the count does.
TEST_F(HistoryReadOrderTest, ExistenceFormsAnswerAsTheirCounts) {
  SQLiteDatabase database(upgraded, kDatabaseOpenFlags);
  const std::vector<Read> all = reads();
  const auto find = [&](const std::string& name) { return readNamed(all, name); };
  const std::pair<const char*, const char*> pairs[] = {{"asset count", "asset exists"},
                                                       {"stream count", "stream exists"}};
  for (const auto& [countName, existsName] : pairs) {
    SCOPED_TRACE(countName);
    const Read count = find(countName);
    const Read exists = find(existsName);
    int some = 0;
    for (const std::vector<Value>& values : count.cases) {
      const Rows counted = run(database, count.sql, values);
      const bool any = counted.at(0) != "COUNT(*)=0|";
      some += any;
      EXPECT_EQ(run(database, exists.sql, values), Rows{any ? "COUNT(*)=1|" : "COUNT(*)=0|"});
    }
    EXPECT_GT(some, 0);
    EXPECT_LT(some, static_cast<int>(count.cases.size()));
  }
}

// The fixture tells orders apart: an index that ends in BACKUP_TIME alone would hand the
// rows of one backup time in another order than the reads have always had, one that
// covers the peer rates would hand them sorted rather than in rowid order, and the read
// index itself, walked as the older text asks, hands rows equal in every order column
// sorted by their values.
TEST_F(HistoryReadOrderTest, FixtureCatchesAnIndexThatReordersTies) {
  SQLiteDatabase before(legacy, kDatabaseOpenFlags);
  {
    SQLiteDatabase after(upgraded, kDatabaseOpenFlags);
    const Read full = reads().front();
    int differing = 0;
    for (const std::vector<Value>& values : full.cases) {
      differing += run(after, full.sql, values) != run(before, full.sql, values);
    }
    EXPECT_GT(differing, 0);
  }
  executeSql(current, std::string(kDropReadIndexes) +
                          "CREATE INDEX NAIVE ON HIST_DATA (CLIENT, POLICY, POLICY_TYPE, "
                          "SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, DESTINATION_STORAGE_NAME, "
                          "ASSET_ID, MODE, BACKUP_TIME); CREATE INDEX NAIVE_PEERS ON HIST_DATA "
                          "(POLICY_TYPE, SCHEDULE_TYPE, DESTINATION_STORAGE_NAME, DEDUP_RATE);");
  SQLiteDatabase naive(current, kDatabaseOpenFlags);
  const std::vector<Read> all = reads();
  for (const Read& read : {all.front(), all.back()}) {
    SCOPED_TRACE(read.name);
    ASSERT_NE(plan(naive, read.sql).find("NAIVE"), std::string::npos);
    int differing = 0;
    for (const std::vector<Value>& values : read.cases) {
      differing += run(naive, read.sql, values) != run(before, read.sql, values);
    }
    EXPECT_GT(differing, 0);
  }
}

// The forms that look in the small indexes answer as the walks over the policy's rows:
// the highest stream (also where it is 0 above negative streams, negative or a text), a
// stream other than 0, and feedback marked 2.
TEST_F(HistoryReadOrderTest, IndexedFormsAnswerAsTheWalks) {
  SQLiteDatabase database(upgraded, kDatabaseOpenFlags);
  const std::vector<Read> all = reads();
  const Read& highest = readNamed(all, "highest stream");
  const std::set<int> highestSeen = [&] {
    std::set<int> seen;
    for (const std::vector<Value>& values : highest.cases) {
      const int walked = answer(run(database, highest.sql, values));
      seen.insert(walked);
      EXPECT_EQ(answer(run(database, kHighestOtherStreamSql, values)), walked);
    }
    return seen;
  }();
  EXPECT_EQ(highestSeen, (std::set<int>{-1, 0, 2}));

  for (const std::vector<Value>& values : readNamed(all, "other stream exists").cases) {
    EXPECT_EQ(answer(run(database, kOtherStreamExistsSql, values)) != 0,
              answer(run(database, kStreamExistsSql, values)) != 0);
  }
  int marked = 0;
  for (const std::vector<Value>& values : readNamed(all, "feedback exists").cases) {
    const bool any = answer(run(database, kDedupFeedbackSql, with(values, number(2)))) != 0;
    marked += any;
    EXPECT_EQ(answer(run(database, kDedupFeedbackExistsSql, values)) != 0, any);
  }
  EXPECT_GT(marked, 0);
}

}  // namespace
