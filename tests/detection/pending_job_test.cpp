// A pending job reads the same from the run's batch (rows as SQLite hands them over) as from
// a result row, and keeps the stored texts it writes back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "detection/PendingJob.h"
#include "tests/detection/EngineFixture.h"

namespace sfad::test {
namespace {

void expectSameJob(const PendingJob& a, const PendingJob& b) {
  const JobRecord& x = a.record;
  const JobRecord& y = b.record;
  EXPECT_EQ(x.backupId, y.backupId);
  EXPECT_EQ(x.backupTime, y.backupTime);
  EXPECT_EQ(x.client, y.client);
  EXPECT_EQ(x.policy, y.policy);
  EXPECT_EQ(x.policyType, y.policyType);
  EXPECT_EQ(x.scheduleType, y.scheduleType);
  EXPECT_EQ(x.scheduleName, y.scheduleName);
  EXPECT_EQ(x.appType, y.appType);
  EXPECT_EQ(x.numFiles, y.numFiles);
  EXPECT_EQ(x.imageSize, y.imageSize);
  EXPECT_EQ(x.jobId, y.jobId);
  EXPECT_EQ(x.parentJobId, y.parentJobId);
  EXPECT_EQ(x.kbTransferred, y.kbTransferred);
  EXPECT_EQ(x.startTime, y.startTime);
  EXPECT_EQ(x.endTime, y.endTime);
  EXPECT_EQ(x.totalTime, y.totalTime);
  EXPECT_EQ(x.dedupRate, y.dedupRate);
  EXPECT_EQ(x.destinationStorageName, y.destinationStorageName);
  EXPECT_EQ(x.streamNumber, y.streamNumber);
  EXPECT_EQ(x.assetId, y.assetId);
  EXPECT_EQ(a.uniqueKey, b.uniqueKey);
  EXPECT_EQ(a.backupTimeText, b.backupTimeText);
  EXPECT_EQ(a.features.values, b.features.values);
  EXPECT_EQ(a.features.mark, b.features.mark);
}

using PendingJobTest = EngineTest;

// Stored values of earlier versions or other writers: texts in number columns, a REAL whose
// 15-digit text is not its value, a number column read for its text.
TEST_F(PendingJobTest, BatchReadsEveryColumnAsAResultRowDoes) {
  const JobRecord plain = makeJob("7", 1000);
  JobRecord odd = makeJob("8", 2000);
  odd.client = "c_2";  // an escaped key
  storeIntoQueue(db_, plain);
  storeIntoQueue(db_, odd);
  executeSql(path_,
             "UPDATE DATA_TO_PROCESS SET BACKUP_TIME = '20e2x', NUM_FILES = '12abc', "
             "IMAGE_SIZE = 1000000000000123.25, KB_TRANSFERRED = ' 7.5e2x', "
             "DEDUP_RATE = 'rate' WHERE JOB_ID = '8'");

  std::vector<PendingJob> batch;
  engine_.queue().pendingBatch(batch);
  ASSERT_EQ(batch.size(), 2u);
  for (const PendingJob& job : batch) {
    SCOPED_TRACE(job.record.jobId);
    expectSameJob(job, engine_.queue().queuedJob(job.uniqueKey).value());
  }
  const PendingJob& read = batch[0].record.jobId == "8" ? batch[0] : batch[1];
  EXPECT_EQ(read.uniqueKey, odd.uniqueKey());
  EXPECT_EQ(read.backupTimeText, "20e2x");
  EXPECT_EQ(read.record.backupTime, 20);
  EXPECT_EQ(read.record.numFiles, 12);
  EXPECT_EQ(read.features.values[0], 12.0);
  EXPECT_EQ(read.record.imageSize, std::atof("1.00000000000012e+15"));
  EXPECT_EQ(read.record.kbTransferred, 750.0);
  EXPECT_EQ(read.record.dedupRate, 0.0);
  EXPECT_EQ(read.features.mark, -1);
}

}  // namespace
}  // namespace sfad::test
