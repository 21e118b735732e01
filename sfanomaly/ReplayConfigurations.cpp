// Checking the configuration files and writing the swept copies. A copy is the file's own
// text followed by a section that sets the sensitivity: the configuration reader merges a
// section given twice, and the later value of a name replaces the earlier one.
#include "sfanomaly/ReplayConfigurations.h"

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "sfanomaly/OperatorError.h"

namespace sfad::op {
namespace {

std::string readConfiguration(const std::string& path) {
  struct stat status {};
  std::ifstream file;
  if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) file.open(path);
  std::ostringstream text;
  if (file.is_open()) text << file.rdbuf();
  if (!file.is_open() || file.bad()) {
    throw OperatorError("cannot read the configuration file '" + path + "'");
  }
  return text.str();
}

std::string withSensitivity(std::string text, int sensitivity) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text +
         "[ANOMALY_DETECTION_SENSITIVITY]\nSENSITIVITY_PERCENTAGE=" + std::to_string(sensitivity) +
         "\n";
}

void writeConfiguration(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  file << text;
  file.close();
  if (!file) throw OperatorError("cannot write the scratch file '" + path + "'");
}

}  // namespace

std::vector<ReplayConfiguration> replayConfigurations(const std::vector<std::string>& paths,
                                                      const std::vector<int>& sensitivities,
                                                      ScratchFolder& folder) {
  std::vector<ReplayConfiguration> configurations;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const std::string& path = paths[index];
    const std::string text = readConfiguration(path);
    if (index != 0 || sensitivities.empty()) {
      configurations.push_back({path, path});
      continue;
    }
    for (int sensitivity : sensitivities) {
      const std::string copy =
          folder.file("sensitivity-" + std::to_string(configurations.size()) + ".ini");
      writeConfiguration(copy, withSensitivity(text, sensitivity));
      configurations.push_back({path + " sensitivity=" + std::to_string(sensitivity), copy});
    }
  }
  std::set<std::string> names;
  for (const auto& configuration : configurations) {
    if (!names.insert(configuration.name).second) {
      throw OperatorError("configuration '" + configuration.name + "' is given twice", 2);
    }
  }
  return configurations;
}

}  // namespace sfad::op
