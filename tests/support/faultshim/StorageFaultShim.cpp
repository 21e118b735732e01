// A library the storage fault suite preloads into the tool: it counts the writes and syncs
// of files (the points where storage can fail), makes a chosen one fail, and pins the
// clock, so that a request can be failed at each of its points and compared with a run
// without faults. It is configured by the environment of the process:
//   SFAD_FAULT_AT=N          the Nth point fails (counted from 1; none when unset or 0)
//   SFAD_FAULT_ERRNO=E       the error of the failure: EIO (the default) or ENOSPC
//   SFAD_FAULT_PERSISTS=1    every point after the Nth fails as well (otherwise once)
//   SFAD_FAULT_COUNT_FILE=P  P holds the number of points seen so far, as text
//   SFAD_FAULT_TIME=T        time() answers T
// Syncs that do not fail return without syncing.
// A point is a write of a regular file (write, pwrite, pwrite64, writev) or a sync of a
// regular file or folder (fsync, fdatasync). Pipes and terminals are no points: the
// request's standard output and error always arrive.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

template <typename Function>
Function realFunction(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

long numberFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

int errorFromEnvironment() {
  const char* text = std::getenv("SFAD_FAULT_ERRNO");
  return text != nullptr && std::strcmp(text, "ENOSPC") == 0 ? ENOSPC : EIO;
}

using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);

// The configuration and the count of points, set up on first use: the wrappers may be
// called before this library's own initialisation has run.
class FaultPlan {
 public:
  FaultPlan()
      : failingPoint_(numberFromEnvironment("SFAD_FAULT_AT")),
        failure_(errorFromEnvironment()),
        persists_(numberFromEnvironment("SFAD_FAULT_PERSISTS") != 0),
        countFile_(openCountFile()) {}

  bool writeFails(int fd) { return isPoint(fd, false) && pointFails(); }
  bool syncFails(int fd) { return isPoint(fd, true) && pointFails(); }

 private:
  static int openCountFile() {
    const char* path = std::getenv("SFAD_FAULT_COUNT_FILE");
    return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  }

  bool isPoint(int fd, bool folderCounts) const {
    struct stat status {};
    if (fd == countFile_ || fstat(fd, &status) != 0) return false;
    return S_ISREG(status.st_mode) || (folderCounts && S_ISDIR(status.st_mode));
  }

  // Counts a point; answers whether it fails, with errno set to the chosen error.
  bool pointFails() {
    const long point = ++points_;
    if (countFile_ >= 0) recordCount(point);
    const bool fails =
        failingPoint_ > 0 && (point == failingPoint_ || (persists_ && point > failingPoint_));
    if (fails) errno = failure_;
    return fails;
  }

  // The count only grows, so rewriting it from the start never leaves stale digits.
  void recordCount(long point) const {
    static const auto realPwrite = realFunction<PwriteFunction>("pwrite");
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%ld", point);
    if (realPwrite(countFile_, text, static_cast<size_t>(length), 0) != length) std::abort();
  }

  const long failingPoint_;
  const int failure_;
  const bool persists_;
  const int countFile_;
  std::atomic<long> points_{0};
};

FaultPlan& plan() {
  static FaultPlan faults;
  return faults;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t size) {
  static const auto real = realFunction<ssize_t (*)(int, const void*, size_t)>("write");
  return plan().writeFails(fd) ? -1 : real(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static const auto real = realFunction<PwriteFunction>("pwrite");
  return plan().writeFails(fd) ? -1 : real(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  static const auto real = realFunction<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return plan().writeFails(fd) ? -1 : real(fd, buffer, size, offset);
}

ssize_t writev(int fd, const iovec* parts, int count) {
  static const auto real = realFunction<ssize_t (*)(int, const iovec*, int)>("writev");
  return plan().writeFails(fd) ? -1 : real(fd, parts, count);
}

// A failed sync leaves what was written in the page cache, as a failing disk can: readers
// may see data that never became durable. A sync that does not fail returns at once: the
// suite tests failures, not durability, and real syncs would take most of its time.
int fsync(int fd) { return plan().syncFails(fd) ? -1 : 0; }

int fdatasync(int fd) { return plan().syncFails(fd) ? -1 : 0; }

time_t time(time_t* result) {
  static const auto real = realFunction<time_t (*)(time_t*)>("time");
  static const time_t pinned = static_cast<time_t>(numberFromEnvironment("SFAD_FAULT_TIME"));
  const time_t now = pinned != 0 ? pinned : real(nullptr);
  if (result != nullptr) *result = now;
  return now;
}
}
