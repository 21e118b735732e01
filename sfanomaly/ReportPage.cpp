// Rendering of the report page. Tables carry every number, so the page reads without
// scripts; the charts are drawn over them by the inlined script from the chart data.
#include "sfanomaly/ReportPage.h"

#include <jansson.h>

#include <algorithm>
#include <map>

#include "json/JsonOwner.h"
#include "sfanomaly/HtmlText.h"
#include "sfanomaly/ReportAssets.h"
#include "sfanomaly/TimeArgument.h"

namespace sfad::op {
namespace {

// Nothing outside the page: scripts and styles only inline, no fetches, no images from
// elsewhere, so opening the file makes no network request.
constexpr const char* kContentPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:";

// The first ten characters of the formatted UTC time serve as the day's key and label.
std::string day(std::int64_t seconds) { return formatUtcTime(seconds).substr(0, 10); }

// Only `text` is escaped; callers pass literal class names.
std::string cell(const std::string& text, const char* cssClass = nullptr) {
  return std::string("<td") + (cssClass ? std::string(" class=\"") + cssClass + "\"" : "") + ">" +
         escapeHtml(text) + "</td>";
}

// Empty when there is no reference or percentChange yields no value, so callers can test for an
// empty string.
std::string changeAgainst(double value, const std::optional<double>& reference) {
  if (!reference) return "";
  const auto change = percentChange(value, *reference);
  return change ? changeText(*change) : "";
}

// A table of counts with a bar per row, largest first, then by name, or by name alone; a
// long one scrolls in its box.
void writeCountTable(std::ostream& out, const std::string& caption, const std::string& header,
                     const std::map<std::string, int>& counts, bool byName) {
  // The rows arrive in name order from the map; the stable sort by descending count keeps equal
  // counts in that order.
  std::vector<std::pair<std::string, int>> rows(counts.begin(), counts.end());
  if (!byName) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
  }
  // Starting at 1 keeps the division below from dividing by zero. Bars scale to 60 px for the
  // largest count: 3 against a largest of 12 gives 3 * 60 / 12 = 15 px.
  int largest = 1;
  for (const auto& row : rows) largest = std::max(largest, row.second);
  out << "<div class=\"counts\"><table><caption>" << escapeHtml(caption) << "</caption><tr><th>"
      << escapeHtml(header)
      << "</th><th>Count</th><th></th></tr>\n";
  for (const auto& [name, count] : rows) {
    out << "<tr>" << cell(name) << cell(std::to_string(count), "num")
        << "<td><span class=\"bar\" style=\"width:" << (count * 60 / largest)
        << "px\"></span></td></tr>\n";
  }
  out << "</table></div>\n";
}

std::string kindName(const AnomalyView& view) {
  return view.document.byDedupRule() ? "deduplication rule" : "clustering";
}

void writeSummary(std::ostream& out, const std::vector<AnomalyView>& anomalies) {
  // The counts are built before the empty check; with no anomalies only a message is written and
  // no tables.
  std::map<std::string, int> byKind, byClient, byDay;
  for (const AnomalyView& view : anomalies) {
    ++byKind[kindName(view)];
    ++byClient[view.document.client];
    ++byDay[day(view.document.backupTime)];
  }
  out << "<section id=\"summary\"><h2>Summary</h2>\n";
  if (anomalies.empty()) {
    out << "<p>No anomalies in this window.</p></section>\n";
    return;
  }
  out << "<div class=\"summary-grid\">\n";
  writeCountTable(out, "By kind", "Kind", byKind, false);
  writeCountTable(out, "By client", "Client", byClient, false);
  // Days are listed by their text rather than by count, so rows follow the order of the date
  // strings.
  writeCountTable(out, "By backup day (UTC)", "Day", byDay, true);
  out << "</div></section>\n";
}

// One chart's description for the page's script.
class ChartData {
 public:
  // charts_ owns the whole array; each add() appends one object, and text() serialises it once
  // after all anomalies have been written.
  ChartData() : charts_(json_array()) {}

  // Adds a chart and answers the id of its canvas.
  std::string add(const std::string& anomalyId, const DisplayUnit& unit,
                  const std::vector<TimedValue>& history, bool line,
                  const std::string& historyLabel,
                  const std::optional<std::pair<double, double>>& band,
                  const std::optional<double>& threshold, const std::string& thresholdLabel,
                  const TimedValue& job, const std::string& marker) {
    // Canvas ids count from 1 in order of addition, so they stay unique within the one ChartData a
    // page uses.
    const std::string canvas = "chart-" + std::to_string(json_array_size(charts_.get()) + 1);
    json_t* chart = json_object();
    json_object_set_new(chart, "canvas", json_string(canvas.c_str()));
    json_object_set_new(chart, "anomaly", json_string(anomalyId.c_str()));
    json_object_set_new(chart, "unit", json_string(unit.label.c_str()));
    json_t* points = json_array();
    // Each point is converted to the display unit. The json_*_new calls hand ownership of each new
    // value to its container, so only charts_ needs freeing.
    for (const TimedValue& point : history) json_array_append_new(points, pair(point, unit));
    json_object_set_new(chart, "history", points);
    json_object_set_new(chart, "line", json_boolean(line));
    json_object_set_new(chart, "historyLabel", json_string(historyLabel.c_str()));
    // A missing band or threshold is written as JSON null rather than being left out, so every
    // chart object has the same keys.
    json_object_set_new(chart, "band",
                        band ? json_pack("[ff]", unit.shown(band->first), unit.shown(band->second))
                             : json_null());
    json_object_set_new(chart, "threshold",
                        threshold ? json_real(unit.shown(*threshold)) : json_null());
    json_object_set_new(chart, "thresholdLabel", json_string(thresholdLabel.c_str()));
    json_object_set_new(chart, "job", pair(job, unit));
    json_object_set_new(chart, "marker", json_string(marker.c_str()));
    json_array_append_new(charts_.get(), chart);
    return canvas;
  }

  std::string text() const {
    // Eight significant digits for reals. If dumping fails, an empty array is used so the page
    // still loads. The result goes through jsonForScript before it is placed inside the script
    // element.
    JsonText text(json_dumps(charts_.get(), JSON_COMPACT | JSON_REAL_PRECISION(8)));
    return jsonForScript(text ? text.get() : "[]");
  }

 private:
  // [time, value in the unit].
  static json_t* pair(const TimedValue& point, const DisplayUnit& unit) {
    // "o" hands the json_real to the packed array, which then owns it.
    return json_pack("[fo]", static_cast<double>(point.first),
                     json_real(unit.shown(point.second)));
  }

  JsonPtr charts_;
};

std::string chartFigure(const std::string& canvas, const std::string& caption) {
  // The canvas id comes from ChartData::add, so only the caption needs escaping.
  return "<figure><figcaption>" + escapeHtml(caption) +
         "</figcaption><div class=\"plot\"><canvas id=\"" + canvas + "\" role=\"img\" aria-label=\"" +
         escapeHtml(caption) + "\"></canvas></div></figure>\n";
}

std::string historyBasis(const AnomalyView& view) {
  // A job that is no longer stored takes precedence: its history count is not described at all.
  if (!view.jobStored) {
    return "The database no longer holds this job, so its group's history is not shown.";
  }
  if (view.historyJobs == 0) return "The group has no history before this job.";
  // For example: "Median and chart: the 12 newest jobs of the group on every storage before this
  // job."
  return "Median and chart: the " + std::to_string(view.historyJobs) + " newest jobs of the group " +
         (view.historyAcrossStorages ? "on every storage" : "on " + view.document.storage) +
         " before this job.";
}

void writeClusteringAnomaly(std::ostream& out, const AnomalyView& view, ChartData& charts) {
  out << "<table class=\"features\"><tr><th>Feature</th><th>This job</th><th>Usual range</th>"
         "<th>Group median</th><th>Change against median</th></tr>\n";
  // Figures are collected while the rows are written and emitted after the table, so every chart
  // comes after all the numbers.
  std::string figures;
  for (const FeatureView& feature : view.features) {
    const ReportedFeature& reported = feature.reported;
    const std::string change = changeAgainst(reported.value, feature.groupMedian);
    out << "<tr>" << cell(feature.displayName) << cell(inUnit(reported.value, feature.unit), "num")
        << cell(inUnit(reported.usualMin, feature.unit) + " – " +
                    inUnit(reported.usualMax, feature.unit),
                "num")
        << cell(feature.groupMedian ? inUnit(*feature.groupMedian, feature.unit) : "", "num")
        << cell(change, "num change") << "</tr>\n";
    const std::string marker =
        "this job: " + inUnit(reported.value, feature.unit) + (change.empty() ? "" : " (" + change + ")");
    // A line chart of the group's history, with the usual range as a band and no threshold; the
    // marker puts this job at its backup time.
    const std::string canvas = charts.add(
        view.document.anomalyId, feature.unit, feature.history, true, "history of the group",
        std::make_pair(reported.usualMin, reported.usualMax), std::nullopt, "",
        {view.document.backupTime, reported.value}, marker);
    figures += chartFigure(canvas, feature.displayName + (feature.unit.label.empty()
                                                               ? ""
                                                               : " (" + feature.unit.label + ")"));
  }
  out << "</table>\n<p class=\"basis\">" << escapeHtml(historyBasis(view)) << "</p>\n";
  out << "<div class=\"charts\">\n" << figures << "</div>\n";
}

void writeDedupAnomaly(std::ostream& out, const AnomalyView& view, ChartData& charts) {
  // writeAnomaly calls this only when view.dedup is set, so the dereference has a value.
  const DedupView& dedup = *view.dedup;
  // The same unit as headline() uses for the rate, so the table, chart and headline show matching
  // numbers.
  const DisplayUnit unit = displayUnitFor("DEDUP_RATE", 100.0);
  const std::string thresholdLabel = "threshold for " + view.document.policyType;
  out << "<table class=\"features\"><tr><th>Deduplication ratio</th><th>Rate</th>"
         "<th>This job against it</th></tr>\n";
  out << "<tr>" << cell("This job") << cell(inUnit(dedup.rate, unit), "num") << cell("")
      << "</tr>\n";
  out << "<tr>" << cell("Threshold for policy type " + view.document.policyType)
      << cell(dedup.threshold ? inUnit(*dedup.threshold, unit) : "none set now", "num")
      << cell(changeAgainst(dedup.rate, dedup.threshold), "num change") << "</tr>\n";
  std::string peers = "none in the history";
  if (!dedup.peers.empty()) {
    // Peer rates are summarised as count, lowest–highest and median; peerMedian is dereferenced
    // only in this non-empty branch.
    const auto [low, high] = std::minmax_element(
        dedup.peers.begin(), dedup.peers.end(),
        [](const PeerRate& a, const PeerRate& b) { return a.rate < b.rate; });
    peers = std::to_string(dedup.peers.size()) + " jobs, " + inUnit(low->rate, unit) + " – " +
            inUnit(high->rate, unit) + ", median " + inUnit(*dedup.peerMedian, unit);
  }
  out << "<tr>" << cell("Storage peers (" + view.document.policyType + ", " +
                        view.document.scheduleType + ", " + view.document.storage + ")")
      << cell(peers, "num") << cell(changeAgainst(dedup.rate, dedup.peerMedian), "num change")
      << "</tr>\n</table>\n";
  std::vector<TimedValue> rates;
  for (const PeerRate& peer : dedup.peers) rates.emplace_back(peer.backupTime, peer.rate);
  // The chart marker measures the change against the threshold, not against the peer median.
  const std::string change = changeAgainst(dedup.rate, dedup.threshold);
  // Peer rates are drawn as separate points (line is false) with a threshold line and no band.
  const std::string canvas =
      charts.add(view.document.anomalyId, unit, rates, false, "storage peers", std::nullopt,
                 dedup.threshold, thresholdLabel, {view.document.backupTime, dedup.rate},
                 "this job: " + inUnit(dedup.rate, unit) +
                     (change.empty() ? "" : " (" + change + " against the threshold)"));
  out << "<div class=\"charts\">\n"
      << chartFigure(canvas, "Deduplication ratio, threshold and storage peers (%)")
      << "</div>\n";
}

std::string headline(const AnomalyView& view) {
  std::string text;
  // Feature names are joined with " · ". They are escaped here because the headline is emitted
  // unescaped so that its <b> tags survive.
  for (const FeatureView& feature : view.features) {
    const std::string change = changeAgainst(feature.reported.value, feature.groupMedian);
    text += (text.empty() ? "" : " · ") + escapeHtml(feature.displayName) +
            (change.empty() ? "" : " <b>" + change + "</b>");
  }
  // For a deduplication anomaly this replaces any feature text with the rate and its change
  // against the threshold.
  if (view.dedup) {
    const std::string change = changeAgainst(view.dedup->rate, view.dedup->threshold);
    text = "Deduplication ratio " + escapeHtml(inUnit(view.dedup->rate, displayUnitFor("DEDUP_RATE", 100.0))) +
           (change.empty() ? "" : " <b>" + change + "</b> against the threshold");
  }
  return text;
}

void writeAnomaly(std::ostream& out, const AnomalyView& view, ChartData& charts) {
  const AnomalyDocument& document = view.document;
  // The anomaly id is escaped because it is written into an attribute.
  out << "<section class=\"anomaly\" id=\"anomaly-" << escapeHtml(document.anomalyId) << "\">\n";
  out << "<h2>Job " << escapeHtml(document.jobId) << " · " << escapeHtml(document.client)
      << "<span class=\"kind " << (document.byDedupRule() ? "dedup" : "clustering") << "\">"
      << kindName(view) << "</span></h2>\n";
  out << "<p class=\"headline\">" << headline(view) << "</p>\n";
  std::string group = "backup " + formatUtcTime(document.backupTime) + " · policy " +
                      document.policy + " (" + document.policyType + ") · schedule " +
                      document.scheduleName + " (" + document.scheduleType + ") · storage " +
                      document.storage;
  // The asset and application are known only when the job is still stored.
  if (view.jobStored) group += " · asset " + view.assetId + " · application " + view.appType;
  group += " · score " + document.score + " · anomaly " + document.anomalyId;
  out << "<p class=\"group\">" << escapeHtml(group) << "</p>\n";
  // The body's layout follows whether a dedup view was built; the kind label above follows
  // byDedupRule().
  if (view.dedup) {
    writeDedupAnomaly(out, view, charts);
  } else {
    writeClusteringAnomaly(out, view, charts);
  }
  out << "</section>\n";
}

}  // namespace

void writeReportPage(std::ostream& out, const ReportHeading& heading,
                     const std::vector<AnomalyView>& anomalies, const std::string& chartLibrary) {
  // One ChartData serves the whole page, so canvas ids never repeat across anomalies.
  ChartData charts;
  // The policy forbids every outside load. The noscript style hides chart boxes, which would stay
  // empty without scripts, while the tables still carry every number.
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"" << kContentPolicy << "\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>Backup anomalies: " << escapeHtml(heading.window) << "</title>\n"
      << "<style>" << reportStyleSheet() << "</style>\n"
      << "<noscript><style>.charts { display: none; }</style></noscript>\n</head>\n<body>\n<main>\n";
  out << "<h1>Backup anomalies: " << escapeHtml(heading.window) << "</h1>\n"
      << "<p class=\"meta\">" << anomalies.size() << (anomalies.size() == 1 ? " anomaly" : " anomalies")
      << " · database " << escapeHtml(heading.database) << " · written " << escapeHtml(heading.written)
      << "</p>\n";
  writeSummary(out, anomalies);
  for (const AnomalyView& view : anomalies) writeAnomaly(out, view, charts);
  // The chart data is placed before the scripts that use it, and the chart library before
  // reportScript, which needs it loaded.
  out << "</main>\n<script type=\"application/json\" id=\"chart-data\">" << charts.text()
      << "</script>\n<script>" << chartLibrary << "</script>\n<script>" << reportScript()
      << "</script>\n</body>\n</html>\n";
}

}  // namespace sfad::op
