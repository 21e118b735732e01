// Building the decision lines and the summary line of a detection run.
#include "detection/DecisionLog.h"

#include <charconv>
#include <string>

#include "detection/DiagnosticLog.h"
#include "detection/NumberText.h"

namespace sfad {

namespace {

// Seconds in a day, used by the kLate reason to print verdict.gapSeconds in days: a gap of 172800
// seconds prints as "2.00 days" through fixed(..., 2).
constexpr double kSecondsPerDay = 86400.0;

// A name as a field value: as it is, or in double quotes (with " and \ escaped) when it is empty or
// holds a blank, a quote, a backslash, "=", ":" or a control character, so that the fields of a
// line stay apart.
std::string fieldValue(const std::string& text) {
  // An empty name starts out as not plain, so it prints as "" and the field never disappears from
  // the line.
  bool plain = !text.empty();
  for (const char c : text) {
    // The cast keeps bytes of 0x80 and above from reading as negative when char is signed, so only
    // bytes below 0x20 count as control characters.
    if (c == ' ' || c == '"' || c == '\\' || c == '=' || c == ':' ||
        static_cast<unsigned char>(c) < 0x20) {
      plain = false;
      break;
    }
  }
  if (plain) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Any mode other than kFull prints as "reduced".
const char* modeName(TrainingMode mode) { return mode == TrainingMode::kFull ? "full" : "reduced"; }

}  // namespace

// std::to_chars without a format or precision writes the shortest text that reads back as the same
// double, so 2.5 prints as "2.5" and not "2.500000"; 64 characters is enough for any double.
std::string logNumber(double value) {
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  // end.ptr points one past the last character written, because to_chars writes no terminating
  // NUL.
  return std::string(text, end.ptr);
}

const char* dispositionName(Disposition disposition) {
  switch (disposition) {
    case Disposition::kSkipped:
      return "skipped";
    case Disposition::kInHistory:
      return "in-history";
    case Disposition::kExcluded:
      return "excluded";
    case Disposition::kDedupReported:
      return "dedup-reported";
    case Disposition::kDedupPassed:
      return "dedup-passed";
    case Disposition::kRetiredAfterFailure:
      return "retired-after-failure";
    case Disposition::kNoFeatures:
      return "no-features";
    case Disposition::kInCluster:
      return "in-cluster";
    case Disposition::kAllNoise:
      return "all-noise";
    case Disposition::kLate:
      return "late";
    case Disposition::kNearConfirmed:
      return "near-confirmed";
    case Disposition::kNoCluster:
      return "no-cluster";
    case Disposition::kUsualRange:
      return "usual-range";
    case Disposition::kReported:
      return "reported";
    case Disposition::kRefinedUsual:
      return "refined-usual";
    case Disposition::kRefinedReported:
      return "refined-reported";
    case Disposition::kPending:
      return "pending";
  }
  // The switch names every enumerator, so this is reached only for a value outside the enum.
  return "";
}

namespace {

// Two parts joined by "; ": first why the record came to the rule (its dedupCase), then the rule's
// finding with the numbers it had read when it stopped.
std::string dedupReason(const JobRecord& record, const Verdict& verdict) {
  std::string text;
  switch (verdict.dedupCase) {
    case DedupCase::kNewStream:
      text = "new stream";
      break;
    case DedupCase::kNoAssetHistory:
      text = "no history of the asset";
      break;
    case DedupCase::kTooLittleHistory:
      text = "too little history: " + std::to_string(verdict.historyRows) + " of " +
             std::to_string(verdict.requiredRows) + " rows";
      break;
  }
  text += "; ";
  // The threshold and rate texts are built before the finding is known, even for the findings that
  // print neither of them.
  const std::string threshold =
      "threshold=" + logNumber(verdict.dedup.threshold) + " (" + record.policyType + ")";
  const std::string rate = " rate=" + logNumber(verdict.dedup.rate);
  // Each finding prints only what the rule had read: kNotFull and kNoThreshold print no numbers,
  // kNoRate adds the threshold, and the later findings add both the threshold and the rate.
  switch (verdict.dedup.finding) {
    case DedupFinding::kNotFull:
      return text + "schedule type " + record.scheduleType + " is not FULL";
    case DedupFinding::kNoThreshold:
      return text + "no threshold for policy type " + record.policyType;
    case DedupFinding::kNoRate:
      return text + threshold + " no rate";
    case DedupFinding::kNotBelow:
      return text + threshold + rate + " not below";
    case DedupFinding::kSilenced:
      return text + threshold + rate + " below, silenced by deduplication feedback";
    // A reported job also shows its score and the peers' usual range, as DedupRule::score returned
    // them.
    case DedupFinding::kReported:
      return text + threshold + rate + " below; score=" + logNumber(verdict.dedup.score.score) +
             " usual " + logNumber(verdict.dedup.score.usualMin) + "-" +
             logNumber(verdict.dedup.score.usualMax);
  }
  // Reached only for a finding outside the enum: just the dedupCase part and the separator.
  return text;
}

// kClient prints only the setting's name, while the other two settings also print the record
// values that matched.
std::string exclusionReason(const JobRecord& record, Exclusion setting) {
  switch (setting) {
    case Exclusion::kClient:
      return "EXCLUDE_CLIENTS CLIENT_NAME";
    case Exclusion::kPolicyType:
      return "DISABLE_POLICY_TYPE POLICY_TYPE=" + record.policyType;
    case Exclusion::kClientPolicy:
      return "EXCLUDE_CLIENT_POLICY " + record.client + "=" + record.policy;
  }
  return "";
}

// The features outside their usual range, the nearest cluster and the score.
std::string reportedReason(const Verdict& verdict) {
  // verdict.anomaly is dereferenced without a check, so a kReported verdict must carry one.
  // Features come in the order of the map, for example "size=12 outside 3-9, files=40 outside
  // 10-20; cluster 2 score=0.7".
  std::string text;
  for (const auto& [feature, stats] : verdict.anomaly->features) {
    if (!text.empty()) text += ", ";
    text += feature + "=" + logNumber(stats.currentValue) + " outside " +
            logNumber(stats.minValue) + "-" + logNumber(stats.maxValue);
  }
  return text + "; cluster " + std::to_string(verdict.label) +
         " score=" + logNumber(verdict.anomaly->score);
}

// Every judged feature against its level, then the level and the score.
std::string levelReason(const RefinedJudgement& refined) {
  // Every judged feature is listed, whether it deviates or not, so the line shows the features
  // inside their level as well as those that deviate.
  std::string text;
  for (const LevelFeature& feature : refined.features) {
    if (!text.empty()) text += ", ";
    text += feature.feature + "=" + logNumber(feature.value) +
            (feature.deviates() ? " outside " : " inside ") + logNumber(feature.low) + "-" +
            logNumber(feature.high) + " median=" + logNumber(feature.median) +
            " spread=" + logNumber(feature.spread);
  }
  return text + "; level " + std::to_string(refined.level) + " of " +
         std::to_string(refined.levelCount) + " rows=" + std::to_string(refined.levelRows) +
         " score=" + logNumber(refined.score);
}

// Picks the reason text for the disposition. Some branches read verdict fields that only that
// disposition sets (anomaly, model, refined).
std::string reason(const JobRecord& record, const Verdict& verdict) {
  switch (verdict.disposition) {
    case Disposition::kSkipped:
      return "another request disposed of it";
    case Disposition::kInHistory:
      return "the training history holds its key";
    case Disposition::kExcluded:
      return exclusionReason(record, verdict.exclusion);
    case Disposition::kDedupReported:
    case Disposition::kDedupPassed:
      return dedupReason(record, verdict);
    case Disposition::kRetiredAfterFailure:
      return verdict.failedStep + " failed: " + verdict.error;
    case Disposition::kNoFeatures:
      return "every feature disabled for policy type " + record.policyType;
    case Disposition::kInCluster:
      return "cluster " + std::to_string(verdict.label);
    case Disposition::kAllNoise:
      return "every point is noise";
    case Disposition::kLate:
      // The gap prints in days with two decimals, the limit as whole days: 190000 seconds against
      // a 2-day limit prints "gap 2.20 days > limit 2 days".
      return "gap " + fixed(static_cast<double>(verdict.gapSeconds) / kSecondsPerDay, 2) +
             " days > limit " + std::to_string(verdict.limitDays) + " days";
    case Disposition::kNearConfirmed:
      // verdict.model is dereferenced here, so a kNearConfirmed verdict must carry a model.
      return "confirmed job at distance " + logNumber(verdict.confirmedDistance) + " <= radius " +
             logNumber(verdict.model->scaledRadius);
    case Disposition::kNoCluster:
      return "no clustered point to compare with";
    case Disposition::kUsualRange:
      return "every feature inside the usual range of cluster " + std::to_string(verdict.label) +
             (verdict.modelDropped ? "; recalibration requested"
                                   : "; recalibration request failed");
    case Disposition::kReported:
      return reportedReason(verdict);
    case Disposition::kRefinedUsual:
    case Disposition::kRefinedReported:
      return levelReason(verdict.refined);
    case Disposition::kPending:
      // The prefix depends on the stage: a failure before judging ends the run, and one while
      // judging leaves only this record pending. The error text is the one processRecord noted.
      return (verdict.stage == Stage::kBeforeJudging ? "failure before judging, run ended: "
                                                     : "failure while judging: ") +
             verdict.error;
  }
  return "";
}

// The radius source is "default" when the model has no stored radius, "calibrated" when this
// record stored a calibration, and "stored" otherwise.
std::string modelText(const ClusteringModel& model, bool calibrated) {
  return "radius=" + logNumber(model.radius) + " " +
         (!model.storedRadius ? "default"
          : calibrated        ? "calibrated"
                              : "stored") +
         " scaled=" + logNumber(model.scaledRadius) +
         " rows=" + std::to_string(model.trainingRows) + " mode=" + modeName(model.mode);
}

}  // namespace

// Builds one line such as: decision <jobTimeId> client=a policy="daily 1" schedule=s storage=d
// asset=x: in-cluster (cluster 3; radius=2.5 default scaled=... rows=... mode=full). Names pass
// through fieldValue so that blanks and colons inside them cannot split fields.
std::string decisionText(const PendingJob& job, const Verdict& verdict) {
  const JobRecord& record = job.record;
  std::string line = "decision " + job.jobTimeId() + " client=" + fieldValue(record.client) +
                     " policy=" + fieldValue(record.policy) +
                     " schedule=" + fieldValue(record.scheduleName) +
                     " storage=" + fieldValue(record.destinationStorageName) +
                     " asset=" + fieldValue(record.assetId) + ": " +
                     dispositionName(verdict.disposition) + " (" + reason(record, verdict);
  // The model part is added only when the verdict carries a model, whatever its disposition.
  if (verdict.model) line += "; " + modelText(*verdict.model, verdict.calibrationStored);
  return line + ")";
}

void logVerdict(const PendingJob& job, const Verdict& verdict) {
  // The engine's messages are logged whether or not a sink is installed, and only for kNewStream
  // and kTooLittleHistory; a kNoAssetHistory pass logs none.
  if (verdict.disposition == Disposition::kDedupPassed) {
    if (verdict.dedupCase == DedupCase::kNewStream) {
      logMessage(kLogProgress, kDetectionLogCategory,
                 "Not enough data for training for client - %s , policy - %s",
                 job.record.client.c_str(), job.record.policy.c_str());
    } else if (verdict.dedupCase == DedupCase::kTooLittleHistory) {
      logMessage(kLogProgress, kDetectionLogCategory,
                 "Not enough data for training for client - %s , policy - %s. ",
                 job.record.client.c_str(), job.record.policy.c_str());
    }
  }
  // Without a sink the decision line is never built, so building it costs nothing then.
  if (!logSinkInstalled()) return;
  logMessage(kLogProgress, kDetectionLogCategory, "%s", decisionText(job, verdict).c_str());
}

void RunSummary::add(const Verdict& verdict) {
  // The disposition's enumerator value indexes counts_, so every value must be below
  // kDispositionCount.
  ++counts_[static_cast<std::size_t>(verdict.disposition)];
  // A stored calibration counts whatever the disposition, including records left pending.
  if (verdict.calibrationStored) ++calibrated_;
}

// The sum over all dispositions, which equals the number of add calls.
std::size_t RunSummary::examined() const {
  std::size_t total = 0;
  for (const std::size_t count : counts_) total += count;
  return total;
}

std::string RunSummary::text(std::size_t handedOut, const std::string& backlog,
                             double seconds) const {
  // retired and held total the dispositions that recordWriteOf maps to each write; pending and
  // skipped are counted on their own.
  return "summary examined=" + std::to_string(examined()) +
         " retired=" + tallyOf(RecordWrite::kRetire) + " held=" + tallyOf(RecordWrite::kHold) +
         " pending=" + std::to_string(count(Disposition::kPending)) +
         " backlog=" + (backlog.empty() ? "unknown" : backlog) +
         " skipped=" + std::to_string(count(Disposition::kSkipped)) +
         " handed_out=" + std::to_string(handedOut) + " calibrated=" + std::to_string(calibrated_) +
         " seconds=" + fixed(seconds, 3);
}

// For example "12 (in-cluster=10 usual-range=2)", or just "0" when no counted disposition maps to
// this write.
std::string RunSummary::tallyOf(RecordWrite write) const {
  std::size_t total = 0;
  std::string reasons;
  for (std::size_t i = 0; i < kDispositionCount; ++i) {
    const Disposition disposition = static_cast<Disposition>(i);
    // Casting each index back to Disposition needs the enumerators to run from 0 to
    // kDispositionCount-1 without gaps.
    if (recordWriteOf(disposition) != write || counts_[i] == 0) continue;
    total += counts_[i];
    if (!reasons.empty()) reasons += " ";
    reasons += std::string(dispositionName(disposition)) + "=" + std::to_string(counts_[i]);
  }
  return std::to_string(total) + (reasons.empty() ? "" : " (" + reasons + ")");
}

void RunSummary::write(std::size_t handedOut, const std::string& backlog, double seconds) const {
  if (!logSinkInstalled()) return;
  logMessage(kLogProgress, kDetectionLogCategory, "%s", text(handedOut, backlog, seconds).c_str());
}

}  // namespace sfad
