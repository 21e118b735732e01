// Storing JobRecords: the key, where a record sent again is stored, the fixed MODE and
// status columns, and the column affinities of the two tables.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "intake/JobRecord.h"
#include "tests/intake/IntakeFixture.h"
#include "tests/support/DatabaseDump.h"

namespace sfad::test {
namespace {

using Quorvan::Stowfleet::UsageReporting::kDatabaseOpenFlags;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

JobRecord sampleRecord() {
  JobRecord record;
  record.client = "c1";
  record.backupTime = 1000;
  record.backupId = "c1_1000";
  record.jobId = "1234";
  record.policy = "p1";
  record.policyType = "Standard";
  record.scheduleType = "5";
  record.scheduleName = "daily";
  record.destinationStorageName = "pool1";
  return record;
}

class JobRecordTest : public IntakeTest {
 protected:
  SQLiteDatabase& database() {
    if (!database_) database_ = std::make_unique<SQLiteDatabase>(databasePath, kDatabaseOpenFlags);
    return *database_;
  }

 private:
  std::unique_ptr<SQLiteDatabase> database_;
};

JobRecord keyedRecord(const std::string& jobId, const std::string& client, int backupTime) {
  JobRecord record = sampleRecord();
  record.jobId = jobId;
  record.client = client;
  record.backupTime = backupTime;
  record.backupId = client + "_" + std::to_string(backupTime);
  return record;
}

// A job id and client without "_" keep the key stored databases hold; any "_" in
// them gets the escaped form, so that the key names one job only.
TEST(JobRecordKey, PlainKeysStayAndAmbiguousOnesAreEscaped) {
  const struct {
    const char* jobId;
    const char* client;
    int backupTime;
    const char* key;
  } cases[] = {
      {"1234", "c1", 1000, "data_1234_c1_1000"},
      {"", "c1", 1000, "data__c1_1000"},
      {"1234", "", 1000, "data_1234__1000"},
      {"7", "c1", -5, "data_7_c1_-5"},
      {"a%5Fb", "c.d-e", 1000, "data_a%5Fb_c.d-e_1000"},
      {"a_b", "c", 1000, "data_a%5Fb_c_1000_escaped"},
      {"a", "b_c", 1000, "data_a_b%5Fc_1000_escaped"},
      {"_", "", 1000, "data_%5F__1000_escaped"},
      {"a%5F", "b_c", 1000, "data_a%255F_b%5Fc_1000_escaped"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyedRecord(c.jobId, c.client, c.backupTime).uniqueKey(), c.key)
        << c.jobId << " / " << c.client;
  }
}

// Job ids and clients chosen to collide under plain joining, under the escaping, or
// between the two forms: every distinct (job id, client, backup time) has its own key.
TEST(JobRecordKey, NoTwoDistinctJobsShareAKey) {
  const char* const texts[] = {"",    "a",       "b",        "c",        "a_b",   "b_c", "a_b_c",
                               "_",   "__",      "a_",       "_a",       "%",     "%5F", "a%5Fb",
                               "%25", "a%5F",    "1000",     "a_1000",   "1000_", "-1",  "a_-1",
                               "x_1", "escaped", "_escaped", "1_escaped"};
  const int times[] = {-1, 0, 1, 1000};
  std::map<std::string, std::string> jobOfKey;
  for (const char* jobId : texts) {
    for (const char* client : texts) {
      for (const int time : times) {
        const std::string job = std::string(jobId) + " | " + client + " | " + std::to_string(time);
        const auto [at, added] =
            jobOfKey.emplace(keyedRecord(jobId, client, time).uniqueKey(), job);
        EXPECT_TRUE(added) << job << " shares its key " << at->first << " with " << at->second;
      }
    }
  }
}

// A record sent again is stored where its key already is, with the values of the
// last sending and the mark or status of the stored row; only a new key goes to
// the table named. A key that an earlier version left in both tables is updated
// in both.
struct ResendCase {
  const char* name;
  JobTable first;
  const char* afterFirst;  // SQL run after the first sending
  JobTable again;
  TextRows history;  // NUM_FILES, USER_IDENTIFIED_CLUSTER
  TextRows queue;    // NUM_FILES, PROCESSED_STATUS
};

TEST_F(JobRecordTest, RecordSentAgainStaysWhereItIsWithItsMarkOrStatus) {
  const char* const kBoth =
      "INSERT INTO DATA_TO_PROCESS SELECT * FROM HIST_DATA; "
      "UPDATE DATA_TO_PROCESS SET PROCESSED_STATUS = 1;";
  // One case per two lines reads as a table.
  // clang-format off
  const ResendCase cases[] = {
      {"new key, history", JobTable::History, "DELETE FROM HIST_DATA;", JobTable::History,
       {{"77", "-1"}}, {}},
      {"new key, queue", JobTable::Queue, "DELETE FROM DATA_TO_PROCESS;", JobTable::Queue, {},
       {{"77", "0"}}},
      {"confirmed, training", JobTable::History,
       "UPDATE HIST_DATA SET USER_IDENTIFIED_CLUSTER = 1;", JobTable::History, {{"77", "1"}}, {}},
      {"confirmed, detection", JobTable::History,
       "UPDATE HIST_DATA SET USER_IDENTIFIED_CLUSTER = 2;", JobTable::Queue, {{"77", "2"}}, {}},
      {"retired, detection", JobTable::History, "", JobTable::Queue, {{"77", "-1"}}, {}},
      {"held, detection", JobTable::Queue, "UPDATE DATA_TO_PROCESS SET PROCESSED_STATUS = 1;",
       JobTable::Queue, {}, {{"77", "1"}}},
      {"held, training", JobTable::Queue, "UPDATE DATA_TO_PROCESS SET PROCESSED_STATUS = 1;",
       JobTable::History, {}, {{"77", "1"}}},
      {"pending, training", JobTable::Queue, "", JobTable::History, {}, {{"77", "0"}}},
      {"in both tables, training", JobTable::History, kBoth, JobTable::History, {{"77", "-1"}},
       {{"77", "1"}}},
      {"in both tables, detection", JobTable::History, kBoth, JobTable::Queue, {{"77", "-1"}},
       {{"77", "1"}}},
  };
  // clang-format on
  for (const ResendCase& resend : cases) {
    SCOPED_TRACE(resend.name);
    executeSql(databasePath, "DELETE FROM HIST_DATA; DELETE FROM DATA_TO_PROCESS;");
    JobRecordWriter(database(), resend.first).store(sampleRecord());
    executeSql(databasePath, resend.afterFirst);
    JobRecord again = sampleRecord();
    again.numFiles = 77;
    JobRecordWriter(database(), resend.again).store(again);

    EXPECT_EQ(queryRows(databasePath, "SELECT NUM_FILES, USER_IDENTIFIED_CLUSTER FROM HIST_DATA"),
              resend.history);
    EXPECT_EQ(queryRows(databasePath, "SELECT NUM_FILES, PROCESSED_STATUS FROM DATA_TO_PROCESS"),
              resend.queue);
  }
}

TEST_F(JobRecordTest, KeyDecidesWhatIsOneRow) {
  JobRecord otherJob = sampleRecord();
  otherJob.jobId = "1235";
  JobRecord otherPolicy = sampleRecord();
  otherPolicy.policy = "p2";

  storeIntoQueue(database(), sampleRecord());
  storeIntoQueue(database(), otherJob);
  storeIntoQueue(database(), otherPolicy);

  EXPECT_EQ(queryRows(databasePath, "SELECT UNIQUE_KEY, POLICY FROM DATA_TO_PROCESS ORDER BY 1"),
            (TextRows{{"data_1234_c1_1000", "p2"}, {"data_1235_c1_1000", "p1"}}));
}

TEST_F(JobRecordTest, ColumnAffinityDecidesTheStoredTypes) {
  JobRecord queued = sampleRecord();
  queued.jobId = "1235";
  storeIntoHistory(database(), sampleRecord());
  storeIntoQueue(database(), queued);

  const char kTypes[] =
      "SELECT typeof(SCHEDULE_TYPE), typeof(JOB_ID), typeof(BACKUP_ID), typeof(IMAGE_SIZE) FROM ";
  EXPECT_EQ(queryRows(databasePath, std::string(kTypes) + "HIST_DATA"),
            (TextRows{{"text", "integer", "text", "real"}}));
  EXPECT_EQ(queryRows(databasePath, std::string(kTypes) + "DATA_TO_PROCESS"),
            (TextRows{{"integer", "integer", "text", "real"}}));
}

TEST_F(JobRecordTest, OneWriterStoresManyRecords) {
  JobRecordWriter writer(database(), JobTable::Queue);
  for (int time = 1000; time < 1003; ++time) {
    JobRecord record = sampleRecord();
    record.backupTime = time;
    record.backupId = "c1_" + std::to_string(time);
    writer.store(record);
  }

  EXPECT_EQ(queryValue(databasePath, "SELECT group_concat(BACKUP_TIME) FROM DATA_TO_PROCESS"),
            "1000,1001,1002");
}

}  // namespace
}  // namespace sfad::test
