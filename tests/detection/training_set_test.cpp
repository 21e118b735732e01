// Training-set selection: history requirements, full and reduced sets, feature
// vectors, the group's last backup and the confirmed-job check.
#include "tests/detection/EngineFixture.h"

namespace sfad::test {
namespace {

// Adds to EngineTest a helper that fills HIST_DATA through storeIntoHistory on db_, so each test
// can lay out history per storage, asset and stream before asking engine_.history() for a set, a
// count or a time.
class TrainingSetTest : public EngineTest {
 protected:
  // Stores `count` history jobs of the group from backup time `firstTime` on;
  // NUM_FILES carries the backup time so that the order of a set can be read
  // back.
  void storeHistory(int count, int firstTime, const std::string& storage = "stu1",
                    const std::string& asset = "A1", int stream = 0) {
    // Job ids join storage, asset, stream and index, so calls that differ in any of these never
    // collide. Backup times run one apart: storeHistory(3, 1000) stores times 1000, 1001 and 1002,
    // with NUM_FILES equal to each.
    for (int i = 0; i < count; ++i) {
      JobRecord job = makeJob(storage + asset + std::to_string(stream) + "_" + std::to_string(i),
                              firstTime + i);
      job.destinationStorageName = storage;
      job.assetId = asset;
      job.streamNumber = stream;
      job.numFiles = firstTime + i;
      storeIntoHistory(db_, job);
    }
  }
};

// 29 rows on the job's own storage is one short of the minimum of 30, so trainingSet falls back to
// kReduced and takes both storages of asset A1: 29 + 10 = 39 rows, the newest being stu2's 2000 +
// 9 = 2009.
TEST_F(TrainingSetTest, ShortHistoryOnOwnStorageFallsBackToReducedSetOverAllStorages) {
  storeHistory(29, 1000, "stu1");
  storeHistory(10, 2000, "stu2");
  TrainingRows rows;
  EXPECT_EQ(engine_.history().trainingSet(queued(makeJob("9", 5000)).record, rows, 30, 365),
            TrainingMode::kReduced);
  ASSERT_EQ(rows.size(), 39u);
  EXPECT_EQ(rows[0].value("NUM_FILES"), 2009.0);  // newest first, from any storage
  EXPECT_EQ(rows[0].value("TOTAL_TIME"), 0.0);    // not read in reduced mode

  FeatureMatrix matrix;
  // A reduced row yields a two-value vector whose first value is NUM_FILES, here that of the
  // newest row.
  buildFeatureVectors(rows, matrix, TrainingMode::kReduced, {});
  ASSERT_EQ(matrix.size(), 39u);
  EXPECT_EQ(matrix[0], (FeatureVector{2009.0, 2048.0}));

  // A 30th row on stu1 meets the minimum, so the same job now gets kFull and exactly 30 rows.
  storeHistory(1, 3000, "stu1");
  rows.clear();
  EXPECT_EQ(engine_.history().trainingSet(queued(makeJob("9", 5000)).record, rows, 30, 365),
            TrainingMode::kFull);
  EXPECT_EQ(rows.size(), 30u);
}

// 400 rows against a limit of 365: the set starts at the newest row, time 400, and stops at 400 −
// 364 = 36.
TEST_F(TrainingSetTest, SetIsNewestFirstAndCutAtTheLimit) {
  storeHistory(400, 1);
  TrainingRows rows;
  EXPECT_EQ(engine_.history().trainingSet(queued(makeJob("9", 5000)).record, rows, 30, 365),
            TrainingMode::kFull);
  ASSERT_EQ(rows.size(), 365u);
  EXPECT_EQ(rows.front().value("NUM_FILES"), 400.0);
  EXPECT_EQ(rows.back().value("NUM_FILES"), 36.0);  // the 35 oldest are left out
}

// Only the exact asset "NA" multiplies the minimum by the highest stream seen, with stream 0 still
// counting as one minimum. Any other asset with history gives 30 and a highest stream of 0. With
// no history for the asset the result is −1 and maxStream is left unchanged.
TEST_F(TrainingSetTest, RequiredObservationsFollowAssetAndHighestStream) {
  struct Case {
    const char* name;
    std::string historyAsset;
    std::vector<int> historyStreams;
    std::string jobAsset;
    int expectedRequired;
    int expectedMaxStream;
  };
  const Case cases[] = {
      {"real asset", "A1", {0, 2}, "A1", 30, 0},
      {"lower-case na is an asset", "na", {0, 3}, "na", 30, 0},
      {"mixed-case Na is an asset", "Na", {1}, "Na", 30, 0},
      {"streams 0 to 3 need three minimums", "NA", {0, 1, 2, 3}, "NA", 90, 3},
      {"highest stream 0 needs one minimum", "NA", {0}, "NA", 30, 0},
      {"no history of the asset", "A2", {0}, "A1", -1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty history, so rows stored by an earlier case cannot change the
    // count.
    executeSql(path_, "DELETE FROM HIST_DATA;");
    for (int stream : c.historyStreams)
      storeHistory(1, 1000 + stream, "stu1", c.historyAsset, stream);
    JobRecord job = makeJob("9", 5000);
    job.assetId = c.jobAsset;
    // Starting at 7 lets the last case show that maxStream is not written when no history matches.
    int maxStream = 7;
    EXPECT_EQ(engine_.history().requiredObservations(queued(job).record, 30, maxStream),
              c.expectedRequired);
    EXPECT_EQ(maxStream, c.expectedMaxStream);
  }
}

// hasStreamHistory matches the stream number as well as the asset: the history here is on stream 2
// only.
TEST_F(TrainingSetTest, StreamHistoryIsCountedPerStreamNumber) {
  storeHistory(1, 1000, "stu1", "NA", 2);
  JobRecord job = makeJob("9", 5000);
  job.assetId = "NA";
  job.streamNumber = 2;
  EXPECT_TRUE(engine_.history().hasStreamHistory(queued(job).record));
  job.streamNumber = 3;
  EXPECT_FALSE(engine_.history().hasStreamHistory(queued(job).record));
}

// Names in the disabled list are lower case and still remove the upper-case columns. In full mode,
// dropping IMAGE_SIZE leaves NUM_FILES, KB_TRANSFERRED, TOTAL_TIME and DEDUP_RATE in that order.
// In reduced mode, the list removes every reduced feature.
TEST_F(TrainingSetTest, DisabledFeaturesAreLeftOutByLowerCasedName) {
  ResultRow row;
  for (const auto& [column, text] :
       std::vector<std::pair<std::string, std::string>>{{"NUM_FILES", "10"},
                                                        {"IMAGE_SIZE", "2048.5"},
                                                        {"KB_TRANSFERRED", "7"},
                                                        {"TOTAL_TIME", "60"},
                                                        {"DEDUP_RATE", "1.5"}}) {
    row.set(column, text);
  }
  FeatureMatrix matrix;
  buildFeatureVectors({trainingRowOf(row)}, matrix, TrainingMode::kFull, {"image_size"});
  EXPECT_EQ(matrix, (FeatureMatrix{{10.0, 7.0, 60.0, 1.5}}));
  matrix.clear();
  buildFeatureVectors({trainingRowOf(row)}, matrix, TrainingMode::kReduced,
                      {"num_files", "image_size", "total_time"});
  EXPECT_EQ(matrix, (FeatureMatrix{{}}));  // an empty vector still makes a row
}

// Reduced mode looks at the rows its training set is drawn from: every storage of
// the job's asset.
TEST_F(TrainingSetTest, LastBackupTimeOfReducedModeSpansAllStoragesOfTheAsset) {
  // In full mode, only stu1/A1 counts, so the last time is 1002. Reduced mode takes every storage
  // of A1, giving stu2's 1501 and skipping A2's later 1800. A row of A1 on a storage named "NA" at
  // 1600 then becomes the newest.
  storeHistory(3, 1000, "stu1");
  storeHistory(2, 1500, "stu2");
  storeHistory(1, 1800, "stu2", "A2");
  const JobRecord job = queued(makeJob("9", 5000)).record;
  EXPECT_EQ(engine_.history().lastBackupTime(job, TrainingMode::kFull), 1002);
  EXPECT_EQ(engine_.history().lastBackupTime(job, TrainingMode::kReduced), 1501);
  storeHistory(1, 1600, "NA");
  EXPECT_EQ(engine_.history().lastBackupTime(job, TrainingMode::kReduced), 1600);
}

// Points at (0,0) and (3,4) are exactly 5 apart. A threshold of 5.0 therefore counts the confirmed
// job as near, while 4.999 does not. Rows marked −1 are ignored, so with no confirmed row the job
// is far at any threshold.
TEST_F(TrainingSetTest, ConfirmedJobWithinThresholdIsInclusive) {
  const FeatureMatrix matrix = {{0.0, 0.0}, {0.0, 0.0}, {3.0, 4.0}};
  TrainingRow unmarked, confirmed;
  unmarked.mark = -1;
  confirmed.mark = 1;
  const DbscanClusterer clusterer(2.5, 3, STOP_WHEN_FIRST_CLUSTERED);
  const JobHistory& history = engine_.history();
  // The unmarked job at distance 0 never counts; the confirmed one lies at
  // exactly 5.
  EXPECT_FALSE(history.isFarFromConfirmedJobs({unmarked, confirmed}, matrix, 5.0, clusterer));
  EXPECT_TRUE(history.isFarFromConfirmedJobs({unmarked, confirmed}, matrix, 4.999, clusterer));
  EXPECT_TRUE(history.isFarFromConfirmedJobs({unmarked, unmarked}, matrix, 5.0, clusterer));
}

}  // namespace
}  // namespace sfad::test
