// A report of the example site as a person sees it in headless Chromium: every anomaly's
// charts are drawn with the anomalous job marked, and opening the page sends no request.
// Skipped where Chromium is not installed.
#include <gtest/gtest.h>
#include <jansson.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "tests/support/ExampleSite.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToolRunner.h"

namespace sfad::test {
namespace {

constexpr int kPageWidth = 1280;

// Colours the page's chart script draws with.
struct Rgb {
  int r, g, b;
};
constexpr Rgb kJobMark{208, 49, 45};
constexpr Rgb kHistoryLine{47, 109, 181};
constexpr Rgb kThresholdLine{199, 120, 0};

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + program;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Writes where every chart canvas stands (page coordinates) and every job mark's point (canvas
// coordinates) into a hidden element, read back from the dumped DOM; nothing visible changes.
constexpr const char* kLayoutProbe = R"(<script>
(function () {
  var lines = [];
  document.querySelectorAll('canvas').forEach(function (c) {
    var r = c.getBoundingClientRect();
    lines.push(['chart', c.id, r.left, r.top + window.scrollY, r.width, r.height].join(' '));
  });
  document.querySelectorAll('.job-marker').forEach(function (m) {
    lines.push(['mark', m.parentNode.querySelector('canvas').id, m.getAttribute('data-anomaly'),
                m.getAttribute('data-x'), m.getAttribute('data-y')].join(' '));
  });
  lines.push('height ' + document.documentElement.scrollHeight);
  var probe = document.createElement('pre');
  probe.id = 'probe';
  probe.hidden = true;
  probe.textContent = lines.join('\n');
  document.body.appendChild(probe);
})();
</script>)";

struct Box {
  double left = 0, top = 0, width = 0, height = 0;
};
struct Mark {
  std::string canvas;
  std::string anomaly;
  double x = 0, y = 0;
};
struct Layout {
  std::map<std::string, Box> charts;
  std::vector<Mark> marks;
  int height = 0;
};

Layout readLayout(const std::string& dom) {
  const std::size_t start = dom.find('>', dom.find("id=\"probe\"")) + 1;
  std::istringstream lines(dom.substr(start, dom.find("</pre>", start) - start));
  Layout layout;
  std::string kind;
  while (lines >> kind) {
    if (kind == "chart") {
      std::string id;
      Box box;
      lines >> id >> box.left >> box.top >> box.width >> box.height;
      layout.charts[id] = box;
    } else if (kind == "mark") {
      Mark mark;
      lines >> mark.canvas >> mark.anomaly >> mark.x >> mark.y;
      layout.marks.push_back(mark);
    } else {
      lines >> layout.height;
    }
  }
  return layout;
}

class Screenshot {
 public:
  explicit Screenshot(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return;
    image.format = PNG_FORMAT_RGB;
    pixels_.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels_.data(), 0, nullptr)) {
      width_ = static_cast<int>(image.width);
      height_ = static_cast<int>(image.height);
    }
  }
  int height() const { return height_; }

  // Pixels within the box whose colour lies close to the given one.
  int count(const Box& box, Rgb colour) const {
    int found = 0;
    for (int y = std::max(0, int(box.top)); y < std::min(height_, int(box.top + box.height)); ++y) {
      for (int x = std::max(0, int(box.left)); x < std::min(width_, int(box.left + box.width));
           ++x) {
        const unsigned char* p = &pixels_[3 * (std::size_t(y) * width_ + x)];
        if (std::abs(p[0] - colour.r) + std::abs(p[1] - colour.g) + std::abs(p[2] - colour.b) <
            40) {
          ++found;
        }
      }
    }
    return found;
  }

 private:
  std::vector<unsigned char> pixels_;
  int width_ = 0;
  int height_ = 0;
};

// The requests a page made, from Chromium's network log: the starts of requests (the events
// with a URL) whose initiator is not the browser itself ("not an origin").
int pageRequests(const std::string& netLog) {
  json_error_t error;
  std::unique_ptr<json_t, void (*)(json_t*)> log(json_load_file(netLog.c_str(), 0, &error),
                                                 json_decref);
  if (!log) {
    ADD_FAILURE() << "network log " << netLog << ": " << error.text;
    return -1;
  }
  const json_t* startJob =
      json_object_get(json_object_get(json_object_get(log.get(), "constants"), "logEventTypes"),
                      "URL_REQUEST_START_JOB");
  int requests = 0;
  std::size_t index;
  json_t* event;
  json_array_foreach(json_object_get(log.get(), "events"), index, event) {
    if (!json_equal(json_object_get(event, "type"), startJob)) continue;
    const json_t* params = json_object_get(event, "params");
    const char* initiator = json_string_value(json_object_get(params, "initiator"));
    if (json_object_get(params, "url") == nullptr) continue;
    if (initiator == nullptr || std::string(initiator) != "not an origin") ++requests;
  }
  return requests;
}

// Each test runs in a process of its own, so the fixture makes only what a test asks for:
// the example site and its report once, then the layout, or the screenshot with its network
// log.
class ReportInBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    chromium_ = findOnPath("chromium");
    if (chromium_.empty()) return;
    folder_ = std::make_unique<TempDir>();
    makeExampleSite(folder_->file("detection.db"));
    const ToolResult report = runProgram(
        {SFAD_OPERATOR_PATH, "report", "--database", folder_->file("detection.db"), "--from",
         "2024-12-01", "--to", "2024-12-31", "--output", folder_->file("report.html")});
    ASSERT_EQ(report.exitCode, 0) << report.err;
  }
  static void TearDownTestSuite() { folder_.reset(); }

  void SetUp() override {
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
  }

  // Where the charts and job marks stand on the page, read through a copy of the report
  // with the layout probe added.
  static Layout layout() {
    std::string page = readFile(folder_->file("report.html"));
    page.insert(page.rfind("</body>"), kLayoutProbe);
    writeFile(folder_->file("probe.html"), page);
    return readLayout(browse("probe.html", {"--dump-dom"}, 2000).out);
  }

  // Opens the report with a window as tall as the given height, taking a screenshot of it
  // and logging the network; answers the paths of the two files.
  static std::pair<std::string, std::string> openReport(int height) {
    const std::string shot = folder_->file("report.png");
    const std::string netLog = folder_->file("report-net.json");
    browse("report.html", {"--screenshot=" + shot, "--log-net-log=" + netLog}, height);
    return {shot, netLog};
  }

  // Opens a page of the folder in a fresh headless Chromium of the given window height.
  static ToolResult browse(const std::string& page, std::vector<std::string> arguments,
                           int height) {
    static int profiles = 0;
    std::vector<std::string> argv{
        chromium_,
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--hide-scrollbars",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        "--user-data-dir=" + folder_->file("profile-" + std::to_string(++profiles)),
        "--window-size=" + std::to_string(kPageWidth) + "," + std::to_string(height),
        "--virtual-time-budget=3000"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("file://" + folder_->file(page));
    return runProgram(argv);
  }

  static std::string chromium_;
  static std::unique_ptr<TempDir> folder_;
};

std::string ReportInBrowser::chromium_;
std::unique_ptr<TempDir> ReportInBrowser::folder_;

TEST_F(ReportInBrowser, EveryChartIsDrawnWithItsJobMarked) {
  const Layout page = layout();
  // The example's four anomalies: four, three and one reported features, and one job of
  // the deduplication rule.
  ASSERT_EQ(page.charts.size(), 9u);
  ASSERT_EQ(page.marks.size(), page.charts.size());
  const Screenshot shot(openReport(page.height).first);
  ASSERT_GE(shot.height(), page.height) << "the screenshot shows the whole page";
  std::set<std::string> anomalies;
  for (const Mark& mark : page.marks) {
    SCOPED_TRACE(mark.canvas + " of " + mark.anomaly);
    anomalies.insert(mark.anomaly);
    const Box& chart = page.charts.at(mark.canvas);
    EXPECT_GT(mark.x, 0);
    EXPECT_LT(mark.x, chart.width);
    EXPECT_GT(mark.y, 0);
    EXPECT_LT(mark.y, chart.height);
    const Box aroundMark{chart.left + mark.x - 6, chart.top + mark.y - 6, 12, 12};
    EXPECT_GE(shot.count(aroundMark, kJobMark), 20) << "the job's point is drawn";
    EXPECT_GE(shot.count(chart, kHistoryLine) + shot.count(chart, kThresholdLine), 40)
        << "the history or the threshold is drawn";
  }
  EXPECT_EQ(anomalies, (std::set<std::string>{"1042_1734051600", "3042_1734051600",
                                              "5042_1734051600", "7001_1734051600"}));
}

TEST_F(ReportInBrowser, OpeningTheReportSendsNoRequest) {
  EXPECT_EQ(pageRequests(openReport(800).second), 0);
  // The same log shows the requests of a page that makes some: an image and a fetch.
  writeFile(folder_->file("requests.html"),
            "<!DOCTYPE html><img src=\"http://127.0.0.1:9/pixel.png\"><script>"
            "fetch('https://example.invalid/data').catch(function () {});</script>");
  browse("requests.html", {"--dump-dom", "--log-net-log=" + folder_->file("requests-net.json")},
         600);
  EXPECT_EQ(pageRequests(folder_->file("requests-net.json")), 2);
}

}  // namespace
}  // namespace sfad::test
