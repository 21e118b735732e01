// Loading a JSON input file (data file, anomaly ids file) with the reason of a failure.
#pragma once

#include <stdexcept>
#include <string>

#include "json/JsonOwner.h"

namespace sfad {

// A JSON input file (a data file, an anomaly ids file) that cannot be loaded or does not
// hold what its reader expects; what() says why. The command line reports it as a JSON
// parsing error (code 1) with what() as the inner message.
class json_file_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The document of the file at `path`. A file that cannot be read or is not a JSON
// object or array raises json_file_error whose text is `failureMessage` followed by
// Jansson's reason: " (line L, column C: reason)", or " (reason)" when the reason has no
// position (a file that cannot be opened). A path that opens but is not a regular file (a
// FIFO, a device, a folder) is refused at once with the reason " (not a regular file)".
JsonPtr loadJsonFile(const std::string& path, const std::string& failureMessage);

}  // namespace sfad
