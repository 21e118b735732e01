// One anomaly details document as the report reads it: the job and its group, the kind of
// anomaly, its score, and each reported feature with its value and usual range.
#pragma once

#include <jansson.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sfad::op {

// A feature the document reports, in the units the database stores (sizes in kilobytes,
// times in seconds).
struct ReportedFeature {
  std::string feature;  // IMAGE_SIZE, NUM_FILES, KB_TRANSFERRED, TOTAL_TIME or DEDUP_RATE
  double value = 0.0;
  double usualMin = 0.0;
  double usualMax = 0.0;
};

struct AnomalyDocument {
  std::string anomalyId;
  std::string jobId;
  std::string client;
  std::string policy;
  std::string policyType;
  std::string scheduleName;
  std::string scheduleType;
  std::string backupId;
  std::string storage;
  std::string anomalyType;
  std::string summary;
  std::string score;
  std::int64_t backupTime = 0;
  std::vector<ReportedFeature> features;  // in the order the document lists them

  // Reported by the deduplication rule rather than by clustering.
  bool byDedupRule() const { return anomalyType == "JOB_BASED_DEDUP_CUSTOM_RULE"; }
  // The key under which the job is stored: "data_" + job id + "_" + backup id.
  std::string jobKey() const { return "data_" + jobId + "_" + backupId; }
};

// Reads a details document; raises std::invalid_argument saying what is missing or
// unreadable when the value is not one.
AnomalyDocument readAnomalyDocument(const json_t* document);

}  // namespace sfad::op
