// Reading the detection configuration file: single values with their clamps and defaults,
// lists, whole sections, and files that are missing or not INI text at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "config/ConfigReader.h"
#include "config/DetectionSettings.h"
#include "tests/support/TestFiles.h"

using sfad::ConfigReader;
using sfad::DetectionSettings;
using sfad::readDetectionSettings;
using sfad::test::TempDir;
using sfad::test::writeFile;
using Items = std::set<std::string>;
using Sections = std::map<std::string, Items>;

namespace {

// path is initialized from dir, which is declared first and so already exists when path is built.
class ConfigFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("detection.ini");

  // Overwrites the file, then reads it through the full settings reader, so each case depends only
  // on its own ini text.
  DetectionSettings settingsOf(const std::string& ini) {
    writeFile(path, ini);
    return readDetectionSettings(path);
  }
};

// One table row: the ini text, then the five values expected after reading it.
struct NumericCase {
  const char* name;
  const char* ini;
  int sensitivity;
  int minObservations;
  int days;
  int maxObservations;
  bool logModelData;
};

// gtest prints a parameter through PrintTo found beside its type; printing only the name keeps
// failure messages readable instead of a byte dump of the struct.
void PrintTo(const NumericCase& numeric, std::ostream* out) { *out << numeric.name; }

class NumericSettingsTest : public ConfigFileTest,
                            public ::testing::WithParamInterface<NumericCase> {};

TEST_P(NumericSettingsTest, ClampsAndDefaults) {
  const NumericCase& c = GetParam();
  const DetectionSettings s = settingsOf(c.ini);
  EXPECT_EQ(s.sensitivityPercentage, c.sensitivity);
  EXPECT_EQ(s.minObservationsForTraining, c.minObservations);
  EXPECT_EQ(s.daysForLastBackupToIgnoreAnomaly, c.days);
  EXPECT_EQ(s.maxObservationsForTraining, c.maxObservations);
  EXPECT_EQ(s.logModelData, c.logModelData);
}

// Defaults are sensitivity 0, minimum 30, days 365, maximum 3000, logging off. Sensitivity is
// clamped to -99..100. A minimum below 30 takes the default, while 50 is kept. Zero or negative
// days and maximum take their defaults. Values are read from their leading digits, so " 25x" gives
// 25 and "abc" gives 0. The last argument names each instance, e.g.
// Table/NumericSettingsTest.ClampsAndDefaults/EmptyFileGivesDefaults.
INSTANTIATE_TEST_SUITE_P(
    Table, NumericSettingsTest,
    ::testing::Values(
        NumericCase{"EmptyFileGivesDefaults", "", 0, 30, 365, 3000, false},
        NumericCase{"SensitivityAboveRangeClampsTo100",
                    "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENTAGE=150\n", 100, 30, 365,
                    3000, false},
        NumericCase{"SensitivityBelowRangeClampsToMinus99",
                    "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENTAGE=-100\n", -99, 30, 365,
                    3000, false},
        NumericCase{"SensitivityAtLowerBoundKept",
                    "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENTAGE=-99\n", -99, 30, 365,
                    3000, false},
        NumericCase{"SensitivityNotANumberReadsZero",
                    "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENTAGE=abc\n", 0, 30, 365,
                    3000, false},
        NumericCase{"SensitivityReadsLeadingDigits",
                    "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENTAGE= 25x\n", 25, 30, 365,
                    3000, false},
        NumericCase{"SmallMinimumZeroDaysAndZeroMaximumTakeDefaults",
                    "[ANOMALY_MODEL_SETTINGS]\nMIN_OBSERVATIONS_FOR_TRAINING=10\n"
                    "DAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY=0\nMAX_OBSERVATIONS_FOR_TRAINING=0\n",
                    0, 30, 365, 3000, false},
        NumericCase{
            "LargerMinimumAndMaximumKeptNegativeDaysDefault",
            "[ANOMALY_MODEL_SETTINGS]\nMIN_OBSERVATIONS_FOR_TRAINING=50\n"
            "DAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY=-5\nMAX_OBSERVATIONS_FOR_TRAINING=5000\n",
            0, 50, 365, 5000, false},
        NumericCase{"DaysKeptNegativeMaximumDefaults",
                    "[ANOMALY_MODEL_SETTINGS]\nDAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY=7\n"
                    "MAX_OBSERVATIONS_FOR_TRAINING=-1\n",
                    0, 30, 7, 3000, false},
        // A present but empty value does not fall back to its default; it reads as 0.
        NumericCase{"PresentButEmptyValuesReadZero",
                    "[ANOMALY_MODEL_SETTINGS]\nMIN_OBSERVATIONS_FOR_TRAINING=\n"
                    "DAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY=\n",
                    0, 30, 365, 3000, false},
        NumericCase{"LogModelDataOne", "[META_DATA]\nLOG_MODEL_DATA=1\n", 0, 30, 365, 3000, true},
        NumericCase{"LogModelDataTwoIsOff", "[META_DATA]\nLOG_MODEL_DATA=2\n", 0, 30, 365, 3000,
                    false},
        NumericCase{"LogModelDataEmptyIsOff", "[META_DATA]\nLOG_MODEL_DATA=\n", 0, 30, 365, 3000,
                    false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Refined detection is on only for exactly 1; "2" and "yes" leave it off. The minimum change keeps
// 1 and 35. It takes 20 for 0, negative, non-numeric or empty values, and clamps 5000 down to
// 1000.
TEST_F(ConfigFileTest, RefinedDetectionIsOnOnlyForOneAndItsMinimumChangeDefaultsToTwenty) {
  struct Case {
    const char* lines;
    bool on;
    int minChange;
  };
  const Case cases[] = {
      {"", false, 20},
      {"REFINED_DETECTION=1\n", true, 20},
      {"REFINED_DETECTION=2\nREFINED_MIN_CHANGE_PERCENTAGE=35\n", false, 35},
      {"REFINED_DETECTION=yes\nREFINED_MIN_CHANGE_PERCENTAGE=1\n", false, 1},
      {"REFINED_MIN_CHANGE_PERCENTAGE=0\n", false, 20},
      {"REFINED_MIN_CHANGE_PERCENTAGE=-5\n", false, 20},
      {"REFINED_MIN_CHANGE_PERCENTAGE=abc\n", false, 20},
      {"REFINED_MIN_CHANGE_PERCENTAGE=\n", false, 20},
      {"REFINED_MIN_CHANGE_PERCENTAGE=5000\n", false, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // Each case's lines are placed under the model settings section.
    const DetectionSettings s = settingsOf(std::string("[ANOMALY_MODEL_SETTINGS]\n") + c.lines);
    EXPECT_EQ(s.refinedDetection, c.on);
    EXPECT_EQ(s.refinedMinChangePercentage, c.minChange);
  }
}

TEST_F(ConfigFileTest, ListItemsAreLowerCasedAndKeepTheirBlanks) {
  const DetectionSettings s = settingsOf(
      "[EXCLUDE_CLIENTS]\nCLIENT_NAME=HostA,hostB\n"
      "[DISABLE_POLICY_TYPE]\nPOLICY_TYPE=\"Standard, Oracle,,\"\n");
  // Items are lower-cased, and the quotes around the policy value do not reach the items. The
  // result is a set, so the two empty texts from ",," collapse into one.
  EXPECT_EQ(s.excludedClients, (Items{"hosta", "hostb"}));
  // Items are the untrimmed texts between commas; the trailing comma adds nothing.
  EXPECT_EQ(s.disabledPolicyTypes, (Items{"standard", " oracle", ""}));
}

// A wholly empty value yields no item at all, unlike the empty text between two commas above.
TEST_F(ConfigFileTest, EmptyListValueExcludesNobody) {
  const DetectionSettings s = settingsOf("[EXCLUDE_CLIENTS]\nCLIENT_NAME=\n");
  EXPECT_TRUE(s.excludedClients.empty());
}

// In these sections every key is a name and its value a list; both are lower-cased, so
// Oracle=NUM_FILES,Image_Size becomes oracle mapped to num_files and image_size.
TEST_F(ConfigFileTest, WholeSectionsMapLowerCasedNamesToTheirItems) {
  const DetectionSettings s = settingsOf(
      "[EXCLUDE_CLIENT_POLICY]\nHostA=Daily,Weekly\nhostC=Monthly\n"
      "[DISABLE_FEATURE_PER_POLICY_TYPE]\nStandard=dedup_rate\nOracle=NUM_FILES,Image_Size\n");
  EXPECT_EQ(s.excludedClientPolicies,
            (Sections{{"hosta", {"daily", "weekly"}}, {"hostc", {"monthly"}}}));
  EXPECT_EQ(s.disabledFeaturesByPolicyType,
            (Sections{{"standard", {"dedup_rate"}}, {"oracle", {"num_files", "image_size"}}}));
}

// With built-in defaults, readValue returns the file's text as written, including case and blanks.
// Failing that, it returns the built-in default for that section and key, and otherwise "".
TEST_F(ConfigFileTest, ReaderAnswersValuesUnchangedAndFallsBackPerKey) {
  writeFile(path, "[ANOMALY_MODEL_SETTINGS]\nMIN_OBSERVATIONS_FOR_TRAINING=MiXeD, Case\n");
  ConfigReader reader(path, ConfigReader::Defaults::kBuiltIn);
  EXPECT_EQ(reader.readValue("ANOMALY_MODEL_SETTINGS", "MIN_OBSERVATIONS_FOR_TRAINING"),
            "MiXeD, Case");
  // This key is absent from the file, so the value is the built-in 3000, the same default the
  // settings use.
  EXPECT_EQ(reader.readValue("ANOMALY_MODEL_SETTINGS", "MAX_OBSERVATIONS_FOR_TRAINING"), "3000");
  EXPECT_EQ(reader.readValue("DATABASE_SETTINGS", "PURGE_DATA_INTERVAL_IN_MONTHS"), "12");
  EXPECT_EQ(reader.readValue("META_DATA", "LOG_MODEL_DATA"), "");
  // The defaults table is keyed exactly.
  EXPECT_EQ(reader.readValue("DATABASE_SETTINGS", "purge_data_interval_in_months"), "");

  // Without defaults, only the file answers, so a key it lacks reads "".
  ConfigReader withoutDefaults(path, ConfigReader::Defaults::kNone);
  EXPECT_EQ(withoutDefaults.readValue("DATABASE_SETTINGS", "PURGE_DATA_INTERVAL_IN_MONTHS"), "");
}

TEST_F(ConfigFileTest, ListsAndSectionsAddToWhatTheCallerHas) {
  writeFile(path, "[S]\nA=x,y\n[T]\nB=z\n");
  ConfigReader reader(path, ConfigReader::Defaults::kBuiltIn);
  Items items{"kept"};
  // readList adds to the caller's set rather than replacing it; a missing key or section leaves
  // the set as it was.
  reader.readList("S", "A", items);
  reader.readList("S", "MISSING", items);
  reader.readList("MISSING", "A", items);
  EXPECT_EQ(items, (Items{"kept", "x", "y"}));

  Sections entries{{"b", {"old"}}, {"other", {"kept"}}};
  // The section's key B, lower-cased to b, replaces the items the caller had under b ("old" is
  // dropped). Names the section does not mention, like "other", are kept.
  reader.readSection("T", entries);
  reader.readSection("MISSING", entries);
  EXPECT_EQ(entries, (Sections{{"b", {"z"}}, {"other", {"kept"}}}));
}

TEST_F(ConfigFileTest, MissingFileGivesTheDefaults) {
  // Three ways a file can be missing: a path that does not exist, an empty path, and a directory.
  for (const std::string& missing : {dir.file("absent.ini"), std::string(), dir.path()}) {
    ConfigReader reader(missing, ConfigReader::Defaults::kBuiltIn);
    // -1 marks a failed load, yet lists and values are still answered, from the defaults.
    EXPECT_EQ(reader.importResult(), -1) << missing;
    Items items;
    reader.readList("EXCLUDE_CLIENTS", "CLIENT_NAME", items);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(reader.readValue("ANOMALY_MODEL_SETTINGS", "DAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY"),
              "365");
    const DetectionSettings s = readDetectionSettings(missing);
    EXPECT_EQ(s.minObservationsForTraining, 30);
    EXPECT_EQ(s.maxObservationsForTraining, 3000);
    EXPECT_TRUE(s.excludedClientPolicies.empty());
  }
}

// A fixed seed gives the same bytes on every run, so a failing seed can be reproduced; each byte
// is the low eight bits of one draw.
std::string randomBytes(unsigned seed, size_t size) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Reading a file of random bytes in a child process: it must neither fail nor print, and
// the process must still exit normally through the library's exit handlers.
TEST_F(ConfigFileTest, RandomBytesReadQuietlyAsDefaults) {
  // Four seeds, each writing 64 KiB of random bytes over the same file.
  for (unsigned seed = 1; seed <= 4; ++seed) {
    writeFile(path, randomBytes(seed, 64 * 1024));
    const std::string output = dir.file("output.txt");
    // The child's output and exit status can be inspected from the parent, and a crash in the
    // reader ends only the child.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // Both standard output and error go to the file, so anything the reader prints shows up in
      // it.
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      const DetectionSettings s = readDetectionSettings(path);
      const bool sane = s.sensitivityPercentage >= -99 && s.sensitivityPercentage <= 100 &&
                        s.minObservationsForTraining >= 30 &&
                        s.daysForLastBackupToIgnoreAnomaly > 0 && s.maxObservationsForTraining > 0;
      // The child reports its check only through the exit status, because gtest expectations in
      // the child would not reach the parent's results.
      std::exit(sane ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when the child was ended by a signal, such as a crash inside the reader.
    ASSERT_TRUE(WIFEXITED(status)) << "seed " << seed;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "seed " << seed;
    EXPECT_EQ(sfad::test::readFile(output), "") << "seed " << seed;
  }
}

}  // namespace
