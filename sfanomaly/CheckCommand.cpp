// sfanomaly check: say out loud what the back end would silently accept or ignore in
// configuration and data files. Exit 0 when clean, 1 with warnings, 2 with errors.
#include <iostream>

#include "json/JsonOwner.h"
#include "sfanomaly/Commands.h"
#include "sfanomaly/ConfigurationCheck.h"
#include "sfanomaly/DataFileCheck.h"
#include "sfanomaly/JsonOutput.h"
#include "sfanomaly/OperatorError.h"
#include "sfanomaly/SiteDatabase.h"

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;

// CLI11 fills these. An empty path means the option was not given.
struct CheckOptions {
  std::string config;
  std::string dataFile;
  std::string database;
  bool json = false;
};

// The policy types of the site's jobs, for the configuration's names.
void addSitePolicyTypes(const std::string& path, std::vector<std::string>& policyTypes) {
  SiteDatabase site(path);
  QueryResult rows;
  // UNION takes the types of both the history and the queue and drops duplicates, so each policy
  // type is appended once. The names are appended to the vector, not put in its place.
  site.connection().query(
      "SELECT POLICY_TYPE FROM HIST_DATA UNION SELECT POLICY_TYPE FROM DATA_TO_PROCESS", rows);
  for (const auto& row : rows) policyTypes.push_back(row.text("POLICY_TYPE"));
}

// The site is read first so that the configuration check can compare policy types with it. The
// configuration's entry comes before the data file's, and that order is the order of the printout.
// runCheck makes sure that at least one of the two paths is given.
std::vector<CheckedFile> checkFiles(const CheckOptions& options) {
  std::vector<CheckedFile> files;
  std::vector<std::string> policyTypes;
  if (!options.database.empty()) addSitePolicyTypes(options.database, policyTypes);
  if (!options.config.empty()) files.push_back(checkConfiguration(options.config, policyTypes));
  if (!options.dataFile.empty()) files.push_back(checkDataFile(options.dataFile));
  return files;
}

std::size_t total(const std::vector<CheckedFile>& files, Finding::Severity severity) {
  std::size_t count = 0;
  for (const CheckedFile& file : files) count += file.count(severity);
  return count;
}

// Adds "s" to every count except 1, giving "0 errors", "1 error" and "2 errors".
std::string plural(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Errors outrank warnings. A data file gets its own wording because the intake refuses it at its
// first error.
std::string verdictOf(const CheckedFile& file) {
  if (file.count(Finding::Severity::kError) > 0) {
    return file.kind == "data file"
               ? "sfanomalydetect refuses it at the first error and stores nothing of it"
               : "sfanomalydetect cannot use it";
  }
  return file.count(Finding::Severity::kWarning) > 0 ? "loads, with warnings" : "clean";
}

void printText(const std::vector<CheckedFile>& files, std::ostream& out) {
  for (const CheckedFile& file : files) {
    for (const Finding& finding : file.findings) {
      // Each finding is printed as "path: severity: where: message". The "where: " part is left
      // out when where is empty, which means the whole file.
      out << file.path << ": "
          << (finding.severity == Finding::Severity::kError ? "error" : "warning") << ": "
          << (finding.where.empty() ? "" : finding.where + ": ") << finding.message << "\n";
    }
    // After a file's findings comes one verdict line for that file. The summary line comes after
    // all files.
    out << file.path << ": " << file.kind << " " << verdictOf(file) << "\n";
  }
  out << "check: " << plural(total(files, Finding::Severity::kError), "error") << ", "
      << plural(total(files, Finding::Severity::kWarning), "warning") << " in "
      << plural(files.size(), "file") << "\n";
}

void printJson(const std::vector<CheckedFile>& files, std::ostream& out) {
  // JsonPtr owns the root. The *_new calls take over the references of the values they are given,
  // so every nested object is freed with the root.
  JsonPtr root(json_object());
  json_t* list = json_array();
  for (const CheckedFile& file : files) {
    json_t* entry = json_object();
    json_object_set_new(entry, "kind", json_string(file.kind.c_str()));
    json_object_set_new(entry, "path", json_string(file.path.c_str()));
    json_t* findings = json_array();
    for (const Finding& finding : file.findings) {
      json_t* item = json_object();
      json_object_set_new(
          item, "severity",
          json_string(finding.severity == Finding::Severity::kError ? "error" : "warning"));
      json_object_set_new(item, "where", json_string(finding.where.c_str()));
      json_object_set_new(item, "message", json_string(finding.message.c_str()));
      json_array_append_new(findings, item);
    }
    json_object_set_new(entry, "findings", findings);
    json_array_append_new(list, entry);
  }
  json_object_set_new(root.get(), "files", list);
  json_object_set_new(
      root.get(), "errors",
      json_integer(static_cast<json_int_t>(total(files, Finding::Severity::kError))));
  json_object_set_new(
      root.get(), "warnings",
      json_integer(static_cast<json_int_t>(total(files, Finding::Severity::kWarning))));
  printJsonDocument(root.get(), out);
}

// At least one file is required. --database alone gives nothing to check.
void runCheck(const CheckOptions& options) {
  if (options.config.empty() && options.dataFile.empty()) {
    throw OperatorError("nothing to check: give --config, --data-file or both", 2);
  }
  const std::vector<CheckedFile> files = checkFiles(options);
  if (options.json) {
    printJson(files, std::cout);
  } else {
    printText(files, std::cout);
  }
  // Flushed before the exit status is thrown, so the report is fully written before the exception
  // leaves.
  std::cout.flush();
  // The findings are the whole report; only the exit status is left to say.
  if (total(files, Finding::Severity::kError) > 0) throw OperatorError("", 2);
  if (total(files, Finding::Severity::kWarning) > 0) throw OperatorError("", 1);
}

}  // namespace

void addCheckCommand(CLI::App& program) {
  // The options are shared and captured by the callback so that they outlive this function. CLI11
  // writes the parsed values into them before the callback runs.
  auto options = std::make_shared<CheckOptions>();
  auto* command = program.add_subcommand(
      "check",
      "Say out loud what the back end would silently accept or ignore in configuration and "
      "data files. Exit 0 clean, 1 warnings, 2 errors. Writes nothing.");
  command->footer(
      "Examples:\n"
      "  sfanomaly check --config detection.ini\n"
      "  sfanomaly check --data-file jobs.json\n"
      "  sfanomaly check --config detection.ini --data-file jobs.json --database detection.db");
  command->add_option("--config", options->config, "A detection configuration file (INI)");
  command->add_option("--data-file", options->dataFile, "A JSON data file of job statistics");
  command->add_option("--database", options->database,
                      "The site's database: policy types in the configuration are compared "
                      "with the site's (read-only)");
  command->add_flag("--json", options->json, "One JSON object for scripts");
  command->callback([options] { runCheck(*options); });
}

}  // namespace sfad::op
