// Whole-run benchmark of the tuning preview: sfanomaly whatif replaying a 30-day window of
// 1,000 daily job groups (a year of history before it) under three configurations, against
// the equivalent detect requests run one after the other: for each configuration, a copy of
// the site holding its history before the window and one detect per day of the window.
// Prints the wall time of both sides, their ratio, and whether their anomaly documents are
// identical apart from DetectionTime.
//
// Usage: whatif_tool [--dir DIR] [--groups N] [--repeat N] [--side both|whatif|detects]
// The site, its prepared copy and the day files are made once in DIR (default
// /tmp/sfad-whatif-bench) and reused. --side whatif or detects runs that side alone once,
// for timing the two by an outside tool; both (the default) runs them in turn, --repeat
// times, and compares their outputs.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/support/TextRewrites.h"
#include "ChildRun.h"

namespace {

namespace fs = std::filesystem;
using sfad::test::maskDetectionTimes;

constexpr long long kHistoryStart = 1700006400;  // 2023-11-15, a UTC midnight
constexpr long long kDay = 86400;
constexpr int kHistoryDays = 365;
constexpr int kWindowDays = 30;
constexpr long long kWindowStart = kHistoryStart + kHistoryDays * kDay;
constexpr long long kWindowEnd = kWindowStart + kWindowDays * kDay;
constexpr int kPointsPerDataFile = 100000;
constexpr const char* kFields =
    "JOB_ID,BACKUP_TIME,IMAGE_SIZE,NUM_FILES,DATA_TRANSFERRED,TOTAL_TIME,DEDUP_RATE";
const std::vector<int> kSensitivities = {-25, 0, 25};

struct Options {
  fs::path dir = "/tmp/sfad-whatif-bench";
  int groups = 1000;
  int repeat = 1;
  std::string side = "both";
};

void detectRequest(const fs::path& database, const std::string& action, const fs::path& dataFile,
                   const fs::path& config, const fs::path& output) {
  std::vector<std::string> arguments = {SFAD_TOOL_PATH, "-post",     "-action",
                                        action,         "-database", database.string()};
  if (!dataFile.empty()) arguments.insert(arguments.end(), {"-data_file", dataFile.string()});
  if (!config.empty()) arguments.insert(arguments.end(), {"-config_file", config.string()});
  bench::runChild(arguments, output);
}

// The jobs of the site: every group backs up once a day at its own second of the first
// hour; about 1% of the window's jobs are far outside their group's range. Each job's
// values come from its own group and day, so any selection of days gives the same jobs.
class SiteWriter {
 public:
  explicit SiteWriter(int groups) : groups_(groups) {
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> size(1.0e6, 9.0e7);
    for (int group = 0; group < groups; ++group) profiles_.push_back(size(random));
    // A day's jobs in backup-time order, as the replay takes them.
    for (int group = 0; group < groups; ++group) byTime_.push_back(group);
    std::sort(byTime_.begin(), byTime_.end(), [](int a, int b) { return offset(a) < offset(b); });
  }

  // A data file of the given days of every group, groups in backup-time order.
  std::string dataFile(const std::string& operation, int firstDay, int lastDay) const {
    std::ostringstream out;
    out << "{\"operation\": \"" << operation << "\", \"data_points_fields\": \"" << kFields
        << "\", \"data\": [";
    for (int group : byTime_) {
      out << (group == byTime_.front() ? "" : ",") << "{\"client\": \"client-" << group
          << "\", \"policy\": \"daily\", \"policy_type\": \"Standard\", \"schedule_type\": "
             "\"FULL\", \"schedule_name\": \"nightly\", \"destination_storage\": \"pool-"
          << group % 4 << "\", \"data_points\": [";
      for (int day = firstDay; day < lastDay; ++day) {
        out << (day == firstDay ? "" : ",") << point(group, day);
      }
      out << "]}";
    }
    out << "]}";
    return out.str();
  }

 private:
  static long long offset(int group) { return (group * 37LL) % 3600; }

  std::string point(int group, int day) const {
    std::mt19937 random(static_cast<unsigned>(group * 100003 + day));
    std::uniform_real_distribution<double> scatter(0.97, 1.03);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const double factor = day >= kHistoryDays && chance(random) < 0.01 ? 8.0 : 1.0;
    const double size = profiles_[static_cast<std::size_t>(group)] * factor;
    char text[256];
    std::snprintf(text, sizeof text, "[\"%d\", %lld, %.17g, %.17g, %.17g, %.17g, %.17g]",
                  group * 1000 + day, kHistoryStart + day * kDay + offset(group),
                  size * scatter(random), size / 2500.0 * scatter(random),
                  size * 0.9 * scatter(random), 600.0 + size / 50000.0 * scatter(random),
                  90.0 * scatter(random));
    return text;
  }

  const int groups_;
  std::vector<double> profiles_;
  std::vector<int> byTime_;
};

fs::path configPath(const Options& options, int sensitivity) {
  return options.dir / ("sensitivity" + std::to_string(sensitivity) + ".ini");
}
fs::path dayFile(const Options& options, int day) {
  return options.dir / ("day-" + std::to_string(day) + ".json");
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// The history before the window: the site less the window's rows (the site has no queue,
// anomalies, feedback or radii to clear).
void deleteWindow(const fs::path& database) {
  sqlite3* connection = nullptr;
  const std::string sql =
      "DELETE FROM HIST_DATA WHERE BACKUP_TIME >= " + std::to_string(kWindowStart) + ";";
  const bool done = sqlite3_open(database.c_str(), &connection) == SQLITE_OK &&
                    sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(connection);
  if (!done) throw std::runtime_error("cannot prepare " + database.string());
}

// The site (history and window stored as history, as after a month of detects), its copy
// prepared as the preview prepares it, the day files of the window and the configurations.
void makeSite(const Options& options) {
  const fs::path stamp = options.dir / "stamp";
  const std::string wanted = std::to_string(options.groups);
  if (fs::exists(stamp) && bench::readText(stamp) == wanted) return;
  fs::remove_all(options.dir);
  fs::create_directories(options.dir);
  const fs::path site = options.dir / "site.db";
  const fs::path scratch = options.dir / "request.out";
  detectRequest(site, "initialize_detection", {}, {}, scratch);
  SiteWriter writer(options.groups);
  const int daysPerFile = std::max(1, kPointsPerDataFile / options.groups);
  for (int day = 0; day < kHistoryDays + kWindowDays; day += daysPerFile) {
    const fs::path file = options.dir / "history.json";
    writeText(file, writer.dataFile("TRAINING_DATA", day,
                                    std::min(kHistoryDays + kWindowDays, day + daysPerFile)));
    detectRequest(site, "insert_data", file, {}, scratch);
  }
  fs::copy_file(site, options.dir / "prepared.db");
  deleteWindow(options.dir / "prepared.db");
  for (int day = 0; day < kWindowDays; ++day) {
    writeText(dayFile(options, day),
              writer.dataFile("DETECTION_DATA", kHistoryDays + day, kHistoryDays + day + 1));
  }
  for (int sensitivity : kSensitivities) {
    writeText(configPath(options, sensitivity),
              "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENTAGE=" +
                  std::to_string(sensitivity) + "\n");
  }
  writeText(stamp, wanted);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t anomalyCount(const std::string& documents) {
  std::size_t count = 0;
  for (std::size_t at = documents.find("\"anomalyId\""); at != std::string::npos;
       at = documents.find("\"anomalyId\"", at + 1)) {
    ++count;
  }
  return count;
}

// sfanomaly whatif over the window with the three configurations; answers its documents.
std::string whatifSide(const Options& options) {
  std::vector<std::string> arguments = {SFAD_OPERATOR_PATH,
                                        "whatif",
                                        "--database",
                                        (options.dir / "site.db").string(),
                                        "--from",
                                        std::to_string(kWindowStart),
                                        "--to",
                                        std::to_string(kWindowEnd),
                                        "--json"};
  for (int sensitivity : kSensitivities) {
    arguments.insert(arguments.end(), {"--config", configPath(options, sensitivity).string()});
  }
  bench::runChild(arguments, options.dir / "whatif.json");
  return bench::readText(options.dir / "whatif.json");
}

// The detect requests of every configuration on its own copy of the prepared site; answers
// their documents in the preview's form.
std::string detectsSide(const Options& options) {
  std::string documents = "{";
  for (int sensitivity : kSensitivities) {
    const fs::path copy = options.dir / "detects.db";
    fs::copy_file(options.dir / "prepared.db", copy, fs::copy_options::overwrite_existing);
    std::string elements;
    for (int day = 0; day < kWindowDays; ++day) {
      const fs::path output = options.dir / "detect.out";
      detectRequest(copy, "detect", dayFile(options, day), configPath(options, sensitivity),
                    output);
      const std::string array = bench::readText(output);
      const std::string inner = array.substr(1, array.size() - 2);
      if (!inner.empty()) elements += (elements.empty() ? "" : ",") + inner;
    }
    documents += std::string(documents.size() == 1 ? "" : ",") + "\"" +
                 configPath(options, sensitivity).string() + "\":[" + elements + "]";
  }
  return documents + "}\n";
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string option = argv[index];
    const char* value = argv[index + 1];
    if (option == "--dir") {
      options.dir = value;
    } else if (option == "--groups") {
      options.groups = std::atoi(value);
    } else if (option == "--repeat") {
      options.repeat = std::atoi(value);
    } else if (option == "--side") {
      options.side = value;
    } else {
      throw std::runtime_error("unknown option " + option);
    }
  }
  if (argc % 2 == 0) throw std::runtime_error("an option lacks its value");
  return options;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options options = parseOptions(argc, argv);
  makeSite(options);
  if (options.side == "whatif") {
    whatifSide(options);
    return 0;
  }
  if (options.side == "detects") {
    detectsSide(options);
    return 0;
  }
  for (int round = 0; round < options.repeat; ++round) {
    auto start = std::chrono::steady_clock::now();
    const std::string preview = whatifSide(options);
    const double whatifSeconds = secondsSince(start);
    start = std::chrono::steady_clock::now();
    const std::string detects = detectsSide(options);
    const double detectSeconds = secondsSince(start);
    std::printf(
        "whatif %.2f s, detect requests %.2f s, ratio %.3f, %zu anomalies, documents %s\n",
        whatifSeconds, detectSeconds, whatifSeconds / detectSeconds, anomalyCount(preview),
        maskDetectionTimes(preview) == maskDetectionTimes(detects) ? "identical" : "DIFFERENT");
  }
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "whatif_tool: %s\n", error.what());
  return 1;
}
