// End-to-end tests of the detect action: storing, judging, handing out
// anomalies once, and the output file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "tests/detection/DetectFixtures.h"

namespace sfad::test {
namespace {

// One kDay after the newest backup in the standard history, so a job at this time is newer than
// every training row and within every day bound these tests configure.
constexpr long long kNextDay = kNewestHistoryBackup + kDay;

// Builds the exact details text expected for a large-image anomaly of job 77 on client c1. It is
// compared whole, so key order and spacing must match the tool byte for byte. The detection time
// is passed in because the tool stamps it at run time. backupId, backupTime and the anomalyId
// suffix all derive from backupTime: for 1000 they are "c1_1000", "1000" and "77_1000".
std::string largeImageDetails(const std::string& detectionTime, long long backupTime) {
  const std::string time = std::to_string(backupTime);
  return "{\"DetectionType\": \"dbscan\", \"DetectionTime\": \"" + detectionTime +
         "\", \"SizeUnit\": \"MB\", \"Attributes\": {\"jobid\": \"77\", "
         "\"clientName\": \"c1\", "
         "\"policyName\": \"p1\", \"policyType\": \"Standard\", "
         "\"scheduleName\": \"daily\", "
         "\"backupId\": \"c1_" +
         time + "\", \"backupTime\": \"" + time +
         "\", \"scheduleType\": \"FULL\", \"anomalyImageSize\": \"400.0000 MB "
         "(Usual: "
         "100.0000 MB - 104.0000 MB)\", \"anomalyFeedback\": \"Report as false "
         "positive\", "
         "\"anomalyId\": \"77_" +
         time +
         "\", \"anomalyType\": \"JOB_BASED\", \"summary\": "
         "\"Anomaly image size\", \"count\": \"1\", \"score\": \"6.48\", "
         "\"storageName\": "
         "\"pool\"}}";
}

// Each test gets a fresh workspace seeded with the standard training history of client c1.
class DetectActionTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp skips the test body, so no test here runs against a workspace whose
  // history insert failed.
  void SetUp() override {
    ASSERT_EQ(
        work.insert(work.writeData("history.json", "TRAINING_DATA", {standardHistory()})).exitCode,
        0);
  }

  // A detection file with the jobs in the standard group.
  std::string jobsFile(const std::vector<DataPoint>& points) const {
    // A default JobGroup carries the standard group's keys. The expected details show them as
    // client c1, policy p1, type Standard, schedule daily and FULL, on storage pool.
    JobGroup group;
    group.points = points;
    return work.writeData("jobs.json", "DETECTION_DATA", {group});
  }

  // The key is spliced into the SQL text and must not contain a quote. Keys in these tests follow
  // data_<job>_<client>_<backupTime>.
  std::string queueState(const std::string& key) const {
    return queryValue(
        work.database(),
        "SELECT PROCESSED_STATUS FROM DATA_TO_PROCESS WHERE UNIQUE_KEY = '" + key + "'");
  }

  DetectWorkspace work;
};

// The first request judges job 77, prints its anomaly and marks it handed out. A second request
// then brings no new data and prints an empty array, so each anomaly goes out once. The job's
// queue record is held with status 1 and does not enter the history.
TEST_F(DetectActionTest, ClearAnomalyIsHandedOutOnceAndItsJobHeld) {
  const ToolResult first = work.detect(jobsFile({largeImageJob("77", kNextDay)}));
  const std::string id = "77_" + std::to_string(kNextDay);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "");
  // The expected array is rebuilt from the detection time stored with the anomaly, because that
  // time is only known after detect has run.
  EXPECT_EQ(first.out, "[" + largeImageDetails(detectionTime(work.database(), id), kNextDay) + "]");
  EXPECT_EQ(queueState("data_77_c1_" + std::to_string(kNextDay)), "1");
  // PROCESSED 1 marks the anomaly as handed out, and DETECTION_KEY links it back to the held queue
  // record.
  EXPECT_EQ(queryRows(work.database(), "SELECT PROCESSED, DETECTION_KEY, CLIENT FROM ANOMALY_DATA"),
            (TextRows{{"1", "data_77_c1_" + std::to_string(kNextDay), "c1"}}));
  // The per-feature row holds current 400 against the usual range 100 to 104. These are the same
  // numbers the details render as "400.0000 MB (Usual: 100.0000 MB - 104.0000 MB)".
  EXPECT_EQ(queryRows(work.database(),
                      "SELECT FEATURE, CURRENT_VALUE, MIN_VALUE, MAX_VALUE, UNIT FROM "
                      "ANOMALY_PER_FEATURE_DATA"),
            (TextRows{{"IMAGE_SIZE", "400.0", "100.0", "104.0", "MB"}}));

  // A request without new data still hands out any waiting anomalies. None are left here, since
  // the first request marked its only one processed.
  const ToolResult second = work.detectQueued();
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, "[]");
}

// Sizes of 1e308 and -1e308, stored by an earlier version that did not refuse them, made
// the normalisation overflow: every job was judged in-cluster and such jobs joined the
// history, hiding later anomalies. Such history rows are left out of training sets, and
// such a queued job joins the history unjudged.
TEST_F(DetectActionTest, ImpossibleStoredValuesNeitherHideAnomaliesNorGetJudged) {
  // Plants sizes of 1e308 on the newest history row and -1e308 on the oldest, so both extremes sit
  // in the training set.
  executeSql(work.database(),
             "UPDATE HIST_DATA SET IMAGE_SIZE = 1e308, KB_TRANSFERRED = 1e308 WHERE BACKUP_TIME = "
             "(SELECT MAX(BACKUP_TIME) FROM HIST_DATA);"
             "UPDATE HIST_DATA SET IMAGE_SIZE = -1e308, KB_TRANSFERRED = -1e308 WHERE "
             "BACKUP_TIME = (SELECT MIN(BACKUP_TIME) FROM HIST_DATA);");
  // Job 76 is queued sixty time units before kNextDay. Its queued size is then forced to 1e308,
  // every record is reset to pending and anomalies are cleared, so the next queued run judges the
  // queue afresh.
  ASSERT_EQ(work.detect(jobsFile({largeImageJob("76", kNextDay - 60)})).exitCode, 0);
  executeSql(work.database(),
             "UPDATE DATA_TO_PROCESS SET IMAGE_SIZE = 1e308 WHERE JOB_ID = 76;"
             "UPDATE DATA_TO_PROCESS SET PROCESSED_STATUS = 0; DELETE FROM ANOMALY_DATA;");
  // The job with the impossible size gives no anomaly and ends up as exactly one history row.
  const ToolResult first = work.detectQueued();
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "[]");
  EXPECT_EQ(queryValue(work.database(), "SELECT COUNT(*) FROM HIST_DATA WHERE JOB_ID = 76"), "1");

  // Even with the extreme rows in the history and job 76 among them, a clear anomaly of job 77 is
  // still found.
  const ToolResult second = work.detect(jobsFile({largeImageJob("77", kNextDay)}));
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("\"anomalyId\": \"77_"), std::string::npos) << second.out;
}

// A usual job yields an empty array and leaves the queue empty. It enters the history with MODE 1
// and USER_IDENTIFIED_CLUSTER -1. Feedback, as in a later test, gives 1 instead.
TEST_F(DetectActionTest, NormalJobIsRetiredIntoHistory) {
  const ToolResult result = work.detect(jobsFile({usualJob("78", kNextDay)}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "[]");
  EXPECT_EQ(queryValue(work.database(), "SELECT COUNT(*) FROM DATA_TO_PROCESS"), "0");
  EXPECT_EQ(queryRows(work.database(),
                      "SELECT JOB_ID, MODE, USER_IDENTIFIED_CLUSTER FROM HIST_DATA WHERE "
                      "JOB_ID = '78'"),
            (TextRows{{"78", "1", "-1"}}));
}

// The VMware group of client web-07 has no history, so only the DEDUP_THRESHOLD rule of 40.0 can
// judge it. A ratio of 18.5 is reported as JOB_BASED_DEDUP_CUSTOM_RULE, with score 0.00 and a
// usual range of "0 - 0".
TEST_F(DetectActionTest, GroupWithoutHistoryIsJudgedByTheDedupRule) {
  executeSql(work.database(), "INSERT INTO DEDUP_THRESHOLD VALUES ('VMware', 40.0);");
  JobGroup vms;
  vms.client = "web-07";
  vms.policyType = "VMware";
  // The last positional field, 18.5, is the value that appears as anomalyDeduplicationRatio.
  vms.points = {{"7001", kNextDay, 2048, 12, 2048, 300, 18.5}};
  // The copy keeps client and policy type but changes the schedule to INCR. Its job 7002 is not
  // reported and goes straight into the history.
  JobGroup incremental = vms;
  incremental.scheduleType = "INCR";
  incremental.points = {{"7002", kNextDay, 2048, 12, 2048, 300, 18.5}};
  const ToolResult result =
      work.detect(work.writeData("vms.json", "DETECTION_DATA", {vms, incremental}));
  const std::string time = std::to_string(kNextDay);
  const std::string id = "7001_" + time;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "[{\"DetectionType\": \"dbscan\", \"DetectionTime\": \"" +
                            detectionTime(work.database(), id) +
                            "\", \"SizeUnit\": \"MB\", \"Attributes\": {\"jobid\": \"7001\", "
                            "\"clientName\": "
                            "\"web-07\", \"policyName\": \"p1\", \"policyType\": \"VMware\", "
                            "\"scheduleName\": \"daily\", \"backupId\": \"web-07_" +
                            time + "\", \"backupTime\": \"" + time +
                            "\", \"scheduleType\": \"FULL\", \"anomalyDeduplicationRatio\": "
                            "\"18.5 (Usual: 0 "
                            "- 0)\", \"anomalyFeedback\": \"Report as false positive\", "
                            "\"anomalyId\": \"" +
                            id +
                            "\", \"anomalyType\": \"JOB_BASED_DEDUP_CUSTOM_RULE\", \"summary\": "
                            "\"Deduplication ratio\", \"count\": \"1\", \"score\": \"0.00\", "
                            "\"storageName\": \"pool\"}}]");
  EXPECT_EQ(queueState("data_7001_web-07_" + time), "1");
  EXPECT_EQ(queryValue(work.database(), "SELECT COUNT(*) FROM HIST_DATA WHERE JOB_ID = '7002'"),
            "1");
}

// Exactly the configured number of days after the newest history backup a job
// is still judged; one second later it joins the history unjudged. A job on
// another storage is judged in reduced mode against the group's history on every
// storage, and the same bound applies to it.
TEST_F(DetectActionTest, LateJobBoundIsInclusiveInBothTrainingModes) {
  // Each storage gets its own workspace, so the two training modes share no stored state.
  for (const char* storage : {"pool", "elsewhere"}) {
    SCOPED_TRACE(storage);
    DetectWorkspace fresh;
    ASSERT_EQ(fresh.insert(fresh.writeData("history.json", "TRAINING_DATA", {standardHistory()}))
                  .exitCode,
              0);
    // Sets a two-day bound. Job 77 lies exactly at newest plus two kDay and must still be judged;
    // job 79 lies one unit later and must not be.
    fresh.writeConfig("[ANOMALY_MODEL_SETTINGS]\nDAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY=2\n");
    const long long bound = kNewestHistoryBackup + 2LL * kDay;
    JobGroup group;
    // "elsewhere" differs from the storage of the history rows, which selects the reduced mode
    // described above.
    group.storage = storage;
    group.points = {largeImageJob("77", bound), largeImageJob("79", bound + 1)};
    const ToolResult result = fresh.detect(fresh.writeData("jobs.json", "DETECTION_DATA", {group}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\"anomalyId\": \"77_" + std::to_string(bound) + "\""),
              std::string::npos)
        << result.out;
    // Only 77 gets an anomaly row, which shows that 79 joined the history without judging, even
    // though its image is just as large.
    EXPECT_EQ(queryRows(fresh.database(), "SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA"),
              (TextRows{{"77_" + std::to_string(bound)}}));
    EXPECT_EQ(queryValue(fresh.database(), "SELECT COUNT(*) FROM HIST_DATA WHERE JOB_ID = '79'"),
              "1");
  }
}

// A day count whose product with 86400 leaves the 32-bit range still bounds the
// gap.
TEST_F(DetectActionTest, LargeDayCountDoesNotWrap) {
  // 30000 × 86400 = 2,592,000,000, above the signed 32-bit maximum of 2,147,483,647. A job one day
  // past the newest backup must still be judged and give one anomaly row.
  work.writeConfig(
      "[ANOMALY_MODEL_SETTINGS]\nDAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY="
      "30000\n");
  const ToolResult result = work.detect(jobsFile({largeImageJob("77", kNextDay)}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(queryValue(work.database(), "SELECT COUNT(*) FROM ANOMALY_DATA"), "1");
}

TEST_F(DetectActionTest, FeedbackBetweenRunsMovesTheJobIntoHistory) {
  ASSERT_EQ(work.detect(jobsFile({largeImageJob("77", kNextDay)})).exitCode, 0);
  const std::string id = "77_" + std::to_string(kNextDay);
  // Posts feedback 1 for the held anomaly through a separate tool run, between the two detect
  // requests.
  const ToolResult feedback = runTool({"-post", "-action", "userfeedback", "-database",
                                       work.database(), "-anomaly_id", id, "-feedback", "1"});
  ASSERT_EQ(feedback.exitCode, 0) << feedback.err;

  // The next queued run finds the feedback, moves job 77 into the history with cluster 1, empties
  // the queue and consumes the feedback row.
  const ToolResult next = work.detectQueued();
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.out, "[]");
  EXPECT_EQ(queryValue(work.database(), "SELECT COUNT(*) FROM DATA_TO_PROCESS"), "0");
  EXPECT_EQ(queryValue(work.database(), "SELECT COUNT(*) FROM ANOMALY_DATA_FEEDBACK"), "0");
  EXPECT_EQ(queryRows(work.database(),
                      "SELECT MODE, USER_IDENTIFIED_CLUSTER FROM HIST_DATA "
                      "WHERE JOB_ID = '77'"),
            (TextRows{{"1", "1"}}));
}

// The file is first filled with longer text. Afterwards it must equal the new array exactly, so
// the tool replaces the file rather than overwriting its start.
TEST_F(DetectActionTest, OutputFileIsReplacedAndStandardOutputStaysEmpty) {
  const std::string output = work.file("anomalies.json");
  writeFile(output, "an older and much longer content of the output file");
  const ToolResult result =
      work.detect(jobsFile({largeImageJob("77", kNextDay)}), {"-output_file", output});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string id = "77_" + std::to_string(kNextDay);
  // storedDetails reads the text kept in ANOMALY_DATA, so the file holds the stored details byte
  // for byte.
  EXPECT_EQ(readFile(output), "[" + storedDetails(work.database(), id) + "]");
}

// An output file that cannot be written fails the request, and its anomalies
// stay for the next request instead of being lost.
TEST_F(DetectActionTest, UnwritableOutputKeepsAnomaliesForTheNextRequest) {
  // The folder does not exist, so opening the output file fails.
  const std::string output = work.file("missing-folder/anomalies.json");
  const ToolResult failed =
      work.detect(jobsFile({largeImageJob("77", kNextDay)}), {"-output_file", output});
  EXPECT_EQ(failed.exitCode, 4);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            "{\"errorCode\": 4, \"errorMessage\": \"Anomaly detection error.\", "
            "\"innerMessage\": \"Failed to write anomalies to output file " +
                output + "\"}");
  // PROCESSED stays 0, which keeps the anomaly waiting for the next request.
  EXPECT_EQ(queryValue(work.database(), "SELECT PROCESSED FROM ANOMALY_DATA"), "0");

  // Without an output file, the next request prints the kept anomaly to standard output.
  const ToolResult next = work.detectQueued();
  EXPECT_EQ(next.exitCode, 0) << next.err;
  const std::string id = "77_" + std::to_string(kNextDay);
  EXPECT_EQ(next.out, "[" + storedDetails(work.database(), id) + "]");
}

TEST_F(DetectActionTest, UnwritableStandardOutputKeepsAnomaliesForTheNextRequest) {
  const std::string jobs = jobsFile({largeImageJob("77", kNextDay)});
  // The shell redirects the tool's standard output to /dev/full, where every write fails. $0 is
  // the tool path and "$@" its arguments. Because of exec, the exit code is the tool's own.
  const ToolResult failed = runProgram(
      {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", toolPath(), "-post", "-action", "detect",
       "-database", work.database(), "-data_file", jobs, "-config_file", work.configPath()});
  EXPECT_EQ(failed.exitCode, 4);
  EXPECT_EQ(failed.err,
            "{\"errorCode\": 4, \"errorMessage\": \"Anomaly detection error.\", "
            "\"innerMessage\": \"Failed to write anomalies to standard output\"}");
  EXPECT_EQ(queryValue(work.database(), "SELECT PROCESSED FROM ANOMALY_DATA"), "0");
}

// An unprocessed anomaly and a queued job already exist, so a detect that got past parsing would
// change the database. The broken file lacks the policy field, and the dump must match exactly
// afterwards.
TEST_F(DetectActionTest, DataFileErrorStopsBeforeDetection) {
  executeSql(work.database(),
             "INSERT INTO ANOMALY_DATA VALUES ('1_1', '{}', 0, 'data_1_c1_1', "
             "'c1', 1);");
  ASSERT_EQ(work.insert(jobsFile({largeImageJob("77", kNextDay)})).exitCode, 0);
  const std::string before = dumpDatabase(work.database());
  const std::string broken = work.file("broken.json");
  writeFile(broken, "{\"operation\": \"DETECTION_DATA\", \"data\": [{\"client\": \"c1\"}]}");
  const ToolResult result = work.detect(broken);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "{\"errorCode\": 1, \"errorMessage\": \"JSON parsing error.\", "
            "\"innerMessage\": "
            "\"Invalid json input. Missing field under data section - policy\"}");
  // An identical dump shows that nothing was judged, handed out or marked.
  EXPECT_EQ(dumpDatabase(work.database()), before);
}

// Without DBSCAN_MODEL_PARAMS, the radius lookup fails when its statement is prepared. The request
// exits with 4, and the job's record stays pending at 0.
TEST_F(DetectActionTest, FailureBeforeClusteringFailsTheRequestWithCode4) {
  executeSql(work.database(), "DROP TABLE DBSCAN_MODEL_PARAMS;");
  const ToolResult result = work.detect(jobsFile({usualJob("78", kNextDay)}));
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "{\"errorCode\": 4, \"errorMessage\": \"Anomaly detection error.\", "
            "\"innerMessage\": \"Failed to get anomalies from database. sqlite prepare statement "
            "failed for query - SELECT EPS, CAPTURE_DATE FROM DBSCAN_MODEL_PARAMS  WHERE CLIENT = "
            "? AND POLICY = ? AND POLICY_TYPE = ?   AND SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? "
            "AND APP_TYPE = ? AND DESTINATION_STORAGE_NAME = ? AND ASSET_ID = ?. Return code : "
            "1. \"}");
  EXPECT_EQ(queueState("data_78_c1_" + std::to_string(kNextDay)), "0");
}

// Concurrent requests hand out every waiting anomaly exactly once between them.
// Job 77 of clients c1 and c2 at one backup time: the second anomaly used to be dropped
// (one id for both), never handed out, and its job held for good. The second gets the id
// 77_<time>_2; both are handed out once, listed, and open to feedback.
TEST(DetectHandOutTest, JobsSharingJobIdAndBackupTimeGetAnAnomalyEach) {
  // Both clients get the same standard history, so job 77 is a clear anomaly for each.
  DetectWorkspace work;
  ASSERT_EQ(work.insert(work.writeData("history.json", "TRAINING_DATA",
                                       {standardHistory("c1"), standardHistory("c2")}))
                .exitCode,
            0);
  JobGroup first;
  first.points = {largeImageJob("77", kNextDay)};
  // A copy on client c2, with the same job id 77 and the same backup time as the c1 group.
  JobGroup second = first;
  second.client = "c2";
  const std::string time = std::to_string(kNextDay);
  const ToolResult handedOut =
      work.detect(work.writeData("jobs.json", "DETECTION_DATA", {first, second}));
  EXPECT_EQ(handedOut.exitCode, 0) << handedOut.err;
  // The c1 anomaly keeps the plain id, the c2 one gets the suffix _2, and both are marked handed
  // out.
  EXPECT_EQ(queryRows(work.database(),
                      "SELECT ANOMALY_UNIQUE_ID, DETECTION_KEY, PROCESSED FROM ANOMALY_DATA ORDER "
                      "BY ANOMALY_UNIQUE_ID"),
            (TextRows{{"77_" + time, "data_77_c1_" + time, "1"},
                      {"77_" + time + "_2", "data_77_c2_" + time, "1"}}));
  for (const std::string& id : {"77_" + time, "77_" + time + "_2"}) {
    EXPECT_NE(handedOut.out.find("\"anomalyId\": \"" + id + "\""), std::string::npos) << id;
  }
  EXPECT_EQ(work.detectQueued().out, "[]");

  // Both listing paths, by job id and by backup-time range, return the two stored texts in id
  // order.
  const std::string both = "[" + storedDetails(work.database(), "77_" + time) + "," +
                           storedDetails(work.database(), "77_" + time + "_2") + "]";
  EXPECT_EQ(
      runTool({"-get", "-action", "anomalies", "-database", work.database(), "-job_ids", "77"}).out,
      both);
  EXPECT_EQ(runTool({"-get", "-action", "anomalies", "-database", work.database(),
                     "-min_backup_time", time, "-max_backup_time", time})
                .out,
            both);

  // Feedback on the second id releases the c2 job into the history.
  ASSERT_EQ(runTool({"-post", "-action", "userfeedback", "-database", work.database(),
                     "-anomaly_id", "77_" + time + "_2", "-feedback", "1"})
                .exitCode,
            0);
  // Only c1's record is still queued, because feedback covered the _2 anomaly alone.
  ASSERT_EQ(work.detectQueued().exitCode, 0);
  EXPECT_EQ(queryValue(work.database(), "SELECT group_concat(UNIQUE_KEY) FROM DATA_TO_PROCESS"),
            "data_77_c1_" + time);
  EXPECT_EQ(queryValue(work.database(),
                       "SELECT USER_IDENTIFIED_CLUSTER FROM HIST_DATA WHERE "
                       "UNIQUE_KEY = 'data_77_c2_" +
                           time + "'"),
            "1");
}

// A stored details text damaged on disk used to make both arrays invalid JSON, and detect
// marked it handed out with the good ones. Damaged texts are now left out (and logged by
// detect, and left to be handed out), the rest go out byte for byte.
TEST(DetectHandOutTest, DamagedStoredDetailsAreLeftOutOfBothArrays) {
  DetectWorkspace work;
  const std::string log = work.file("engine.log");
  work.writeConfig("[META_DATA]\nLOG_FILE=" + log + "\n");
  // Only 1_10 and 7_10 hold a single JSON object. The others are broken text, an array, an empty
  // string, two objects in a row, and a bare string.
  const struct {
    const char* id;
    const char* details;
  } stored[] = {
      {"1_10", R"({"x": 1})"},
      {"2_10", R"({"x":1,{"DetectionType")"},
      {"3_10", "[1]"},
      {"4_10", ""},
      {"5_10", R"({"a": 1}{"b": 2})"},
      {"6_10", R"("text")"},
      {"7_10", R"({"y": {"z": [2]}})"},
  };
  // The texts are spliced into the SQL; none contains a single quote.
  for (const auto& anomaly : stored) {
    executeSql(work.database(), std::string("INSERT INTO ANOMALY_DATA VALUES ('") + anomaly.id +
                                    "', '" + anomaly.details + "', 0, 'k', 'c', 1000)");
  }
  const std::string good = R"([{"x": 1},{"y": {"z": [2]}}])";
  // The range 0 to 20 covers the time 10 that every id ends with.
  const ToolResult listed = runTool({"-get", "-action", "anomalies", "-database", work.database(),
                                     "-min_backup_time", "0", "-max_backup_time", "20"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, good);
  // Job ids 1, 2, 3 and 7 match two good and two damaged rows; only the good ones are listed.
  const ToolResult byJob = runTool(
      {"-get", "-action", "anomalies", "-database", work.database(), "-job_ids", "1,2,3,7"});
  EXPECT_EQ(byJob.out, good);

  const ToolResult handedOut = work.detectQueued();
  EXPECT_EQ(handedOut.exitCode, 0) << handedOut.err;
  EXPECT_EQ(handedOut.out, good);
  // The damaged rows keep PROCESSED 0, while the two good ones are marked handed out.
  EXPECT_EQ(queryValue(work.database(),
                       "SELECT group_concat(ANOMALY_UNIQUE_ID) FROM ANOMALY_DATA WHERE PROCESSED = "
                       "0 ORDER BY ANOMALY_UNIQUE_ID"),
            "2_10,3_10,4_10,5_10,6_10");
  const std::string logText = readFile(log);
  for (const char* id : {"2_10", "3_10", "4_10", "5_10", "6_10"}) {
    // Each damaged id gets its own log line naming it.
    EXPECT_NE(logText.find(std::string("16 dbscan_detection: Stored details of anomaly ") + id +
                           " are not one JSON object; left out and not handed out"),
              std::string::npos)
        << id;
  }
  // A second request hands out nothing, since the damaged texts are left out again and the good
  // ones are already processed.
  EXPECT_EQ(work.detectQueued().out, "[]");
}

// Four detect requests run at once over 200 waiting anomalies. Each details text holds a distinct
// number, so the union of their outputs must equal the 200 texts exactly.
TEST(DetectHandOutTest, ConcurrentRequestsHandOutEachAnomalyOnce) {
  DetectWorkspace work;
  std::string rows;
  std::set<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    const std::string details = "{\"n\": " + std::to_string(i) + "}";
    expected.insert(details);
    rows += "INSERT INTO ANOMALY_DATA VALUES ('" + std::to_string(i) + "_1', '" + details +
            "', 0, 'k', 'c1', 1);";
  }
  executeSql(work.database(), rows);
  // A data file with no groups, so the requests only hand out waiting anomalies.
  const std::string nothing = work.writeData("nothing.json", "TRAINING_DATA", {});
  std::vector<ToolResult> results(4);
  std::vector<std::thread> requests;
  for (ToolResult& result : results) {
    // Each thread writes only its own slot. The references stay valid because all threads are
    // joined before the results are read.
    requests.emplace_back([&work, &nothing, &result] { result = work.detect(nothing); });
  }
  for (std::thread& request : requests) request.join();

  std::multiset<std::string> handedOut;
  for (const ToolResult& result : results) {
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& array = result.out;
    // An empty hand-out is still "[]", two characters.
    ASSERT_GE(array.size(), 2u);
    // Splitting on braces works only because each text is a flat {"n": i} with no nested braces.
    std::size_t start = array.find('{');
    while (start != std::string::npos) {
      const std::size_t end = array.find('}', start);
      handedOut.insert(array.substr(start, end - start + 1));
      start = array.find('{', end);
    }
  }
  // A multiset keeps duplicates, so an anomaly handed out twice would fail this comparison.
  EXPECT_EQ(handedOut, std::multiset<std::string>(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace sfad::test
