// The details document: member names, texts and order are what callers of the anomalies and
// detect commands parse.
#include "detection/AnomalyDetails.h"

#include <jansson.h>

#include <sstream>
#include <utility>

#include "detection/NumberText.h"
#include "json/JsonOwner.h"

namespace sfad {

namespace {

constexpr double kKilobytesToMegabytes = 0.0009765625;  // 1 / 1024

// Kilobytes shown as megabytes with four decimals.
std::string megabytes(double kilobytes) { return fixed(kilobytes * kKilobytesToMegabytes, 4); }

// Truncated toward zero, in decimal.
std::string whole(double value) { return std::to_string(static_cast<int>(value)); }

// General notation, six significant digits.
std::string general(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::string sizeText(const FeatureStats& stats) {
  return megabytes(stats.currentValue) + " MB" + " (Usual: " + megabytes(stats.minValue) +
         " MB - " + megabytes(stats.maxValue) + " MB)";
}

std::string countText(const FeatureStats& stats) {
  return whole(stats.currentValue) + " (Usual: " + whole(stats.minValue) + " - " +
         whole(stats.maxValue) + ")";
}

std::string rateText(const FeatureStats& stats) {
  return general(stats.currentValue) + " (Usual: " + general(stats.minValue) + " - " +
         general(stats.maxValue) + ")";
}

// A text member; Jansson leaves it out when the text is not valid UTF-8.
void setText(json_t* object, const char* key, const std::string& text) {
  json_object_set_new(object, key, json_string(text.c_str()));
}

// The text of a feature's value and usual range.
std::string featureText(const Feature& feature, const FeatureStats& stats) {
  switch (feature.shownAs) {
    case ShownAs::kMegabytes:
      return sizeText(stats);
    case ShownAs::kWhole:
      return countText(stats);
    case ShownAs::kGeneral:
      return rateText(stats);
  }
  return "";
}

// What the reported features add up to.
struct FeatureSummary {
  int count = 0;
  std::string summary;
  std::string anomalyType = "JOB_BASED";
};

void setJobMembers(json_t* attributes, const PendingJob& job) {
  // The job's own columns, copied as stored.
  const JobRecord& record = job.record;
  const std::pair<const char*, const std::string*> jobMembers[] = {
      {"jobid", &record.jobId},
      {"clientName", &record.client},
      {"policyName", &record.policy},
      {"policyType", &record.policyType},
      {"scheduleName", &record.scheduleName},
      {"backupId", &record.backupId},
      {"backupTime", &job.backupTimeText},
      {"scheduleType", &record.scheduleType},
  };
  for (const auto& [member, text] : jobMembers) setText(attributes, member, *text);
}

// Sets the member of the feature's entry under the key, if the anomaly has one.
void setFeatureMember(json_t* attributes, const AnomalousFeatures& features, const Feature& feature,
                      const std::string& key, FeatureSummary& result) {
  auto found = features.find(key);
  if (found == features.end()) return;
  setText(attributes, feature.detailsMember, featureText(feature, found->second));
  ++result.count;
  result.summary += feature.summaryLabel;
  result.summary += ", ";
  if (key == kDedupRuleFeature) result.anomalyType = "JOB_BASED_DEDUP_CUSTOM_RULE";
}

// The features the judging mode reads, in report order; the deduplication rule's key, which
// no mode trains on, is reported last, as the deduplication rate.
FeatureSummary setFeatureMembers(json_t* attributes, const AnomalousFeatures& features,
                                 TrainingMode mode) {
  FeatureSummary result;
  for (const Feature* feature : reportedFeatures()) {
    if (feature->inMode(mode)) {
      setFeatureMember(attributes, features, *feature, feature->name, result);
    }
  }
  setFeatureMember(attributes, features, *featureNamed("DEDUP_RATE"), kDedupRuleFeature, result);
  if (result.count > 0) result.summary.erase(result.summary.size() - 2);
  return result;
}

}  // namespace

std::string anomalyDetailsDocument(const PendingJob& job, const AnomalousFeatures& features,
                                   TrainingMode mode, const std::string& anomalyId, double score,
                                   std::int64_t detectionTime) {
  JsonPtr attributes(json_object());
  setJobMembers(attributes.get(), job);
  const FeatureSummary reported = setFeatureMembers(attributes.get(), features, mode);
  setText(attributes.get(), "anomalyFeedback", "Report as false positive");
  setText(attributes.get(), "anomalyId", anomalyId);
  setText(attributes.get(), "anomalyType", reported.anomalyType);
  setText(attributes.get(), "summary", reported.summary);
  setText(attributes.get(), "count", std::to_string(reported.count));
  setText(attributes.get(), "score", fixed(score, 2));
  setText(attributes.get(), "storageName", job.record.destinationStorageName);

  JsonPtr document(json_object());
  setText(document.get(), "DetectionType", "dbscan");
  setText(document.get(), "DetectionTime", std::to_string(detectionTime));
  setText(document.get(), "SizeUnit", "MB");
  json_object_set_new(document.get(), "Attributes", attributes.release());

  JsonText text(json_dumps(document.get(), 0));
  return text ? std::string(text.get()) : std::string();
}

}  // namespace sfad
