// Appending diagnostic messages to the configured log file.
#include "detection/LogFile.h"

#include <unistd.h>

#include <ctime>

#include "detection/DiagnosticLog.h"
#include "platform/Platform.h"
#include "platform/RegularFile.h"

namespace sfad {

// For example, epoch 0, pid 42, level 3, category "db" and message "a\nb" give
// "1970-01-01T00:00:00Z [42] 3 db: a b".
std::string formatLogLine(long long epochSeconds, long processId, int level,
                          const std::string& category, const std::string& message) {
  const std::time_t seconds = static_cast<std::time_t>(epochSeconds);
  std::tm utc{};
  // gmtime_r fills the caller's struct rather than a shared one, so concurrent sinks cannot
  // overwrite each other's time.
  gmtime_r(&seconds, &utc);
  char time[32];
  // The formatted time takes 20 characters for a four-digit year, well within the 32-byte buffer.
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string flat = message;
  for (char& c : flat) {
    // Replacing CR and LF keeps each message on exactly one line of the file.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return std::string(time) + " [" + std::to_string(processId) + "] " + std::to_string(level) + " " +
         category + ": " + flat;
}

// The open file sits behind a shared pointer that the installed sink also holds, so it stays open
// for as long as that sink exists.
struct ScopedLogFile::Descriptor {
  explicit Descriptor(platform::RegularFile openFile) : file(std::move(openFile)) {}
  platform::RegularFile file;
};

namespace {

// Identities are compared rather than paths, so a link or a different spelling of a request file
// still counts as the same file.
bool isRequestFile(const platform::FileIdentity& log, const std::vector<std::string>& files) {
  if (log == platform::identityOfDescriptor(STDOUT_FILENO) ||
      log == platform::identityOfDescriptor(STDERR_FILENO)) {
    return true;
  }
  for (const std::string& file : files) {
    if (log == platform::identityOfPath(file)) return true;
  }
  return false;
}

}  // namespace

ScopedLogFile::ScopedLogFile(const std::string& path,
                             const std::vector<std::string>& requestFiles) {
  if (path.empty()) return;
  // The flag passed as true here is the one the appending, non-interleaving writes below rely on.
  platform::RegularFile log = platform::RegularFile::openForWriting(path, true);
  const std::optional<platform::FileIdentity> identity = log.identity();
  // With no identity the sink is not installed, and neither is it when the log would share a file
  // with the request's output, input or standard streams.
  if (!identity || isRequestFile(*identity, requestFiles)) return;
  file_ = std::make_shared<Descriptor>(std::move(log));
  // The lambda captures its own copy of the pointer, so a copy of the sink held elsewhere never
  // writes to a closed descriptor.
  std::shared_ptr<Descriptor> file = file_;
  const long processId = static_cast<long>(getpid());
  setLogSink([file, processId](int level, const std::string& category, const std::string& message) {
    const std::string line =
        formatLogLine(platform::currentTime64(), processId, level, category, message) + "\n";
    // One appending write per line, so that lines of concurrent requests do not
    // interleave; a failed write is ignored.
    (void)!write(file->file.descriptor(), line.data(), line.size());
  });
}

ScopedLogFile::~ScopedLogFile() {
  // Only an object that installed a sink resets it. One that installed nothing leaves any other
  // sink in place.
  if (file_) setLogSink(LogSink());
}

}  // namespace sfad
