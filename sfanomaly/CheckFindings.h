// What a check found in one file: errors (the back end refuses the file, or cannot read it
// at all) and warnings (it accepts the file but ignores, replaces or loses something).
#pragma once

#include <string>
#include <vector>

namespace sfad::op {

struct Finding {
  enum class Severity { kWarning, kError };
  Severity severity;
  std::string where;  // a section and key, a field, a group and data point; "" for the file
  std::string message;
};

struct CheckedFile {
  std::string kind;  // "configuration" or "data file"
  std::string path;
  std::vector<Finding> findings;

  void warn(std::string where, std::string message) {
    findings.push_back({Finding::Severity::kWarning, std::move(where), std::move(message)});
  }
  void fail(std::string where, std::string message) {
    findings.push_back({Finding::Severity::kError, std::move(where), std::move(message)});
  }
  std::size_t count(Finding::Severity severity) const {
    std::size_t total = 0;
    for (const Finding& finding : findings) total += finding.severity == severity;
    return total;
  }
};

}  // namespace sfad::op
