// The JSON array of anomaly details that the anomalies and detect commands and the tuning
// preview print: the stored documents as they are, a comma between consecutive elements. A
// stored text that is not one JSON object (damaged on disk) is left out, so that the array
// stays valid JSON and the other anomalies reach the caller.
#pragma once

#include <cstddef>
#include <string>

namespace sfad {

class DetailsArray {
 public:
  // Appends the document; false (and nothing appended) when it is not one JSON object.
  bool add(const std::string& details);
  std::string text() const { return "[" + elements_ + "]"; }

 private:
  std::string elements_;
  std::size_t count_ = 0;
};

}  // namespace sfad
