// The decision and summary line formats, for every disposition, including those the example
// data never produces (late, near a confirmed job, all noise, recalibration, pending).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "detection/DecisionLog.h"
#include "detection/DiagnosticLog.h"

namespace sfad {
namespace {

// Every case shares this job. Its jobId and backupTime join as "1099_1789866000" in kPrefix, and
// client, policy, scheduleName, destinationStorageName and assetId fill the group fields.
// policyType "Standard" and scheduleType "INCR" reappear in the excluded and dedup bodies.
PendingJob recordJob() {
  PendingJob job;
  job.record.jobId = "1099";
  job.record.backupTime = 1789866000;
  job.record.client = "fileserver-01";
  job.record.policy = "daily-files";
  job.record.policyType = "Standard";
  job.record.scheduleType = "INCR";
  job.record.scheduleName = "nightly";
  job.record.destinationStorageName = "pool-a";
  job.record.assetId = "vm-17";
  return job;
}

// This is the text of each decision line before its disposition. Every expected line is kPrefix
// plus a case body, so a change to recordJob's group fields must be repeated here.
const std::string kPrefix =
    "decision 1099_1789866000 client=fileserver-01 policy=daily-files schedule=nightly "
    "storage=pool-a asset=vm-17: ";

// Threshold and rate default to -1.0 when a case passes none. The "no rate" case passes only 40,
// so its rate stays at -1.0 and its body ends in "no rate".
DedupVerdict dedupFinding(DedupFinding finding, double threshold = -1.0, double rate = -1.0) {
  DedupVerdict result;
  result.finding = finding;
  result.threshold = threshold;
  result.rate = rate;
  return result;
}

// The second field chooses "stored" (true) over "default" (false) in the model tail. Most bodies
// below end in this model's "radius=0.8 stored scaled=0.88 rows=40 mode=full".
void fullModel(Verdict& v) { v.model = ClusteringModel{0.8, true, 0.88, 40, TrainingMode::kFull}; }

// The disposition follows finding.reported(), so only a reported finding yields dedup-reported.
// why picks the phrase before the first semicolon. historyRows and requiredRows print as "12 of 30
// rows" for kTooLittleHistory.
void judgedByDedupRule(Verdict& v, DedupCase why, const DedupVerdict& finding,
                       std::size_t historyRows = 0, int requiredRows = 0) {
  v.disposition = finding.reported() ? Disposition::kDedupReported : Disposition::kDedupPassed;
  v.dedupCase = why;
  v.dedup = finding;
  v.historyRows = historyRows;
  v.requiredRows = requiredRows;
}

// label is the cluster number printed by in-cluster, usual-range and reported bodies. It stays 0
// for dispositions that print no cluster.
void set(Verdict& v, Disposition disposition, int label = 0) {
  v.disposition = disposition;
  v.label = label;
}

// A refined judgement against level 2 of 2 whose image size is the given value.
RefinedJudgement levelJudgement(double imageSize) {
  // levelCount, level and levelRows print as "level 2 of 2 rows=12" in both refined bodies.
  RefinedJudgement judgement;
  judgement.levelCount = 2;
  judgement.level = 2;
  judgement.levelRows = 12;
  // Each tuple is name, value, median, spread, low and high. It prints as "IMAGE_SIZE=108 inside
  // 80-120 median=100 spread=1.5".
  judgement.features = {{"IMAGE_SIZE", imageSize, 100, 1.5, 80, 120},
                        {"NUM_FILES", 10, 10, 0.25, 9, 11}};
  // The expected lines pin this score: 108 gives (108-100)/20 = 0.4, and 130 gives 1.5.
  judgement.score = (imageSize - 100) / 20;
  return judgement;
}

// note fills a default-constructed Verdict, and body is what must follow kPrefix.
struct LineCase {
  const char* name;
  std::function<void(Verdict&)> note;
  std::string body;  // the line after the group
};

TEST(DecisionLine, EachDispositionNamesItsReasonAndNumbers) {
  const std::vector<LineCase> cases = {
      {"late",
       [](Verdict& d) {
         fullModel(d);
         set(d, Disposition::kLate);
         // This adds one hour to 647 days. 3600/86400 is about 0.042 days, so the line shows
         // 647.04, because the gap prints with two decimals.
         d.gapSeconds = 647LL * 86400 + 3600;
         d.limitDays = 365;
       },
       "late (gap 647.04 days > limit 365 days; radius=0.8 stored scaled=0.88 rows=40 mode=full)"},
      {"near a confirmed job, default radius, reduced mode",
       [](Verdict& d) {
         // false prints "default" instead of "stored", and kReduced prints mode=reduced. Radius
         // and scaled print as given.
         d.model = ClusteringModel{2.5, false, 2.5, 30, TrainingMode::kReduced};
         set(d, Disposition::kNearConfirmed);
         // The distance prints as given, followed by "<= radius" and the model's radius 2.5.
         d.confirmedDistance = 0.125;
       },
       "near-confirmed (confirmed job at distance 0.125 <= radius 2.5; radius=2.5 default "
       "scaled=2.5 rows=30 mode=reduced)"},
      {"all noise at sensitivity -99",
       [](Verdict& d) {
         // The scaled value prints independently of the radius, so 0.0125 appears next to
         // radius=1.25.
         d.model = ClusteringModel{1.25, true, 0.0125, 40, TrainingMode::kFull};
         set(d, Disposition::kAllNoise);
       },
       "all-noise (every point is noise; radius=1.25 stored scaled=0.0125 rows=40 mode=full)"},
      {"inside the usual range",
       [](Verdict& d) {
         fullModel(d);
         set(d, Disposition::kUsualRange, 2);
         // modelDropped true reads "recalibration requested". The next case leaves it false and
         // gets "recalibration request failed".
         d.modelDropped = true;
       },
       "usual-range (every feature inside the usual range of cluster 2; recalibration requested; "
       "radius=0.8 stored scaled=0.88 rows=40 mode=full)"},
      {"inside the usual range, model not dropped",
       [](Verdict& d) {
         fullModel(d);
         set(d, Disposition::kUsualRange, 1);
       },
       "usual-range (every feature inside the usual range of cluster 1; recalibration request "
       "failed; radius=0.8 stored scaled=0.88 rows=40 mode=full)"},
      {"pending after a failure while judging",
       [](Verdict& d) {
         fullModel(d);
         // No disposition is set, so the default prints as pending. Stage kJudging chooses
         // "failure while judging" and keeps the model tail.
         d.stage = Stage::kJudging;
         // With no stage and no model, the following case prints "failure before judging, run
         // ended" and no model tail.
         d.error = "database is locked";
       },
       "pending (failure while judging: database is locked; radius=0.8 stored scaled=0.88 "
       "rows=40 mode=full)"},
      {"pending after a failure before judging",
       [](Verdict& d) { d.error = "no such table: DBSCAN_MODEL_PARAMS"; },
       "pending (failure before judging, run ended: no such table: DBSCAN_MODEL_PARAMS)"},
      {"in a cluster with a model calibrated by this run",
       [](Verdict& d) {
         // calibrationStored replaces "stored" with "calibrated" in the model tail.
         d.calibrationStored = true;
         fullModel(d);
         set(d, Disposition::kInCluster, 3);
       },
       "in-cluster (cluster 3; radius=0.8 calibrated scaled=0.88 rows=40 mode=full)"},
      {"no clustered point",
       [](Verdict& d) {
         fullModel(d);
         set(d, Disposition::kNoCluster);
       },
       "no-cluster (no clustered point to compare with; radius=0.8 stored scaled=0.88 rows=40 "
       "mode=full)"},
      {"reported",
       [](Verdict& d) {
         fullModel(d);
         // The anomaly score 4.75 prints as "cluster 1 score=4.75".
         NewAnomaly anomaly{4.75, TrainingMode::kFull, {}};
         // Each feature is value, low, high, a label and a unit. Only the name, value and the
         // low-high range reach the decision line.
         anomaly.features["IMAGE_SIZE"] = {400.5, 100, 104.25, "Image size", "MB"};
         anomaly.features["NUM_FILES"] = {3, 10, 12, "Files count", ""};
         set(d, Disposition::kReported, 1);
         d.anomaly = anomaly;
       },
       "reported (IMAGE_SIZE=400.5 outside 100-104.25, NUM_FILES=3 outside 10-12; cluster 1 "
       "score=4.75; radius=0.8 stored scaled=0.88 rows=40 mode=full)"},
      {"refined judgement, usual for its level",
       [](Verdict& d) {
         fullModel(d);
         set(d, Disposition::kRefinedUsual);
         d.refined = levelJudgement(108);
       },
       "refined-usual (IMAGE_SIZE=108 inside 80-120 median=100 spread=1.5, NUM_FILES=10 inside "
       "9-11 median=10 spread=0.25; level 2 of 2 rows=12 score=0.4; radius=0.8 stored "
       "scaled=0.88 rows=40 mode=full)"},
      {"refined judgement, outside its level",
       [](Verdict& d) {
         fullModel(d);
         set(d, Disposition::kRefinedReported);
         d.refined = levelJudgement(130);
       },
       "refined-reported (IMAGE_SIZE=130 outside 80-120 median=100 spread=1.5, NUM_FILES=10 "
       "inside 9-11 median=10 spread=0.25; level 2 of 2 rows=12 score=1.5; radius=0.8 stored "
       "scaled=0.88 rows=40 mode=full)"},
      {"excluded client",
       [](Verdict& d) {
         set(d, Disposition::kExcluded);
         // A client exclusion prints only the key and CLIENT_NAME, with no value.
         d.exclusion = Exclusion::kClient;
       },
       "excluded (EXCLUDE_CLIENTS CLIENT_NAME)"},
      {"excluded policy type",
       [](Verdict& d) {
         set(d, Disposition::kExcluded);
         // A policy-type exclusion prints POLICY_TYPE with the job's "Standard".
         d.exclusion = Exclusion::kPolicyType;
       },
       "excluded (DISABLE_POLICY_TYPE POLICY_TYPE=Standard)"},
      {"excluded policy of the client",
       [](Verdict& d) {
         set(d, Disposition::kExcluded);
         // A client-policy exclusion prints client=policy from recordJob.
         d.exclusion = Exclusion::kClientPolicy;
       },
       "excluded (EXCLUDE_CLIENT_POLICY fileserver-01=daily-files)"},
      {"dedup rule, schedule not full",
       [](Verdict& d) {
         // kNotFull names the job's schedule type, INCR from recordJob.
         judgedByDedupRule(d, DedupCase::kNewStream, dedupFinding(DedupFinding::kNotFull));
       },
       "dedup-passed (new stream; schedule type INCR is not FULL)"},
      {"dedup rule, no threshold",
       [](Verdict& d) {
         // The 12 and 30 print as "12 of 30 rows", and kNoThreshold names the policy type.
         judgedByDedupRule(d, DedupCase::kTooLittleHistory,
                           dedupFinding(DedupFinding::kNoThreshold), 12, 30);
       },
       "dedup-passed (too little history: 12 of 30 rows; no threshold for policy type Standard)"},
      {"dedup rule, no rate",
       [](Verdict& d) {
         // The threshold prints with the policy type in parentheses: "threshold=40 (Standard)".
         judgedByDedupRule(d, DedupCase::kNoAssetHistory, dedupFinding(DedupFinding::kNoRate, 40));
       },
       "dedup-passed (no history of the asset; threshold=40 (Standard) no rate)"},
      {"dedup rule, rate not below",
       [](Verdict& d) {
         // A rate equal to the threshold prints "not below".
         judgedByDedupRule(d, DedupCase::kNoAssetHistory,
                           dedupFinding(DedupFinding::kNotBelow, 40, 40));
       },
       "dedup-passed (no history of the asset; threshold=40 (Standard) rate=40 not below)"},
      {"dedup rule, silenced by feedback",
       [](Verdict& d) {
         // A silenced finding still prints its rate and "below", then names the feedback that
         // silenced it.
         judgedByDedupRule(d, DedupCase::kNoAssetHistory,
                           dedupFinding(DedupFinding::kSilenced, 40, 12));
       },
       "dedup-passed (no history of the asset; threshold=40 (Standard) rate=12 below, silenced by "
       "deduplication feedback)"},
      {"dedup rule, reported with a peer score",
       [](Verdict& d) {
         DedupVerdict reported = dedupFinding(DedupFinding::kReported, 40, 12);
         // The line prints the third value as score=0.25 and the first two as the usual range
         // 60-95.5, lower bound first.
         reported.score = {95.5, 60, 0.25};
         // historyRows 0 still prints, as "0 of 30 rows".
         judgedByDedupRule(d, DedupCase::kTooLittleHistory, reported, 0, 30);
       },
       "dedup-reported (too little history: 0 of 30 rows; threshold=40 (Standard) rate=12 below; "
       "score=0.25 usual 60-95.5)"},
      {"skipped", [](Verdict& d) { set(d, Disposition::kSkipped); },
       "skipped (another request disposed of it)"},
      {"in the history", [](Verdict& d) { set(d, Disposition::kInHistory); },
       "in-history (the training history holds its key)"},
      {"every feature disabled", [](Verdict& d) { set(d, Disposition::kNoFeatures); },
       "no-features (every feature disabled for policy type Standard)"},
      {"retired after a failure",
       [](Verdict& d) {
         set(d, Disposition::kRetiredAfterFailure);
         // failedStep is printed before "failed:" and error after it.
         d.failedStep = "counting the stream's history";
         d.error = "disk I/O error";
       },
       "retired-after-failure (counting the stream's history failed: disk I/O error)"},
  };
  // Each case starts from a fresh Verdict, so fields its note leaves alone keep their defaults.
  // SCOPED_TRACE names the case that fails.
  const PendingJob job = recordJob();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Verdict v;
    c.note(v);
    EXPECT_EQ(decisionText(job, v), kPrefix + c.body);
  }
}

TEST(DecisionLine, GroupValuesThatWouldRunTogetherAreQuoted) {
  PendingJob job = recordJob();
  // The space in this value forces quotes. The '=' in the policy, the embedded quotes and colon in
  // the schedule, and an empty asset do the same. Quotes inside are escaped with a backslash, and
  // plain values such as pool-a stay bare.
  job.record.client = "file server";
  job.record.policy = "a=b";
  job.record.scheduleName = "say \"hi\": now";
  // An empty asset prints as "" so that "asset=" is not left with nothing after it.
  job.record.assetId = "";
  Verdict v;
  // skipped is the shortest body and carries no model tail, which keeps the expected line about
  // the group fields.
  v.disposition = Disposition::kSkipped;
  EXPECT_EQ(decisionText(job, v),
            "decision 1099_1789866000 client=\"file server\" policy=\"a=b\" "
            "schedule=\"say \\\"hi\\\": now\" storage=pool-a asset=\"\": skipped (another request "
            "disposed of it)");
}

TEST(DecisionLine, WrittenOnceAtProgressLevelOnlyWhileASinkIsInstalled) {
  const PendingJob job = recordJob();
  Verdict v;
  v.disposition = Disposition::kInHistory;
  std::vector<std::string> messages;
  // This call's line goes nowhere, so messages gets a single entry, from the logVerdict below.
  logVerdict(job, v);  // no sink: nothing to receive it
  setLogSink([&messages](int level, const std::string& category, const std::string& message) {
    // Each delivered message must come at progress level, in the detection category.
    EXPECT_EQ(level, kLogProgress);
    EXPECT_EQ(category, kDetectionLogCategory);
    messages.push_back(message);
  });
  EXPECT_TRUE(logSinkInstalled());
  logVerdict(job, v);
  // Clearing the sink makes logSinkInstalled false again.
  setLogSink(nullptr);
  EXPECT_FALSE(logSinkInstalled());
  // Exactly one message arrives, and it equals decisionText for the same job and verdict.
  EXPECT_EQ(messages, std::vector<std::string>{decisionText(job, v)});
}

TEST(RunSummaryLine, CountsEveryDispositionAndListsTheNonzeroReasons) {
  RunSummary summary;
  // The first argument prints as handed_out, the second as backlog, and the third as seconds with
  // three decimals.
  EXPECT_EQ(summary.text(0, "0", 0.0),
            "summary examined=0 retired=0 held=0 pending=0 backlog=0 skipped=0 handed_out=0 "
            "calibrated=0 seconds=0.000");
  // A queue that could not be counted.
  EXPECT_EQ(summary.text(0, "", 0.0),
            "summary examined=0 retired=0 held=0 pending=0 backlog=unknown skipped=0 handed_out=0 "
            "calibrated=0 seconds=0.000");
  // The ten verdicts split as follows. Retired is 5: excluded, two in-cluster, late and
  // refined-usual. Held is 3: dedup-reported, reported and refined-reported. Pending, from the
  // stage-only verdict, is 1, and skipped is 1. Reasons print in parentheses in name order, and
  // zero counts are left out.
  const std::vector<std::function<void(Verdict&)>> notes = {
      [](Verdict& d) { set(d, Disposition::kInCluster, 1); },
      [](Verdict& d) {
        // Only this verdict sets calibrationStored, hence calibrated=1.
        d.calibrationStored = true;
        set(d, Disposition::kInCluster, 1);
      },
      [](Verdict& d) { set(d, Disposition::kLate); },
      [](Verdict& d) {
        set(d, Disposition::kExcluded);
        d.exclusion = Exclusion::kClient;
      },
      [](Verdict& d) { set(d, Disposition::kReported, 1); },
      [](Verdict& d) { set(d, Disposition::kRefinedUsual); },
      [](Verdict& d) { set(d, Disposition::kRefinedReported); },
      [](Verdict& d) {
        judgedByDedupRule(d, DedupCase::kNoAssetHistory,
                          dedupFinding(DedupFinding::kReported, 40, 12));
      },
      [](Verdict& d) { d.stage = Stage::kJudging; },
      [](Verdict& d) { set(d, Disposition::kSkipped); },
  };
  for (const auto& note : notes) {
    Verdict v;
    note(v);
    summary.add(v);
  }
  // examined counts every add, including the pending and skipped verdicts.
  EXPECT_EQ(summary.examined(), 10u);
  EXPECT_EQ(summary.count(Disposition::kInCluster), 2u);
  // 1.23456 rounds to three decimals, giving seconds=1.235.
  EXPECT_EQ(summary.text(2, "2000", 1.23456),
            "summary examined=10 retired=5 (excluded=1 in-cluster=2 late=1 refined-usual=1) "
            "held=3 (dedup-reported=1 reported=1 refined-reported=1) pending=1 backlog=2000 "
            "skipped=1 handed_out=2 calibrated=1 seconds=1.235");
}

TEST(LogNumber, ShortestTextThatReadsBackTheSameDouble) {
  EXPECT_EQ(logNumber(0.1), "0.1");
  // An integral value prints with no decimal point or trailing zeros.
  EXPECT_EQ(logNumber(314572800.0), "314572800");
  EXPECT_EQ(logNumber(-1.0), "-1");
  // The computed sum prints as 2.75, the shortest text that reads back the same double.
  EXPECT_EQ(logNumber(2.5 + (10 / 100.0) * 2.5), "2.75");
  // A third needs sixteen digits to read back unchanged.
  EXPECT_EQ(logNumber(1.0 / 3.0), "0.3333333333333333");
  // Values this large print in exponent form.
  EXPECT_EQ(logNumber(1e21), "1e+21");
}

}  // namespace
}  // namespace sfad
