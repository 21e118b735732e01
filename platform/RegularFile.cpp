// Non-blocking opens checked with fstat, and identities from stat and fstat.
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace sfad::platform {

namespace {

FileIdentity identityOf(const struct stat& status) {
  return FileIdentity{static_cast<unsigned long long>(status.st_dev),
                      static_cast<unsigned long long>(status.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identityOfPath(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return identityOf(status);
}

std::optional<FileIdentity> identityOfDescriptor(int descriptor) {
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0) return std::nullopt;
  return identityOf(status);
}

RegularFile RegularFile::openForReading(const std::string& path) { return open(path, O_RDONLY); }

RegularFile RegularFile::openForWriting(const std::string& path, bool appendOnly) {
  return open(path, O_WRONLY | O_CREAT | (appendOnly ? O_APPEND : 0));
}

// O_NONBLOCK keeps the open itself from waiting for a FIFO's peer; it is cleared again
// for a regular file, where it has no effect on reads and writes anyway.
RegularFile RegularFile::open(const std::string& path, int flags) {
  const int descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
  // A FIFO opened for writing without a reader fails with ENXIO: something else all the same.
  if (descriptor < 0) return RegularFile(-1, errno == ENXIO);
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return RegularFile(-1, true);
  }
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return RegularFile(descriptor, false);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), somethingElse_(other.somethingElse_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    somethingElse_ = other.somethingElse_;
  }
  return *this;
}

RegularFile::~RegularFile() { close(); }

bool RegularFile::truncate() { return isOpen() && ftruncate(descriptor_, 0) == 0; }

bool RegularFile::writeAll(const std::string& text) {
  std::size_t written = 0;
  while (isOpen() && written < text.size()) {
    const ssize_t result = ::write(descriptor_, text.data() + written, text.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    written += static_cast<std::size_t>(result);
  }
  return written == text.size();
}

bool RegularFile::close() {
  if (!isOpen()) return true;
  const int result = ::close(std::exchange(descriptor_, -1));
  return result == 0;
}

}  // namespace sfad::platform
