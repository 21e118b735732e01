// A job record's keys, plain and escaped.
#include "intake/JobRecord.h"

namespace sfad {

namespace {

// The text with "%" and "_" written as "%25" and "%5F": no "_" left, and two texts
// differ after escaping as they did before.
std::string escapedKeyPart(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '%') {
      escaped += "%25";
    } else if (c == '_') {
      escaped += "%5F";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string JobRecord::plainKey() const { return "data_" + jobId + "_" + backupId; }

bool JobRecord::hasPlainKey() const {
  return jobId.find('_') == std::string::npos && client.find('_') == std::string::npos;
}

std::string JobRecord::uniqueKey() const {
  if (hasPlainKey()) {
    return plainKey();
  }
  return "data_" + escapedKeyPart(jobId) + "_" + escapedKeyPart(client) + "_" +
         std::to_string(backupTime) + "_escaped";
}

}  // namespace sfad
