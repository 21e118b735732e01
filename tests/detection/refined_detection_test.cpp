// End-to-end tests of detect with REFINED_DETECTION=1: jobs judged against the level of their
// group's history, in the anomaly details callers already read, with late jobs and the
// feature settings working as in the default judgement.
#include <gtest/gtest.h>

#include "tests/detection/DetectFixtures.h"

namespace sfad::test {
namespace {

constexpr long long kNextDay = kNewestHistoryBackup + kDay;
constexpr const char* kRefined = "[ANOMALY_MODEL_SETTINGS]\nREFINED_DETECTION=1\n";

// A job of the standard group (image sizes 100 to 104 MB, median 102) with the given image
// size in MB.
DataPoint imageJob(const std::string& jobId, long long backupTime, double megabytes) {
  DataPoint job = usualJob(jobId, backupTime);
  job.imageSize = megabytes * 1024;
  return job;
}

// Stores the standard history, writes the configuration and detects the jobs in the
// standard group.
ToolResult detectAfterHistory(const DetectWorkspace& work, const std::string& config,
                              const std::vector<DataPoint>& jobs) {
  const ToolResult stored =
      work.insert(work.writeData("history.json", "TRAINING_DATA", {standardHistory()}));
  EXPECT_EQ(stored.exitCode, 0) << stored.err;
  work.writeConfig(config);
  JobGroup group;
  group.points = jobs;
  return work.detect(work.writeData("jobs.json", "DETECTION_DATA", {group}));
}

TEST(RefinedDetectionTest, ReportsAJumpInTheUsualDetailsAndIgnoresWobble) {
  const std::string time = std::to_string(kNextDay);
  const std::string id = "77_" + time;
  DetectWorkspace work;
  // 110 MB (8% above the median) would be reported by the default judgement.
  const ToolResult result = detectAfterHistory(
      work, kRefined, {imageJob("76", kNextDay, 110), imageJob("77", kNextDay, 130)});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The usual range is 20% around the median of 102 MB; the score is the change (28 MB) over
  // the change allowed (20.4 MB).
  EXPECT_EQ(result.out,
            "[{\"DetectionType\": \"dbscan\", \"DetectionTime\": \"" +
                detectionTime(work.database(), id) +
                "\", \"SizeUnit\": \"MB\", \"Attributes\": {\"jobid\": \"77\", \"clientName\": "
                "\"c1\", \"policyName\": \"p1\", \"policyType\": \"Standard\", \"scheduleName\": "
                "\"daily\", \"backupId\": \"c1_" +
                time + "\", \"backupTime\": \"" + time +
                "\", \"scheduleType\": \"FULL\", \"anomalyImageSize\": \"130.0000 MB (Usual: "
                "81.6000 MB - 122.4000 MB)\", \"anomalyFeedback\": \"Report as false positive\", "
                "\"anomalyId\": \"" +
                id +
                "\", \"anomalyType\": \"JOB_BASED\", \"summary\": \"Anomaly image size\", "
                "\"count\": \"1\", \"score\": \"1.37\", \"storageName\": \"pool\"}}]");
  EXPECT_EQ(queryValue(work.database(), "SELECT COUNT(*) FROM HIST_DATA WHERE JOB_ID = '76'"), "1");
  EXPECT_EQ(queryRows(work.database(),
                      "SELECT FEATURE, CURRENT_VALUE, MIN_VALUE, MAX_VALUE FROM "
                      "ANOMALY_PER_FEATURE_DATA"),
            (TextRows{{"IMAGE_SIZE", "130.0", "81.6", "122.4"}}));

  DetectWorkspace byDefault;
  const ToolResult reported = detectAfterHistory(byDefault, "", {imageJob("76", kNextDay, 110)});
  EXPECT_NE(reported.out.find("\"anomalyId\": \"76_"), std::string::npos) << reported.out;
}

TEST(RefinedDetectionTest, SettingsShapeWhatIsReported) {
  struct Case {
    const char* name;
    std::string lines;  // after REFINED_DETECTION=1 in [ANOMALY_MODEL_SETTINGS]
    long long backupTime;
    std::vector<std::string> reported;  // job ids
  };
  const Case cases[] = {
      {"the default minimum change", "", kNextDay, {"77", "78"}},
      {"a larger minimum change", "REFINED_MIN_CHANGE_PERCENTAGE=30\n", kNextDay, {"78"}},
      // The first job is late and joins the history unjudged; the second then is not late.
      {"a job one day after the limit is late",
       "DAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY=1\n",
       kNextDay + kDay,
       {"78"}},
      {"a disabled feature is not judged",
       "[DISABLE_FEATURE_PER_POLICY_TYPE]\nStandard=IMAGE_SIZE\n",
       kNextDay,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetectWorkspace work;
    const ToolResult result =
        detectAfterHistory(work, std::string(kRefined) + c.lines,
                           {imageJob("77", c.backupTime, 130), imageJob("78", c.backupTime, 150)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    TextRows expected;
    for (const std::string& job : c.reported) {
      expected.push_back({job + "_" + std::to_string(c.backupTime)});
    }
    EXPECT_EQ(queryRows(work.database(), "SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA ORDER BY 1"),
              expected);
  }
}

}  // namespace
}  // namespace sfad::test
