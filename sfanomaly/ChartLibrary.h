// The charting library a report inlines: Chart.js as Debian's libjs-chart.js installs it,
// read when a report is written so that the system's copy (and its security updates) is
// the one used.
#pragma once

#include <string>

namespace sfad::op {

// Where libjs-chart.js installs the browser build of Chart.js.
constexpr const char* kChartLibraryPath = "/usr/share/javascript/chart.js/chart.min.js";

// The library's script text, checked to stand safely between <script> and </script>.
// Raises OperatorError naming the path and the package to install when it cannot be read.
std::string readChartLibrary(const std::string& path = kChartLibraryPath);

}  // namespace sfad::op
