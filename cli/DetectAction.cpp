// The detect action: store the data file's jobs, run detection over the queue,
// and hand out every anomaly not handed out before as one JSON array, on
// standard output or in the output file. Reading, marking and writing the
// anomalies is one immediate transaction, committed only once the array was
// written completely, so that each anomaly is handed out exactly once, also
// across concurrent requests. With a log file, the request ends with one summary line
// there.
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "cli/ActionHandlers.h"
#include "cli/FailureContext.h"
#include "config/LogFileSetting.h"
#include "detection/AnomalyHandOut.h"
#include "detection/DetectionEngine.h"
#include "detection/DetectionRun.h"
#include "detection/DiagnosticLog.h"
#include "detection/JobHistory.h"
#include "detection/JobQueue.h"
#include "detection/LogFile.h"
#include "intake/DataFile.h"
#include "platform/RegularFile.h"
#include "storage/CommitOutcome.h"
#include "storage/DatabaseFiles.h"
#include "storage/Transaction.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::commitOrConfirm;
using Quorvan::Stowfleet::UsageReporting::namesDatabaseFile;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Transaction;

// The detection run: every failure is an anomaly detection error (code 4).
const FailureContext kDetecting = {kDetectionError, "Failed to get anomalies from database. ",
                                   FailureContext::StorageText::kReport, "",
                                   "Unknown error occurred during anomaly detection."};
// Reading the anomalies to hand out, and marking them handed out.
const FailureContext kReadingAnomalies =
    databaseWork("Failed to get anomalies from database. ",
                 "Unknown error occurred during reading database for anomalies databsae.");
const FailureContext kMarkingAnomalies =
    databaseWork("Failed to update anomaly data in database. ",
                 "Unknown error occurred during updating anomaly data in databsae.");

void detectPendingJobs(const std::string& configPath, SQLiteDatabase& database,
                       RunSummary& summary) {
  runStep(kDetecting, [&] {
    DetectionEngine engine(configPath, database);
    runDetection(engine, summary);
  });
}

// Marks every anomaly handed out but those left out of the array.
void markHandedOut(SQLiteDatabase& database, const AnomalyHandOut& anomalies) {
  runStep(kMarkingAnomalies, [&] {
    AnomalyStore store(database);
    recordHandOut(store, anomalies);
  });
}

// A commit that fails may still be on disk: then the hand-out happened and its output
// stands; otherwise it is the failure reported, with nothing marked. An anomaly of the
// array tells which (none can when the array is empty).
void commitHandOut(Transaction& handOut, SQLiteDatabase& database, const std::string& handedOutId) {
  std::function<bool(SQLiteDatabase&)> isHandedOut;
  if (!handedOutId.empty()) {
    isHandedOut = [&handedOutId](SQLiteDatabase& fresh) {
      return AnomalyStore(fresh).isHandedOut(handedOutId);
    };
  }
  runStep(kMarkingAnomalies, [&] {
    commitOrConfirm(
        database, [&handOut] { handOut.end(); }, isHandedOut);
  });
}

[[noreturn]] void failOutputFile(const std::string& path) {
  throw detection_cli_exception(kDetectionError,
                                "Failed to write anomalies to output file " + path);
}

// An output file this request wrote is no output when the request fails: it is removed
// rather than left behind half-written, or holding anomalies that were not handed out.
[[noreturn]] void failWrittenOutputFile(const std::string& path) {
  std::remove(path.c_str());
  failOutputFile(path);
}

// Whether the output file is one of the request's inputs or the database: writing there
// would destroy them.
bool isRequestInput(const platform::RegularFile& output, const ActionArguments& arguments,
                    const std::string& databasePath) {
  const std::optional<platform::FileIdentity> identity = output.identity();
  return !identity || identity == platform::identityOfPath(arguments.value("-data_file")) ||
         identity == platform::identityOfPath(arguments.value("-config_file")) ||
         namesDatabaseFile(arguments.value("-output_file"), databasePath);
}

// Raises code 4 when the array could not be written completely, or when the output
// file is not a regular file (a FIFO would block with the database locked) or is one of
// the request's inputs or the database itself.
void writeAnomalyArray(const ActionArguments& arguments, const std::string& array,
                       const std::string& databasePath) {
  if (!arguments.has("-output_file")) {
    std::cout << array << std::flush;
    if (!std::cout) {
      throw detection_cli_exception(kDetectionError,
                                    "Failed to write anomalies to standard output");
    }
    return;
  }
  const std::string& path = arguments.value("-output_file");
  platform::RegularFile file = platform::RegularFile::openForWriting(path, false);
  if (!file.isOpen() || isRequestInput(file, arguments, databasePath)) failOutputFile(path);
  if (!file.truncate() || !file.writeAll(array) || !file.close()) failWrittenOutputFile(path);
}

// Reads, marks and writes the anomalies in one transaction; any failure rolls
// it back, so that those anomalies are handed out by the next request. Answers
// how many were handed out.
std::size_t handOutAnomalies(const ActionArguments& arguments, SQLiteDatabase& database) {
  Transaction handOut = runStep(
      kReadingAnomalies, [&] { return Transaction(database, Transaction::Kind::Immediate); });
  // Every anomaly not yet handed out, in the order SQLite returns them.
  const AnomalyHandOut anomalies = selectHandOut(
      runStep(kReadingAnomalies, [&] { return AnomalyStore(database).detailsNotHandedOut(); }));
  markHandedOut(database, anomalies);
  writeAnomalyArray(arguments, anomalies.array, database.path());
  try {
    commitHandOut(handOut, database, anomalies.firstId);
  } catch (...) {
    if (arguments.has("-output_file")) std::remove(arguments.value("-output_file").c_str());
    throw;
  }
  return anomalies.documents.size();
}

// How many jobs still wait for a run (a batch takes at most 10000), or empty text
// when the queue cannot be read; the summary tells the caller to run detect again.
std::string backlogAfterRun(SQLiteDatabase& database) {
  try {
    JobHistory history(database);
    return std::to_string(JobQueue(database, history).waitingCount());
  } catch (...) {
    return std::string();
  }
}

// Writes the request's summary line with its wall time.
void writeSummary(const RunSummary& summary, std::size_t handedOut,
                  std::chrono::steady_clock::time_point start, SQLiteDatabase& database) {
  if (!logSinkInstalled()) return;
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  summary.write(handedOut, backlogAfterRun(database), seconds.count());
}

}  // namespace

void detectAction(const ActionArguments& arguments, SQLiteDatabase& database) {
  const std::string dataFile = arguments.value("-data_file");
  const std::string configFile = arguments.value("-config_file");
  parseAndStore(dataFile, database);
  // The engine's messages of this run go to the configured log file, if any; never
  // into the database's own files or the request's other files. The summary follows the
  // hand-out, whose count it reports (none when the request fails).
  const std::string logPath = readLogFilePath(configFile);
  ScopedLogFile log(namesDatabaseFile(logPath, database.path()) ? std::string() : logPath,
                    {dataFile, configFile, arguments.value("-output_file")});
  const auto start = std::chrono::steady_clock::now();
  RunSummary summary;
  std::size_t handedOut = 0;
  try {
    detectPendingJobs(configFile, database, summary);
    handedOut = handOutAnomalies(arguments, database);
  } catch (...) {
    writeSummary(summary, 0, start, database);
    throw;
  }
  writeSummary(summary, handedOut, start, database);
}

}  // namespace sfad
