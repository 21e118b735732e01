// The removal follows SQLite's own locking of the database file: every connection to a
// database in WAL mode holds a shared lock on the file's shared-lock bytes for as long as it
// is open, so a write lock on those bytes proves that no connection uses the WAL or its
// index, and keeps new ones waiting until the files are gone.
#include "sfanomaly/CompanionCleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sfad::op {
namespace {

// The lock bytes of SQLite's unix locking: the shared range follows the pending and
// reserved bytes at 1 GiB.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

bool isEmptyOrMissing(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) != 0 || status.st_size == 0;
}

// A write lock on the shared range, as SQLite's exclusive lock; false when any connection
// holds the database.
bool lockExclusively(int descriptor) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kSharedFirst;
  lock.l_len = kSharedSize;
  return ::fcntl(descriptor, F_SETLK, &lock) == 0;
}

}  // namespace

CompanionCleanup::CompanionCleanup(std::string databasePath)
    : databasePath_(std::move(databasePath)),
      walExisted_(exists(databasePath_ + "-wal")),
      shmExisted_(exists(databasePath_ + "-shm")) {}

CompanionCleanup::~CompanionCleanup() {
  if (walExisted_ && shmExisted_) return;
  // Opened for writing only to be allowed a write lock; nothing is written. Closing it
  // releases the lock.
  const int descriptor = ::open(databasePath_.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) return;
  if (lockExclusively(descriptor) && isEmptyOrMissing(databasePath_ + "-wal")) {
    if (!walExisted_) ::unlink((databasePath_ + "-wal").c_str());
    if (!shmExisted_) ::unlink((databasePath_ + "-shm").c_str());
  }
  ::close(descriptor);
}

}  // namespace sfad::op
