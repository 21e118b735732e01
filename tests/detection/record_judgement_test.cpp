// Judging apart from applying: records are judged over a connection that cannot write, and
// applying their verdicts then makes exactly the writes they name.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/DetectionSettings.h"
#include "detection/DetectionEngine.h"
#include "detection/RecordJudgement.h"
#include "detection/VerdictWrites.h"
#include "storage/Schema.h"
#include "tests/detection/DetectFixtures.h"
#include "tests/detection/EngineFixture.h"

namespace sfad::test {
namespace {

using Quorvan::Stowfleet::UsageReporting::kDatabaseOpenFlags;

// Jobs in this file are dated one day after the newest backup of the standard history.
constexpr long long kNextDay = kNewestHistoryBackup + kDay;

// The default judgement and the refined one give the same writes through the same apply.
struct JudgementCase {
  // Names the instantiation through the generator below and is what PrintTo shows in failure
  // messages.
  const char* name;
  // Copied into DetectionSettings::refinedDetection to choose which judgement runs.
  bool refined;
  // Expected dispositions of job 51 (usual) and job 52 (large image), which differ between the two
  // judgements.
  Disposition usual;
  Disposition large;
};

// Without this, gtest would print the parameter as raw bytes in failure output.
void PrintTo(const JudgementCase& judgement, std::ostream* out) { *out << judgement.name; }

class RecordJudgement : public ::testing::TestWithParam<JudgementCase> {};

TEST_P(RecordJudgement, JudgingWritesNothingAndApplyingWritesTheVerdict) {
  DetectWorkspace work;
  ASSERT_EQ(
      work.insert(work.writeData("history.json", "TRAINING_DATA", {standardHistory()})).exitCode,
      0);
  // The standard group gets a usual job and one with a large image, 60 seconds apart so their
  // anomaly ids differ.
  JobGroup group;
  group.points = {usualJob("51", kNextDay), largeImageJob("52", kNextDay + 60)};
  // Client c2 has no stored history, so its job is expected to pass with kNoAssetHistory.
  JobGroup newClient;
  newClient.client = "c2";
  newClient.points = {usualJob("53", kNextDay)};
  ASSERT_EQ(
      work.insert(work.writeData("queue.json", "DETECTION_DATA", {group, newClient})).exitCode, 0);
  // Snapshot compared after judging to show that judging changed nothing in the database.
  const std::string before = dumpDatabase(work.database());

  DetectionSettings settings;
  settings.refinedDetection = GetParam().refined;
  std::vector<PendingJob> batch;
  std::map<std::string, Verdict> verdicts;
  {
    // A read-only connection makes any write attempted while judging fail, not go unnoticed.
    SQLiteDatabase readOnly(work.database(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    DetectionEngine engine(work.configPath(), readOnly);
    engine.queue().pendingBatch(batch);
    for (const PendingJob& pending : batch) {
      // operator[] creates an empty Verdict per job id, which judge fills in.
      judge(engine, settings, pending, verdicts[pending.record.jobId]);
    }
  }
  EXPECT_EQ(dumpDatabase(work.database()), before);

  const Verdict& usual = verdicts["51"];
  EXPECT_EQ(usual.disposition, GetParam().usual);
  EXPECT_TRUE(usual.calibratedRadius.has_value());
  EXPECT_FALSE(usual.anomaly.has_value());
  const Verdict& large = verdicts["52"];
  EXPECT_EQ(large.disposition, GetParam().large);
  ASSERT_TRUE(large.anomaly.has_value());
  EXPECT_EQ(large.anomaly->features.count("IMAGE_SIZE"), 1u);
  const Verdict& withoutHistory = verdicts["53"];
  EXPECT_EQ(withoutHistory.disposition, Disposition::kDedupPassed);
  EXPECT_EQ(withoutHistory.dedupCase, DedupCase::kNoAssetHistory);

  {
    // A second, writable connection applies the verdicts of the same batch collected above.
    SQLiteDatabase database(work.database(), kDatabaseOpenFlags);
    DetectionEngine engine(work.configPath(), database);
    for (const PendingJob& pending : batch) {
      applyVerdict(engine, pending, verdicts[pending.record.jobId]);
    }
  }
  // Expects the queue row of job 52 with PROCESSED_STATUS 1.
  EXPECT_EQ(
      queryValue(work.database(), "SELECT JOB_ID || ' ' || PROCESSED_STATUS FROM DATA_TO_PROCESS"),
      "52 1");
  // The anomaly id is the job id and backup time joined by an underscore.
  EXPECT_EQ(queryValue(work.database(), "SELECT GROUP_CONCAT(ANOMALY_UNIQUE_ID) FROM ANOMALY_DATA"),
            "52_" + std::to_string(kNextDay + 60));
  // Both non-anomalous jobs joined the history with the unclustered mark -1.
  EXPECT_EQ(queryValue(work.database(),
                       "SELECT COUNT(*) FROM HIST_DATA WHERE JOB_ID IN ('51', '53') AND "
                       "USER_IDENTIFIED_CLUSTER = -1"),
            "2");
  // Applying leaves exactly one row of model parameters.
  EXPECT_EQ(queryValue(work.database(), "SELECT COUNT(*) FROM DBSCAN_MODEL_PARAMS"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Judgements, RecordJudgement,
    ::testing::Values(JudgementCase{"by_clusters", false, Disposition::kInCluster,
                                    Disposition::kReported},
                      JudgementCase{"by_levels", true, Disposition::kRefinedUsual,
                                    Disposition::kRefinedReported}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

using VerdictWritesTest = EngineTest;

// A job of a new stream whose verdict cannot be written is retired instead, without the
// anomaly the deduplication rule reported for it.
TEST_F(VerdictWritesTest, NewStreamWhoseWritesFailIsRetired) {
  // Standard policy type gets a dedup threshold of 50; the job's rate of 10 is then asserted to be
  // reported.
  executeSql(path_, "INSERT INTO DEDUP_THRESHOLD VALUES ('Standard', 50);");
  JobRecord job = makeJob("9", 5000);
  // Asset "NA" with stream number 2 is the combination asserted to give kNewStream below.
  job.assetId = "NA";
  job.streamNumber = 2;
  job.dedupRate = 10;
  const PendingJob record = queued(job);
  Verdict verdict;
  judge(engine_, DetectionSettings(), record, verdict);
  ASSERT_EQ(verdict.disposition, Disposition::kDedupReported);
  ASSERT_EQ(verdict.dedupCase, DedupCase::kNewStream);

  // Dropping this table makes writing the verdict's per-feature anomaly rows fail.
  executeSql(path_, "DROP TABLE ANOMALY_PER_FEATURE_DATA;");
  LogCapture capture;
  applyVerdict(engine_, record, verdict);
  // applyVerdict rewrites the verdict it is given, so the caller sees the retirement.
  EXPECT_EQ(verdict.disposition, Disposition::kRetiredAfterFailure);
  EXPECT_EQ(value("SELECT COUNT(*) FROM ANOMALY_DATA"), "0");
  EXPECT_EQ(value("SELECT COUNT(*) FROM DATA_TO_PROCESS"), "0");
  // Though retired, the job still joins the history, unclustered.
  EXPECT_EQ(value("SELECT USER_IDENTIFIED_CLUSTER FROM HIST_DATA WHERE JOB_ID = '9'"), "-1");
  // rfind at position 0 tests that the one failure message begins with this text.
  ASSERT_EQ(capture.entries.size(), 1u);
  EXPECT_EQ(capture.entries[0].level, kLogFailure);
  EXPECT_EQ(capture.entries[0].message.rfind(
                "Error while getting job stream count from training set. Jobid - 9. ", 0),
            0u);
}

}  // namespace
}  // namespace sfad::test
