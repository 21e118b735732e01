// Reading anomaly details documents: the Attributes member and the texts of the
// per-feature members, "value (Usual: min - max)" with " MB" after sizes.
#include "sfanomaly/AnomalyDocument.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "sfanomaly/TextShapes.h"

namespace sfad::op {
namespace {

// Sizes in the document are in megabytes; multiplying by this gives the kilobytes the database
// stores.
constexpr double kKilobytesPerMegabyte = 1024.0;

// Links a details-document member to the feature column it reports; inMegabytes selects the " MB"
// text shape and the 1024 scale.
struct FeatureMember {
  const char* member;
  const char* feature;
  bool inMegabytes;
};

// In the order the details document sets them.
constexpr FeatureMember kFeatureMembers[] = {
    {"anomalyImageSize", "IMAGE_SIZE", true},
    {"anomalyBackupFilesCount", "NUM_FILES", false},
    {"anomalyDataTransferred", "KB_TRANSFERRED", true},
    {"anomalyTimeTaken", "TOTAL_TIME", false},
    {"anomalyDeduplicationRatio", "DEDUP_RATE", false},
};

// A missing or non-string member throws only when required; otherwise it yields "", which the
// caller treats as not reported.
std::string textMember(const json_t* attributes, const char* key, bool required) {
  const json_t* value = json_object_get(attributes, key);
  if (json_is_string(value)) return json_string_value(value);
  if (required) throw std::invalid_argument(std::string("no text member Attributes.") + key);
  return "";
}

double number(const std::string& text, const std::string& member) {
  char* end = nullptr;
  // strtod sets errno only on failure, so it is cleared first to tell a real ERANGE from a stale
  // one.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Only text read to its very end is accepted: "", "12 " and an out-of-range "1e999" all throw,
  // naming the member.
  if (text.empty() || *end != '\0' || errno == ERANGE) {
    throw std::invalid_argument("unreadable number '" + text + "' in Attributes." + member);
  }
  return value;
}

// Pieces are value, usual minimum and usual maximum in that order; "1.5 MB (Usual: 1 MB - 2 MB)"
// becomes 1536, 1024 and 2048 kilobytes.
ReportedFeature readFeature(const FeatureMember& member, const std::string& text) {
  // "1.5 MB (Usual: 1 MB - 2 MB)" and "15 (Usual: 10 - 20)".
  static const std::vector<std::string_view> kMegabytes{" MB (Usual: ", " MB - ", " MB)"};
  static const std::vector<std::string_view> kPlain{" (Usual: ", " - ", ")"};
  const auto parts = nonBlankPieces(text, member.inMegabytes ? kMegabytes : kPlain);
  if (!parts) {
    throw std::invalid_argument(std::string("unreadable Attributes.") + member.member + " '" +
                                text + "'");
  }
  const double scale = member.inMegabytes ? kKilobytesPerMegabyte : 1.0;
  return {member.feature, number((*parts)[0], member.member) * scale,
          number((*parts)[1], member.member) * scale, number((*parts)[2], member.member) * scale};
}

}  // namespace

AnomalyDocument readAnomalyDocument(const json_t* document) {
  const json_t* attributes = json_object_get(document, "Attributes");
  if (!json_is_object(attributes)) throw std::invalid_argument("no object member Attributes");
  AnomalyDocument anomaly;
  anomaly.anomalyId = textMember(attributes, "anomalyId", true);
  anomaly.jobId = textMember(attributes, "jobid", true);
  anomaly.client = textMember(attributes, "clientName", true);
  anomaly.backupId = textMember(attributes, "backupId", true);
  // backupTime arrives as text; the cast truncates toward zero, so "100.9" is stored as 100.
  anomaly.backupTime =
      static_cast<std::int64_t>(number(textMember(attributes, "backupTime", true), "backupTime"));
  anomaly.policy = textMember(attributes, "policyName", false);
  anomaly.policyType = textMember(attributes, "policyType", false);
  anomaly.scheduleName = textMember(attributes, "scheduleName", false);
  anomaly.scheduleType = textMember(attributes, "scheduleType", false);
  anomaly.storage = textMember(attributes, "storageName", false);
  anomaly.anomalyType = textMember(attributes, "anomalyType", false);
  anomaly.summary = textMember(attributes, "summary", false);
  anomaly.score = textMember(attributes, "score", false);
  // A feature member that is absent or empty is skipped, but one that is present and malformed
  // throws, so the features keep kFeatureMembers' order.
  for (const FeatureMember& member : kFeatureMembers) {
    const std::string text = textMember(attributes, member.member, false);
    if (!text.empty()) anomaly.features.push_back(readFeature(member, text));
  }
  return anomaly;
}

}  // namespace sfad::op
