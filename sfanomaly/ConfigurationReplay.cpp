// The replay loop over the engine itself: the queue writer of the data intake, the
// detection run and the anomaly store's hand-out, so that the preview and detect cannot
// drift apart.
#include "sfanomaly/ConfigurationReplay.h"

#include <jansson.h>

#include <map>
#include <utility>

#include "detection/AnomalyHandOut.h"
#include "detection/AnomalyStore.h"
#include "detection/DetectionEngine.h"
#include "detection/DetectionRun.h"
#include "intake/JobRecordWriter.h"
#include "json/JsonOwner.h"
#include "sfanomaly/OperatorError.h"
#include "storage/Transaction.h"

namespace sfad::op {
namespace {

using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::sqlite_exception;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Transaction;

// Read once, after every batch, and matched to alerts by ANOMALY_UNIQUE_ID.
constexpr const char* kDetectionKeysSql =
    "SELECT ANOMALY_UNIQUE_ID, DETECTION_KEY FROM ANOMALY_DATA";
// Compared with the anomalyType attribute of each handed-out document to tell rule alerts from
// clustering alerts.
constexpr const char* kDedupRuleType = "JOB_BASED_DEDUP_CUSTOM_RULE";

// As a DETECTION_DATA file: every record in order, inside one transaction.
void storeBatch(SQLiteDatabase& copy, const std::vector<JobRecord>& batch) {
  // The whole batch is stored inside one transaction, which ends only after its last record is
  // written.
  Transaction transaction(copy);
  JobRecordWriter writer(copy, JobTable::Queue);
  for (const JobRecord& record : batch) writer.store(record);
  transaction.end();
}

void detect(SQLiteDatabase& copy, const std::string& configPath) {
  // A new engine is built for each batch from configPath, as each separate detect run would build
  // one.
  DetectionEngine engine(configPath, copy);
  runDetection(engine);
}

// The documents detect would hand out: read and marked in one immediate transaction.
std::vector<std::string> handOut(SQLiteDatabase& copy) {
  // An immediate transaction takes the write lock before it reads, so the selection and its
  // marking happen together. Each later call sees only anomalies that are not yet handed out, so
  // an alert appears once across all batches.
  Transaction transaction(copy, Transaction::Kind::Immediate);
  AnomalyStore anomalies(copy);
  AnomalyHandOut given = selectHandOut(anomalies.detailsNotHandedOut());
  recordHandOut(anomalies, given);
  transaction.end();
  return std::move(given.documents);
}

std::string attribute(json_t* attributes, const char* key) {
  // A missing key, a value that is not a string, or a null object all give "".
  const char* text = json_string_value(json_object_get(attributes, key));
  return text == nullptr ? std::string() : text;
}

Alert alertOf(const std::string& details) {
  Alert alert;
  alert.details = details;
  // A document that does not parse leaves a null pointer, and jansson's getters return NULL for
  // it. The alert then has an empty anomalyId and dedupRule set to false.
  const JsonPtr document(json_loads(details.c_str(), 0, nullptr));
  json_t* attributes = json_object_get(document.get(), "Attributes");
  alert.anomalyId = attribute(attributes, "anomalyId");
  alert.dedupRule = attribute(attributes, "anomalyType") == kDedupRuleType;
  return alert;
}

void addDetectionKeys(SQLiteDatabase& copy, std::vector<Alert>& alerts) {
  QueryResult rows;
  copy.query(kDetectionKeysSql, rows);
  std::map<std::string, std::string> keys;
  for (const auto& row : rows) keys[row.text("ANOMALY_UNIQUE_ID")] = row.text("DETECTION_KEY");
  // operator[] gives "" to an alert whose id has no row in ANOMALY_DATA.
  for (Alert& alert : alerts) alert.detectionKey = keys[alert.anomalyId];
}

[[noreturn]] void failReplay(const std::string& name, std::size_t batch, const std::string& why) {
  // The batch index counts from zero and is reported counting from one, so index 0 is named "batch
  // 1".
  throw OperatorError("the replay under '" + name + "' failed in batch " +
                      std::to_string(batch + 1) + ": " + why);
}

}  // namespace

std::vector<Alert> replayConfiguration(SQLiteDatabase& copy, const std::string& name,
                                       const std::string& configPath,
                                       const std::vector<std::vector<JobRecord>>& batches,
                                       const std::function<void()>& batchDone) {
  std::vector<Alert> alerts;
  std::size_t batch = 0;
  try {
    // The counter is declared outside the try block so that the catch blocks can name the batch
    // that failed. batchDone runs only after a batch has been fully stored, detected and handed
    // out.
    for (; batch < batches.size(); ++batch) {
      storeBatch(copy, batches[batch]);
      detect(copy, configPath);
      for (const std::string& details : handOut(copy)) alerts.push_back(alertOf(details));
      batchDone();
    }
    addDetectionKeys(copy, alerts);
  } catch (const sqlite_exception& error) {
    failReplay(name, batch, std::string(error.what()) + " " + error.sqliteMessage());
  } catch (const std::exception& error) {
    failReplay(name, batch, error.what());
  }
  return alerts;
}

}  // namespace sfad::op
