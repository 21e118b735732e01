// The diagnostic log's file sink: each message appended as one line with its time,
// process id, level and category. A file that cannot be opened or written is ignored.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sfad {

// Formats one log line (without the newline): ISO-8601 UTC time, "[pid]", level,
// category and message; line breaks inside the message become blanks.
std::string formatLogLine(long long epochSeconds, long processId, int level,
                          const std::string& category, const std::string& message);

// Installs a sink appending to the file for its lifetime, and restores the discarding
// sink when it ends. An empty path installs nothing, and so does a file that is not a
// regular file (a FIFO, /dev/stdout), or that is one of the request's own files or its
// standard output or error: log lines must not mix with results or inputs.
class ScopedLogFile {
 public:
  explicit ScopedLogFile(const std::string& path,
                         const std::vector<std::string>& requestFiles = {});
  ~ScopedLogFile();
  ScopedLogFile(const ScopedLogFile&) = delete;
  ScopedLogFile& operator=(const ScopedLogFile&) = delete;

 private:
  struct Descriptor;
  std::shared_ptr<Descriptor> file_;
};

}  // namespace sfad
