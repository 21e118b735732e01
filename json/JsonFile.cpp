// Loading a JSON input file; a failure keeps the caller's message in front, so callers
// matching its beginning still match, and appends where and why the file was refused.
#include "json/JsonFile.h"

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

}  // namespace

// Read through the descriptor that was checked, so that the file read is the file
// checked; a path that does not open at all is left to the library, for its reason.
JsonPtr loadJsonFile(const std::string& path, const std::string& failureMessage) {
  const platform::RegularFile file = platform::RegularFile::openForReading(path);
  if (file.openedSomethingElse()) throw json_file_error(failureMessage + " (not a regular file)");
  json_error_t error;
  JsonPtr document(file.isOpen() ? json_loadfd(file.descriptor(), 0, &error)
                                 : json_load_file(path.c_str(), 0, &error));
  if (!document) throw json_file_error(failureMessage + reasonOf(error));
  return document;
}

}  // namespace sfad
