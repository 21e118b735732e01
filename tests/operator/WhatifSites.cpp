// Building the preview's test sites through the back end, and the reference replay with
// real detect requests on a copy of the site prepared with plain SQL.
#include "tests/operator/WhatifSites.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/DatabaseDump.h"
#include "tests/support/TextRewrites.h"

namespace sfad::test {
namespace {

// Seconds in a day, used to step the standard shape's days and to place the young group's jobs.
constexpr long long kDay = 86400;
// The order in which DataFile::text writes each data point's values, and in which detectReplay's
// columns feed a Job, so all three must change together.
constexpr const char* kFields =
    "JOB_ID,BACKUP_TIME,IMAGE_SIZE,NUM_FILES,DATA_TRANSFERRED,TOTAL_TIME,DEDUP_RATE,"
    "STREAM_NUMBER";

// Filled by aggregate initialisation in member order, both in buildStandardShapeSite and from
// detectReplay's columns 8 to 15, so reordering members changes which value lands in which JSON
// member.
struct Group {
  std::string client, policy, policyType, scheduleType, scheduleName, storage, assetId, appType;
};

// One data point in kFields order; aggregate-initialised in shapeJob and detectReplay, so member
// order must follow the field list.
struct Job {
  std::string jobId;
  long long backupTime;
  double imageSize, numFiles, transferred, totalTime, dedupRate;
  int stream;
};

// %.17g gives enough significant digits for a double to read back as the same value, so replayed
// jobs carry exactly what the site stored; 0.1 prints as 0.10000000000000001.
std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A data file with one group object per run of jobs of one group.
class DataFile {
 public:
  // Entries keep insertion order; text writes each entry as its own group object holding one data
  // point.
  void add(const Group& group, const Job& job) { entries_.push_back({group, job}); }
  bool empty() const { return entries_.empty(); }
  // Members and job ids are written between quotes without escaping, so they must hold no quote or
  // backslash for the text to stay JSON.
  std::string text(const std::string& operation) const {
    std::ostringstream out;
    out << "{\"operation\": \"" << operation << "\", \"data_points_fields\": \"" << kFields
        << "\", \"data\": [";
    // A comma goes before every entry but the first, so an empty DataFile still yields a valid
    // "data": [] array.
    for (std::size_t index = 0; index < entries_.size(); ++index) {
      const auto& [group, job] = entries_[index];
      out << (index == 0 ? "" : ",") << "{\"client\": \"" << group.client << "\", \"policy\": \""
          << group.policy << "\", \"policy_type\": \"" << group.policyType
          << "\", \"schedule_type\": \"" << group.scheduleType << "\", \"schedule_name\": \""
          << group.scheduleName << "\", \"destination_storage\": \"" << group.storage
          << "\", \"asset_id\": \"" << group.assetId << "\", \"app_type\": \"" << group.appType
          << "\", \"data_points\": [[\"" << job.jobId << "\", " << job.backupTime << ", "
          << number(job.imageSize) << ", " << number(job.numFiles) << ", "
          << number(job.transferred) << ", " << number(job.totalTime) << ", "
          << number(job.dedupRate) << ", " << job.stream << "]]}";
    }
    out << "]}";
    return out.str();
  }

 private:
  std::vector<std::pair<Group, Job>> entries_;
};

// Returns the path so it can be passed straight to -data_file; detectReplay reuses the name
// batch.json for every batch, each written just before its detect.
std::string writeData(const WhatifSite& site, const std::string& name, const DataFile& data,
                      const std::string& operation) {
  const std::string path = site.file(name);
  writeFile(path, data.text(operation));
  return path;
}

// A job scattered around its group's profile; an outlier has ten times the image size and
// files.
Job shapeJob(std::mt19937& random, int group, long long time, int stream, bool outlier) {
  // Every drawn value stays within 3% of the group's profile.
  std::uniform_real_distribution<double> scatter(0.97, 1.03);
  // Separates profiles by group number: group 0 gives 1.0, group 3 gives 2.11, stream profile 10
  // gives 4.7 and the young group's 11 gives 5.07.
  const double base = 1.0 + group * 0.37;
  // The factor scales image size, file count and transferred data, not total time or deduplication
  // rate.
  const double factor = outlier ? 10.0 : 1.0;
  // Static, so ids keep counting across every call and every site built in one test process; no
  // two generated jobs share a job id.
  static long long nextJobId = 10000;
  // Initialisers in a braced list are evaluated left to right, so the draws from random happen in
  // a fixed order and a given seed always yields the same jobs.
  return {std::to_string(nextJobId++),
          time,
          base * 5.0e6 * factor * scatter(random),
          base * 20000.0 * factor * scatter(random),
          base * 4.5e6 * factor * scatter(random),
          base * 3600.0 * scatter(random),
          90.0 * scatter(random),
          stream};
}

}  // namespace

ToolResult runOperator(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), SFAD_OPERATOR_PATH);
  return runProgram(arguments);
}

// folder_ is declared before database_, so it exists when its file name is taken; each site starts
// with initialize_detection, and a failure there throws from the constructor.
WhatifSite::WhatifSite() : database_(folder_.file("site.db")) {
  run("-post", "initialize_detection");
}

// The argument list reads verb, -action, action, -database, the site's file, then the extra
// arguments; the back end's standard output is returned, and a non-zero exit throws with its
// standard error.
std::string WhatifSite::run(const std::string& verb, const std::string& action,
                            const std::vector<std::string>& arguments) const {
  std::vector<std::string> all = {verb, "-action", action, "-database", database_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const ToolResult result = runTool(all);
  if (result.exitCode != 0) throw std::runtime_error(action + " failed: " + result.err);
  return result.out;
}

// The history is stored before detect runs, so detect judges the example jobs against it.
void buildExampleSite(const WhatifSite& site) {
  site.run("-post", "insert_data", {"-data_file", sourcePath("examples/history.json")});
  site.run("-post", "detect",
           {"-data_file", sourcePath("examples/detection.json"), "-config_file",
            sourcePath("examples/detection.ini")});
}

// A fixed seed makes every build draw the same values.
void buildStandardShapeSite(const WhatifSite& site) {
  std::mt19937 random(20261213);
  std::vector<Group> groups;
  // Eight daily groups: index 3 has policy type MS-SQL-Server, odd indexes use pool-b, and indexes
  // 0 to 3 carry an asset id while the rest carry "NA".
  for (int index = 0; index < 8; ++index) {
    const std::string n = std::to_string(index);
    groups.push_back({"client-" + n, "daily-" + n, index == 3 ? "MS-SQL-Server" : "Standard",
                      "FULL", "nightly", index % 2 ? "pool-b" : "pool-a",
                      index < 4 ? "asset-" + n : "NA", "NONE"});
  }
  // Two Oracle hosts with four streams each; stream s uses profile 8 + s, so both hosts share one
  // profile per stream.
  const std::vector<Group> streamGroups = {
      {"db-host-1", "streams", "Oracle", "FULL", "nightly", "pool-a", "NA", "NONE"},
      {"db-host-2", "streams", "Oracle", "FULL", "nightly", "pool-b", "NA", "NONE"}};
  // This group gets only three jobs, three days apart.
  const Group young{"vm-host-9", "vms", "VMware", "FULL", "weekly", "pool-a", "vm-9", "NONE"};

  DataFile history;
  DataFile queue;
  DataFile later;
  // Days 0 to 59 go to history, day 60 to the queue and days 61 to 65 to later; kShapeTo ends the
  // window at day 61, so later holds history after it.
  for (int day = 0; day < 66; ++day) {
    for (std::size_t index = 0; index < groups.size(); ++index) {
      // Groups of one day sit 600 seconds apart, so group 0's job falls at the day's start.
      const long long time = kShapeStart + day * kDay + static_cast<long long>(index) * 600;
      // From day 50, a job is an outlier when 7·day + index is a multiple of 19 (day 51, index 4:
      // 357 + 4 = 361 = 19·19), and group 2 is always one on day 60, so the queue holds an
      // outlier.
      const bool outlier =
          day >= 50 && ((day * 7 + static_cast<int>(index)) % 19 == 0 || (day == 60 && index == 2));
      const Job job = shapeJob(random, static_cast<int>(index), time, 0, outlier);
      (day < 60 ? history : day == 60 ? queue : later).add(groups[index], job);
    }
    // Stream jobs stop after day 60; day 60's go to the queue.
    for (std::size_t index = 0; index < streamGroups.size() && day < 61; ++index) {
      for (int stream = 0; stream < 4; ++stream) {
        const long long time = kShapeStart + day * kDay + 7200;  // the same time for all
        // Stream 2 on day 55 is an outlier in both hosts.
        const bool outlier = day == 55 && stream == 2;
        const Job job = shapeJob(random, 8 + stream, time, stream, outlier);
        (day < 60 ? history : queue).add(streamGroups[index], job);
      }
    }
  }
  // Jobs on days 52, 55 and 58: the first two are history, the third is queued, and it shares its
  // time with group 0's day-58 history row.
  for (int week = 0; week < 3; ++week) {
    Job job = shapeJob(random, 11, kShapeStart + (52 + week * 3) * kDay, 0, false);
    // 88 lies above the site's threshold of 40 and 12 below it.
    job.dedupRate = week == 0 ? 88.0 : 12.0;
    (week < 2 ? history : queue).add(young, job);
  }
  // Both files are stored as training data before the detect below.
  site.run("-post", "insert_data",
           {"-data_file", writeData(site, "history.json", history, "TRAINING_DATA")});
  site.run("-post", "insert_data",
           {"-data_file", writeData(site, "later.json", later, "TRAINING_DATA")});
  // The site's own deduplication threshold for its virtual machines.
  executeSql(site.database(), "INSERT INTO DEDUP_THRESHOLD VALUES ('VMware', 40.0);");
  // The queued jobs of the last day: a detect judges them, and a user marks its first
  // anomaly as a false positive.
  const std::string configPath = site.file("stored.ini");
  // The stored detect runs with sensitivity 0.
  writeFile(configPath, configWithSensitivity(0));
  site.run("-post", "detect",
           {"-data_file", writeData(site, "queue.json", queue, "DETECTION_DATA"), "-config_file",
            configPath});
  // The lowest anomaly id is chosen; feedback is sent only when the query yields text.
  const std::string marked =
      queryValue(site.database(), "SELECT min(ANOMALY_UNIQUE_ID) FROM ANOMALY_DATA");
  if (!marked.empty()) {
    site.run("-post", "userfeedback", {"-anomaly_id", marked, "-feedback", "1"});
  }
}

// The swap depends on the example holding the setting written exactly as SENSITIVITY_PERCENTAGE=0.
std::string configWithSensitivity(int sensitivity) {
  const std::string example = readFile(sourcePath("examples/detection.ini"));
  return replaceAll(example, "SENSITIVITY_PERCENTAGE=0",
                    "SENSITIVITY_PERCENTAGE=" + std::to_string(sensitivity));
}

std::string detectReplay(const WhatifSite& site, const std::string& configPath, long long from,
                         long long to, int batchHours) {
  // Each replay on a site gets its own copy, reference-1.db, then reference-2.db;
  // std::filesystem::copy_file with default options fails when the target already exists.
  static int replays = 0;
  const std::string copy = site.file("reference-" + std::to_string(++replays) + ".db");
  std::filesystem::copy_file(site.database(), copy);
  const std::string bounds = std::to_string(from);
  // The copy keeps only the history before the window and loses every queued job and every
  // detection result, feedback and model.
  executeSql(copy, "DELETE FROM HIST_DATA WHERE BACKUP_TIME >= " + bounds +
                       "; DELETE FROM DATA_TO_PROCESS; DELETE FROM ANOMALY_DATA; DELETE FROM "
                       "ANOMALY_PER_FEATURE_DATA; DELETE FROM ANOMALY_DATA_FEEDBACK; DELETE FROM "
                       "DBSCAN_MODEL_PARAMS;");
  // SQLite's ! flag raises the digits printed for a real, so the text parses back to the stored
  // double; the column order gives row indexes 0 to 7 for the job and 8 to 15 for the group.
  const std::string columns =
      "JOB_ID, BACKUP_TIME, printf('%!.17g', IMAGE_SIZE), NUM_FILES, "
      "printf('%!.17g', KB_TRANSFERRED), TOTAL_TIME, printf('%!.17g', DEDUP_RATE), "
      "STREAM_NUMBER, CLIENT, POLICY, POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, "
      "DESTINATION_STORAGE_NAME, ASSET_ID, APP_TYPE";
  // The window is half-open: from is included, to is not.
  const std::string window =
      " WHERE BACKUP_TIME >= " + bounds + " AND BACKUP_TIME < " + std::to_string(to);
  // History rows and queued rows in one list by time; at equal times history comes first, then
  // stored order by rowid, so replay order is fixed.
  const TextRows rows = queryRows(
      site.database(), "SELECT " + columns + ", 0 AS ORIGIN, rowid AS R FROM HIST_DATA" + window +
                           " UNION ALL SELECT " + columns + ", 1, rowid FROM DATA_TO_PROCESS" +
                           window + " ORDER BY BACKUP_TIME, ORIGIN, R");
  // Widened to long long before multiplying by 3600.
  const long long batchSeconds = batchHours * 3600LL;
  std::string documents;
  std::size_t next = 0;
  // Rows are sorted by time, so next only moves forward and each row joins exactly one batch; the
  // shape window of 11 days with 24-hour batches gives 11 detects.
  for (long long start = from; start < to; start += batchSeconds) {
    DataFile batch;
    for (; next < rows.size() && std::stoll(rows[next][1]) < start + batchSeconds; ++next) {
      const auto& row = rows[next];
      batch.add({row[8], row[9], row[10], row[11], row[12], row[13], row[14], row[15]},
                {row[0], std::stoll(row[1]), std::stod(row[2]), std::stod(row[3]),
                 std::stod(row[4]), std::stod(row[5]), std::stod(row[6]), std::stoi(row[7])});
    }
    // A detect runs even for an empty batch, so each step of the window yields one detect.
    const ToolResult result = runTool(
        {"-post", "-action", "detect", "-database", copy, "-data_file",
         writeData(site, "batch.json", batch, "DETECTION_DATA"), "-config_file", configPath});
    if (result.exitCode != 0) throw std::runtime_error("detect failed: " + result.err);
    // Strips the outer brackets of the detect's output array, so "[]" leaves nothing.
    const std::string elements = result.out.substr(1, result.out.size() - 2);
    // Empty results add no comma: outputs [a], [] and [b,c] join to [a,b,c].
    if (!elements.empty()) documents += (documents.empty() ? "" : ",") + elements;
  }
  return "[" + documents + "]";
}

}  // namespace sfad::test
