// sfanomaly whatif: its anomaly documents are those of real detect requests replaying the
// window, it never changes the site's files and leaves no scratch behind, it compares with
// what the site holds, and bad input gets one clear line.
#include <gtest/gtest.h>
#include <jansson.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/operator/WhatifSites.h"
#include "tests/support/DatabaseDump.h"
#include "tests/support/TextRewrites.h"

namespace sfad::test {
namespace {

namespace fs = std::filesystem;

// Drives the sfanomaly whatif command as a separate process and checks it from outside.
// windowArguments supplies the common "whatif --database --from --to" prefix that every test
// extends. The result is either passed to runOperator or turned into an argv by becomeWhatif in a
// forked child, when the test must signal the process or give it a terminal. ScratchRoot points
// TMPDIR at a test folder for its lifetime, so the command's scratch can be watched and found
// empty afterwards. Expected output comes from detectReplay and is compared after both sides pass
// through maskDetectionTimes. FileState snapshots of the site's files are taken before and after a
// run and must match.
std::vector<std::string> windowArguments(const WhatifSite& site, long long from, long long to) {
  return {"whatif", "--database",      site.database(), "--from", std::to_string(from),
          "--to",   std::to_string(to)};
}

// In a forked child: becomes sfanomaly whatif over the window with the site's configuration
// and the further arguments.
[[noreturn]] void becomeWhatif(const WhatifSite& site, const std::string& config, long long from,
                               long long to, const std::vector<std::string>& further) {
  // The operator path is put in front so that argv[0] names the program to run, and the site's
  // configuration comes before the further arguments.
  std::vector<std::string> arguments = windowArguments(site, from, to);
  arguments.insert(arguments.begin(), SFAD_OPERATOR_PATH);
  arguments.insert(arguments.end(), {"--config", config});
  arguments.insert(arguments.end(), further.begin(), further.end());
  std::vector<char*> argv;
  // argv points into the strings of arguments, which live until execv replaces the process, so the
  // pointers stay valid.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // execv returns only on failure; the child then leaves at once through _exit with 127, so it
  // never runs the parent's test code or exit handlers.
  execv(argv[0], argv.data());
  _exit(127);
}

// Runs whatif with TMPDIR set to a folder of the test, so that its scratch can be watched.
class ScratchRoot {
 public:
  // An unset TMPDIR is recorded as empty text, which the destructor takes as the sign to unset it
  // again.
  ScratchRoot() : previous_(getenv("TMPDIR") ? getenv("TMPDIR") : "") {
    // Overwriting the variable makes every process started while this object lives inherit the
    // test folder as its scratch root.
    setenv("TMPDIR", root_.path().c_str(), 1);
  }
  ~ScratchRoot() {
    if (previous_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", previous_.c_str(), 1);
    }
  }
  // True once everything the command created under the folder is gone.
  bool empty() const { return fs::is_empty(root_.path()); }
  const std::string& path() const { return root_.path(); }

 private:
  TempDir root_;
  std::string previous_;
};

enum class SiteKind { kExample, kStandardShape };

struct SiteCase {
  SiteKind kind;
  long long from;
  long long to;
  const char* name;
};

// Lets gtest print a parameter by its case name instead of its raw bytes.
void PrintTo(const SiteCase& siteCase, std::ostream* out) { *out << siteCase.name; }

class WhatifReplay : public ::testing::TestWithParam<SiteCase> {
 protected:
  // Each parameter builds a fresh site before every test, so tests of one site share no database.
  void SetUp() override {
    if (GetParam().kind == SiteKind::kExample) {
      buildExampleSite(site_);
    } else {
      buildStandardShapeSite(site_);
    }
  }
  // Each sensitivity gets its own file in the site's folder, e.g. -50 writes "sensitivity-50.ini";
  // the returned path is what detectReplay and whatif are given.
  std::string writeConfig(int sensitivity) const {
    const std::string path = site_.file("sensitivity" + std::to_string(sensitivity) + ".ini");
    writeFile(path, configWithSensitivity(sensitivity));
    return path;
  }
  WhatifSite site_;
};

TEST_P(WhatifReplay, SweepPrintsWhatDetectRequestsWouldHandOut) {
  const std::string base = writeConfig(0);
  auto arguments = windowArguments(site_, GetParam().from, GetParam().to);
  // Three sensitivities give three replays over the base configuration; with --json the output is
  // one object keyed by the base path, " sensitivity=" and the value.
  arguments.insert(arguments.end(), {"--config", base, "--sensitivity", "-50,0,50", "--json"});
  const ToolResult result = runOperator(arguments);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::string expected = "{";
  // Only the first key lacks a leading comma, so the text reads {"P sensitivity=-50":[...],"P
  // sensitivity=0":[...],"P sensitivity=50":[...]}, each array being what real detect requests
  // return for a file written at that sensitivity.
  for (int sensitivity : {-50, 0, 50}) {
    expected +=
        (sensitivity == -50 ? "\"" : ",\"") + base + " sensitivity=" + std::to_string(sensitivity) +
        "\":" + detectReplay(site_, writeConfig(sensitivity), GetParam().from, GetParam().to);
  }
  expected += "}\n";
  EXPECT_EQ(maskDetectionTimes(result.out), maskDetectionTimes(expected));
  // If neither side raised an anomaly, the outputs would match without showing anything.
  EXPECT_NE(result.out.find("anomalyId"), std::string::npos) << "the window raises nothing";
}

TEST_P(WhatifReplay, OneConfigurationPrintsOneArrayForAnyBatchLength) {
  const std::string config = writeConfig(-25);
  // detectReplay is given the same batch length, so each expected array reflects the batching
  // being tested.
  for (int hours : {24, 7}) {
    auto arguments = windowArguments(site_, GetParam().from, GetParam().to);
    arguments.insert(arguments.end(),
                     {"--config", config, "--batch-hours", std::to_string(hours), "--json"});
    const ToolResult result = runOperator(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // With a single configuration, --json prints a bare array plus a newline rather than an object
    // keyed by configuration.
    EXPECT_EQ(maskDetectionTimes(result.out),
              maskDetectionTimes(
                  detectReplay(site_, config, GetParam().from, GetParam().to, hours) + "\n"))
        << hours << " hours";
  }
}

// The last argument names each instance after its case, e.g.
// Sites/WhatifReplay.SweepPrintsWhatDetectRequestsWouldHandOut/Example.
INSTANTIATE_TEST_SUITE_P(
    Sites, WhatifReplay,
    ::testing::Values(SiteCase{SiteKind::kExample, kExampleFrom, kExampleTo, "Example"},
                      SiteCase{SiteKind::kStandardShape, kShapeFrom, kShapeTo, "StandardShape"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct FileState {
  bool exists = false;
  std::string content;
  long long modified = 0;  // nanoseconds
  bool operator==(const FileState& other) const {
    return exists == other.exists && content == other.content && modified == other.modified;
  }
};

FileState stateOf(const std::string& path) {
  FileState state;
  struct stat status {};
  // A missing file gives exists false, empty content and a zero time, so two absent files compare
  // equal.
  if (stat(path.c_str(), &status) != 0) return state;
  state.exists = true;
  state.content = readFile(path);
  // Seconds and nanoseconds fold into one count, e.g. 1700000000 s and 5 ns give
  // 1700000000000000005, so a rewrite within the same second still shows as a change.
  state.modified = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
  return state;
}

// The database and its WAL; of the WAL index (-shm), which every reader writes its read
// marks into, only whether it exists.
std::vector<FileState> siteFiles(const WhatifSite& site) {
  FileState index;
  // Content and time stay at their defaults, so the comparison ignores them and sees only whether
  // the index exists.
  index.exists = fs::exists(site.database() + "-shm");
  return {stateOf(site.database()), stateOf(site.database() + "-wal"), index};
}

// The site's database, its WAL and their times stay as they were, whether the site is idle
// (no WAL) or a writer holds it open with changes not yet in the database file; the replay
// sees those changes; the scratch folder is gone afterwards.
TEST(WhatifSafety, SiteFilesUnchangedAndScratchRemoved) {
  WhatifSite site;
  buildExampleSite(site);
  const std::string config = site.file("detection.ini");
  writeFile(config, configWithSensitivity(0));
  auto arguments = windowArguments(site, kExampleFrom, kExampleTo);
  arguments.insert(arguments.end(), {"--config", config});
  {
    ScratchRoot scratch;
    const auto before = siteFiles(site);
    // The first pass needs an idle site: no WAL file beside the database.
    ASSERT_FALSE(before[1].exists);
    const ToolResult result = runOperator(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(siteFiles(site) == before);
    EXPECT_TRUE(scratch.empty());
  }
  // A second connection with automatic checkpoints off stays open through the second pass, so the
  // deletion lives only in the WAL and never reaches the database file.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(site.database().c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA wal_autocheckpoint = 0; DELETE FROM HIST_DATA WHERE CLIENT = "
                         "'mail-03';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    ScratchRoot scratch;
    const auto before = siteFiles(site);
    ASSERT_TRUE(before[1].exists && !before[1].content.empty());
    const ToolResult result = runOperator(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(siteFiles(site) == before);
    EXPECT_TRUE(scratch.empty());
    // mail-03's rows exist only in the database file; if the replay read only that file, the
    // client could show up in the output.
    EXPECT_EQ(result.out.find("mail-03"), std::string::npos) << "the replay missed the WAL";
  }
  // Closed only after the checks, because closing the last connection may checkpoint the WAL into
  // the database and remove it.
  sqlite3_close(writer);
}

// An interrupt or a termination in the middle of a replay removes the scratch folder and
// ends the program by that signal.
TEST(WhatifSafety, InterruptRemovesScratch) {
  WhatifSite site;
  buildStandardShapeSite(site);
  const std::string config = site.file("detection.ini");
  writeFile(config, configWithSensitivity(0));
  // Each signal gets its own child and its own fresh scratch folder.
  for (int signalNumber : {SIGINT, SIGTERM}) {
    ScratchRoot scratch;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Hourly batches and thirteen sensitivities keep the run busy long enough for the signal to
      // arrive mid-replay.
      becomeWhatif(site, config, kShapeFrom, kShapeTo,
                   {"--batch-hours", "1", "--sensitivity",
                    "-90,-80,-70,-60,-50,-40,-30,-20,-10,0,10,20,30", "--json"});
    }
    // A working copy exists once the first configuration's replay is done.
    bool started = false;
    // Polls every 10 ms, for at most 6000 rounds (about a minute), for a working.db in any
    // subfolder of the scratch folder.
    for (int wait = 0; wait < 6000 && !started; ++wait) {
      for (const auto& entry : fs::directory_iterator(scratch.path())) {
        started = started || fs::exists(entry.path() / "working.db");
      }
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started);
    // The signal is sent even if no working copy appeared, so the child is not left running.
    kill(child, signalNumber);
    int status = 0;
    waitpid(child, &status, 0);
    // Ending by the very signal sent, not by exit, is what the program must do after removing its
    // scratch.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    EXPECT_TRUE(scratch.empty()) << signalNumber;
  }
}

// On a terminal, standard error carries the progress bar; elsewhere it stays empty (the
// replay tests above check that).
TEST(WhatifProgress, ShownOnATerminal) {
  WhatifSite site;
  buildExampleSite(site);
  const std::string config = site.file("detection.ini");
  writeFile(config, configWithSensitivity(0));
  int terminal = -1;
  // forkpty gives the child a pseudo-terminal as its standard streams, so whatif sees a terminal
  // on standard error while the parent reads everything through the master side.
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) becomeWhatif(site, config, kExampleFrom, kExampleTo, {});
  std::string screen;
  char buffer[4096];
  // On Linux, reading the master side fails once the child has closed the terminal, which ends the
  // loop after the last output.
  for (ssize_t count; (count = read(terminal, buffer, sizeof buffer)) > 0;) {
    screen.append(buffer, static_cast<std::size_t>(count));
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // No --batch-hours is passed, and the example window makes 19 batches, so the bar must reach
  // 19/19.
  EXPECT_NE(screen.find("19/19 batches, elapsed "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Groups with the most alerts"), std::string::npos) << screen;
}

// The table's row for one configuration, its cells split at runs of two or more blanks.
std::vector<std::string> tableRow(const std::string& output, const std::string& name) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind at position 0 is a prefix test: the line must begin with the name and a blank.
    if (line.rfind(name + " ", 0) != 0) continue;
    std::vector<std::string> cells = {name};
    // The >> extraction splits the rest of the line at every run of whitespace, so a cell counts
    // as one only if it holds no blank.
    std::istringstream rest(line.substr(name.size()));
    std::string cell;
    while (rest >> cell) cells.push_back(cell);
    return cells;
  }
  // No matching line gives an empty row, which fails the caller's size check.
  return {};
}

// Parses a printed array and gathers each element's Attributes.anomalyId; repeated ids collapse in
// the set.
std::set<std::string> anomalyIdsOf(const std::string& array) {
  std::set<std::string> ids;
  json_t* document = json_loads(array.c_str(), 0, nullptr);
  std::size_t index;
  json_t* details;
  json_array_foreach(document, index, details) {
    ids.insert(
        json_string_value(json_object_get(json_object_get(details, "Attributes"), "anomalyId")));
  }
  json_decref(document);
  return ids;
}

// The counts against the site: the stored anomalies of the window raised again, no longer
// raised and new, and the would-be alerts users marked as false positives.
TEST(WhatifTable, ComparesTheReplayWithWhatTheSiteHolds) {
  WhatifSite site;
  buildStandardShapeSite(site);
  const std::string config = site.file("detection.ini");
  writeFile(config, configWithSensitivity(-40));
  const std::set<std::string> replayed =
      anomalyIdsOf(detectReplay(site, config, kShapeFrom, kShapeTo));
  std::set<std::string> stored;
  for (const auto& row : queryRows(site.database(), "SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA")) {
    stored.insert(row[0]);
  }
  const std::string marked =
      queryValue(site.database(), "SELECT ANOMALY_UNIQUE_ID FROM ANOMALY_DATA_FEEDBACK");
  ASSERT_FALSE(stored.empty());
  ASSERT_FALSE(marked.empty());
  std::size_t again = 0;
  // again counts replayed ids that are also stored, e.g. stored {a,b,c} and replayed {b,c,d} give
  // 2 raised again, 1 no longer raised and 1 new.
  for (const auto& id : replayed) again += stored.count(id);

  auto arguments = windowArguments(site, kShapeFrom, kShapeTo);
  arguments.insert(arguments.end(), {"--config", config});
  const ToolResult result = runOperator(arguments);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> row = tableRow(result.out, config);
  // The row holds the configuration's name and nine counts; only the first count and the last four
  // are checked here.
  ASSERT_EQ(row.size(), 10u) << result.out;
  EXPECT_EQ(row[1], std::to_string(replayed.size()));
  EXPECT_EQ(row[6], std::to_string(again));
  EXPECT_EQ(row[7], std::to_string(stored.size() - again));
  EXPECT_EQ(row[8], std::to_string(replayed.size() - again));
  // marked is the single id read from the feedback table; the last column is 1 exactly when the
  // replay raises it again.
  EXPECT_EQ(row[9], replayed.count(marked) ? "1" : "0");
  EXPECT_NE(result.out.find("Groups with the most alerts"), std::string::npos);
}

struct BadInput {
  const char* name;
  const char* database;                // in the site's folder
  std::vector<std::string> arguments;  // after the database and the site's configuration
  int exitCode;
  const char* message;
};

void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

class WhatifErrors : public ::testing::TestWithParam<BadInput> {};

TEST_P(WhatifErrors, OneClearLineAndNothingOnStandardOutput) {
  WhatifSite site;
  // Made before the run, so whatif's scratch lands in the test folder and must be gone even after
  // a failure.
  ScratchRoot scratch;
  const std::string config = site.file("detection.ini");
  writeFile(config, configWithSensitivity(0));
  // A zero-byte file opens as a database with no tables, for the uninitialised case.
  writeFile(site.file("empty.db"), "");
  std::vector<std::string> arguments = {"whatif", "--database", site.file(GetParam().database),
                                        "--config", config};
  for (const std::string& argument : GetParam().arguments) {
    // "SITE/" stands for the site's folder, known only at run time, so cases can name files inside
    // it.
    arguments.push_back(replaceAll(argument, "SITE/", site.file("")));
  }
  const ToolResult result = runOperator(arguments);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  // Exactly one newline on standard error means a single line of message.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(scratch.empty());
}

// As the cases show, missing or unreadable files exit with 1 and malformed or out-of-range
// arguments with 2.
INSTANTIATE_TEST_SUITE_P(
    Inputs, WhatifErrors,
    ::testing::Values(
        BadInput{"MissingDatabase",
                 "none.db",
                 {"--from", "2024-01-01", "--to", "2024-02-01"},
                 1,
                 "no database at"},
        BadInput{"UninitialisedDatabase",
                 "empty.db",
                 {"--from", "2024-01-01", "--to", "2024-02-01"},
                 1,
                 "initialize_detection"},
        BadInput{"EndNotAfterStart",
                 "site.db",
                 {"--from", "2024-02-01", "--to", "2024-02-01"},
                 2,
                 "must come after --from"},
        BadInput{"UnreadableConfiguration",
                 "site.db",
                 {"--config", "SITE/missing.ini", "--from", "2024-01-01", "--to", "2024-02-01"},
                 1,
                 "cannot read the configuration file"},
        BadInput{"SensitivityOutOfRange",
                 "site.db",
                 {"--sensitivity", "0,150", "--from", "2024-01-01", "--to", "2024-02-01"},
                 2,
                 "invalid sensitivity '150'"},
        BadInput{"SensitivityNotANumber",
                 "site.db",
                 {"--sensitivity", "-10,,10", "--from", "2024-01-01", "--to", "2024-02-01"},
                 2,
                 "invalid sensitivity ''"},
        BadInput{"TimeBeyondBackupTimes",
                 "site.db",
                 {"--from", "2024-01-01", "--to", "2100-01-01"},
                 2,
                 "lies beyond the backup times"},
        BadInput{"BadTime",
                 "site.db",
                 {"--from", "2024-13-01", "--to", "2025-01-01"},
                 2,
                 "invalid time"},
        BadInput{"NoBatchHours",
                 "site.db",
                 {"--batch-hours", "0", "--from", "2024-01-01", "--to", "2024-02-01"},
                 2,
                 "batch-hours"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A window without jobs is said so on standard error and reports no alerts.
TEST(WhatifEmptyWindow, SaysSoAndReportsNothing) {
  WhatifSite site;
  buildExampleSite(site);
  const std::string config = site.file("detection.ini");
  writeFile(config, configWithSensitivity(0));
  // A one-day window of 86400 seconds that holds no jobs; the message on standard error names its
  // start.
  auto arguments = windowArguments(site, 1600000000, 1600086400);
  arguments.insert(arguments.end(), {"--config", config, "--json"});
  ToolResult result = runOperator(arguments);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "[]\n");
  EXPECT_NE(result.err.find("no jobs from 2020-09-13 12:26:40 UTC"), std::string::npos)
      << result.err;
  // Dropping the trailing --json switches to the table, whose alert count for the configuration
  // must be 0.
  arguments.pop_back();
  result = runOperator(arguments);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(tableRow(result.out, config)[1], "0") << result.out;
}

}  // namespace
}  // namespace sfad::test
