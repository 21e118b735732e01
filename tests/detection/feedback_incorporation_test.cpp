// Feedback incorporation and the move of a job into the training history,
// including the move of one feedback row as a single unit.
#include "tests/detection/EngineFixture.h"

namespace sfad::test {
namespace {

// Fixture helpers that seed the queue, anomaly and feedback tables through executeSql on the
// database file, so each test has its rows in place before it calls incorporate.
class FeedbackIncorporationTest : public EngineTest {
 protected:
  // A job held after detection: queued, processed, with an anomaly
  // "<jobId>_1000".
  void holdAnomalousJob(const std::string& jobId) {
    // The job is queued at time 1000, then marked processed and given an anomaly row whose id is
    // "<jobId>_1000" and whose detection key is "data_<jobId>_c1_1000", the id that feedback rows
    // name.
    storeIntoQueue(db_, makeJob(jobId, 1000));
    executeSql(path_, "UPDATE DATA_TO_PROCESS SET PROCESSED_STATUS = 1 WHERE JOB_ID = " + jobId +
                          "; INSERT INTO ANOMALY_DATA VALUES ('" + jobId +
                          "_1000', '{}', 1, "
                          "'data_" +
                          jobId + "_c1_1000', 'c1', 2000);");
  }
  void giveFeedback(const std::string& anomalyId, const std::string& feedback) {
    // The feedback value is spliced in unquoted, so callers pass it as an SQL literal such as "1".
    executeSql(path_, "INSERT INTO ANOMALY_DATA_FEEDBACK VALUES ('" + anomalyId + "', " + feedback +
                          ", 3000);");
  }
  // The count comes back as text, so tests compare it with strings such as "0" or "2".
  std::string count(const std::string& table) { return value("SELECT COUNT(*) FROM " + table); }
  // Fails the removal of one feedback row, after that row's job has been moved.
  void blockFeedbackRemoval(const std::string& anomalyId) {
    // The trigger aborts only the delete of the named row, so other feedback rows are removed
    // normally and the abort reaches the caller as sqlite_exception.
    executeSql(path_,
               "CREATE TRIGGER block BEFORE DELETE ON ANOMALY_DATA_FEEDBACK WHEN "
               "OLD.ANOMALY_UNIQUE_ID = '" +
                   anomalyId + "' BEGIN SELECT RAISE(ABORT, 'blocked'); END;");
  }
};

TEST_F(FeedbackIncorporationTest, FeedbackOneOrTwoMovesTheHeldJobAndAnyOtherValueStays) {
  struct Case {
    const char* feedback;
    bool moved;
  };
  // Only feedback 1 and 2 move the job; 0 and 3 check that values on either side of them leave
  // everything in place.
  for (const Case c : {Case{"1", true}, Case{"2", true}, Case{"0", false}, Case{"3", false}}) {
    SCOPED_TRACE(c.feedback);
    // The tables are emptied at the start of each case so one case's rows cannot change the next
    // case's counts.
    executeSql(path_,
               "DELETE FROM HIST_DATA; DELETE FROM DATA_TO_PROCESS; DELETE FROM "
               "ANOMALY_DATA; DELETE FROM ANOMALY_DATA_FEEDBACK;");
    holdAnomalousJob("77");
    giveFeedback("77_1000", c.feedback);
    LogCapture log;
    engine_.feedback().incorporate();
    EXPECT_EQ(count("ANOMALY_DATA_FEEDBACK"), c.moved ? "0" : "1");
    EXPECT_EQ(count("DATA_TO_PROCESS"), c.moved ? "0" : "1");
    // A moved job's history row carries the feedback as USER_IDENTIFIED_CLUSTER and 1 as MODE, so
    // feedback 2 reads "2 1"; with no history row the expected text is empty.
    EXPECT_EQ(value("SELECT USER_IDENTIFIED_CLUSTER || ' ' || MODE FROM HIST_DATA"),
              c.moved ? std::string(c.feedback) + " 1" : "");
    // The anomaly row keeps its processed flag and detection key whether or not the job moves.
    EXPECT_EQ(value("SELECT PROCESSED || DETECTION_KEY FROM ANOMALY_DATA"), "1data_77_c1_1000");
    // Each moved job writes one progress line naming its client, policy, policy type, schedule and
    // app type; a job that stays writes none.
    ASSERT_EQ(log.entries.size(), c.moved ? 1u : 0u);
    if (c.moved) {
      EXPECT_EQ(log.entries[0].level, kLogProgress);
      EXPECT_EQ(log.entries[0].message,
                "Updating user feedback for training for client = c1, policy = "
                "p1, policy_type "
                "= Standard, schedule_name = daily & app_type = NONE");
    }
  }
}

TEST_F(FeedbackIncorporationTest, FeedbackWithoutAnomalyOrQueuedJobStaysForLaterRuns) {
  // Neither feedback row can be moved: this one names no anomaly, and job 78's anomaly exists but
  // its queue row is deleted below, so both rows stay and nothing reaches the history.
  giveFeedback("404_1000", "1");  // names no anomaly
  holdAnomalousJob("78");
  executeSql(path_, "DELETE FROM DATA_TO_PROCESS;");  // purged meanwhile
  giveFeedback("78_1000", "2");
  engine_.feedback().incorporate();
  EXPECT_EQ(count("ANOMALY_DATA_FEEDBACK"), "2");
  EXPECT_EQ(count("HIST_DATA"), "0");
}

TEST_F(FeedbackIncorporationTest, MovedJobKeepsEveryColumnAndLosesItsQueueRow) {
  JobRecord record = makeJob("77", 1000);
  record.streamNumber = 4;
  record.parentJobId = 12;
  record.startTime = 900;
  record.endTime = 960;
  record.imageSize = 2048.5;
  // Retiring with kNone writes the queued record into HIST_DATA; the expected row lists every
  // column in table order, and values not set above come from makeJob.
  engine_.queue().retire(queued(record), HistoryMark::kNone);
  EXPECT_EQ(rows("SELECT * FROM HIST_DATA"), (TextRows{{"c1_1000",
                                                        "1000",
                                                        "c1",
                                                        "p1",
                                                        "Standard",
                                                        "FULL",
                                                        "daily",
                                                        "NONE",
                                                        "10",
                                                        "2048.5",
                                                        "77",
                                                        "12",
                                                        "1024.0",
                                                        "900",
                                                        "960",
                                                        "60",
                                                        "50.0",
                                                        "1",
                                                        "-1",
                                                        "stu1",
                                                        "4",
                                                        "A1",
                                                        "data_77_c1_1000"}}));
  EXPECT_EQ(count("DATA_TO_PROCESS"), "0");
}

TEST_F(FeedbackIncorporationTest, FailedFeedbackRemovalUndoesThatJobsMoveOnly) {
  holdAnomalousJob("77");
  holdAnomalousJob("78");
  giveFeedback("77_1000", "1");
  giveFeedback("78_1000", "1");
  blockFeedbackRemoval("78_1000");
  // Job 77's move is done before the blocked delete of 78's feedback throws.
  EXPECT_THROW(engine_.feedback().incorporate(), sqlite_exception);
  // The first unit stays done; the failed one is as before: queued, not in
  // history.
  EXPECT_EQ(rows("SELECT JOB_ID FROM HIST_DATA"), (TextRows{{"77"}}));
  EXPECT_EQ(rows("SELECT JOB_ID FROM DATA_TO_PROCESS"), (TextRows{{"78"}}));
  EXPECT_EQ(rows("SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA_FEEDBACK"), (TextRows{{"78_1000"}}));
  // The throw leaves no transaction open on the connection.
  EXPECT_FALSE(db_.inTransaction());
}

TEST_F(FeedbackIncorporationTest,
       FailedUnitInsideAnEnclosingTransactionLeavesTheTransactionUsable) {
  holdAnomalousJob("77");
  holdAnomalousJob("78");
  giveFeedback("77_1000", "1");
  giveFeedback("78_1000", "1");
  blockFeedbackRemoval("78_1000");
  // Inside an outer transaction the failing unit is undone alone; the outer transaction stays
  // open, and once endTransaction runs, job 77's move is the only change to the history and the
  // queue.
  db_.beginTransaction();
  EXPECT_THROW(engine_.feedback().incorporate(), sqlite_exception);
  ASSERT_TRUE(db_.inTransaction());
  db_.endTransaction();
  EXPECT_EQ(rows("SELECT JOB_ID FROM HIST_DATA"), (TextRows{{"77"}}));
  EXPECT_EQ(rows("SELECT JOB_ID FROM DATA_TO_PROCESS"), (TextRows{{"78"}}));
  EXPECT_EQ(count("ANOMALY_DATA_FEEDBACK"), "1");
}

TEST_F(FeedbackIncorporationTest, UnreadableFeedbackTableIsLoggedAndSkipped) {
  // Without the table the feedback read fails; incorporate logs the query, SQLite's return code 1
  // and its message as one progress line and returns without throwing.
  executeSql(path_, "DROP TABLE ANOMALY_DATA_FEEDBACK;");
  LogCapture log;
  EXPECT_NO_THROW(engine_.feedback().incorporate());
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].level, kLogProgress);
  EXPECT_EQ(log.entries[0].message,
            "Error while getting anomaly feedback data. Query execution failed "
            "for  SELECT * FROM "
            "ANOMALY_DATA_FEEDBACK. Return code : 1  no such table: "
            "ANOMALY_DATA_FEEDBACK");
}

}  // namespace
}  // namespace sfad::test
