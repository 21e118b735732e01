// The detection run in process: exclusions, disabled features and the failure
// rules, with the diagnostic log captured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/DetectionEngine.h"
#include "detection/DetectionRun.h"
#include "detection/DiagnosticLog.h"
#include "storage/Schema.h"
#include "tests/detection/DetectFixtures.h"

namespace sfad::test {
namespace {

using Quorvan::Stowfleet::UsageReporting::kDatabaseOpenFlags;
using Quorvan::Stowfleet::UsageReporting::sqlite_exception;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

constexpr long long kNextDay = kNewestHistoryBackup + kDay;

// One captured diagnostic entry; only the level and the message are compared.
struct LogLine {
  int level;
  std::string message;
  bool operator==(const LogLine& other) const {
    return level == other.level && message == other.message;
  }
};

class DetectionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the detection category is captured. The sink is installed before the history is seeded,
    // and TearDown removes it so later tests cannot write into this fixture's vector.
    setLogSink([this](int level, const std::string& category, const std::string& message) {
      if (category == kDetectionLogCategory) log.push_back({level, message});
    });
    ASSERT_EQ(
        work.insert(work.writeData("history.json", "TRAINING_DATA", {standardHistory()})).exitCode,
        0);
  }
  void TearDown() override { setLogSink(nullptr); }

  void queue(const std::vector<JobGroup>& groups) {
    ASSERT_EQ(work.insert(work.writeData("queue.json", "DETECTION_DATA", groups)).exitCode, 0);
  }
  void queueStandardJobs(const std::vector<DataPoint>& points) {
    JobGroup group;
    group.points = points;
    queue({group});
  }

  // Each call opens its own connection and engine with the default radius and neighbourhood.
  // kPropagate lets some errors escape runDetection; kContain lets the run return, as the last
  // test shows.
  void run(bool propagateErrors = true) {
    SQLiteDatabase database(work.database(), kDatabaseOpenFlags);
    DetectionEngine engine(work.configPath(), database, kDefaultRadius, kDefaultMinNeighbourhood,
                           propagateErrors ? FailurePolicy::kPropagate : FailurePolicy::kContain);
    runDetection(engine);
  }

  bool logged(int level, const std::string& message) const {
    for (const LogLine& line : log) {
      if (line == LogLine{level, message}) return true;
    }
    return false;
  }
  // Counts across all levels, to show a message appears once over several runs.
  int countLogged(const std::string& message) const {
    int count = 0;
    for (const LogLine& line : log) count += line.message == message ? 1 : 0;
    return count;
  }
  std::string count(const std::string& sql) const { return queryValue(work.database(), sql); }

  DetectWorkspace work;
  std::vector<LogLine> log;
};

struct ExclusionCase {
  std::string config;
  std::string client;
  std::string policy;
  std::string policyType;
  std::string message;
};

TEST_F(DetectionRunTest, ExcludedJobsJoinTheHistoryUnjudged) {
  // Each configured name differs in case from the job's, yet the exclusion applies. The messages
  // use the job's own spelling.
  const std::vector<ExclusionCase> cases = {
      {"[EXCLUDE_CLIENTS]\nCLIENT_NAME=other,build-01\n", "Build-01", "p1", "Standard",
       "Ignoring client 'Build-01' for detection as per configuration."},
      {"[DISABLE_POLICY_TYPE]\nPOLICY_TYPE=ndmp\n", "Build-01", "p1", "NDMP",
       "Ignoring policy type 'NDMP' for detection as per configuration."},
      {"[EXCLUDE_CLIENT_POLICY]\nbuild-01=Scratch,tmp\n", "Build-01", "scratch", "Standard",
       "Ignoring policy 'scratch' on client 'Build-01' for detection as per "
       "configuration."},
  };
  // A fresh job id per case, since the workspace persists, so each history query finds only its
  // own job.
  int job = 50;
  for (const ExclusionCase& exclusion : cases) {
    SCOPED_TRACE(exclusion.message);
    const std::string jobId = std::to_string(job++);
    work.writeConfig(exclusion.config);
    JobGroup group;
    group.client = "Build-01";
    group.policy = exclusion.policy;
    group.policyType = exclusion.policyType;
    group.points = {largeImageJob(jobId, kNextDay)};
    queue({group});
    // Clearing the log makes each check see only the current run.
    log.clear();
    run();
    EXPECT_TRUE(logged(kLogProgress, exclusion.message));
    EXPECT_EQ(count("SELECT COUNT(*) FROM DATA_TO_PROCESS"), "0");
    EXPECT_EQ(count("SELECT USER_IDENTIFIED_CLUSTER FROM HIST_DATA WHERE JOB_ID = '" + jobId + "'"),
              "-1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ANOMALY_DATA"), "0");
  }
}

// A job that can never be judged does not stay in the queue: it is retired once,
// with its message, like a job of a disabled policy type.
TEST_F(DetectionRunTest, AllFeaturesDisabledRetiresTheRecord) {
  // Lists all five features for "standard", which the job's type Standard matches.
  work.writeConfig(
      "[DISABLE_FEATURE_PER_POLICY_TYPE]\n"
      "standard=NUM_FILES,IMAGE_SIZE,KB_TRANSFERRED,TOTAL_TIME,DEDUP_RATE\n");
  queueStandardJobs({largeImageJob("77", kNextDay)});
  const std::string message =
      "All features are disabled for policy type = Standard. "
      "Detection aborted.";
  // The first run retires the record. The second finds nothing, so the message is logged once.
  run();
  run();
  EXPECT_EQ(countLogged(message), 1);
  EXPECT_TRUE(logged(kLogProgress, message));
  EXPECT_EQ(count("SELECT COUNT(*) FROM DATA_TO_PROCESS"), "0");
  EXPECT_EQ(count("SELECT USER_IDENTIFIED_CLUSTER FROM HIST_DATA WHERE JOB_ID = '77'"), "-1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ANOMALY_DATA"), "0");
}

TEST_F(DetectionRunTest, AnomalyIsLoggedAndHeld) {
  queueStandardJobs({largeImageJob("77", kNextDay), usualJob("78", kNextDay)});
  run();
  EXPECT_TRUE(logged(kLogProgress,
                     "Getting training set for detection client - c1, policy - "
                     "p1 and job - 77."));
  EXPECT_TRUE(logged(kLogProgress, "Calling DBScan for detection for job 77"));
  EXPECT_TRUE(logged(kLogProgress, "Anomaly detected for job 77"));
  EXPECT_FALSE(logged(kLogProgress, "Anomaly detected for job 78"));
  // Job 78 was retired, so the single remaining record is 77, held at status 1.
  EXPECT_EQ(count("SELECT PROCESSED_STATUS FROM DATA_TO_PROCESS"), "1");
}

// An anomaly row stored before a failing per-feature row does not outlive the
// failure: the record stays pending without it, and the run goes on with the
// next record.
TEST_F(DetectionRunTest, FailureWhileJudgingUndoesTheRecordAndLeavesItPending) {
  queueStandardJobs({largeImageJob("77", kNextDay), usualJob("78", kNextDay)});
  // Storing the per-feature row fails after the anomaly row for 77 was written.
  executeSql(work.database(), "DROP TABLE ANOMALY_PER_FEATURE_DATA;");
  EXPECT_NO_THROW(run());
  EXPECT_EQ(count("SELECT COUNT(*) FROM ANOMALY_DATA"), "0");
  EXPECT_EQ(count("SELECT PROCESSED_STATUS FROM DATA_TO_PROCESS WHERE JOB_ID = '77'"), "0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM HIST_DATA WHERE JOB_ID = '78'"), "1");
  bool failureLogged = false;
  for (const LogLine& line : log) {
    // rfind with position 0 tests for a prefix.
    failureLogged |= line.level == kLogProgress &&
                     line.message.rfind("Error while doing detection. Details: sqlite", 0) == 0;
  }
  EXPECT_TRUE(failureLogged);
}

// A failure of another kind while judging goes to the diagnostic log, never to
// standard output, and leaves the record pending; its group's calibration is kept.
TEST_F(DetectionRunTest, UnexpectedFailureWhileJudgingIsLoggedNotPrinted) {
  queueStandardJobs({largeImageJob("77", kNextDay)});
  // Throws a non-standard exception, the int 7, at the DBScan step. Even with the default
  // kPropagate, run must not throw.
  setLogSink([this](int level, const std::string& category, const std::string& message) {
    if (message == "Calling DBScan for detection for job 77") throw 7;
    if (category == kDetectionLogCategory) log.push_back({level, message});
  });
  // Captures standard output to show that nothing is printed there.
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(run());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(logged(kLogFailure, "Unexpected error during anomaly detection."));
  EXPECT_EQ(count("SELECT PROCESSED_STATUS FROM DATA_TO_PROCESS WHERE JOB_ID = '77'"), "0");
  ASSERT_FALSE(log.empty());
  // The last line's text after the first ": " is the record's disposition, which carries the
  // calibration: radius 2.5 over 40 rows.
  EXPECT_EQ(log.back().message.substr(log.back().message.find(": ")),
            ": pending (failure while judging: Unexpected error during anomaly detection.; "
            "radius=2.5 calibrated scaled=2.5 rows=40 mode=full)");
  // The radius calibrated before the failure stays stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM DBSCAN_MODEL_PARAMS"), "1");
}

// A failure before clustering ends the run; the dispositions made before it
// stay, the failing and later records stay pending.
TEST_F(DetectionRunTest, FailureBeforeClusteringEndsTheRunKeepingEarlierDispositions) {
  // The excluded job comes first, the two judged jobs after it. Dropping DBSCAN_MODEL_PARAMS then
  // fails the first judged record.
  work.writeConfig("[EXCLUDE_CLIENTS]\nCLIENT_NAME=build-01\n");
  JobGroup excluded;
  excluded.client = "Build-01";
  excluded.points = {usualJob("40", kNextDay)};
  JobGroup judged;
  judged.points = {usualJob("41", kNextDay), usualJob("42", kNextDay + 1)};
  queue({excluded, judged});
  executeSql(work.database(), "DROP TABLE DBSCAN_MODEL_PARAMS;");
  for (const bool propagate : {true, false}) {
    SCOPED_TRACE(propagate);
    if (propagate) {
      // In the second pass, job 40 is already in the history, and both judged records are still
      // pending.
      EXPECT_THROW(run(propagate), sqlite_exception);
    } else {
      EXPECT_NO_THROW(run(propagate));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM HIST_DATA WHERE JOB_ID = '40'"), "1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM DATA_TO_PROCESS WHERE PROCESSED_STATUS = 0"), "2");
  }
}

}  // namespace
}  // namespace sfad::test
