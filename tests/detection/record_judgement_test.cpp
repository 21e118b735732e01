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

namespace sfad::test {
namespace {

using Quorvan::Stowfleet::UsageReporting::kDatabaseOpenFlags;
using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::ResultRow;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;

constexpr long long kNextDay = kNewestHistoryBackup + kDay;

TEST(RecordJudgement, JudgingWritesNothingAndApplyingWritesTheVerdict) {
  DetectWorkspace work;
  ASSERT_EQ(
      work.insert(work.writeData("history.json", "TRAINING_DATA", {standardHistory()})).exitCode,
      0);
  JobGroup group;
  group.points = {usualJob("51", kNextDay), largeImageJob("52", kNextDay + 60)};
  JobGroup newClient;
  newClient.client = "c2";
  newClient.points = {usualJob("53", kNextDay)};
  ASSERT_EQ(
      work.insert(work.writeData("queue.json", "DETECTION_DATA", {group, newClient})).exitCode, 0);
  const std::string before = dumpDatabase(work.database());

  const DetectionSettings settings;
  QueryResult batch;
  std::map<std::string, Verdict> verdicts;
  {
    SQLiteDatabase readOnly(work.database(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    DetectionEngine engine(work.configPath(), readOnly);
    engine.queue().pendingBatch(batch);
    for (const ResultRow& pending : batch) {
      judge(engine, settings, WorkingRecord(pending), verdicts[pending.text("JOB_ID")]);
    }
  }
  EXPECT_EQ(dumpDatabase(work.database()), before);

  const Verdict& usual = verdicts["51"];
  EXPECT_EQ(usual.disposition, Disposition::kInCluster);
  EXPECT_TRUE(usual.calibratedRadius.has_value());
  EXPECT_FALSE(usual.anomaly.has_value());
  const Verdict& large = verdicts["52"];
  EXPECT_EQ(large.disposition, Disposition::kReported);
  ASSERT_TRUE(large.anomaly.has_value());
  EXPECT_EQ(large.anomaly->features.count("IMAGE_SIZE"), 1u);
  const Verdict& withoutHistory = verdicts["53"];
  EXPECT_EQ(withoutHistory.disposition, Disposition::kDedupPassed);
  EXPECT_EQ(withoutHistory.dedupCase, DedupCase::kNoAssetHistory);

  {
    SQLiteDatabase database(work.database(), kDatabaseOpenFlags);
    DetectionEngine engine(work.configPath(), database);
    for (const ResultRow& pending : batch) {
      applyVerdict(engine, WorkingRecord(pending), verdicts[pending.text("JOB_ID")]);
    }
  }
  EXPECT_EQ(
      queryValue(work.database(), "SELECT JOB_ID || ' ' || PROCESSED_STATUS FROM DATA_TO_PROCESS"),
      "52 1");
  EXPECT_EQ(queryValue(work.database(), "SELECT GROUP_CONCAT(ANOMALY_UNIQUE_ID) FROM ANOMALY_DATA"),
            "52_" + std::to_string(kNextDay + 60));
  EXPECT_EQ(queryValue(work.database(),
                       "SELECT COUNT(*) FROM HIST_DATA WHERE JOB_ID IN ('51', '53') AND "
                       "USER_IDENTIFIED_CLUSTER = -1"),
            "2");
  EXPECT_EQ(queryValue(work.database(), "SELECT COUNT(*) FROM DBSCAN_MODEL_PARAMS"), "1");
}

}  // namespace
}  // namespace sfad::test
