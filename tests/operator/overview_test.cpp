// sfanomaly overview on the example site and on sites shaped to show each state: the
// counts agree with what the back end stored and would do next, and the database is only
// read.
#include <gtest/gtest.h>

#include "tests/operator/OperatorFixture.h"

namespace sfad::test {
namespace {

class OverviewTest : public OperatorSite {
 protected:
  // Runs overview on the fixture's database with --json, then any extra arguments (for example
  // {"--config", path}), and returns the parsed output. It uses EXPECT rather than ASSERT, so a
  // non-zero exit or any text on standard error is recorded and the test still inspects the
  // output.
  JsonPtr overview(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"overview", "--database", database(), "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ToolResult result = runOperator(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return parsedOutput(result);
  }
};

// Uses the example site and the example detection.ini. It pins every section of the overview, then
// compares database dumps taken before and after to show that overview only reads.
TEST_F(OverviewTest, ExampleSiteAsTheBackEndLeftIt) {
  buildExampleSite();
  // The dump has to be taken before the run so the final comparison can catch any write the
  // overview makes.
  const std::string before = dumpDatabase(database());
  const JsonPtr site = overview({"--config", example("detection.ini")});
  json_t* root = site.get();
  // The example site's 4 groups split into 3 clustering and 1 collecting history. The example
  // configuration excludes none of them.
  EXPECT_EQ(integerAt(root, {"groups", "total"}), 4);
  EXPECT_EQ(integerAt(root, {"groups", "clustering"}), 3);
  EXPECT_EQ(integerAt(root, {"groups", "collectingHistory"}), 1);
  EXPECT_EQ(integerAt(root, {"groups", "excluded"}), 0);
  // The one collecting group is web-07, which holds 1 of the 30 rows it needs before it can be
  // clustered.
  json_t* collecting = json_array_get(member(root, {"groups", "collecting"}), 0);
  EXPECT_STREQ(json_string_value(member(collecting, {"client"})), "web-07");
  EXPECT_EQ(integerAt(collecting, {"rowsHeld"}), 1);
  EXPECT_EQ(integerAt(collecting, {"rowsNeeded"}), 30);
  // Nothing is pending in the queue, so oldestPending is null rather than an object. The 3 held
  // jobs match the 3 anomalies handed out.
  EXPECT_EQ(integerAt(root, {"queue", "pending"}), 0);
  EXPECT_EQ(integerAt(root, {"queue", "held"}), 3);
  EXPECT_TRUE(json_is_null(member(root, {"queue", "oldestPending"})));
  EXPECT_EQ(integerAt(root, {"anomalies", "handedOut"}), 3);
  EXPECT_EQ(integerAt(root, {"anomalies", "awaitingFeedback"}), 3);
  EXPECT_EQ(integerAt(root, {"models", "current"}), 3);
  EXPECT_EQ(integerAt(root, {"models", "due"}), 0);
  // The history figures are checked against direct queries on HIST_DATA rather than fixed numbers,
  // so they follow whatever buildExampleSite stored.
  EXPECT_EQ(integerAt(root, {"history", "rows"}),
            std::stoll(queryValue(database(), "SELECT COUNT(*) FROM HIST_DATA")));
  EXPECT_EQ(integerAt(root, {"history", "firstBackupTime"}),
            std::stoll(queryValue(database(), "SELECT MIN(BACKUP_TIME) FROM HIST_DATA")));
  EXPECT_TRUE(json_is_true(member(root, {"file", "layoutUpToDate"})));
  EXPECT_EQ(dumpDatabase(database()), before);
}

TEST_F(OverviewTest, FeedbackQueueModelsAndExclusions) {
  buildExampleSite();
  // Takes the anomaly with the lowest unique ID, so the test does not depend on which anomalies
  // the example produced.
  const std::string anomaly =
      queryValue(database(), "SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA ORDER BY 1 LIMIT 1");
  // Feedback on a real anomaly is expected to become one item of feedback to apply, which drops
  // awaitingFeedback from 3 to 2.
  ASSERT_EQ(backEnd({"-post", "-action", "userfeedback", "-database", database(), "-anomaly_id",
                     anomaly, "-feedback", "1"})
                .exitCode,
            0);
  // Feedback for an ID no anomaly has is still accepted with exit 0 by the back end, and the
  // overview counts it under feedbackWithoutEffect.
  ASSERT_EQ(backEnd({"-post", "-action", "userfeedback", "-database", database(), "-anomaly_id",
                     "no_such_anomaly", "-feedback", "7"})
                .exitCode,
            0);
  // Resetting fileserver-01's CAPTURE_DATE to 0 makes its model due, so models.due becomes 1. The
  // INSERT copies one history row into DATA_TO_PROCESS with job ID '9001', which gives one pending
  // job whose jobId the queue reports.
  executeSql(database(),
             "UPDATE DBSCAN_MODEL_PARAMS SET CAPTURE_DATE = 0 WHERE CLIENT = 'fileserver-01';"
             "INSERT INTO DATA_TO_PROCESS SELECT BACKUP_ID, 1700000000, CLIENT, POLICY, "
             "POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, NUM_FILES, IMAGE_SIZE, "
             "'9001', PARENT_JOB_ID, KB_TRANSFERRED, START_TIME, END_TIME, TOTAL_TIME, "
             "DEDUP_RATE, MODE, 0, DESTINATION_STORAGE_NAME, STREAM_NUMBER, ASSET_ID, 'late' "
             "FROM HIST_DATA LIMIT 1;");
  const std::string config = work.file("exclude.ini");
  // Excluding client SQL-PROD-02 and disabling policy type vmware are expected to show up as 1
  // excluded group and 1 disabled group.
  writeFile(config,
            "[EXCLUDE_CLIENTS]\nCLIENT_NAME=SQL-PROD-02\n[DISABLE_POLICY_TYPE]\n"
            "POLICY_TYPE=vmware\n");
  const JsonPtr site = overview({"--config", config});
  json_t* root = site.get();
  EXPECT_EQ(integerAt(root, {"anomalies", "feedbackToApply"}), 1);
  EXPECT_EQ(integerAt(root, {"anomalies", "feedbackWithoutEffect"}), 1);
  EXPECT_EQ(integerAt(root, {"anomalies", "awaitingFeedback"}), 2);
  EXPECT_EQ(integerAt(root, {"models", "due"}), 1);
  EXPECT_EQ(integerAt(root, {"queue", "pending"}), 1);
  EXPECT_STREQ(json_string_value(member(root, {"queue", "oldestPending", "jobId"})), "9001");
  EXPECT_TRUE(json_is_true(member(root, {"queue", "nextDetectTakesAll"})));
  EXPECT_EQ(integerAt(root, {"groups", "excluded"}), 1);
  EXPECT_EQ(integerAt(root, {"groups", "disabled"}), 1);
  // Without a configuration nothing is known to be excluded.
  EXPECT_TRUE(json_is_null(member(overview().get(), {"groups", "excluded"})));
}

// The rows a group needs follow the detection run: the configured minimum, times the
// highest stream for jobs without an asset; above 365 rows a single-stream group is
// never clustered.
TEST_F(OverviewTest, RowsNeededFollowStreamsAndSettings) {
  buildExampleSite();
  // Giving one fileserver-01 row stream 2 raises that group's highest stream to 2. With the
  // minimum of 30 seen for web-07, the group then needs 30 × 2 = 60 rows, which is enough to move
  // it into the collecting list.
  executeSql(database(),
             "UPDATE HIST_DATA SET STREAM_NUMBER = 2 WHERE CLIENT = 'fileserver-01' AND "
             "UNIQUE_KEY IN (SELECT UNIQUE_KEY FROM HIST_DATA WHERE CLIENT = 'fileserver-01' "
             "LIMIT 1);");
  json_t* fileserver = nullptr;
  const JsonPtr site = overview();
  json_t* groups = member(site.get(), {"groups", "collecting"});
  // Searches the collecting list by client name, because the group's position in the array is not
  // fixed.
  for (std::size_t i = 0; i < json_array_size(groups); ++i) {
    json_t* group = json_array_get(groups, i);
    if (std::string(json_string_value(member(group, {"client"}))) == "fileserver-01") {
      fileserver = group;
    }
  }
  // ASSERT stops the test here, so a missing group never reaches the null dereference below.
  ASSERT_NE(fileserver, nullptr);
  EXPECT_EQ(integerAt(fileserver, {"rowsNeeded"}), 60);

  const std::string config = work.file("strict.ini");
  // A minimum of 400 is above 365, so 3 groups are expected to fall back to the deduplication rule
  // alone.
  writeFile(config, "[ANOMALY_MODEL_SETTINGS]\nMIN_OBSERVATIONS_FOR_TRAINING=400\n");
  const JsonPtr strict = overview({"--config", config});
  EXPECT_EQ(integerAt(strict.get(), {"groups", "deduplicationRuleOnly"}), 3);
}

TEST_F(OverviewTest, LayoutChangesAreThoseInitializeDetectionMakes) {
  buildExampleSite();
  // Makes four layout changes: drops an index, drops the MIGRATION table, adds the table
  // QUEUED_TO_CAPTURE_DATA and deletes the DEDUP_RATE feature row.
  executeSql(database(),
             "DROP INDEX HIST_TRAINING_INDEX; DROP TABLE MIGRATION; "
             "CREATE TABLE QUEUED_TO_CAPTURE_DATA (X INT); DELETE FROM ANOMALY_FEATURES WHERE "
             "value = 'DEDUP_RATE';");
  const JsonPtr outdated = overview();
  EXPECT_TRUE(json_is_false(member(outdated.get(), {"file", "layoutUpToDate"})));
  std::vector<std::string> changes;
  json_t* list = member(outdated.get(), {"file", "layoutChanges"});
  for (std::size_t i = 0; i < json_array_size(list); ++i) {
    changes.emplace_back(json_string_value(json_array_get(list, i)));
  }
  // The order is asserted exactly: table changes first, then the index, then catalogue rows, each
  // stated as the step that restores the layout.
  EXPECT_EQ(changes,
            (std::vector<std::string>{"create table MIGRATION", "drop table QUEUED_TO_CAPTURE_DATA",
                                      "create index HIST_TRAINING_INDEX",
                                      "add feature catalogue row DEDUP_RATE"}));
  // After the back end's initialize_detection runs, the layout is expected to be up to date, so
  // the listed changes are the ones that action makes.
  ASSERT_EQ(backEnd({"-post", "-action", "initialize_detection", "-database", database()}).exitCode,
            0);
  EXPECT_TRUE(json_is_true(member(overview().get(), {"file", "layoutUpToDate"})));
}

TEST_F(OverviewTest, TextViewNamesEachPart) {
  buildExampleSite();
  // This run gives no --json and no --config, so the text view is checked and the exclusions read
  // "not known (give --config)".
  const ToolResult result = runOperator({"overview", "--database", database()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* text :
       {"Job groups: 4", "collecting history", "web-07", "Queue", "held as anomalies", "Anomalies",
        "awaiting feedback", "Models (renewed after 14 days)", "History", "layout", "up to date",
        "not known (give --config)"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
  }
}

TEST_F(OverviewTest, UnusableInputsFailWithoutWriting) {
  const std::string missing = work.file("missing.db");
  // A database path that does not exist gives exit 1 and one exact line, and the file must not be
  // created as a side effect.
  ToolResult result = runOperator({"overview", "--database", missing});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "sfanomaly: no database at '" + missing + "'\n");
  EXPECT_FALSE(fileExists(missing));

  buildExampleSite();
  // An unreadable configuration fails before anything is printed on standard output.
  result = runOperator({"overview", "--database", database(), "--config", work.file("no.ini")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot read the configuration file"), std::string::npos);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace sfad::test
