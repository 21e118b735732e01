// sfanomaly whatif: replay a time window of the site's history under one or more
// configurations, on a scratch copy, and show what each would have reported.
#include <unistd.h>

#include <iostream>
#include <limits>

#include "sfanomaly/Commands.h"
#include "sfanomaly/ConfigurationReplay.h"
#include "sfanomaly/OperatorError.h"
#include "sfanomaly/ProgressBar.h"
#include "sfanomaly/ReplayConfigurations.h"
#include "sfanomaly/ReplayCopies.h"
#include "sfanomaly/TextShapes.h"
#include "sfanomaly/TimeArgument.h"
#include "sfanomaly/WhatifReport.h"

namespace sfad::op {
namespace {

constexpr int kMinSensitivity = -99;
constexpr int kMaxSensitivity = 100;
// Caps --batch-hours at 366 days of hours (8784).
constexpr int kMaxBatchHours = 24 * 366;

// Filled in by CLI11 while the arguments are parsed, then read once by runWhatif; times and
// sensitivities stay as text until then so that their errors can name the option.
struct WhatifRequest {
  std::string database;
  std::vector<std::string> configs;
  // Empty unless --sensitivity was given; an empty list means no sweep.
  std::string sensitivities;
  std::string from;
  std::string to;
  int batchHours = 24;
  bool json = false;
};

constexpr const char* kDescription =
    "Replay a time window of the site's history under one or more configurations and show "
    "what each would have reported, before it is used. Reads the site's database only: the "
    "replay runs on a scratch copy that is removed afterwards.\n\n"
    "Examples:\n"
    "  sfanomaly whatif --database detection.db --config detection.ini --from 2024-12-01 "
    "--to 2024-12-31\n"
    "  sfanomaly whatif --database detection.db --config detection.ini --sensitivity "
    "-50,-25,0,25,50 --from 2024-12-01 --to 2024-12-31\n"
    "  sfanomaly whatif --database detection.db --config now.ini --config tuned.ini "
    "--from 2024-12-01 --to 2024-12-31 --json";

int parseSensitivity(const std::string& item) {
  // Three digits at most keeps std::stoi from throwing, and any other text maps to 101, so every
  // bad item takes the one range error below: "-100", "abc" and an empty item between two commas
  // are all rejected.
  const int value = isSignedDigits(item, 3) ? std::stoi(item) : kMaxSensitivity + 1;
  if (value < kMinSensitivity || value > kMaxSensitivity) {
    throw OperatorError("invalid sensitivity '" + item +
                            "' in --sensitivity: expected whole percentages from -99 to 100, "
                            "separated by commas",
                        2);
  }
  return value;
}

std::vector<int> parseSensitivities(const std::string& list) {
  std::vector<int> values;
  if (list.empty()) return values;
  std::size_t start = 0;
  // Each comma ends one item: "-50,0,50" gives three values, and a trailing comma leaves an empty
  // last item that parseSensitivity rejects.
  for (std::size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
    values.push_back(parseSensitivity(list.substr(start, comma - start)));
  }
  values.push_back(parseSensitivity(list.substr(start)));
  return values;
}

// A backup time is a 32-bit signed number of seconds; a window reaching beyond that range
// could hold no job there.
std::int64_t parseWindowTime(const std::string& option, const std::string& text) {
  const std::int64_t time = parseTimeArgument(option, text);
  // The upper bound is one past the largest 32-bit time because --to is excluded, so a window can
  // still end just after the latest time a backup can have.
  if (time < std::numeric_limits<std::int32_t>::min() ||
      time > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
    throw OperatorError(option + " " + text +
                            " lies beyond the backup times a database can hold "
                            "(1901-12-13 to 2038-01-19)",
                        2);
  }
  return time;
}

ReplayWindow windowOf(const WhatifRequest& request) {
  ReplayWindow window;
  // Both times are checked on their own before their order, so a malformed --to is reported as
  // such and not as coming before --from.
  window.from = parseWindowTime("--from", request.from);
  window.to = parseWindowTime("--to", request.to);
  // The cast makes the product 64-bit before the multiplication.
  window.batchSeconds = static_cast<std::int64_t>(request.batchHours) * 3600;
  // Equal times are rejected too, so every window that gets through is at least one second long.
  if (window.to <= window.from) {
    throw OperatorError("--to (" + request.to + ") must come after --from (" + request.from + ")",
                        2);
  }
  return window;
}

// The site's database is open only while its snapshot is taken.
ReplayCopies snapshotOf(const std::string& database, ScratchFolder& folder) {
  SiteDatabase site(database);
  return ReplayCopies(site, folder);
}

void runWhatif(const WhatifRequest& request) {
  // Arguments are checked before the scratch folder, the configurations or the site's database are
  // touched, so a bad argument fails without creating any files.
  const ReplayWindow window = windowOf(request);
  const std::vector<int> sensitivities = parseSensitivities(request.sensitivities);
  ScratchFolder folder;
  const auto configurations = replayConfigurations(request.configs, sensitivities, folder);
  ReplayCopies copies = snapshotOf(request.database, folder);
  // The jobs and the site's verdicts are both read from the snapshot before prepare is called on
  // the copies.
  const std::vector<WindowJob> jobs = readWindowJobs(copies.snapshot(), window);
  const SiteVerdicts verdicts = readSiteVerdicts(copies.snapshot(), window);
  copies.prepare(window);
  // An empty window is only reported, not treated as an error: each configuration still gets a
  // result with no alerts, and the normal output follows.
  if (jobs.empty()) {
    std::cerr << "sfanomaly: no jobs from " << formatUtcTime(window.from) << " to "
              << formatUtcTime(window.to) << ": nothing to replay, no alerts\n";
  }
  const auto batches = batchesOf(jobs, window);
  std::vector<ConfigurationResult> results;
  {
    // One step per batch per configuration; the bar is shown only when there is something to
    // replay and standard error is a terminal.
    ProgressBar progress(std::cerr, static_cast<int>(batches.size() * configurations.size()),
                         !jobs.empty() && ::isatty(STDERR_FILENO) == 1);
    for (std::size_t index = 0; index < configurations.size(); ++index) {
      const ReplayConfiguration& configuration = configurations[index];
      // Each configuration gets a result entry, even when nothing is replayed, so the results line
      // up with the configurations in the order given.
      results.push_back({configuration.name, {}});
      if (jobs.empty()) continue;
      // The argument is true only for the last configuration.
      auto& copy = copies.startingPoint(index + 1 == configurations.size());
      results.back().alerts = replayConfiguration(copy, configuration.name, configuration.path,
                                                  batches, [&progress] { progress.step(); });
    }
  }
  if (request.json) {
    printAlertDocuments(std::cout, results);
  } else {
    printComparison(std::cout, window, jobs, verdicts, results);
  }
  std::cout.flush();
  // A failed write, such as to a closed pipe, becomes an OperatorError after the flush, not a
  // silent short output.
  if (!std::cout) throw OperatorError("cannot write the result to standard output");
}

}  // namespace

void addWhatifCommand(CLI::App& program) {
  // The options write into this shared request, and the callback holds its own copy of the
  // pointer, so the request outlives this function until the command runs.
  auto request = std::make_shared<WhatifRequest>();
  auto* command = program.add_subcommand(
      "whatif", "Replay a time window of the site's history under one or more configurations.");
  command->footer(kDescription);
  command->add_option("--database", request->database, "The site's detection database (read only)")
      ->required();
  command
      ->add_option("--config", request->configs,
                   "A detection configuration file; give it again for more configurations")
      ->required();
  command->add_option(
      "--sensitivity", request->sensitivities,
      "SENSITIVITY_PERCENTAGE values to sweep over the first configuration, e.g. -50,0,50");
  command
      ->add_option("--from", request->from,
                   "Start of the window (epoch seconds or YYYY-MM-DD, UTC)")
      ->required();
  command
      ->add_option("--to", request->to,
                   "End of the window, excluded (epoch seconds or YYYY-MM-DD, UTC)")
      ->required();
  command
      ->add_option("--batch-hours", request->batchHours,
                   "Hours of jobs per detect request in the replay (default 24)")
      ->check(CLI::Range(1, kMaxBatchHours));
  command->add_flag("--json", request->json,
                    "Print the anomaly documents the detect requests would print");
  command->callback([request] { runWhatif(*request); });
}

}  // namespace sfad::op
