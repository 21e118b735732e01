// Whole-request benchmark of sfanomaly report: on a detection database (the standard
// workload's, as workload_tool --dir keeps it in DIR/<label>/detection.db), writes a report
// of every stored anomaly several times and prints the median wall time, the peak memory,
// the number of anomalies and the size of the page.
//
// Target: the standard workload's report (its 104 anomalies, over 415,000 history rows) in
// under 2 seconds and 100 MB; measured 0.40 s of processor time, 54 MB at its peak and a
// page of 3.8 MB.
//
// Usage: report_tool --binary PATH --database DB [--repeat N] [--output FILE]
// The page goes to FILE (default /tmp/report_tool.html), the report's standard output to
// FILE.out.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildRun.h"

namespace {

struct Options {
  std::string binary = "build/sfanomaly";
  std::string database;
  std::string output = "/tmp/report_tool.html";
  int repeat = 5;
};

struct Run {
  double seconds = 0.0;
  double peakMegabytes = 0.0;
  std::string out;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--binary") {
      options.binary = value;
    } else if (option == "--database") {
      options.database = value;
    } else if (option == "--repeat") {
      options.repeat = std::max(1, std::stoi(value));
    } else if (option == "--output") {
      options.output = value;
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }
  if (options.database.empty()) throw std::invalid_argument("--database is required");
  return options;
}

// Runs the report of the whole time range once, its standard output in a file beside the page.
Run runReport(const Options& options) {
  const std::string out = options.output + ".out";
  const bench::ChildFigures figures =
      bench::runChild({options.binary, "report", "--database", options.database, "--from", "0",
                       "--to", "2147483647", "--output", options.output},
                      out);
  return {figures.wallSeconds, figures.peakMegabytes, bench::readText(out)};
}

}  // namespace

int main(int argc, char** argv) try {
  const Options options = parse(argc, argv);
  std::vector<Run> runs;
  for (int i = 0; i < options.repeat; ++i) runs.push_back(runReport(options));
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  const Run& median = runs[runs.size() / 2];
  double peak = 0.0;
  for (const Run& run : runs) peak = std::max(peak, run.peakMegabytes);
  std::printf(
      "report of %s: median %.3f s of %d runs (fastest %.3f, slowest %.3f), peak %.1f MB, "
      "page %.1f MB; %s",
      options.database.c_str(), median.seconds, options.repeat, runs.front().seconds,
      runs.back().seconds, peak, std::filesystem::file_size(options.output) / (1024.0 * 1024.0),
      median.out.c_str());
  return 0;
} catch (const std::exception& error) {
  std::cerr << "report_tool: " << error.what() << "\n";
  return 1;
}
