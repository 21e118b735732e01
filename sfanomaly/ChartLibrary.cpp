// Reading Chart.js for inlining into a report.
#include "sfanomaly/ChartLibrary.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sfanomaly/HtmlText.h"
#include "sfanomaly/OperatorError.h"

namespace sfad::op {

// The file is read whole and in binary, so the report inlines it byte for byte. A file that cannot
// be opened and one that is empty both raise OperatorError, with errno's text when it is set and
// "empty file" otherwise.
std::string readChartLibrary(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (file) text << file.rdbuf();
  if (!file || text.str().empty()) {
    throw OperatorError("cannot read the charting library " + path + " (" +
                        (errno != 0 ? std::strerror(errno) : "empty file") +
                        "): install the package libjs-chart.js");
  }
  // Checked before returning, so a report never holds a script that would end its own <script>
  // element early.
  if (!inlinesSafely(text.str())) {
    throw OperatorError("the charting library " + path +
                        " holds text that would end a <script> element; it cannot be inlined");
  }
  return text.str();
}

}  // namespace sfad::op
