// Model calibration: the radius searched and stored per job group, and its age
// limit.
#include "platform/Platform.h"
#include "tests/detection/EngineFixture.h"

namespace sfad::test {
namespace {

class CalibrationTest : public EngineTest {
 protected:
  static TrainingRow trainingRow(double numFiles, double imageSize) {
    ResultRow row;
    row.set("NUM_FILES", std::to_string(numFiles));
    row.set("IMAGE_SIZE", std::to_string(imageSize));
    row.set("USER_IDENTIFIED_CLUSTER", "-1");
    return trainingRowOf(row);
  }
  // Searches the group's radius and stores it, as a detection run does for a calibration due.
  void calibrate(const JobRecord& job, const TrainingRows& rows, TrainingMode mode) {
    engine_.models().store(job, engine_.models().searchRadius(job, rows, mode));
  }
  // The stored radius as the REAL it is, every bit of it.
  double storedRadius() {
    Quorvan::Stowfleet::UsageReporting::Statement statement(db_.handle(),
                                                            "SELECT EPS FROM DBSCAN_MODEL_PARAMS");
    EXPECT_EQ(sqlite3_step(statement.handle()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(statement.handle(), 0), SQLITE_FLOAT);
    return sqlite3_column_double(statement.handle(), 0);
  }
};

TEST_F(CalibrationTest, ColumnsWithoutDeviationKeepTheFirstRadius) {
  const JobRecord job = queued(makeJob("9", 5000)).record;
  calibrate(job, TrainingRows(5, trainingRow(10, 2048)), TrainingMode::kReduced);
  EXPECT_EQ(storedRadius(), 2.5);
  const std::optional<StoredModel> model = engine_.models().storedModel(job);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->radius, 2.5);
}

TEST_F(CalibrationTest, JobFarFromAllOthersStoresTheValueAfterTheLastTry) {
  // Ten equal jobs and one that lies about 4.9 normalised units away from them.
  TrainingRows rows(10, trainingRow(10, 2048));
  rows.push_back(trainingRow(1e6, 1e9));
  const JobRecord job = queued(makeJob("9", 5000)).record;
  calibrate(job, rows, TrainingMode::kReduced);
  EXPECT_EQ(storedRadius(), 4.000000000000001);
  EXPECT_GT(storedRadius(), 4.0);
  // Read back as text, the radius has 15 significant digits; a radius not yet stored is read
  // the same way.
  const std::optional<StoredModel> model = engine_.models().storedModel(job);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->radius, 4.0);
  EXPECT_EQ(engine_.models().radiusAsStored(4.000000000000001), 4.0);
}

TEST_F(CalibrationTest, StoredModelRowCarriesTheGroupAndTheCaptureTime) {
  JobRecord record = makeJob("9", 5000);
  record.assetId = "NA";
  const int before = platform::currentTime32();
  calibrate(queued(record).record, TrainingRows(3, trainingRow(1, 1)), TrainingMode::kFull);
  const TextRows stored = rows(
      "SELECT CLIENT, POLICY, POLICY_TYPE, SCHEDULE_TYPE, "
      "SCHEDULE_NAME, APP_TYPE, EPS, DESTINATION_STORAGE_NAME, "
      "ASSET_ID, CAPTURE_DATE FROM DBSCAN_MODEL_PARAMS");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(stored[0].begin(), stored[0].end() - 1),
            (std::vector<std::string>{"c1", "p1", "Standard", "FULL", "daily", "NONE", "2.5",
                                      "stu1", "NA"}));
  EXPECT_GE(std::stoi(stored[0].back()), before);
  engine_.models().remove(queued(record).record);
  EXPECT_EQ(value("SELECT COUNT(*) FROM DBSCAN_MODEL_PARAMS"), "0");
}

TEST_F(CalibrationTest, ModelIsDueWithoutRowAndOnceOlderThanFourteenDays) {
  const JobRecord job = queued(makeJob("9", 5000)).record;
  EXPECT_TRUE(ModelStore::isCalibrationDue(engine_.models().storedModel(job)));
  struct Case {
    int age;
    bool due;
  };
  for (const Case c : {Case{1209600, false}, Case{1209601, true}, Case{0, false}}) {
    SCOPED_TRACE(c.age);
    // Retried until the clock stood still around the check, so the age is
    // exact.
    for (;;) {
      const int now = platform::currentTime32();
      executeSql(path_,
                 "INSERT OR REPLACE INTO DBSCAN_MODEL_PARAMS VALUES ('c1', 'p1', "
                 "'Standard', 'FULL', 'daily', 'NONE', 2.5, " +
                     std::to_string(now - c.age) + ", 'stu1', 'A1');");
      const bool due = ModelStore::isCalibrationDue(engine_.models().storedModel(job));
      if (platform::currentTime32() != now) continue;
      EXPECT_EQ(due, c.due);
      break;
    }
  }
}

TEST_F(CalibrationTest, GroupsDifferingOnlyInAssetShareOneModelRow) {
  JobRecord other = makeJob("8", 5000);
  other.assetId = "A2";
  calibrate(queued(makeJob("9", 5000)).record, TrainingRows(3, trainingRow(1, 1)),
            TrainingMode::kFull);
  calibrate(queued(other).record, TrainingRows(3, trainingRow(1, 1)), TrainingMode::kFull);
  EXPECT_EQ(value("SELECT ASSET_ID FROM DBSCAN_MODEL_PARAMS"), "A2");
  EXPECT_TRUE(ModelStore::isCalibrationDue(
      engine_.models().storedModel(queued(makeJob("9", 5000)).record)));
}

}  // namespace
}  // namespace sfad::test
