// The report page's style sheet: readable on screen and in print, tables first, charts in a
// grid beneath them.
#include "sfanomaly/ReportAssets.h"

namespace sfad::op {

// Returns the same constant text on each call. Its class names must match those the page writes
// and those the chart script creates, such as job-marker. Because .plot is position: relative, the
// absolutely placed job-marker is positioned from the plot's own corner, which matches the pixel
// coordinates the script takes from the chart.
const char* reportStyleSheet() {
  // The job-marker translate puts the label's right edge 12px left of the point and centres it
  // vertically on the point. .plot has a fixed 250px height because the script turns off
  // maintainAspectRatio, so the chart fills its box. On screen the .counts list scrolls beyond
  // 330px, while print lifts that cap and keeps sections whole. Summary columns are at least 250px
  // wide and chart columns at least 440px.
  return R"css(
body { font: 15px/1.45 "DejaVu Sans", Arial, sans-serif; color: #1d2433; margin: 0; background: #f4f6f9; }
main { max-width: 1180px; margin: 0 auto; padding: 20px 24px 40px; }
h1 { font-size: 24px; margin: 8px 0 2px; }
h2 { font-size: 19px; margin: 0 0 4px; }
.meta, .group, .basis { color: #5a6478; margin: 2px 0 10px; }
section { background: #fff; border: 1px solid #d9dee7; border-radius: 6px; padding: 16px 20px; margin: 16px 0; }
.summary-grid { display: grid; grid-template-columns: repeat(auto-fit, minmax(250px, 1fr)); gap: 16px 28px; align-items: start; }
table { border-collapse: collapse; margin: 6px 0 10px; }
caption { text-align: left; font-weight: bold; padding-bottom: 4px; }
th, td { padding: 4px 10px; border-bottom: 1px solid #e3e7ee; text-align: left; vertical-align: top; }
th { background: #f0f2f6; font-weight: 600; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.change { font-weight: bold; color: #b3261e; }
.summary-grid table { font-size: 14px; width: 100%; }
.counts { max-height: 330px; overflow-y: auto; }
.summary-grid th, .summary-grid td { padding: 3px 8px; white-space: nowrap; }
.bar { display: inline-block; height: 10px; background: #7a8fb3; border-radius: 2px; vertical-align: middle; }
.kind { display: inline-block; font-size: 13px; font-weight: 600; padding: 1px 8px; border-radius: 10px; vertical-align: middle; margin-left: 8px; }
.kind.clustering { background: #fde2e1; color: #8c1d18; }
.kind.dedup { background: #fff0c2; color: #6b4e00; }
.headline { font-size: 16px; margin: 4px 0 8px; }
.headline b { color: #b3261e; }
.charts { display: grid; grid-template-columns: repeat(auto-fill, minmax(440px, 1fr)); gap: 14px; }
figure { margin: 0; border: 1px solid #e3e7ee; border-radius: 4px; padding: 8px 10px 4px; }
figcaption { font-weight: 600; font-size: 14px; }
.plot { position: relative; height: 250px; }
.job-marker { position: absolute; transform: translate(calc(-100% - 12px), -50%); white-space: nowrap;
  background: #b3261e; color: #fff; font-size: 12px; font-weight: 600; padding: 1px 6px; border-radius: 3px; pointer-events: none; }
.note { color: #5a6478; font-style: italic; }
@media print { body { background: #fff; } section { break-inside: avoid; } .counts { max-height: none; } }
)css";
}

}  // namespace sfad::op
