// Opening the tool's input, output and log files only when they are regular files, without
// ever blocking on a FIFO or a device, and telling files apart by device and inode.
#pragma once

#include <optional>
#include <string>

namespace sfad::platform {

// A file's identity: two paths name one file when device and inode agree.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The identity of the file a path names, if it exists.
std::optional<FileIdentity> identityOfPath(const std::string& path);

// The identity of the file behind an open descriptor (standard output is 1), if any.
std::optional<FileIdentity> identityOfDescriptor(int descriptor);

// An open descriptor of a regular file, closed with the object; invalid when the path could
// not be opened or is not a regular file. The open cannot block: a FIFO without a peer opens
// (or fails) at once and is then refused as not regular.
class RegularFile {
 public:
  // For reading.
  static RegularFile openForReading(const std::string& path);
  // For writing, created if missing (mode 0644 before the mask); appendOnly adds O_APPEND.
  // The file is not emptied.
  static RegularFile openForWriting(const std::string& path, bool appendOnly);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  bool isOpen() const { return descriptor_ >= 0; }
  // Whether the path could be opened at all (a missing file could not); false for a
  // regular file that is open.
  bool openedSomethingElse() const { return somethingElse_; }
  int descriptor() const { return descriptor_; }
  std::optional<FileIdentity> identity() const { return identityOfDescriptor(descriptor_); }

  // Empties the file; false on failure.
  bool truncate();
  // Writes all of the text; false on failure.
  bool writeAll(const std::string& text);
  // Closes the file; false when the close reports a failure (of a delayed write).
  bool close();

 private:
  RegularFile(int descriptor, bool somethingElse)
      : descriptor_(descriptor), somethingElse_(somethingElse) {}
  static RegularFile open(const std::string& path, int flags);

  int descriptor_ = -1;
  bool somethingElse_ = false;
};

}  // namespace sfad::platform
