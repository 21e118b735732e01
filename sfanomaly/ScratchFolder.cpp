// The scratch folder and its removal on every exit path. The interrupt handler may only
// call async-signal-safe functions, so the paths to remove are kept, ready to use, in a fixed
// table filled before the files are made; the handler unlinks them, removes the folder and
// ends the program with the signal's default action.
#include "sfanomaly/ScratchFolder.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "sfanomaly/OperatorError.h"

namespace sfad::op {
namespace {

constexpr std::size_t kMaxPaths = 64;
constexpr std::size_t kMaxPathLength = 4096;
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handler removes: the files first, the folder last.
struct RemovalTable {
  char folder[kMaxPathLength];
  char files[kMaxPaths][kMaxPathLength];
  volatile sig_atomic_t fileCount;
  volatile sig_atomic_t armed;
};
RemovalTable removal;

void removeRegistered() {
  for (sig_atomic_t index = 0; index < removal.fileCount; ++index) ::unlink(removal.files[index]);
  ::rmdir(removal.folder);
}

extern "C" void removeAndEnd(int signalNumber) {
  if (removal.armed) removeRegistered();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

void setHandlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kEndingSignals) sigaction(signalNumber, &action, nullptr);
}

std::string temporaryRoot() {
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && *root != '\0' ? root : "/tmp";
}

}  // namespace

ScratchFolder::ScratchFolder() {
  if (removal.armed) throw std::logic_error("only one scratch folder at a time");
  std::string pattern = temporaryRoot() + "/sfanomaly-XXXXXX";
  if (pattern.size() >= kMaxPathLength || ::mkdtemp(pattern.data()) == nullptr) {
    throw OperatorError("cannot make a scratch folder in " + temporaryRoot() + ": " +
                        std::strerror(errno));
  }
  path_ = pattern;
  std::strcpy(removal.folder, path_.c_str());
  removal.fileCount = 0;
  removal.armed = 1;
  setHandlers(removeAndEnd);
}

ScratchFolder::~ScratchFolder() {
  setHandlers(SIG_DFL);
  removeRegistered();
  removal.armed = 0;
}

std::string ScratchFolder::file(const std::string& name) {
  const std::string path = path_ + "/" + name;
  if (removal.fileCount >= static_cast<sig_atomic_t>(kMaxPaths) || path.size() >= kMaxPathLength) {
    throw std::logic_error("too many scratch files");
  }
  std::strcpy(removal.files[removal.fileCount], path.c_str());
  removal.fileCount = removal.fileCount + 1;
  return path;
}

std::string ScratchFolder::databaseFile(const std::string& name) {
  for (const char* companion : {"-wal", "-shm", "-journal"}) file(name + companion);
  return file(name);
}

}  // namespace sfad::op
