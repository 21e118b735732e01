// The database file on disk: whatever file-creation mask the caller has, it is created
// with mode 0644, and no request leaves anything beside it but SQLite's -wal and -shm.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/reliability/JobDataFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToolRunner.h"

namespace sfad::test {
namespace {

// Sets the test process's mask (inherited by the tool) for one scope.
class CallerMask {
 public:
  // umask returns the mask it replaces, so the constructor installs the new mask and keeps the old
  // one for the destructor to put back.
  explicit CallerMask(mode_t mask) : previous_(umask(mask)) {}
  ~CallerMask() { umask(previous_); }
  // Copying is deleted so only one object restores the saved mask.
  CallerMask(const CallerMask&) = delete;
  CallerMask& operator=(const CallerMask&) = delete;

 private:
  const mode_t previous_;
};

// Collects bare file names, not full paths; directory_iterator never yields "." or "..".
std::set<std::string> entriesOf(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

mode_t permissionsOf(const std::string& path) {
  struct stat status {};
  // EXPECT rather than ASSERT because the function returns a value; on failure the zeroed status
  // yields mode 0, so the caller's comparison fails too.
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits: a regular
  // file's 0100644 becomes 0644.
  return status.st_mode & 07777;
}

// Only the database and SQLite's own companions, each with the database's mode.
void expectOnlyDatabaseFiles(const std::string& folder, const std::string& request) {
  const std::set<std::string> allowed = {"detection.db", "detection.db-wal", "detection.db-shm"};
  for (const std::string& name : entriesOf(folder)) {
    EXPECT_TRUE(allowed.count(name)) << request << " left " << name << " beside the database";
    EXPECT_EQ(permissionsOf(folder + "/" + name), 0644u) << request << ": " << name;
  }
}

TEST(DatabaseFileTest, CreatedWithMode0644AndNothingBesideIt) {
  // Under mask 077, a file created with mode 0644 would end up 0600, and under 0222 it would end
  // up 0444, so only an exact 0644 shows the mode does not depend on the caller's mask.
  for (const mode_t callerMask : {mode_t{0}, mode_t{077}, mode_t{0222}}) {
    TempDir inputs;
    TempDir folder;
    const std::string database = folder.file("detection.db");
    writeFile(inputs.file("history.json"),
              jobDataFile("TRAINING_DATA", historyJobs(1, 35, 1765000000, 1)));
    writeFile(
        inputs.file("queue.json"),
        jobDataFile("DETECTION_DATA", {{0, 900, 1765000100, 40.0}, {0, 901, 1765000200, 1.0}}));
    writeFile(inputs.file("detection.ini"), "");
    const std::vector<std::vector<std::string>> requests = {
        {"-post", "-action", "initialize_detection", "-database", database},
        {"-get", "-action", "status", "-database", database},
        {"-post", "-action", "insert_data", "-database", database, "-data_file",
         inputs.file("history.json")},
        {"-post", "-action", "detect", "-database", database, "-data_file",
         inputs.file("queue.json"), "-config_file", inputs.file("detection.ini"), "-output_file",
         inputs.file("out.json")},
        {"-get", "-action", "anomalies", "-database", database, "-job_ids", "900"},
        {"-post", "-action", "userfeedback", "-database", database, "-feedback", "1", "-anomaly_id",
         "900_1765000100"},
        {"-post", "-action", "purge_database", "-database", database, "-purge_interval_in_months",
         "1000"},
    };
    // Set only after the temporary folders and input files exist, so those are made under the
    // previous mask; it is restored as each iteration ends.
    const CallerMask mask(callerMask);
    for (const auto& request : requests) {
      const ToolResult result = runTool(request);
      EXPECT_EQ(result.exitCode, 0) << request[2] << ": " << result.err;
      // Checked after every request, so a stray file left by one request is blamed on that
      // request.
      expectOnlyDatabaseFiles(folder.path(), request[2]);
    }
    EXPECT_EQ(permissionsOf(database), 0644u) << "caller mask " << callerMask;
  }
}

}  // namespace
}  // namespace sfad::test
