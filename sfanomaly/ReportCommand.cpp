// sfanomaly report: write a self-contained HTML report of anomalies with charts, for the
// anomalies stored with backup times in a window or those of a file of details documents.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <tuple>

#include "detection/AnomalyStore.h"
#include "json/JsonFile.h"
#include "sfanomaly/AnomalyView.h"
#include "sfanomaly/ChartLibrary.h"
#include "sfanomaly/Commands.h"
#include "sfanomaly/OperatorError.h"
#include "sfanomaly/ReportPage.h"
#include "sfanomaly/SiteDatabase.h"
#include "sfanomaly/TextShapes.h"
#include "sfanomaly/TimeArgument.h"

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::sqlite_exception;

// Filled in by the CLI11 options in addReportCommand; runReport treats a non-empty `from` as
// window mode and otherwise reads `anomaliesFile`.
struct ReportOptions {
  std::string database;
  std::string from;
  std::string to;
  std::string anomaliesFile;
  std::string output;
};

constexpr std::int64_t kSecondsPerDay = 86400;

// The end of the window: a day given as YYYY-MM-DD includes the whole day.
std::int64_t windowEnd(const std::string& text) {
  const std::int64_t time = parseTimeArgument("--to", text);
  // A day-shaped value moves 86399 seconds past the parsed time, so the window includes the whole
  // day; an epoch-seconds value stays as given, since the window end is inclusive.
  return isDayShaped(text) ? time + kSecondsPerDay - 1 : time;
}

// The readable details documents among the stored ones; the detect run stores an empty
// document when it cannot write one (a row text that is not UTF-8), and such an anomaly is
// named on standard error and left out rather than ending the report.
std::vector<AnomalyDocument> readableDocuments(const QueryResult& rows) {
  std::vector<AnomalyDocument> documents;
  for (const auto& row : rows) {
    // json_loads returns null when the text does not parse. That case is raised as
    // invalid_argument so that the one handler below covers both unparsable text and a document
    // readAnomalyDocument rejects.
    JsonPtr document(json_loads(row.text("ANOMALY_DETAILS").c_str(), 0, nullptr));
    try {
      if (!document) throw std::invalid_argument("not JSON");
      documents.push_back(readAnomalyDocument(document.get()));
    } catch (const std::invalid_argument& problem) {
      std::cerr << "sfanomaly: warning: the anomaly of job " << row.text("JOB_ID")
                << " at backup time " << row.text("BACKUP_DATE")
                << " is left out: its stored details are unreadable (" << problem.what() << ")\n";
    }
  }
  return documents;
}

std::vector<AnomalyDocument> storedInWindow(SiteDatabase& site, std::int64_t from,
                                            std::int64_t to) {
  QueryResult rows;
  try {
    // Only SQLite failures end the command here. A row whose details cannot be decoded is dropped
    // with a warning by readableDocuments.
    rows =
        AnomalyStore(site.connection()).detailsInBackupTimeRange(storedTime(from), storedTime(to));
  } catch (const sqlite_exception& error) {
    throw OperatorError("cannot read the anomalies of '" + site.path() + "': " + error.what());
  }
  return readableDocuments(rows);
}

std::vector<AnomalyDocument> fromFile(const std::string& path) {
  JsonPtr array;
  try {
    // A json_file_error already carries the message built here, so it is rethrown unchanged as an
    // OperatorError.
    array = loadJsonFile(path, "cannot read the anomalies file '" + path + "'");
  } catch (const json_file_error& error) {
    throw OperatorError(error.what());
  }
  if (!json_is_array(array.get())) {
    throw OperatorError("'" + path + "' is not an array of anomaly details documents");
  }
  std::vector<AnomalyDocument> documents;
  // Unlike stored rows, one bad element ends the whole report; the message numbers elements from
  // 1.
  for (std::size_t i = 0; i < json_array_size(array.get()); ++i) {
    try {
      documents.push_back(readAnomalyDocument(json_array_get(array.get(), i)));
    } catch (const std::invalid_argument& problem) {
      throw OperatorError("element " + std::to_string(i + 1) + " of '" + path +
                          "' is not an anomaly details document: " + problem.what());
    }
  }
  return documents;
}

// Oldest backup first; anomalies of one backup time by job id, then anomaly id.
void sortByBackupTime(std::vector<AnomalyDocument>& documents) {
  // Ties on all three keys keep their input order because the sort is stable.
  std::stable_sort(documents.begin(), documents.end(),
                   [](const AnomalyDocument& a, const AnomalyDocument& b) {
                     return std::tie(a.backupTime, a.jobId, a.anomalyId) <
                            std::tie(b.backupTime, b.jobId, b.anomalyId);
                   });
}

std::vector<AnomalyView> viewsOf(SiteDatabase& site,
                                 const std::vector<AnomalyDocument>& documents) {
  // One ReportReads on the site's connection serves every document; any SQLite failure while
  // building a view ends the report.
  ReportReads reads(site.connection());
  std::vector<AnomalyView> views;
  try {
    for (const AnomalyDocument& document : documents) views.push_back(viewOf(document, reads));
  } catch (const sqlite_exception& error) {
    throw OperatorError("cannot read the jobs of '" + site.path() + "': " + error.what());
  }
  return views;
}

// An empty `partial` means no file was created (open failed), so nothing is removed.
[[noreturn]] void failWriting(const std::string& output, const std::string& partial, int error) {
  if (!partial.empty()) ::unlink(partial.c_str());
  throw OperatorError("cannot write the report '" + output + "': " + std::strerror(error));
}

// Writes the page to a new file beside the output, named for this process, and renames it
// into place: a failed report never leaves a half-written file under the output's name, and
// no file of the operator's is overwritten but the output itself.
void writeReport(const std::string& output, const std::string& page) {
  // The process id in the name keeps concurrent runs apart. O_EXCL makes open fail on an existing
  // file instead of truncating it.
  const std::string partial = output + ".part-" + std::to_string(::getpid());
  const int file = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file < 0) failWriting(output, "", errno);
  for (std::size_t written = 0; written < page.size();) {
    const ssize_t count = ::write(file, page.data() + written, page.size() - written);
    // A write interrupted by a signal is retried. A short write advances `written` by the count
    // actually written, and the loop sends the rest.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // errno is saved first because close() may change it.
      const int error = errno;
      ::close(file);
      failWriting(output, partial, error);
    }
    written += static_cast<std::size_t>(count);
  }
  // close() can report a failure of earlier buffered writes, so it is checked before the file is
  // renamed into place.
  if (::close(file) != 0) failWriting(output, partial, errno);
  // rename() replaces any existing output in one step, so readers see either the old file or the
  // complete new one.
  if (::rename(partial.c_str(), output.c_str()) != 0) failWriting(output, partial, errno);
}

void runReport(const ReportOptions& options) {
  const bool window = !options.from.empty();
  // True when both or neither source is given. The options' needs/excludes rules forbid mixing,
  // but they do not require one of the two; exit status 2.
  if (window == !options.anomaliesFile.empty()) {
    throw OperatorError("report needs either --from and --to, or --anomalies", 2);
  }
  std::int64_t from = 0;
  std::int64_t to = 0;
  if (window) {
    from = parseTimeArgument("--from", options.from);
    to = windowEnd(options.to);
    // A window where from equals to is allowed; it selects anomalies at that one second.
    if (from > to)
      throw OperatorError("--from " + options.from + " is after --to " + options.to, 2);
  }
  SiteDatabase site(options.database);
  const std::string chartLibrary = readChartLibrary();
  std::vector<AnomalyDocument> documents =
      window ? storedInWindow(site, from, to) : fromFile(options.anomaliesFile);
  sortByBackupTime(documents);
  const std::vector<AnomalyView> views = viewsOf(site, documents);
  // In window mode the heading shows the first ten characters of each bound's formatted time; with
  // a file it shows the file's path.
  const ReportHeading heading{
      window ? formatUtcTime(from).substr(0, 10) + " to " + formatUtcTime(to).substr(0, 10)
             : options.anomaliesFile,
      options.database, formatUtcTime(std::time(nullptr))};
  // The whole page is rendered in memory first, so writing starts only after rendering has
  // succeeded.
  std::ostringstream page;
  writeReportPage(page, heading, views, chartLibrary);
  writeReport(options.output, page.str());
  // Counts the anomalies on the page, which can be fewer than those stored when unreadable ones
  // were left out.
  std::cout << options.output << ": " << views.size()
            << (views.size() == 1 ? " anomaly" : " anomalies") << "\n";
}

}  // namespace

void addReportCommand(CLI::App& program) {
  auto* command = program.add_subcommand(
      "report", "Write a self-contained HTML report of anomalies with charts.");
  command->footer(
      "Examples:\n"
      "  sfanomaly report --database detection.db --from 2024-12-01 --to 2024-12-31 "
      "--output report.html\n"
      "  sfanomaly report --database detection.db --anomalies anomalies.json --output "
      "report.html\n\n"
      "Times are epoch seconds or UTC days (a day given to --to is included whole); the window\n"
      "selects anomalies by their job's backup time. The database is only read.");
  // Shared so that the callback can still reach the fields CLI11 fills after this function
  // returns.
  auto options = std::make_shared<ReportOptions>();
  command->add_option("--database", options->database, "The site's detection database")->required();
  auto* from = command->add_option("--from", options->from, "First backup time of the window");
  auto* to = command->add_option("--to", options->to, "Last backup time of the window");
  // --from and --to must come together, and --anomalies excludes both; runReport rejects giving
  // neither.
  from->needs(to);
  to->needs(from);
  command
      ->add_option("--anomalies", options->anomaliesFile,
                   "A JSON array of anomaly details documents, as detect prints it")
      ->excludes(from)
      ->excludes(to);
  command->add_option("--output", options->output, "The HTML file to write")->required();
  command->callback([options] { runReport(*options); });
}

}  // namespace sfad::op
