// Sites for the tuning preview's tests: a database built by the back end itself from data
// files (the README's example data, or a small copy of the standard workload's shape), and
// the preview's reference: the same window replayed with real detect requests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"
#include "tests/support/ToolRunner.h"

namespace sfad::test {

// A site in a temporary folder: its database and the files of one test.
class WhatifSite {
 public:
  WhatifSite();
  const std::string& database() const { return database_; }
  std::string file(const std::string& name) const { return folder_.file(name); }
  // Runs the back end on the site's database with the action and further arguments;
  // raises when it fails.
  std::string run(const std::string& verb, const std::string& action,
                  const std::vector<std::string>& arguments = {}) const;

 private:
  TempDir folder_;
  std::string database_;
};

// The README's example: history.json stored, detection.json detected.
void buildExampleSite(const WhatifSite& site);
constexpr long long kExampleFrom = 1732492800;  // 2024-11-25
constexpr long long kExampleTo = 1734134400;    // 2024-12-14

// The standard workload's shape, small: daily groups with 60 days of history, multi-stream
// groups, a young group the deduplication rule judges with the site's threshold, about 5% outliers
// in the last ten days, queued jobs (one at the same time as history rows), history after the
// window, and one detect with feedback on one of its anomalies.
void buildStandardShapeSite(const WhatifSite& site);
constexpr long long kShapeStart = 1700000000;
constexpr long long kShapeFrom = kShapeStart + 50 * 86400;
constexpr long long kShapeTo = kShapeStart + 61 * 86400;

// A configuration file: the example configuration with SENSITIVITY_PERCENTAGE set in place.
std::string configWithSensitivity(int sensitivity);

// The anomaly documents that real detect requests hand out when the window's jobs arrive in
// batches of batchHours into a copy of the site holding its history before the window, one
// detect after each batch: the concatenation of their arrays, as one array.
std::string detectReplay(const WhatifSite& site, const std::string& configPath, long long from,
                         long long to, int batchHours = 24);

// Runs sfanomaly with the arguments.
ToolResult runOperator(std::vector<std::string> arguments);

}  // namespace sfad::test
