// insert_data through the built binary: records stored with exit code 0 and no output,
// a faulty file reported on standard error with exit code 1.
#include <gtest/gtest.h>

#include "tests/intake/IntakeFixture.h"
#include "tests/support/DatabaseDump.h"
#include "tests/support/ToolRunner.h"

namespace sfad::test {
namespace {

class InsertDataTest : public IntakeTest {
 protected:
  ToolResult insertData(const std::string& dataFileText) {
    writeFile(dataPath, dataFileText);
    return runTool(
        {"-post", "-action", "insert_data", "-database", databasePath, "-data_file", dataPath});
  }
};

TEST_F(InsertDataTest, StoresTheFileSilently) {
  const ToolResult result =
      insertData(R"({"operation": "DETECTION_DATA", "data_points_fields": "JOB_ID,BACKUP_TIME", )"
                 R"("data": [)" +
                 group(R"("data_points": [["1", 1000], ["2", 1001]])") + "]}");

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(queryValue(databasePath, "SELECT group_concat(UNIQUE_KEY) FROM DATA_TO_PROCESS"),
            "data_1_c1_1000,data_2_c1_1001");
}

// Job a_b of client c and job a of client b_c at one time used to share one key, so the
// second replaced the first; a resend of either still replaces only itself.
TEST_F(InsertDataTest, JobsWhoseTextsJoinAlikeAreTwoRows) {
  const std::string file =
      R"({"operation": "DETECTION_DATA", "data_points_fields": "JOB_ID,BACKUP_TIME,NUM_FILES", )"
      R"("data": [{"client": "c", "policy": "p1", "policy_type": "Standard", )"
      R"("schedule_type": "0", "schedule_name": "daily", "destination_storage": "pool1", )"
      R"("data_points": [["a_b", 1000, 1]]}, {"client": "b_c", "policy": "p1", )"
      R"("policy_type": "Standard", "schedule_type": "0", "schedule_name": "daily", )"
      R"("destination_storage": "pool1", "data_points": [["a", 1000, 2]]}]})";
  for (int sending = 0; sending < 2; ++sending) {
    ASSERT_EQ(insertData(file).exitCode, 0);
    EXPECT_EQ(queryRows(databasePath,
                        "SELECT JOB_ID, CLIENT, NUM_FILES, UNIQUE_KEY FROM DATA_TO_PROCESS "
                        "ORDER BY NUM_FILES"),
              (TextRows{{"a_b", "c", "1", "data_a%5Fb_c_1000_escaped"},
                        {"a", "b_c", "2", "data_a_b%5Fc_1000_escaped"}}));
  }
}

// A database of an earlier version holds job a_b of client c under its plain key, in the
// history with a feedback mark. Sent again (here for detection), it replaces that row and
// keeps its mark, instead of standing twice; job a of client b_c, whose plain key that row
// holds, gets its escaped key.
TEST_F(InsertDataTest, JobStoredUnderThePlainKeyByAnEarlierVersionIsFoundAgain) {
  const std::string history =
      R"({"operation": "TRAINING_DATA", "data_points_fields": "JOB_ID,BACKUP_TIME,NUM_FILES", )"
      R"("data": [{"client": "c", "policy": "p1", "policy_type": "Standard", )"
      R"("schedule_type": "0", "schedule_name": "daily", "destination_storage": "pool1", )"
      R"("data_points": [["a_b", 1000, 1]]}]})";
  ASSERT_EQ(insertData(history).exitCode, 0);
  executeSql(databasePath,
             "UPDATE HIST_DATA SET UNIQUE_KEY = 'data_a_b_c_1000', USER_IDENTIFIED_CLUSTER = 1");

  const std::string resend =
      R"({"operation": "DETECTION_DATA", "data_points_fields": "JOB_ID,BACKUP_TIME,NUM_FILES", )"
      R"("data": [{"client": "c", "policy": "p1", "policy_type": "Standard", )"
      R"("schedule_type": "0", "schedule_name": "daily", "destination_storage": "pool1", )"
      R"("data_points": [["a_b", 1000, 3]]}, {"client": "b_c", "policy": "p1", )"
      R"("policy_type": "Standard", "schedule_type": "0", "schedule_name": "daily", )"
      R"("destination_storage": "pool1", "data_points": [["a", 1000, 2]]}]})";
  ASSERT_EQ(insertData(resend).exitCode, 0);
  EXPECT_EQ(queryRows(databasePath,
                      "SELECT JOB_ID, CLIENT, NUM_FILES, USER_IDENTIFIED_CLUSTER, UNIQUE_KEY "
                      "FROM HIST_DATA"),
            (TextRows{{"a_b", "c", "3", "1", "data_a_b_c_1000"}}));
  EXPECT_EQ(queryRows(databasePath, "SELECT JOB_ID, CLIENT, UNIQUE_KEY FROM DATA_TO_PROCESS"),
            (TextRows{{"a", "b_c", "data_a_b%5Fc_1000_escaped"}}));
}

TEST_F(InsertDataTest, FaultyFileIsReportedWithCodeOne) {
  const std::string before = dumpDatabase(databasePath);

  const ToolResult result = insertData(R"({"data_points_fields": "BACKUP_TIME", "data": [)" +
                                       group(R"("data_points": [[1000], [1001, 1]])") + "]}");

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            parsingError("Mismatch in field 'data_points_fields' and 'data_points' array."));
  EXPECT_EQ(dumpDatabase(databasePath), before);
}

}  // namespace
}  // namespace sfad::test
