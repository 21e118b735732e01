// sfanomaly check: a data file is an error there exactly when insert_data refuses it, with
// the same reason; what the back end accepts silently is a warning; configuration files
// are checked against the keys, rules and names the detection run reads.
#include <gtest/gtest.h>

#include "sfanomaly/NearestName.h"
#include "tests/operator/OperatorFixture.h"

namespace sfad::test {
namespace {

struct DataCase {
  const char* name;
  const char* content;  // a whole file, or a group added after a complete one
  // True writes content as the whole file; false appends it as a second group after kGroup through
  // dataFile.
  bool wholeFile;
};

// gtest prints a case by its name in failure messages instead of its bytes.
void PrintTo(const DataCase& data, std::ostream* out) { *out << data.name; }

// The groups of the cases: two complete ones around the part under test.
const char kFields[] =
    R"("data_points_fields": "JOB_ID,BACKUP_TIME,IMAGE_SIZE,NUM_FILES,DATA_TRANSFERRED,TOTAL_TIME,DEDUP_RATE")";
// A complete group whose single point has one value for each of the seven fields, so any refusal
// comes from the added group.
const char kGroup[] =
    R"({"client": "c1", "policy": "p1", "policy_type": "Standard", "schedule_type": "FULL",
        "schedule_name": "n", "destination_storage": "s",
        "data_points": [["1", 1000, 10.0, 5, 9.5, 60, 90.0]]})";

// An empty group adds nothing, giving the file the clean case uses.
std::string dataFile(const std::string& extraGroup) {
  return "{" + std::string(kFields) + R"(, "data": [)" + kGroup +
         (extraGroup.empty() ? "" : ", " + extraGroup) + "]}";
}

// Each added group differs from a valid one in a single respect; the test does not fix which ones
// are refused, only that check and insert_data agree.
const std::vector<DataCase>& dataCases() {
  static const std::vector<DataCase> cases = {
      {"clean", "", false},
      {"minus_one_values", R"({"client": "c2", "policy": "p", "policy_type": "t",
          "schedule_type": "FULL", "schedule_name": "n", "destination_storage": "s",
          "data_points": [["2", 2000, -1, 5, 9.5, -1, 90.0]]})",
       false},
      {"unknown_group_member", R"({"client": "c2", "policy": "p", "policy_type": "t",
          "schedule_type": "FULL", "schedule_name": "n", "destination_storage": "s",
          "asset": "a1", "data_points": []})",
       false},
      {"points_not_an_array", R"({"client": "c2", "policy": "p", "policy_type": "t",
          "schedule_type": "FULL", "schedule_name": "n", "destination_storage": "s",
          "data_points": "none"})",
       false},
      {"missing_policy", R"({"client": "c2", "policy_type": "t", "schedule_type": "FULL",
          "schedule_name": "n", "destination_storage": "s", "data_points": []})",
       false},
      {"missing_data_points", R"({"client": "c2", "policy": "p", "policy_type": "t",
          "schedule_type": "FULL", "schedule_name": "n", "destination_storage": "s"})",
       false},
      {"text_in_number_field", R"({"client": "c2", "policy": "p", "policy_type": "t",
          "schedule_type": "FULL", "schedule_name": "n", "destination_storage": "s",
          "data_points": [["2", "2000", 1, 5, 9.5, 60, 90.0]]})",
       false},
      {"short_data_point", R"({"client": "c2", "policy": "p", "policy_type": "t",
          "schedule_type": "FULL", "schedule_name": "n", "destination_storage": "s",
          "data_points": [["2", 2000, 1, 5]]})",
       false},
      {"long_data_point", R"({"client": "c2", "policy": "p", "policy_type": "t",
          "schedule_type": "FULL", "schedule_name": "n", "destination_storage": "s",
          "data_points": [["2", 2000, 1, 5, 9.5, 60, 90.0, 1]]})",
       false},
      {"data_point_not_an_array", R"({"client": "c2", "policy": "p", "policy_type": "t",
          "schedule_type": "FULL", "schedule_name": "n", "destination_storage": "s",
          "data_points": [7]})",
       false},
      {"backup_time_out_of_range", R"({"client": "c2", "policy": "p", "policy_type": "t",
          "schedule_type": "FULL", "schedule_name": "n", "destination_storage": "s",
          "data_points": [["2", 9e12, 1, 5, 9.5, 60, 90.0]]})",
       false},
      {"group_member_not_text", R"({"client": "c2", "policy": "p", "policy_type": "t",
          "schedule_type": "FULL", "schedule_name": "n", "destination_storage": "s",
          "asset_id": 7, "data_points": []})",
       false},
  };
  return cases;
}

// Whole files whose root is at fault.
const std::vector<DataCase>& rootCases() {
  // The same comparison for whole files whose root object is at fault, passed unwrapped because
  // wholeFile is true.
  static const std::vector<DataCase> cases = {
      {"not_json", "{\"data\": [", true},
      {"operation_lower_case", R"({"operation": "training_data", "data": []})", true},
      {"operation_not_text", R"({"operation": 1, "data": []})", true},
      {"fields_as_array", R"({"data_points_fields": ["JOB_ID"], "data": []})", true},
      {"no_backup_time", R"({"data_points_fields": "JOB_ID,IMAGESIZE", "dataa": 1,
          "data": [{"client": "c", "policy": "p", "policy_type": "t", "schedule_type": "F",
          "schedule_name": "n", "destination_storage": "s", "data_points": [["1", 5]]}]})",
       true},
      {"no_groups", R"({"operation": "TRAINING_DATA", "data": []})", true},
  };
  return cases;
}

// Each parameter runs in its own fixture, with a fresh work folder and database.
class DataFileAgreement : public OperatorSite, public ::testing::WithParamInterface<DataCase> {};

// insert_data's verdict on the file: "" when it stores it, else its error's inner message.
std::string backEndRefusal(const ToolResult& result) {
  // On failure, standard error must parse as a JSON object whose innerMessage is a string.
  if (result.exitCode == 0) return "";
  const JsonPtr error(json_loads(result.err.c_str(), 0, nullptr));
  return json_string_value(json_object_get(error.get(), "innerMessage"));
}

TEST_P(DataFileAgreement, CheckCallsAnErrorExactlyWhatInsertDataRefuses) {
  const DataCase& data = GetParam();
  const std::string path = work.file(std::string(data.name) + ".json");
  writeFile(path, data.wholeFile ? data.content : dataFile(data.content));
  // Every case starts from a newly initialised database, so earlier cases leave no stored rows
  // behind.
  ASSERT_EQ(backEnd({"-post", "-action", "initialize_detection", "-database", database()}).exitCode,
            0);
  const std::string refusal = backEndRefusal(
      backEnd({"-post", "-action", "insert_data", "-database", database(), "-data_file", path}));

  const ToolResult check = runOperator({"check", "--data-file", path, "--json"});
  const JsonPtr report = parsedOutput(check);
  // member passes nulls through, and json_array_size gives 0 for anything that is not an array, so
  // a report without findings leaves firstError empty.
  json_t* findings = member(json_array_get(member(report.get(), {"files"}), 0), {"findings"});
  std::string firstError;
  // Only the first finding with severity error counts; the loop stops once it is found.
  for (std::size_t i = 0; i < json_array_size(findings) && firstError.empty(); ++i) {
    json_t* finding = json_array_get(findings, i);
    if (std::string(json_string_value(member(finding, {"severity"}))) == "error") {
      firstError = json_string_value(member(finding, {"message"}));
    }
  }
  // When insert_data stores the file, refusal is empty, so check must report no error at all.
  EXPECT_EQ(firstError, refusal) << check.out;
  // A refused file must give exit 2; an accepted one gives 1 when check has any finding, else 0.
  EXPECT_EQ(check.exitCode, refusal.empty() ? (json_array_size(findings) ? 1 : 0) : 2) << check.out;
}

// Both suites run the same test, named after each case.
INSTANTIATE_TEST_SUITE_P(Groups, DataFileAgreement, ::testing::ValuesIn(dataCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });
INSTANTIATE_TEST_SUITE_P(Roots, DataFileAgreement, ::testing::ValuesIn(rootCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

class CheckTest : public OperatorSite {
 protected:
  // Prepends the check subcommand to the operator's arguments.
  ToolResult check(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "check");
    return runOperator(arguments);
  }
};

// What the back end passes over without a word, said with where and why.
TEST_F(CheckTest, DataFileWarningsSayWhereAndWhat) {
  const std::string path = work.file("jobs.json");
  // Field 3 is misspelt, field 5 repeats NUM_FILES, the group has an unknown member asset, and
  // points 2, 3 and 5 give -1 for NUM_FILES.
  writeFile(path, R"({"operation": "DETECTION_DATA",
    "data_points_fields": "JOB_ID,BACKUP_TIME,IMAGESIZE,NUM_FILES,NUM_FILES",
    "data": [{"client": "c1", "policy": "p1", "policy_type": "t", "schedule_type": "FULL",
      "schedule_name": "n", "destination_storage": "s", "asset": "a",
      "data_points": [["1", 1000, 5, 1, 2], ["2", 1001, 5, -1, 2], ["3", 1002, 5, -1, 2],
                      ["4", 1003, 5, 7, 2], ["5", 1004, 5, -1, 2]]}]})");
  const ToolResult result = check({"--data-file", path});
  // Warnings alone give exit 1.
  EXPECT_EQ(result.exitCode, 1);
  // Each expected line only has to appear somewhere in the output; their order is not checked.
  for (const std::string line :
       {": warning: data_points_fields 3: 'IMAGESIZE' is not a field sfanomalydetect reads: "
        "its values are ignored — did you mean IMAGE_SIZE?",
        ": warning: data_points_fields 5: 'NUM_FILES' appears again: only its first value "
        "counts",
        ": warning: data_points_fields: IMAGE_SIZE is missing: every data point stores -1 "
        "(unknown) for it",
        ": warning: group 1 (c1, p1): member 'asset' is ignored — did you mean asset_id?",
        ": warning: group 1 (c1, p1): data points 2-3, 5 give -1 for NUM_FILES: stored as "
        "unknown",
        ": data file loads, with warnings", "check: 0 errors, 8 warnings in 1 file"}) {
    // Each text is sought as a substring, so the path before the colon can differ.
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
  }
}

struct ConfigCase {
  const char* name;
  const char* content;
  const char* finding;  // "" for a clean file
};

void PrintTo(const ConfigCase& config, std::ostream* out) { *out << config.name; }

class ConfigurationFindings : public CheckTest, public ::testing::WithParamInterface<ConfigCase> {};

// A clean file must give exactly the two lines below; otherwise the finding must appear as a whole
// line after the path and ": warning: ".
TEST_P(ConfigurationFindings, EachSilentChangeIsAWarning) {
  const std::string path = work.file("detection.ini");
  writeFile(path, GetParam().content);
  const ToolResult result = check({"--config", path});
  const std::string finding = GetParam().finding;
  if (finding.empty()) {
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out, path + ": configuration clean\ncheck: 0 errors, 0 warnings in 1 file\n");
  } else {
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.out.find(path + ": warning: " + finding + "\n"), std::string::npos)
        << result.out;
  }
}

// The all_known case fixes the clean baseline: every key read, -99 inside the range and an empty
// line at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationFindings,
    ::testing::Values(
        ConfigCase{"all_known",
                   "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENTAGE=-99\n"
                   "[META_DATA]\nLOG_MODEL_DATA=1\n[EXCLUDE_CLIENTS]\n"
                   "CLIENT_NAME=a,b\n[DISABLE_FEATURE_PER_POLICY_TYPE]\n"
                   "Standard=dedup_rate\n",
                   ""},
        ConfigCase{"misspelt_key", "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENT=10\n",
                   "[ANOMALY_DETECTION_SENSITIVITY] SENSITIVITY_PERCENT: is not a key "
                   "sfanomalydetect reads here — did you mean SENSITIVITY_PERCENTAGE?"},
        ConfigCase{"key_in_wrong_section", "[META_DATA]\nMIN_OBSERVATIONS_FOR_TRAINING=40\n",
                   "[META_DATA] MIN_OBSERVATIONS_FOR_TRAINING: is not a key sfanomalydetect "
                   "reads here; it belongs in [ANOMALY_MODEL_SETTINGS]"},
        ConfigCase{"misspelt_section", "[EXCLUDE_CLIENT]\nCLIENT_NAME=a\n",
                   "[EXCLUDE_CLIENT]: section is not read by sfanomalydetect — did you mean "
                   "EXCLUDE_CLIENTS?"},
        ConfigCase{"not_a_number", "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENTAGE=abc\n",
                   "[ANOMALY_DETECTION_SENSITIVITY] SENSITIVITY_PERCENTAGE: 'abc' is not a whole "
                   "number: it reads as 0"},
        ConfigCase{"clamped", "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENTAGE=150\n",
                   "[ANOMALY_DETECTION_SENSITIVITY] SENSITIVITY_PERCENTAGE: 150 is outside -99 "
                   "to 100: the setting becomes 100"},
        ConfigCase{"raised", "[ANOMALY_MODEL_SETTINGS]\nMIN_OBSERVATIONS_FOR_TRAINING=10\n",
                   "[ANOMALY_MODEL_SETTINGS] MIN_OBSERVATIONS_FOR_TRAINING: 10 is below the "
                   "least value, 30: the setting becomes 30"},
        ConfigCase{"default_for_zero",
                   "[ANOMALY_MODEL_SETTINGS]\nMAX_OBSERVATIONS_FOR_TRAINING=0\n",
                   "[ANOMALY_MODEL_SETTINGS] MAX_OBSERVATIONS_FOR_TRAINING: 0 is 0 or less, "
                   "which means the default: the setting becomes 3000"},
        ConfigCase{"switch_not_one", "[META_DATA]\nLOG_MODEL_DATA=yes\n",
                   "[META_DATA] LOG_MODEL_DATA: 'yes' leaves it off: only 1 switches it on, "
                   "anything else is off"},
        ConfigCase{"unread_key", "[DATABASE_SETTINGS]\nPURGE_DATA_INTERVAL_IN_MONTHS=3\n",
                   "[DATABASE_SETTINGS] PURGE_DATA_INTERVAL_IN_MONTHS: is not read by "
                   "sfanomalydetect: it has no effect"},
        ConfigCase{"blank_in_list", "[EXCLUDE_CLIENTS]\nCLIENT_NAME=hostA, hostB\n",
                   "[EXCLUDE_CLIENTS] CLIENT_NAME: item ' hostB' has a blank at its edge, which "
                   "is part of the name: it matches no name without that blank"},
        ConfigCase{"unknown_feature", "[DISABLE_FEATURE_PER_POLICY_TYPE]\nStandard=IMAGESIZE\n",
                   "[DISABLE_FEATURE_PER_POLICY_TYPE] Standard: 'IMAGESIZE' is not a feature, so "
                   "it disables nothing — did you mean IMAGE_SIZE?"},
        ConfigCase{"every_feature",
                   "[DISABLE_FEATURE_PER_POLICY_TYPE]\nStandard=NUM_FILES,"
                   "IMAGE_SIZE,KB_TRANSFERRED,TOTAL_TIME,DEDUP_RATE\n",
                   "[DISABLE_FEATURE_PER_POLICY_TYPE] Standard: every feature is disabled: jobs "
                   "of policy type 'Standard' stay pending, never judged"},
        ConfigCase{"unwritable_log", "[META_DATA]\nLOG_FILE=/no/such/folder/engine.log\n",
                   "[META_DATA] LOG_FILE: '/no/such/folder/engine.log' cannot be written: detect "
                   "runs go on without a log"},
        ConfigCase{"unreadable_line", "[META_DATA]\nLOG_MODEL_DATA=1\nnot a setting\n",
                   "the reader stopped at a line it could not read (result -3): settings after "
                   "it are ignored"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The site's policy types come from the example history; the exact expected output shows that
// ms-sql-server, differing only in case, draws no warning.
TEST_F(CheckTest, PolicyTypesAreComparedWithTheSite) {
  buildExampleSite();
  const std::string path = work.file("types.ini");
  writeFile(path, "[DISABLE_POLICY_TYPE]\nPOLICY_TYPE=ms-sql-server,MS-SQL-Servr\n");
  const ToolResult result = check({"--config", path, "--database", database()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, path +
                            ": warning: [DISABLE_POLICY_TYPE] POLICY_TYPE: no job of the site has "
                            "the policy type 'MS-SQL-Servr' — did you mean MS-SQL-Server?\n" +
                            path + ": configuration loads, with warnings\n" +
                            "check: 0 errors, 1 warning in 1 file\n");
}

// A config file that cannot be read is an error with exit 2, yet the data file in the same run is
// still checked and reported.
TEST_F(CheckTest, UnreadableFilesAndEmptyCommandLinesAreErrors) {
  const std::string missing = work.file("missing.ini");
  ToolResult result =
      check({"--config", missing, "--data-file", sourcePath("examples/history.json")});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.out.find(missing + ": error: cannot be read"), std::string::npos);
  EXPECT_NE(result.out.find("history.json: data file clean"), std::string::npos);

  // Without any file argument, check writes its message to standard error and exits with 2.
  result = check({});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "sfanomaly: nothing to check: give --config, --data-file or both\n");
}

// The cases show that a cut-off key, a leading blank with a case change, and one extra letter all
// find a name, while an unrelated or one-letter name gives "".
TEST(NearestName, SuggestsOnlyLikelySlips) {
  const std::vector<std::string> names = {"SENSITIVITY_PERCENTAGE", "IMAGE_SIZE", "data"};
  EXPECT_EQ(op::nearestName("SENSITIVITY_PERCENT", names), "SENSITIVITY_PERCENTAGE");
  EXPECT_EQ(op::nearestName(" image_size", names), "IMAGE_SIZE");
  EXPECT_EQ(op::nearestName("dataa", names), "data");
  EXPECT_EQ(op::nearestName("CLIENT_NAME", names), "");
  EXPECT_EQ(op::nearestName("x", names), "");
}

}  // namespace
}  // namespace sfad::test
