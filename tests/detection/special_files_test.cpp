// Files that are not what a request needs: a FIFO or device as an input, output or log
// file used to block for good (the output file with the database locked), and an output
// or log file naming one of the request's inputs overwrote or extended it. Inputs must be
// regular files, the output file a regular file (or new) other than the inputs, and a log
// file that is not a regular file of its own is not used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/detection/DetectFixtures.h"

namespace sfad::test {
namespace {

constexpr long long kNextDay = kNewestHistoryBackup + kDay;

class SpecialFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        work.insert(work.writeData("history.json", "TRAINING_DATA", {standardHistory()})).exitCode,
        0);
    JobGroup group;
    group.points = {largeImageJob("77", kNextDay)};
    jobs = work.writeData("jobs.json", "DETECTION_DATA", {group});
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    work.writeConfig("");
  }

  DetectWorkspace work;
  std::string jobs;
  const std::string fifo = work.file("fifo");
};

TEST_F(SpecialFilesTest, InputThatIsNotARegularFileFailsAtOnce) {
  const std::string unreadable = " (not a regular file)";
  const struct {
    std::vector<std::string> request;
    std::string innerMessage;
  } cases[] = {
      {{"-post", "-action", "insert_data", "-database", work.database(), "-data_file", fifo},
       "JSON parsing failed. Details: Failed to load json file - " + fifo + unreadable},
      {{"-post", "-action", "insert_data", "-database", work.database(), "-data_file",
        work.file("")},
       "JSON parsing failed. Details: Failed to load json file - " + work.file("") + unreadable},
      {{"-post", "-action", "detect", "-database", work.database(), "-data_file", fifo,
        "-config_file", work.configPath()},
       "JSON parsing failed. Details: Failed to load json file - " + fifo + unreadable},
      {{"-post", "-action", "userfeedback", "-database", work.database(), "-anomaly_ids", fifo,
        "-feedback", "1"},
       "Invalid json in file " + fifo + unreadable},
  };
  for (const auto& input : cases) {
    SCOPED_TRACE(input.innerMessage);
    const ToolResult result = runTool(input.request);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "{\"errorCode\": 1, \"errorMessage\": \"JSON parsing error.\", "
              "\"innerMessage\": \"" +
                  input.innerMessage + "\"}");
  }
}

// A configuration file that cannot be read gives the defaults, a FIFO included.
TEST_F(SpecialFilesTest, ConfigurationFifoGivesTheDefaults) {
  const ToolResult result = runTool({"-post", "-action", "detect", "-database", work.database(),
                                     "-data_file", jobs, "-config_file", fifo});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\"anomalyId\": \"77_"), std::string::npos);
}

// The refused output file fails the request with code 4 and leaves the inputs as they
// were; the anomaly is handed out by the next request.
TEST_F(SpecialFilesTest, OutputFileMustBeARegularFileOtherThanTheInputs) {
  const std::string dataText = readFile(jobs);
  const std::string configText = "[META_DATA]\nLOG_MODEL_DATA=0\n";
  work.writeConfig(configText);
  for (const std::string& output : {fifo, jobs, work.configPath(), std::string("/dev/null")}) {
    SCOPED_TRACE(output);
    const ToolResult result = work.detect(jobs, {"-output_file", output});
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.err,
              "{\"errorCode\": 4, \"errorMessage\": \"Anomaly detection error.\", "
              "\"innerMessage\": \"Failed to write anomalies to output file " +
                  output + "\"}");
    EXPECT_EQ(readFile(jobs), dataText);
    EXPECT_EQ(readFile(work.configPath()), configText);
  }
  const ToolResult next = work.detectQueued();
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_NE(next.out.find("\"anomalyId\": \"77_"), std::string::npos);
}

// A log file that is not a regular file of its own is left unused; the request succeeds
// with its output and inputs untouched.
TEST_F(SpecialFilesTest, LogFileThatIsNotALogOfItsOwnIsNotUsed) {
  const std::string output = work.file("anomalies.json");
  const std::string dataText = readFile(jobs);
  for (const std::string& log :
       {fifo, jobs, output, std::string("/dev/stdout"), std::string("/dev/stderr")}) {
    SCOPED_TRACE(log);
    const std::string config = "[META_DATA]\nLOG_FILE=" + log + "\n";
    work.writeConfig(config);
    executeSql(work.database(), "UPDATE ANOMALY_DATA SET PROCESSED = 0");
    const bool toFile = log == output || log == jobs;
    const ToolResult result =
        toFile ? work.detect(jobs, {"-output_file", output}) : work.detect(jobs);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string array = toFile ? readFile(output) : result.out;
    EXPECT_EQ(array.front(), '[');
    EXPECT_EQ(array.back(), ']');
    EXPECT_EQ(array.find("dbscan_detection"), std::string::npos);
    EXPECT_EQ(readFile(jobs), dataText);
    EXPECT_EQ(readFile(work.configPath()), config);
  }
}

}  // namespace
}  // namespace sfad::test
