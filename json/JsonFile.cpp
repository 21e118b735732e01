// Loading a JSON input file; a failure keeps the caller's message in front, so callers
// matching its beginning still match, and appends where and why the file was refused.
#include "json/JsonFile.h"

#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/RegularFile.h"

namespace sfad {

namespace {

std::string reasonOf(const json_error_t& error) {
  std::ostringstream reason;
  reason << " (";
  // Jansson numbers lines from 1; -1 means the failure has no place in the text.
  if (error.line >= 1) reason << "line " << error.line << ", column " << error.column << ": ";
  reason << error.text << ")";
  return reason.str();
}

// Hands the library the file a buffer at a time (its own descriptor reader asks the system
// for one byte per call); a failed read ends the text as the end of the file does there.
std::size_t readChunk(void* buffer, std::size_t size, void* descriptor) {
  for (;;) {
    const ssize_t count = ::read(*static_cast<const int*>(descriptor), buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return static_cast<std::size_t>(-1);
  }
}

json_t* loadFromDescriptor(int descriptor, json_error_t& error) {
  return json_load_callback(readChunk, &descriptor, 0, &error);
}

}  // namespace

// Read through the descriptor that was checked, so that the file read is the file
// checked; a path that does not open at all is left to the library, for its reason.
JsonPtr loadJsonFile(const std::string& path, const std::string& failureMessage) {
  const platform::RegularFile file = platform::RegularFile::openForReading(path);
  if (file.openedSomethingElse()) throw json_file_error(failureMessage + " (not a regular file)");
  json_error_t error;
  JsonPtr document(file.isOpen() ? loadFromDescriptor(file.descriptor(), error)
                                 : json_load_file(path.c_str(), 0, &error));
  if (!document) throw json_file_error(failureMessage + reasonOf(error));
  return document;
}

}  // namespace sfad
