// The verdict on one pending record: the disposition the run gives it, the numbers that decided
// it, and the writes it asks for. Judging fills it without writing; applying it makes its writes;
// the decision log formats it and the summary counts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "detection/AnomalyStore.h"
#include "detection/DedupRule.h"
#include "detection/Deviations.h"
#include "detection/RefinedJudgement.h"
#include "detection/TrainingFeatures.h"

namespace sfad {

// Every disposition a record can get, in the order the summary lists them.
enum class Disposition {
  kSkipped,              // another request disposed of it after the batch was read
  kInHistory,            // the history holds its key
  kExcluded,             // the configuration excludes it
  kDedupReported,        // the deduplication rule reported it
  kDedupPassed,          // judged by the deduplication rule, not reported
  kRetiredAfterFailure,  // counting its history failed
  kNoFeatures,           // every feature disabled for its policy type
  kInCluster,
  kAllNoise,
  kLate,
  kNearConfirmed,
  kNoCluster,        // no clustered point to compare with
  kUsualRange,       // inside its nearest cluster's usual range: the group's model is dropped
  kReported,         // outside its nearest cluster's usual range
  kRefinedUsual,     // the refined judgement found it usual for its level
  kRefinedReported,  // the refined judgement found it outside its level's usual range
  kPending,          // left pending after a failure
};
constexpr std::size_t kDispositionCount = static_cast<std::size_t>(Disposition::kPending) + 1;

// What a disposition does to the record's queued row: nothing, retire it into the history, or
// hold it as anomalous (its anomaly stored).
enum class RecordWrite { kNone, kRetire, kHold };

constexpr RecordWrite recordWriteOf(Disposition disposition) {
  switch (disposition) {
    case Disposition::kSkipped:
    case Disposition::kPending:
      return RecordWrite::kNone;
    case Disposition::kDedupReported:
    case Disposition::kReported:
    case Disposition::kRefinedReported:
      return RecordWrite::kHold;
    default:
      return RecordWrite::kRetire;
  }
}

// Which setting excluded a record.
enum class Exclusion { kClient, kPolicyType, kClientPolicy };

// Why a record was left to the deduplication rule.
enum class DedupCase { kNewStream, kNoAssetHistory, kTooLittleHistory };

// Where the record is on its road when a failure meets it: before judging (the run ends) or
// while judging, from the clustering on (only the record is left pending).
enum class Stage { kBeforeJudging, kJudging };

// The model a clustered record is judged with.
struct ClusteringModel {
  double radius = 0.0;
  bool storedRadius = false;  // false: the engine's default radius
  double scaledRadius = 0.0;
  std::size_t trainingRows = 0;
  TrainingMode mode = TrainingMode::kReduced;
};

struct Verdict {
  Disposition disposition = Disposition::kPending;
  Stage stage = Stage::kBeforeJudging;

  // The writes it asks for besides the disposition's: a radius calibrated for the record's
  // group, and the anomaly of a held record.
  std::optional<double> calibratedRadius;
  std::optional<NewAnomaly> anomaly;

  // The numbers that decided it, each for the dispositions named.
  Exclusion exclusion = Exclusion::kClient;          // kExcluded
  DedupCase dedupCase = DedupCase::kNoAssetHistory;  // kDedupReported, kDedupPassed
  DedupVerdict dedup;                                // kDedupReported, kDedupPassed
  std::size_t historyRows = 0;                       // DedupCase::kTooLittleHistory
  int requiredRows = 0;                              // DedupCase::kTooLittleHistory
  std::string failedStep;                            // kRetiredAfterFailure
  std::string error;                                 // kRetiredAfterFailure, kPending
  std::optional<ClusteringModel> model;              // from the clustering on
  int label = 0;                                     // kInCluster, kUsualRange, kReported
  std::int64_t gapSeconds = 0;                       // kLate
  int limitDays = 0;                                 // kLate
  double confirmedDistance = 0.0;                    // kNearConfirmed
  RefinedJudgement refined;                          // kRefinedUsual, kRefinedReported

  // What applying it found.
  bool calibrationStored = false;
  bool modelDropped = false;  // kUsualRange
};

}  // namespace sfad
