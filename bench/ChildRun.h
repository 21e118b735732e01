// The benchmark tools' way of running a program: as a child process with its standard output
// sent to a file, timed (wall and processor time) and measured (peak memory).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

struct ChildFigures {
  double wallSeconds = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  double peakMegabytes = 0;
};

inline double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// Runs the program command[0] with the rest as its arguments; raises when it does not exit
// with 0.
inline ChildFigures runChild(const std::vector<std::string>& command,
                             const std::filesystem::path& output) {
  std::vector<std::string> copies = command;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::fflush(stdout);  // the child must not inherit buffered output
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (!freopen(output.c_str(), "w", stdout)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
  ChildFigures figures;
  figures.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.userSeconds = seconds(usage.ru_utime);
  figures.systemSeconds = seconds(usage.ru_stime);
  figures.peakMegabytes = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& word : command) line += (line.empty() ? "" : " ") + word;
    throw std::runtime_error(line + " failed, status " + std::to_string(status));
  }
  return figures;
}

// The whole text of a file a run wrote (empty when there is none).
inline std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace bench
