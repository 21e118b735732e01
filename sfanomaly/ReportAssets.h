// The fixed parts of a report page: its style sheet and the script that draws its charts.
#pragma once

namespace sfad::op {

// The page's CSS.
const char* reportStyleSheet();
// The script that draws each chart described in the page's chart data and marks the
// anomalous job in it; it runs after Chart.js.
const char* reportScript();

}  // namespace sfad::op
