// What sfanomaly whatif prints: the replay's anomaly documents for scripts, or for a person
// a table of each configuration's alerts against what the site holds, then the groups with
// the most alerts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sfanomaly/ConfigurationReplay.h"
#include "sfanomaly/ReplayWindow.h"
#include "sfanomaly/SiteVerdicts.h"
#include "sfanomaly/WindowJobs.h"

namespace sfad::op {

struct ConfigurationResult {
  std::string name;
  std::vector<Alert> alerts;
};

// One configuration: the concatenated anomaly array of its detect requests; several: an
// object of those arrays keyed by configuration name, in the order given. A line break ends
// the output.
void printAlertDocuments(std::ostream& out, const std::vector<ConfigurationResult>& results);

// The window's facts, the comparison table and the groups with the most alerts.
void printComparison(std::ostream& out, const ReplayWindow& window,
                     const std::vector<WindowJob>& jobs, const SiteVerdicts& verdicts,
                     const std::vector<ConfigurationResult>& results);

}  // namespace sfad::op
