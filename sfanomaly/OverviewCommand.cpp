// sfanomaly overview: what the site looks like now, for a person (aligned sections) or a
// script (--json). Only reads the database.
#include <algorithm>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "config/DetectionSettings.h"
#include "json/JsonOwner.h"
#include "sfanomaly/Commands.h"
#include "sfanomaly/JsonOutput.h"
#include "sfanomaly/OperatorError.h"
#include "sfanomaly/SiteDatabase.h"
#include "sfanomaly/SiteOverview.h"
#include "sfanomaly/TextTable.h"
#include "sfanomaly/TimeArgument.h"

namespace sfad::op {
namespace {

// Collecting groups listed in the text view; --json lists all.
constexpr std::size_t kListedCollectingGroups = 20;

// CLI11 fills these fields while parsing. An empty config means no --config was given.
struct OverviewOptions {
  std::string database;
  std::string config;
  bool json = false;
};

// These keys serve both as the JSON "state" value of a group and as the member names of the
// "groups" object. The final "" is reached only for a value outside the enumeration.
const char* stateKey(GroupState state) {
  switch (state) {
    case GroupState::kClustering:
      return "clustering";
    case GroupState::kCollecting:
      return "collectingHistory";
    case GroupState::kDedupRuleOnly:
      return "deduplicationRuleOnly";
    case GroupState::kExcluded:
      return "excluded";
    case GroupState::kDisabled:
      return "disabled";
  }
  return "";
}

// The census map holds only states that at least one group has, so an absent state counts 0.
std::size_t countOf(const SiteOverview& overview, GroupState state) {
  const auto found = overview.census.counts.find(state);
  return found == overview.census.counts.end() ? 0 : found->second;
}

// Collecting groups, closest to being judged first.
std::vector<JobGroup> collectingGroups(const SiteOverview& overview) {
  std::vector<JobGroup> groups;
  for (const JobGroup& group : overview.census.groups) {
    if (group.state == GroupState::kCollecting) groups.push_back(group);
  }
  // A collecting group holds fewer rows than it needs, so the gap is positive. For example, a
  // group holding 28 of 30 (gap 2) comes before one holding 0 of 10 (gap 10). The stable sort
  // keeps the census key order among equal gaps.
  std::stable_sort(groups.begin(), groups.end(), [](const JobGroup& a, const JobGroup& b) {
    return a.rowsNeeded - a.rowsHeld < b.rowsNeeded - b.rowsHeld;
  });
  return groups;
}

// Bytes are divided by 1,048,576 and shown with one decimal: 5,242,880 bytes prints "5.0 MB".
std::string megabytes(long long bytes) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / (1024.0 * 1024.0)
       << " MB";
  return text.str();
}

// Labels are left-aligned in 40 columns so that the values of all sections line up. A longer label
// runs straight into its value. std::left stays set on the stream after the first line.
class SectionPrinter {
 public:
  explicit SectionPrinter(std::ostream& out) : out_(out) {}
  void heading(const std::string& title) { out_ << "\n" << title << "\n"; }
  void line(const std::string& label, const std::string& value) {
    out_ << "  " << std::left << std::setw(40) << label << value << "\n";
  }
  // Numbers are turned into text so that they take the same padding as text values.
  void line(const std::string& label, long long value) { line(label, std::to_string(value)); }

 private:
  std::ostream& out_;
};

void printGroups(const SiteOverview& overview, SectionPrinter& print, std::ostream& out) {
  print.heading("Job groups: " + std::to_string(overview.census.groups.size()));
  print.line("judged by clustering", countOf(overview, GroupState::kClustering));
  print.line("collecting history", countOf(overview, GroupState::kCollecting));
  print.line("judged by the deduplication rule only",
             countOf(overview, GroupState::kDedupRuleOnly));
  // Without a configuration, the census is taken without exclusions and never assigns these two
  // states, so their counts would always read 0.
  if (overview.configurationGiven) {
    print.line("excluded by the configuration", countOf(overview, GroupState::kExcluded));
    print.line("disabled by the configuration", countOf(overview, GroupState::kDisabled));
  } else {
    print.line("excluded or disabled", "not known (give --config)");
  }
  print.line("deduplication thresholds",
             std::to_string(overview.deduplicationThresholds) + " policy types" +
                 (overview.deduplicationThresholds == 0 ? " (the rule reports nothing)" : ""));
  const std::vector<JobGroup> collecting = collectingGroups(overview);
  if (collecting.empty()) return;
  out << "\n  Collecting history (until then only the deduplication rule judges their jobs):\n";
  TextTable table({"CLIENT", "POLICY", "SCHEDULE", "STORAGE", "ASSET", "ROWS", "NEEDED"});
  // Only the first 20 after sorting are listed, which are the groups closest to being clustered.
  for (std::size_t i = 0; i < collecting.size() && i < kListedCollectingGroups; ++i) {
    const JobGroup& group = collecting[i];
    table.addRow({group.client, group.policy, group.scheduleName, group.destinationStorage,
                  group.assetId, std::to_string(group.rowsHeld), std::to_string(group.rowsNeeded)});
  }
  // The table is printed into a string first so that each of its lines can be indented under the
  // section.
  std::ostringstream text;
  table.print(text);
  std::istringstream lines(text.str());
  for (std::string row; std::getline(lines, row);) out << "  " << row << "\n";
  if (collecting.size() > kListedCollectingGroups) {
    out << "  ... and " << collecting.size() - kListedCollectingGroups
        << " more (--json lists all)\n";
  }
}

void printQueue(const SiteOverview& overview, SectionPrinter& print) {
  print.heading("Queue");
  print.line("pending", overview.pendingJobs);
  print.line("held as anomalies", overview.heldJobs);
  print.line("oldest pending job", overview.oldestPending
                                       ? "job " + overview.oldestPending->jobId + " of " +
                                             overview.oldestPending->client + ", backed up " +
                                             formatUtcTime(overview.oldestPending->backupTime)
                                       : "none");
  // For example, 12,500 pending jobs with 10,000 per detect prints "takes 10000, 2500 wait for
  // later ones".
  print.line("next detect",
             overview.pendingJobs <= overview.jobsPerDetect
                 ? "takes them all"
                 : "takes " + std::to_string(overview.jobsPerDetect) + ", " +
                       std::to_string(overview.pendingJobs - overview.jobsPerDetect) +
                       " wait for later ones");
}

void printAnomalies(const SiteOverview& overview, SectionPrinter& print) {
  print.heading("Anomalies");
  print.line("handed out", overview.anomaliesHandedOut);
  print.line("not yet handed out", overview.anomaliesNotHandedOut);
  print.line("awaiting feedback", overview.anomaliesAwaitingFeedback);
  print.line("feedback the next detect applies", overview.feedbackToApply);
  print.line("feedback without effect (not 1 or 2)", overview.feedbackWithoutEffect);
  print.line("confirmed normal (history jobs)", overview.census.confirmedJobs);
  print.line("deduplication rule silenced (groups)",
             static_cast<long long>(overview.census.silencedGroups));
}

void printModelsHistoryAndFile(const SiteOverview& overview, SectionPrinter& print) {
  // The age limit in seconds is divided into whole days: 1,209,600 becomes 14.
  print.heading("Models (renewed after " + std::to_string(overview.modelAgeLimit / 86400) +
                " days)");
  print.line("renewed within that time", overview.modelsCurrent);
  print.line("due for renewal", overview.modelsDue);
  print.heading("History");
  print.line("rows", overview.census.historyRows);
  if (overview.census.historyRows > 0) {
    print.line("from", formatUtcTime(overview.census.firstBackupTime));
    print.line("to", formatUtcTime(overview.census.lastBackupTime));
  }
  print.heading("Database");
  print.line("size", megabytes(overview.databaseBytes) + " (+ " +
                         megabytes(overview.writeAheadLogBytes) + " write-ahead log)");
  if (overview.layoutChanges.empty()) {
    print.line("layout", "up to date");
    return;
  }
  std::string changes;
  // Layout changes are joined with commas. An empty list means the layout is up to date, which the
  // branch above handles.
  for (const std::string& change : overview.layoutChanges) {
    changes += (changes.empty() ? "" : ", ") + change;
  }
  print.line("layout", "out of date: run initialize_detection (" + changes + ")");
}

void printText(const SiteOverview& overview, std::ostream& out) {
  // takenAt is the time runOverview passed in when it read the overview. "(default settings)"
  // marks a run without --config.
  out << "Site " << overview.databasePath << " at " << formatUtcTime(overview.takenAt)
      << (overview.configurationGiven ? "" : " (default settings)") << "\n";
  SectionPrinter print(out);
  printGroups(overview, print, out);
  printQueue(overview, print);
  printAnomalies(overview, print);
  printModelsHistoryAndFile(overview, print);
}

// JSON members are added in the order they are listed.
void set(json_t* object, const char* key, json_t* value) {
  // json_object_set_new takes over the reference to value, so each fresh json_* handed here is
  // owned by object from then on.
  json_object_set_new(object, key, value);
}
json_t* number(long long value) { return json_integer(value); }
json_t* text(const std::string& value) { return json_string(value.c_str()); }

json_t* groupJson(const JobGroup& group) {
  json_t* object = json_object();
  set(object, "client", text(group.client));
  set(object, "policy", text(group.policy));
  set(object, "policyType", text(group.policyType));
  set(object, "scheduleType", text(group.scheduleType));
  set(object, "scheduleName", text(group.scheduleName));
  set(object, "appType", text(group.appType));
  set(object, "destinationStorage", text(group.destinationStorage));
  set(object, "assetId", text(group.assetId));
  set(object, "state", text(stateKey(group.state)));
  set(object, "rowsHeld", number(group.rowsHeld));
  set(object, "rowsNeeded", number(group.rowsNeeded));
  return object;
}

json_t* groupsJson(const SiteOverview& overview) {
  json_t* groups = json_object();
  set(groups, "total", number(static_cast<long long>(overview.census.groups.size())));
  for (GroupState state :
       {GroupState::kClustering, GroupState::kCollecting, GroupState::kDedupRuleOnly,
        GroupState::kExcluded, GroupState::kDisabled}) {
    // Without a configuration, excluded and disabled are written as null rather than 0, so a
    // script can tell "not known" from "none".
    const bool known = overview.configurationGiven ||
                       (state != GroupState::kExcluded && state != GroupState::kDisabled);
    set(groups, stateKey(state),
        known ? number(static_cast<long long>(countOf(overview, state))) : json_null());
  }
  set(groups, "deduplicationThresholds", number(overview.deduplicationThresholds));
  json_t* collecting = json_array();
  // Unlike the text view's 20, every collecting group is listed here, in the same closest-first
  // order.
  for (const JobGroup& group : collectingGroups(overview)) {
    json_array_append_new(collecting, groupJson(group));
  }
  set(groups, "collecting", collecting);
  return groups;
}

json_t* queueJson(const SiteOverview& overview) {
  json_t* queue = json_object();
  set(queue, "pending", number(overview.pendingJobs));
  set(queue, "held", number(overview.heldJobs));
  // This stays null when no job is pending.
  json_t* oldest = json_null();
  if (overview.oldestPending) {
    oldest = json_object();
    set(oldest, "jobId", text(overview.oldestPending->jobId));
    set(oldest, "client", text(overview.oldestPending->client));
    set(oldest, "backupTime", number(overview.oldestPending->backupTime));
  }
  set(queue, "oldestPending", oldest);
  set(queue, "nextDetectTakesAll", json_boolean(overview.pendingJobs <= overview.jobsPerDetect));
  return queue;
}

json_t* anomaliesJson(const SiteOverview& overview) {
  json_t* anomalies = json_object();
  set(anomalies, "handedOut", number(overview.anomaliesHandedOut));
  set(anomalies, "notHandedOut", number(overview.anomaliesNotHandedOut));
  set(anomalies, "awaitingFeedback", number(overview.anomaliesAwaitingFeedback));
  set(anomalies, "feedbackToApply", number(overview.feedbackToApply));
  set(anomalies, "feedbackWithoutEffect", number(overview.feedbackWithoutEffect));
  set(anomalies, "confirmedNormal", number(overview.census.confirmedJobs));
  set(anomalies, "silencedGroups", number(static_cast<long long>(overview.census.silencedGroups)));
  return anomalies;
}

// Models, history and file are added straight into root, and the same root is returned.
json_t* restJson(const SiteOverview& overview, json_t* root) {
  json_t* models = json_object();
  set(models, "current", number(overview.modelsCurrent));
  set(models, "due", number(overview.modelsDue));
  set(models, "ageLimitSeconds", number(overview.modelAgeLimit));
  set(root, "models", models);
  json_t* history = json_object();
  set(history, "rows", number(overview.census.historyRows));
  // Both backup times are null for an empty history, because the census times mean something only
  // when rows exist.
  const bool any = overview.census.historyRows > 0;
  set(history, "firstBackupTime", any ? number(overview.census.firstBackupTime) : json_null());
  set(history, "lastBackupTime", any ? number(overview.census.lastBackupTime) : json_null());
  set(root, "history", history);
  json_t* file = json_object();
  set(file, "bytes", number(overview.databaseBytes));
  set(file, "writeAheadLogBytes", number(overview.writeAheadLogBytes));
  set(file, "layoutUpToDate", json_boolean(overview.layoutChanges.empty()));
  json_t* changes = json_array();
  for (const std::string& change : overview.layoutChanges) {
    json_array_append_new(changes, text(change));
  }
  set(file, "layoutChanges", changes);
  set(root, "file", file);
  return root;
}

void printJson(const SiteOverview& overview, std::ostream& out) {
  // JsonPtr owns root; every member added through set is owned by root and freed with it.
  JsonPtr root(json_object());
  set(root.get(), "database", text(overview.databasePath));
  set(root.get(), "takenAt", number(overview.takenAt));
  set(root.get(), "configurationGiven", json_boolean(overview.configurationGiven));
  set(root.get(), "groups", groupsJson(overview));
  set(root.get(), "queue", queueJson(overview));
  set(root.get(), "anomalies", anomaliesJson(overview));
  restJson(overview, root.get());
  printJsonDocument(root.get(), out);
}

// A configuration that cannot be read would silently give the defaults.
void requireReadable(const std::string& config) {
  // The test opens the file and is false when it is missing or cannot be read.
  if (!std::ifstream(config)) {
    throw OperatorError("cannot read the configuration file '" + config +
                        "' (sfanomaly check --config '" + config + "' says more)");
  }
}

void runOverview(const OverviewOptions& options) {
  // The readability check comes before the database is opened, so a bad --config fails first. An
  // empty path skips the check.
  if (!options.config.empty()) requireReadable(options.config);
  SiteDatabase site(options.database);
  const DetectionSettings settings = readDetectionSettings(options.config);
  // Whether a configuration counts is decided by a non-empty --config. The current time becomes
  // the overview's takenAt.
  const SiteOverview overview =
      readSiteOverview(site.connection(), settings, !options.config.empty(), std::time(nullptr));
  if (options.json) {
    printJson(overview, std::cout);
  } else {
    printText(overview, std::cout);
  }
}

}  // namespace

void addOverviewCommand(CLI::App& program) {
  // The options live in a shared_ptr captured by the callback, so they outlive this function until
  // CLI11 runs the command after parsing.
  auto options = std::make_shared<OverviewOptions>();
  auto* command = program.add_subcommand(
      "overview",
      "What the site looks like now: job groups by state, the queue, anomalies and feedback, "
      "models, history and the database file. Only reads the database.");
  command->footer(
      "Examples:\n"
      "  sfanomaly overview --database detection.db\n"
      "  sfanomaly overview --database detection.db --config detection.ini\n"
      "  sfanomaly overview --database detection.db --json");
  command->add_option("--database", options->database, "The site's detection database")->required();
  command->add_option("--config", options->config,
                      "The detection configuration: its settings and exclusions apply");
  command->add_flag("--json", options->json, "One JSON object for scripts");
  // CLI11 calls this only when the overview subcommand was given, after all its options are
  // filled.
  command->callback([options] { runOverview(*options); });
}

}  // namespace sfad::op
