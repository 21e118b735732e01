// sfanomaly report end to end on the example site: what the page shows of each anomaly,
// the two ways of choosing anomalies, the database left as it was, text from the database
// kept inert, and command lines and files it cannot use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sfanomaly/ChartLibrary.h"
#include "sfanomaly/OperatorError.h"
#include "tests/support/DatabaseDump.h"
#include "tests/support/ExampleSite.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToolRunner.h"

namespace sfad::test {
namespace {

class Report : public ::testing::Test {
 protected:
  // Each test builds the example site in its own temporary folder. detected_ keeps the returned
  // anomalies as JSON array text, which tests write out as an anomalies file or splice into one.
  void SetUp() override { detected_ = makeExampleSite(database_); }

  ToolResult report(std::vector<std::string> arguments) {
    // Every call goes to the fixture's database. The test that needs a missing database runs the
    // program directly instead.
    arguments.insert(arguments.begin(), {SFAD_OPERATOR_PATH, "report", "--database", database_});
    return runProgram(arguments);
  }
  ToolResult reportWindow(const std::string& from, const std::string& to) {
    return report({"--from", from, "--to", to, "--output", output_});
  }
  // The page from the first anomaly's section on: what both ways of choosing show alike.
  static std::string anomalySections(const std::string& page) {
    // If the page has no anomaly section, find returns npos and substr throws std::out_of_range,
    // failing the test.
    return page.substr(page.find("<section class=\"anomaly\""));
  }

  // folder_ is declared before database_ and output_ because their initializers call folder_.file,
  // and members are initialized in declaration order.
  TempDir folder_;
  const std::string database_ = folder_.file("detection.db");
  const std::string output_ = folder_.file("report.html");
  std::string detected_;
};

TEST_F(Report, ShowsEachAnomalyWithItsNumbersAndChartsInOneFile) {
  const std::string before = dumpDatabase(database_);
  // December covers all four example anomalies. The only thing on standard output is the output
  // path and the count.
  const ToolResult result = reportWindow("2024-12-01", "2024-12-31");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, output_ + ": 4 anomalies\n");
  EXPECT_EQ(dumpDatabase(database_), before);
  const std::string page = readFile(output_);
  // Each fragment pins one rendered detail: the per-kind summary, one job's row with value, usual
  // range, median and change, the peer description, and the content security policy.
  for (const char* expected : {
           // the summary by kind
           "<tr><td>clustering</td><td class=\"num\">3</td>",
           "<tr><td>deduplication rule</td><td class=\"num\">1</td>",
           // job 1042: value, usual range, the group's median and the change against it
           "<tr><td>Image size</td><td class=\"num\">300.0 GB</td><td class=\"num\">48.0 GB – "
           "52.0 GB</td><td class=\"num\">49.9 GB</td><td class=\"num change\">+501%</td></tr>",
           "<tr><td>Backup files count</td><td class=\"num\">810,000</td>",
           "the 42 newest jobs of the group on dedupe-pool-a before this job",
           // job 3042 fell, job 5042's deduplication collapsed
           "<td class=\"num change\">-95%</td>",
           "<tr><td>Deduplication ratio</td><td class=\"num\">12.00%</td>",
           // job 7001 against its policy type's threshold, without peers
           "<tr><td>Threshold for policy type VMware</td><td class=\"num\">40.00%</td><td "
           "class=\"num change\">-54%</td></tr>",
           "<td class=\"num\">none in the history</td>",
           // self-contained: nothing outside the file may be loaded
           "content=\"default-src 'none'; script-src 'unsafe-inline'; style-src "
           "'unsafe-inline'; img-src data:\"",
       }) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected;
  }
  // The whole charting library text must appear in the page. With no src= or href= attribute, the
  // page loads nothing from outside the file.
  EXPECT_NE(page.find(op::readChartLibrary()), std::string::npos) << "Chart.js is inlined";
  EXPECT_EQ(page.find(" src="), std::string::npos);
  EXPECT_EQ(page.find(" href="), std::string::npos);
}

TEST_F(Report, GroupWithShortHistoryOnItsStorageIsShownOnEveryStorage) {
  // Job 1042's group keeps 12 of its 42 history jobs on its own storage, fewer than a
  // clustering needs there: detection compares it with the group on every storage.
  executeSql(database_,
             "UPDATE HIST_DATA SET DESTINATION_STORAGE_NAME = 'old-pool' WHERE CLIENT = "
             "'fileserver-01' AND BACKUP_TIME < (SELECT BACKUP_TIME FROM HIST_DATA WHERE CLIENT "
             "= 'fileserver-01' ORDER BY BACKUP_TIME DESC LIMIT 1 OFFSET 11)");
  ASSERT_EQ(reportWindow("2024-12-13", "2024-12-13").exitCode, 0);
  const std::string page = readFile(output_);
  EXPECT_NE(page.find("the 42 newest jobs of the group on every storage before this job"),
            std::string::npos);
  // Job 3042's group, untouched here, still compares against its own storage, so both wordings
  // appear on one page.
  EXPECT_NE(page.find("the 42 newest jobs of the group on dedupe-pool-a before this job"),
            std::string::npos)
      << "job 3042's group keeps its history on its storage";
}

TEST_F(Report, AnomaliesFileShowsWhatTheWindowShows) {
  ASSERT_EQ(reportWindow("2024-12-13", "2024-12-13").exitCode, 0);
  const std::string byWindow = readFile(output_);
  // Feeds the anomalies detection returned back in as a file, the second way of choosing.
  writeFile(folder_.file("anomalies.json"), detected_);
  const ToolResult result =
      report({"--anomalies", folder_.file("anomalies.json"), "--output", output_});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Only the anomaly sections are compared, since the page head before them can differ between the
  // two ways of choosing.
  EXPECT_EQ(anomalySections(readFile(output_)), anomalySections(byWindow));
}

TEST_F(Report, WindowSelectsByBackupTimeWithBothEndsIncluded) {
  const std::string backupTime = "1734051600";  // of all four example anomalies
  // The cases cover the exact backup time at both ends, a whole day given as a date, a later
  // range, and a range ending one second before, all to show both ends are included.
  for (const auto& [from, to, count] : std::vector<std::tuple<std::string, std::string, int>>{
           {backupTime, backupTime, 4},
           {"2024-12-13", "2024-12-13", 4},
           {"2024-12-14", "2024-12-31", 0},
           {"0", "1734051599", 0},
       }) {
    const ToolResult result = reportWindow(from, to);
    ASSERT_EQ(result.exitCode, 0) << from << " " << to << ": " << result.err;
    EXPECT_EQ(result.out, output_ + ": " + std::to_string(count) + " anomalies\n") << from;
    // The "No anomalies" notice must appear exactly when the count is zero.
    EXPECT_EQ(readFile(output_).find("No anomalies in this window.") != std::string::npos,
              count == 0);
  }
}

TEST_F(Report, UnreadableStoredDetailsAreLeftOutWithAWarning) {
  // detect stores empty details when it cannot serialize them.
  executeSql(database_,
             "UPDATE ANOMALY_DATA SET ANOMALY_DETAILS = '' WHERE ANOMALY_UNIQUE_ID = "
             "'3042_1734051600'");
  // A bad stored document does not fail the run: the other 3 are reported, and one warning names
  // the job and its backup time.
  const ToolResult result = reportWindow("2024-12-13", "2024-12-13");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, output_ + ": 3 anomalies\n");
  EXPECT_EQ(result.err,
            "sfanomaly: warning: the anomaly of job 3042 at backup time 1734051600 is left out: "
            "its stored details are unreadable (not JSON)\n");
}

TEST_F(Report, TextsOfDocumentsStayText) {
  // A document whose job the database does not hold, with markup in its texts.
  writeFile(
      folder_.file("hostile.json"),
      R"json([{"Attributes": {"jobid": "<b>9</b>", "clientName": "</script><script>alert(1)</script>",
               "backupId": "x", "backupTime": "1734051600", "anomalyId": "9_1734051600",
               "anomalyType": "JOB_BASED", "policyName": "<!--",
               "anomalyBackupFilesCount": "10 (Usual: 2 - 5)"}}])json");
  const ToolResult result =
      report({"--anomalies", folder_.file("hostile.json"), "--output", output_});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string page = readFile(output_);
  // None of the raw markup from the document may survive. The escaped form below shows it was
  // turned into text.
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("<b>9"), std::string::npos);
  EXPECT_EQ(page.find("<!--"), std::string::npos);
  EXPECT_NE(page.find("Job &lt;b&gt;9&lt;/b&gt; · &lt;/script&gt;"), std::string::npos);
  // Job 9 is not in the database, so its section says so instead of showing peers.
  EXPECT_NE(page.find("no longer holds this job"), std::string::npos);
  // A count feature is shown as a plain number with its usual range, without unit conversion.
  EXPECT_NE(page.find("<td class=\"num\">10</td><td class=\"num\">2 – 5</td>"), std::string::npos);
}

TEST_F(Report, UnusableRequestsFailWithOneLineAndWriteNothing) {
  // These files are truncated JSON and a single object instead of an array. partial.json holds the
  // four example documents followed by one that lacks anomalyId, which is reported as element 5,
  // counting from 1.
  writeFile(folder_.file("broken.json"), "[{\"Attributes\": ");
  writeFile(folder_.file("object.json"), "{\"Attributes\": {}}");
  writeFile(folder_.file("partial.json"), "[" + detected_.substr(1, detected_.size() - 2) +
                                              ", {\"Attributes\": {\"jobid\": \"1\"}}]");
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  };
  const std::string missing = folder_.file("missing.db");
  // Exit code 2 marks command lines the program cannot use. Exit code 1 marks files it cannot read
  // or write.
  for (const Case& failure : std::vector<Case>{
           {{"--from", "2024-12-01", "--output", output_}, 2, "--from requires --to"},
           {{"--output", output_}, 2, "report needs either --from and --to, or --anomalies"},
           {{"--from", "1", "--to", "2", "--anomalies", "a.json", "--output", output_},
            2,
            "excludes"},
           {{"--from", "2024-12-31", "--to", "2024-12-01", "--output", output_},
            2,
            "--from 2024-12-31 is after --to 2024-12-01"},
           {{"--from", "yesterday", "--to", "2024-12-01", "--output", output_},
            2,
            "invalid time 'yesterday' for --from"},
           {{"--anomalies", folder_.file("none.json"), "--output", output_},
            1,
            "cannot read the anomalies file"},
           {{"--anomalies", folder_.file("broken.json"), "--output", output_},
            1,
            "cannot read the anomalies file"},
           {{"--anomalies", folder_.file("object.json"), "--output", output_},
            1,
            "is not an array of anomaly details documents"},
           {{"--anomalies", folder_.file("partial.json"), "--output", output_},
            1,
            "element 5 of '" + folder_.file("partial.json") +
                "' is not an anomaly details document: no text member Attributes.anomalyId"},
           {{"--from", "0", "--to", "1", "--output", folder_.file("no/such/folder/r.html")},
            1,
            "cannot write the report"},
       }) {
    SCOPED_TRACE(failure.message);
    const ToolResult result = report(failure.arguments);
    EXPECT_EQ(result.exitCode, failure.exitCode);
    EXPECT_EQ(result.out, "");
    // rfind with position 0 only matches at the start, so this checks the "sfanomaly: " prefix.
    // Exactly one newline means exactly one line.
    EXPECT_EQ(result.err.rfind("sfanomaly: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(failure.message), std::string::npos) << result.err;
    // No failure may leave a report file behind, not even a partial one.
    EXPECT_FALSE(fileExists(output_));
  }
  // Runs the program directly, since the report helper always passes the fixture's database.
  const ToolResult noDatabase = runProgram({SFAD_OPERATOR_PATH, "report", "--database", missing,
                                            "--from", "0", "--to", "1", "--output", output_});
  EXPECT_EQ(noDatabase.exitCode, 1);
  EXPECT_EQ(noDatabase.err, "sfanomaly: no database at '" + missing + "'\n");
  EXPECT_FALSE(fileExists(missing));
  EXPECT_FALSE(fileExists(output_));
}

TEST(ChartLibrary, MissingLibraryNamesThePackageToInstall) {
  try {
    // The error message must carry the system's reason for the failed read and the package that
    // provides the library.
    op::readChartLibrary("/nonexistent/chart.min.js");
    FAIL() << "no error";
  } catch (const op::OperatorError& error) {
    EXPECT_STREQ(error.what(),
                 "cannot read the charting library /nonexistent/chart.min.js (No such file or "
                 "directory): install the package libjs-chart.js");
  }
}

}  // namespace
}  // namespace sfad::test
