// A private temporary folder for work files that must not outlive the program: removed with
// its files when the owner goes, and also when SIGINT or SIGTERM ends the program.
#pragma once

#include <string>

namespace sfad::op {

class ScratchFolder {
 public:
  // Creates a fresh folder below $TMPDIR (or /tmp) and arms the interrupt handlers; only one
  // may exist at a time. Raises OperatorError when no folder can be made.
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of a file in the folder, registered for removal. A database file is registered
  // with the companion files SQLite may make beside it.
  std::string file(const std::string& name);
  std::string databaseFile(const std::string& name);

 private:
  std::string path_;
};

}  // namespace sfad::op
