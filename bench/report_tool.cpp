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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string binary = "build/sfanomaly";
  std::string database;
  std::string output = "/tmp/report_tool.html";
  int repeat = 5;
};

struct Run {
  double seconds = 0.0;
  long peakKilobytes = 0;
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

// Runs the report of the whole time range once, its standard output through a pipe.
Run runReport(const Options& options) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execl(options.binary.c_str(), options.binary.c_str(), "report", "--database",
          options.database.c_str(), "--from", "0", "--to", "2147483647", "--output",
          options.output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  Run run;
  char buffer[4096];
  for (ssize_t count; (count = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    run.out.append(buffer, static_cast<std::size_t>(count));
  }
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKilobytes = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("report failed: " + options.binary);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options options = parse(argc, argv);
  std::vector<Run> runs;
  for (int i = 0; i < options.repeat; ++i) runs.push_back(runReport(options));
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  const Run& median = runs[runs.size() / 2];
  long peak = 0;
  for (const Run& run : runs) peak = std::max(peak, run.peakKilobytes);
  std::printf(
      "report of %s: median %.3f s of %d runs (fastest %.3f, slowest %.3f), peak %.1f MB, "
      "page %.1f MB; %s",
      options.database.c_str(), median.seconds, options.repeat, runs.front().seconds,
      runs.back().seconds, peak / 1024.0,
      std::filesystem::file_size(options.output) / (1024.0 * 1024.0), median.out.c_str());
  return 0;
} catch (const std::exception& error) {
  std::cerr << "report_tool: " << error.what() << "\n";
  return 1;
}
