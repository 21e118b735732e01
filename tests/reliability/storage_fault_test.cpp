// Every request that writes, failed at each of its writes and syncs in turn: the storage
// fault library (preloaded into the tool) makes the Nth point fail with EIO or ENOSPC,
// once or from then on, for every N of a run without faults. After each run the file is
// sound and no job is in both job tables; a success left exactly the state of the run
// without faults, and a detect's output holds exactly the anomalies it marked; a failure
// is one JSON error object, leaves no output file, marks no anomaly and has not stored
// all of its work (else it would be a success), and the same
// request without faults then reaches the state of the run without faults. The clock is
// pinned, so that states of different runs compare equal.
#include <gtest/gtest.h>
#include <jansson.h>
#include <link.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/JsonOwner.h"
#include "tests/reliability/JobDataFiles.h"
#include "tests/reliability/ReliabilityChecks.h"
#include "tests/support/DatabaseDump.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToolRunner.h"

namespace sfad::test {
namespace {

// The pinned clock of every run; the history ends a day before it.
constexpr int kNow = 1766000000;
constexpr int kDaySeconds = 86400;
// The setup's first detection ran 20 days earlier: its models are due for calibration.
constexpr int kFirstDetection = kNow - 20 * kDaySeconds;

struct FaultKind {
  const char* error;
  bool persists;
};
const FaultKind kFaultKinds[] = {
    {"EIO", false}, {"EIO", true}, {"ENOSPC", false}, {"ENOSPC", true}};

// What the child processes of the suite find in their environment while it lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::vector<std::pair<std::string, std::string>> variables)
      : variables_(std::move(variables)) {
    for (const auto& [name, value] : variables_) setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto& variable : variables_) unsetenv(variable.first.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

// A read-only connection held while the checks read the file: their own connections then
// never close the file's last connection, which would checkpoint and sync the log each
// time and take most of the walk's time.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& database) {
    if (sqlite3_open_v2(database.c_str(), &connection_, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_exec(connection_, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
  }
  ~HeldOpen() { sqlite3_close(connection_); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

 private:
  sqlite3* connection_ = nullptr;
};

bool underAddressSanitizer() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* result) {
        if (std::strstr(info->dlpi_name, "libasan") == nullptr) return 0;
        *static_cast<bool*>(result) = true;
        return 1;
      },
      &found);
  return found;
}

// Runs the tool at the pinned time, the Nth point failing as `kind` says (none for 0);
// `countFile`, when given, receives the number of points.
ToolResult runWithFault(const std::vector<std::string>& arguments, long point,
                        const FaultKind& kind, const std::string& countFile = "") {
  std::vector<std::pair<std::string, std::string>> variables = {
      {"LD_PRELOAD", SFAD_FAULT_SHIM_PATH},
      {"SFAD_FAULT_TIME", std::to_string(kNow)},
      {"SFAD_FAULT_AT", std::to_string(point)},
      {"SFAD_FAULT_ERRNO", kind.error},
      {"SFAD_FAULT_PERSISTS", kind.persists ? "1" : "0"}};
  if (!countFile.empty()) variables.emplace_back("SFAD_FAULT_COUNT_FILE", countFile);
  ScopedEnvironment environment(std::move(variables));
  return runTool(arguments);
}

ToolResult runAt(int time, const std::vector<std::string>& arguments) {
  ScopedEnvironment environment(
      {{"LD_PRELOAD", SFAD_FAULT_SHIM_PATH}, {"SFAD_FAULT_TIME", std::to_string(time)}});
  const ToolResult result = runTool(arguments);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result;
}

// A request and the database it starts from.
struct WritingRequest {
  std::string name;
  // Prepares the starting database in the folder; answers the request's arguments.
  std::function<std::vector<std::string>(const TempDir& dir, const std::string& database)> prepare;
  bool writesOutputFile = false;
};

void PrintTo(const WritingRequest& request, std::ostream* out) { *out << request.name; }

std::string dataFile(const TempDir& dir, const std::string& name, const std::string& operation,
                     const std::vector<GeneratedJob>& jobs) {
  writeFile(dir.file(name), jobDataFile(operation, jobs));
  return dir.file(name);
}

void initialise(const std::string& database) {
  runAt(kFirstDetection, {"-post", "-action", "initialize_detection", "-database", database});
}

// Three groups with 40 days of history.
void storeHistory(const TempDir& dir, const std::string& database) {
  initialise(database);
  runAt(kFirstDetection, {"-post", "-action", "insert_data", "-database", database, "-data_file",
                          dataFile(dir, "history.json", "TRAINING_DATA",
                                   historyJobs(3, 40, kNow - kDaySeconds, 1))});
}

// Ten new jobs of the three groups, a few far outside their usual range.
std::vector<GeneratedJob> pendingJobs() {
  std::vector<GeneratedJob> jobs;
  const double scales[] = {1.0, 40.0, 1.0, 1.0, 0.02};
  for (int k = 0; k < 10; ++k) jobs.push_back({k % 3, 9000 + k, kNow - 3600 + k, scales[k % 5]});
  return jobs;
}

// The history, a first detection whose anomalies were handed out and are held, and
// feedback on one of them that the next detection incorporates.
void storeDetectedState(const TempDir& dir, const std::string& database) {
  storeHistory(dir, database);
  writeFile(dir.file("detection.ini"), "");
  const std::vector<GeneratedJob> first = {{0, 8000, kFirstDetection - 60, 40.0},
                                           {1, 8001, kFirstDetection - 50, 1.0},
                                           {2, 8002, kFirstDetection - 40, 0.02},
                                           {0, 8003, kFirstDetection - 30, 1.0}};
  runAt(kFirstDetection, {"-post", "-action", "detect", "-database", database, "-data_file",
                          dataFile(dir, "first.json", "DETECTION_DATA", first), "-config_file",
                          dir.file("detection.ini")});
  const std::vector<std::string> ids = storedAnomalyIds(database);
  ASSERT_GE(ids.size(), 2u) << "the first detection found too few anomalies";
  runAt(kFirstDetection, {"-post", "-action", "userfeedback", "-database", database, "-feedback",
                          "1", "-anomaly_id", ids.front()});
}

std::vector<std::string> detectRequest(const TempDir& dir, const std::string& database,
                                       std::vector<std::string> output) {
  storeDetectedState(dir, database);
  std::vector<std::string> arguments = {
      "-post",
      "-action",
      "detect",
      "-database",
      database,
      "-data_file",
      dataFile(dir, "pending.json", "DETECTION_DATA", pendingJobs()),
      "-config_file",
      dir.file("detection.ini")};
  arguments.insert(arguments.end(), output.begin(), output.end());
  return arguments;
}

std::vector<std::string> feedbackRequest(const TempDir& dir, const std::string& database,
                                         const std::string& form) {
  storeDetectedState(dir, database);
  const std::vector<std::string> ids = storedAnomalyIds(database);
  std::vector<std::string> arguments = {
      "-post", "-action", "userfeedback", "-database", database, "-feedback", "0"};
  if (form == "-anomaly_id") {
    arguments.insert(arguments.end(), {"-anomaly_id", ids.back()});
  } else if (form == "-anomaly_ids") {
    writeFile(dir.file("ids.json"),
              "{\"anomaly_ids\": [\"" + ids.front() + "\", \"" + ids.back() + "\"]}");
    arguments.insert(arguments.end(), {"-anomaly_ids", dir.file("ids.json")});
  } else {
    arguments.insert(arguments.end(), {"-client", "client-0", "-start_time", "0", "-end_time",
                                       std::to_string(kNow)});
  }
  return arguments;
}

const WritingRequest kRequests[] = {
    {"InitializeNewDatabase",
     [](const TempDir&, const std::string& database) {
       return std::vector<std::string>{"-post", "-action", "initialize_detection", "-database",
                                       database};
     }},
    {"InitializeOlderDatabase",
     [](const TempDir& dir, const std::string& database) {
       storeHistory(dir, database);
       executeSql(database,
                  "DROP INDEX HIST_TRAINING_INDEX; CREATE INDEX HIST_TABLE_INDEX ON HIST_DATA "
                  "(CLIENT, POLICY, POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, "
                  "DESTINATION_STORAGE_NAME, ASSET_ID, STREAM_NUMBER, MODE, "
                  "USER_IDENTIFIED_CLUSTER);");
       return std::vector<std::string>{"-post", "-action", "initialize_detection", "-database",
                                       database};
     }},
    {"InsertTrainingData",
     [](const TempDir& dir, const std::string& database) {
       initialise(database);
       return std::vector<std::string>{"-post",
                                       "-action",
                                       "insert_data",
                                       "-database",
                                       database,
                                       "-data_file",
                                       dataFile(dir, "history.json", "TRAINING_DATA",
                                                historyJobs(3, 40, kNow - kDaySeconds, 1))};
     }},
    {"InsertDetectionData",
     [](const TempDir& dir, const std::string& database) {
       storeHistory(dir, database);
       return std::vector<std::string>{
           "-post",
           "-action",
           "insert_data",
           "-database",
           database,
           "-data_file",
           dataFile(dir, "pending.json", "DETECTION_DATA", pendingJobs())};
     }},
    {"DetectToOutputFile",
     [](const TempDir& dir, const std::string& database) {
       return detectRequest(dir, database, {"-output_file", dir.file("out.json")});
     },
     true},
    {"DetectToStandardOutput",
     [](const TempDir& dir, const std::string& database) {
       return detectRequest(dir, database, {});
     }},
    {"FeedbackById",
     [](const TempDir& dir, const std::string& database) {
       return feedbackRequest(dir, database, "-anomaly_id");
     }},
    {"FeedbackByIdsFile",
     [](const TempDir& dir, const std::string& database) {
       return feedbackRequest(dir, database, "-anomaly_ids");
     }},
    {"FeedbackByClient",
     [](const TempDir& dir, const std::string& database) {
       return feedbackRequest(dir, database, "-client");
     }},
    {"PurgeDatabase",
     [](const TempDir& dir, const std::string& database) {
       storeDetectedState(dir, database);
       return std::vector<std::string>{"-post",     "-action", "purge_database",
                                       "-database", database,  "-purge_interval_in_months",
                                       "1"};
     }},
};

// The file's tables and layout, for comparing states.
std::string stateOf(const std::string& database) {
  std::string layout;
  for (const auto& row :
       queryRows(database, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name")) {
    for (const std::string& column : row) layout += column + "|";
    layout += "\n";
  }
  return layout + dumpDatabase(database);
}

// Every anomaly marked handed out; none before the layout has its anomaly table.
std::vector<std::string> handedOutIds(const std::string& database) {
  if (queryValue(database, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'ANOMALY_DATA'") ==
      "0") {
    return {};
  }
  const TextRows rows = queryRows(
      database, "SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA WHERE PROCESSED = 1 ORDER BY 1");
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.front());
  return ids;
}

std::vector<std::string> newlyHandedOut(const std::string& database,
                                        const std::vector<std::string>& before) {
  std::vector<std::string> ids;
  for (const std::string& id : handedOutIds(database)) {
    if (std::find(before.begin(), before.end(), id) == before.end()) ids.push_back(id);
  }
  return ids;
}

std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool isOneJsonObject(const std::string& text) {
  const JsonPtr document(json_loads(text.c_str(), 0, nullptr));
  return document && json_is_object(document.get());
}

class StorageFaultTest : public ::testing::TestWithParam<WritingRequest> {
 protected:
  void SetUp() override {
    if (underAddressSanitizer()) {
      GTEST_SKIP() << "the fault library is preloaded before the address sanitizer's "
                      "runtime, which has to come first; the normal build runs this walk";
    }
    database_ = dir_.file("detection.db");
    arguments_ = GetParam().prepare(dir_, database_);
    if (fileExists(database_)) start_ = readFile(database_);
    handedOutBefore_ = fileExists(database_) ? handedOutIds(database_) : std::vector<std::string>{};
  }

  // The starting database again, without a log or index file of an earlier run.
  void restoreStart() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((database_ + suffix).c_str());
    std::remove(dir_.file("out.json").c_str());
    if (!start_.empty()) writeFile(database_, start_);
  }

  // The anomalies the request handed out (none when it writes no detect output).
  std::vector<std::string> output(const ToolResult& result) const {
    if (GetParam().name.rfind("Detect", 0) != 0) return {};
    return sorted(anomalyIdsOfDetectOutput(
        GetParam().writesOutputFile ? readFile(dir_.file("out.json")) : result.out));
  }

  void expectSoundFile(const std::string& where) const {
    ASSERT_EQ(integrityCheck(database_), "ok") << where;
    // A layout made part of the way has no job tables yet.
    if (queryValue(database_,
                   "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('HIST_DATA', "
                   "'DATA_TO_PROCESS')") != "2") {
      return;
    }
    for (const auto& [key, count] : jobRecordCounts(database_)) {
      EXPECT_EQ(count, 1) << where << ": " << key;
    }
  }

  TempDir dir_;
  std::string database_;
  std::vector<std::string> arguments_;
  std::string start_;
  std::vector<std::string> handedOutBefore_;
};

TEST_P(StorageFaultTest, EveryWriteAndSyncPointFailsSoundly) {
  restoreStart();
  const FaultKind none{"EIO", false};
  const ToolResult faultFree = runWithFault(arguments_, 0, none, dir_.file("points"));
  ASSERT_EQ(faultFree.exitCode, 0) << faultFree.err;
  const long points = std::stol(readFile(dir_.file("points")));
  const std::string faultFreeState = stateOf(database_);
  const std::vector<std::string> faultFreeOutput = output(faultFree);
  EXPECT_EQ(faultFreeOutput, newlyHandedOut(database_, handedOutBefore_));
  std::printf("%s: %ld points\n", GetParam().name.c_str(), points);

  for (const FaultKind& kind : kFaultKinds) {
    for (long point = 1; point <= points; ++point) {
      const std::string where = std::string(kind.error) + (kind.persists ? " from" : " at") +
                                " point " + std::to_string(point);
      restoreStart();
      const ToolResult faulted = runWithFault(arguments_, point, kind);
      std::optional<HeldOpen> held(std::in_place, database_);
      expectSoundFile(where);
      std::vector<std::string> handedOut;
      if (faulted.exitCode == 0) {
        EXPECT_TRUE(stateOf(database_) == faultFreeState) << where << ": another state";
        handedOut = output(faulted);
        EXPECT_EQ(handedOut, newlyHandedOut(database_, handedOutBefore_)) << where;
      } else {
        EXPECT_TRUE(isOneJsonObject(faulted.err)) << where << ": " << faulted.err;
        EXPECT_FALSE(GetParam().writesOutputFile && fileExists(dir_.file("out.json"))) << where;
        EXPECT_EQ(newlyHandedOut(database_, handedOutBefore_), std::vector<std::string>{})
            << where << ": " << faulted.err;
        // A failure reported for work that was all stored would be a lie.
        EXPECT_FALSE(stateOf(database_) == faultFreeState) << where << ": " << faulted.err;
        held.reset();
        const ToolResult retry = runWithFault(arguments_, 0, none);
        held.emplace(database_);
        ASSERT_EQ(retry.exitCode, 0) << where << ": " << retry.err;
        expectSoundFile(where + ", retried");
        EXPECT_TRUE(stateOf(database_) == faultFreeState) << where << ", retried: another state";
        handedOut = output(retry);
      }
      // Both requests together: every anomaly of the run without faults, once.
      EXPECT_EQ(handedOut, faultFreeOutput) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WritingRequests, StorageFaultTest, ::testing::ValuesIn(kRequests),
                         [](const ::testing::TestParamInfo<WritingRequest>& request) {
                           return request.param.name;
                         });

}  // namespace
}  // namespace sfad::test
