// The report as one self-contained HTML page: a summary of the anomalies by kind, client
// and day, then a section per anomaly with its numbers in a table and a chart per feature.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sfanomaly/AnomalyView.h"

namespace sfad::op {

struct ReportHeading {
  std::string window;    // "2024-12-01 to 2024-12-31" or the anomalies file's name
  std::string database;  // the database path
  std::string written;   // the time the report was written, as text
};

// Writes the page. The chart library's text is inlined as it is; every text from the
// database or a document is escaped.
void writeReportPage(std::ostream& out, const ReportHeading& heading,
                     const std::vector<AnomalyView>& anomalies, const std::string& chartLibrary);

}  // namespace sfad::op
