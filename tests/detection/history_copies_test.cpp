// The copies of the history that the reads keep between the jobs of one run: training sets
// and peer rates stay exactly what the reads made before them give (the same rows in the
// same order, the same doubles) while the run moves jobs into the history, replaces rows,
// rolls back, or another connection commits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "detection/DetectionEngine.h"
#include "detection/FeatureMath.h"
#include "detection/HistoryCopySql.h"
#include "intake/JobRecordWriter.h"
#include "storage/SQLiteDatabase.h"
#include "storage/Savepoint.h"
#include "storage/Schema.h"
#include "storage/Statement.h"
#include "tests/detection/EngineFixture.h"
#include "tests/detection/HistoryReadReference.h"
#include "tests/support/DatabaseDump.h"
#include "tests/support/HistoryIndexLayout.h"
#include "tests/support/TestFiles.h"

namespace sfad::test {
namespace {

using Quorvan::Stowfleet::UsageReporting::kDatabaseOpenFlags;
using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::ResultRow;
using Quorvan::Stowfleet::UsageReporting::Savepoint;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;

constexpr int kStart = 1700000000;
constexpr int kDay = 86400;

JobRecord record(const std::string& jobId, int time, int stream, const std::string& storage) {
  JobRecord job = makeJob(jobId, time);
  job.assetId = "NA";
  job.destinationStorageName = storage;
  job.streamNumber = stream;
  job.numFiles = 1000 + stream;
  job.imageSize = 1.0e6 * (1 + stream) + time % 977;
  job.kbTransferred = 5.0e5 + (time % 131) / 3.0;  // beyond the 15 digits SQLite writes
  job.totalTime = 60 + stream;
  job.dedupRate = 50.0 + 0.1 * stream;
  return job;
}

std::uint64_t bits(double value) {
  std::uint64_t pattern;
  std::memcpy(&pattern, &value, sizeof pattern);
  return pattern;
}

class HistoryCopiesTest : public ::testing::Test {
 protected:
  HistoryCopiesTest()
      : path_((Quorvan::Stowfleet::UsageReporting::createSchema(dir_.file("detect.db")),
               dir_.file("detect.db"))),
        db_(path_, kDatabaseOpenFlags),
        engine_("", db_) {}

  // Queues the record and moves it into the history as the run retires a job.
  void retire(const JobRecord& job) {
    storeIntoQueue(db_, job);
    engine_.queue().retire(engine_.queue().queuedJob(job.uniqueKey()).value(), HistoryMark::kNone);
  }

  // The history row of the key as a pending job, as a job sent again carries it.
  PendingJob historyJob(const std::string& uniqueKey) {
    QueryResult rows;
    Statement statement(db_.handle(), "SELECT * FROM HIST_DATA WHERE UNIQUE_KEY = ?");
    statement.bindText(1, uniqueKey);
    db_.query(statement, rows);
    EXPECT_EQ(rows.size(), 1u);
    return pendingJobOfRow(rows.at(0));
  }

  // The kept training set equals the read that SQLite sorts (the older layouts' order, as
  // the history read order suite shows), in both modes.
  void expectTrainingSetsAsRead(const JobRecord& job, int limit) {
    for (const bool full : {true, false}) {
      SCOPED_TRACE(full ? "full set" : "reduced set");
      TrainingRows kept;
      const TrainingMode mode = engine_.history().trainingSet(job, kept, full ? 0 : 1000000, limit);
      ASSERT_EQ(mode, full ? TrainingMode::kFull : TrainingMode::kReduced);
      Statement statement(db_.handle(), full ? kFullTrainingSortedSql : kReducedTrainingSortedSql);
      int next = 1;
      for (const std::string& text : {job.client, job.policy, job.policyType, job.appType,
                                      job.scheduleType, job.scheduleName}) {
        statement.bindText(next++, text);
      }
      if (full) statement.bindText(next++, job.destinationStorageName);
      statement.bindText(next++, job.assetId);
      if (full) statement.bindInt(next++, 1);
      statement.bindInt(next, limit);
      QueryResult read;
      db_.query(statement, read);
      ASSERT_EQ(kept.size(), read.size());
      for (std::size_t i = 0; i < read.size(); ++i) {
        TrainingRow expected = trainingRowOf(read[i]);
        // A reduced set reads its features only; the others read as 0.0.
        if (!full) expected.values[3] = expected.values[4] = 0.0;
        for (std::size_t c = 0; c < kTrainingColumnCount; ++c) {
          EXPECT_EQ(bits(kept[i].values[c]), bits(expected.values[c]))
              << "row " << i << " " << kFeatures[c].name;
        }
        EXPECT_EQ(kept[i].mark, expected.mark) << "row " << i;
      }
    }
  }

  // The score as it was computed before peer rates were kept: every rate read as text (in
  // rowid order, as the history read order suite shows the reads have always given them),
  // the one-column matrix normalised.
  DedupScore uncachedScore(const JobRecord& job) {
    Statement statement(db_.handle(), sfad::kPeerRatesSql);
    statement.bindText(1, job.policyType);
    statement.bindText(2, job.scheduleType);
    statement.bindText(3, job.destinationStorageName);
    QueryResult peers;
    db_.query(statement, peers);
    DedupScore result;
    result.usualMax = -1.0;
    result.usualMin = 2147483647.0;
    FeatureMatrix matrix{{job.dedupRate}};
    for (const ResultRow& peer : peers) {
      const double rate = peer.asDouble("DEDUP_RATE");
      if (rate > result.usualMax) result.usualMax = rate;
      if (rate < result.usualMin) result.usualMin = rate;
      matrix.push_back({rate});
    }
    normalizeFeatures(matrix);
    result.score = 2147483647.0;
    for (std::size_t i = 1; i < matrix.size(); ++i) {
      result.score = std::min(result.score, std::fabs(matrix[i][0] - matrix[0][0]));
    }
    return result;
  }

  void expectScoreAsComputed(const JobRecord& job) {
    const DedupScore kept = engine_.dedupRule().score(job);
    const DedupScore read = uncachedScore(job);
    EXPECT_EQ(bits(kept.score), bits(read.score)) << kept.score << " vs " << read.score;
    EXPECT_EQ(bits(kept.usualMin), bits(read.usualMin));
    EXPECT_EQ(bits(kept.usualMax), bits(read.usualMax));
  }

  // Moves rows into a group of tied backup times step by step (and replaces, rolls back,
  // commits from elsewhere), comparing the kept sets with the reads after each step.
  void expectTrainingSetsFollowMoves();

  TempDir dir_;
  const std::string path_;
  SQLiteDatabase db_;
  DetectionEngine engine_;
};

// Ten backups of four streams sharing their BACKUP_TIME; a limit of 42 cuts inside the
// eleventh newest backup, so the order among rows of one time decides which rows are in.
TEST_F(HistoryCopiesTest, TrainingSetsFollowTheRunsMovesAndUndoneWrites) {
  expectTrainingSetsFollowMoves();
}

// The layout made before the read index sorts each read instead: the same rows, in the
// same order, and the copies follow them alike.
TEST_F(HistoryCopiesTest, TrainingSetsFollowMovesOnTheEarlierLayout) {
  db_.execute(kOlderHistoryIndexLayout);
  expectTrainingSetsFollowMoves();
}

// Past their budget of rows the kept sets are dropped and read again: each answer is still
// the read's, whichever group comes next.
TEST_F(HistoryCopiesTest, SetsPastTheBudgetAreReadAgainAlike) {
  for (int backup = 0; backup < 6; ++backup) {
    for (const char* storage : {"s1", "s2"}) {
      storeIntoHistory(db_, record(storage + std::to_string(backup), kStart + backup * kDay,
                                   backup % 2, storage));
    }
  }
  JobHistory small(db_, 4);
  for (const char* storage : {"s1", "s2", "s1", "s1", "s2", "s1"}) {
    SCOPED_TRACE(storage);
    const JobRecord key = record("probe", 0, 0, storage);
    for (const int required : {0, 7}) {  // the full set, then the reduced one
      TrainingRows kept;
      TrainingRows read;
      ASSERT_EQ(small.trainingSet(key, kept, required, 5),
                engine_.history().trainingSet(key, read, required, 5));
      ASSERT_EQ(kept.size(), read.size());
      for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(kept[i].values, read[i].values) << "row " << i;
        EXPECT_EQ(kept[i].mark, read[i].mark) << "row " << i;
      }
    }
  }
}

void HistoryCopiesTest::expectTrainingSetsFollowMoves() {
  constexpr int kLimit = 42;
  int jobId = 0;
  for (int backup = 0; backup < 12; ++backup) {
    for (const int stream : {2, 0, 3, 1}) {
      storeIntoHistory(db_, record(std::to_string(++jobId), kStart + backup * kDay, stream, "s1"));
    }
  }
  const JobRecord group = record("probe", 0, 0, "s1");
  expectTrainingSetsAsRead(group, kLimit);

  struct Step {
    const char* name;
    int backup;  // day of the backup time; 12 is the next one
    int stream;
    const char* storage;
    int fewerFiles = 0;  // below the files of the stream's other jobs
  };
  const Step steps[] = {
      {"newest time, streams out of order", 12, 3, "s1"},
      {"same time, lower stream", 12, 1, "s1"},
      {"same time, lowest stream", 12, 0, "s1"},
      {"older than the cut", 0, 1, "s1"},
      {"inside the kept rows", 9, 2, "s1"},
      {"tie at the cut", 2, 0, "s1"},
      {"tie at the cut, smaller values", 2, 0, "s1", 500},
      {"another storage, same asset", 12, 2, "s2"},
      {"newer on the other storage", 13, 0, "s2"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    JobRecord moved =
        record(std::to_string(++jobId), kStart + step.backup * kDay, step.stream, step.storage);
    moved.numFiles -= step.fewerFiles;
    retire(moved);
    expectTrainingSetsAsRead(group, kLimit);
    expectTrainingSetsAsRead(record("probe", 0, 0, "s2"), kLimit);
  }

  {
    SCOPED_TRACE("a row of the history sent again replaces its row");
    JobRecord again = record("5", kStart + 1 * kDay, 0, "s1");
    again.numFiles = 4242;
    // Not in the queue: its key is in the history, as a re-sent job's is.
    PendingJob sentAgain = historyJob(again.uniqueKey());
    sentAgain.record.numFiles = 4242;
    sentAgain.record.backupTime = kStart + 12 * kDay;
    engine_.queue().retire(sentAgain, HistoryMark::kNone);
    expectTrainingSetsAsRead(group, kLimit);
  }
  {
    SCOPED_TRACE("a rolled-back move");
    {
      Savepoint attempt(db_, "attempt");
      retire(record(std::to_string(++jobId), kStart + 14 * kDay, 0, "s1"));
      expectTrainingSetsAsRead(group, kLimit);
    }
    expectTrainingSetsAsRead(group, kLimit);
  }
  {
    SCOPED_TRACE("a commit of another connection");
    {
      SQLiteDatabase other(path_, kDatabaseOpenFlags);
      storeIntoHistory(other, record(std::to_string(++jobId), kStart + 15 * kDay, 0, "s1"));
    }
    expectTrainingSetsAsRead(group, kLimit);
    executeSql(path_,
               "DELETE FROM HIST_DATA WHERE BACKUP_TIME = " + std::to_string(kStart + 15 * kDay));
    expectTrainingSetsAsRead(group, kLimit);
  }
}

// Rates whose float sum depends on the order they are added in: most near 1e15 with
// fractions beyond the 15 digits SQLite writes (their text reads back as another double),
// mixed with small ones and a few edge values. Another order of the same rates changes
// the score's last bits.
TEST_F(HistoryCopiesTest, PeerScoreIsTheUncachedSumInTheSameOrder) {
  const double edges[] = {0.1, 3.0000000000000004, -0.5, 5e-324, 99.99999999999999};
  int jobId = 0;
  for (int i = 0; i < 40; ++i) {
    JobRecord peer = record(std::to_string(++jobId), kStart + i, 0, "s1");
    peer.client = "peer" + std::to_string(i % 7);
    peer.dedupRate = i % 4 != 0 ? 1e15 + std::fmod(i * 618.0339887498949, 1000.0)
                                : (i % 8 == 0 ? edges[i / 8] : std::fmod(i * 3.7, 10.0));
    storeIntoHistory(db_, peer);
  }
  JobRecord job;
  job.policyType = "Standard";
  job.scheduleType = "FULL";
  job.destinationStorageName = "s1";
  job.dedupRate = 1000000000000123.25;
  expectScoreAsComputed(job);

  for (const double rate : {1e15 + 0.125, 0.1, 1e15 + 999.9999, 7.5}) {
    SCOPED_TRACE(rate);
    ++jobId;
    JobRecord peer = record(std::to_string(jobId), kStart + 1000 + jobId, 0, "s1");
    peer.dedupRate = rate;
    retire(peer);
    expectScoreAsComputed(job);
  }
  {
    SCOPED_TRACE("a peer sent again replaces its rate");
    PendingJob sentAgain = historyJob(record("3", kStart + 2, 0, "s1").uniqueKey());
    sentAgain.record.dedupRate = 1000000000000321.5;
    engine_.queue().retire(sentAgain, HistoryMark::kNone);
    expectScoreAsComputed(job);
  }
  {
    SCOPED_TRACE("a rolled-back move");
    {
      Savepoint attempt(db_, "attempt");
      JobRecord peer = record(std::to_string(++jobId), kStart + 5000, 0, "s1");
      peer.dedupRate = 1000000000000123.25;  // the job's own rate: distance 0 while it lasts
      retire(peer);
      expectScoreAsComputed(job);
    }
    expectScoreAsComputed(job);
  }
  {
    SCOPED_TRACE("a commit of another connection");
    executeSql(path_, "DELETE FROM HIST_DATA WHERE DEDUP_RATE < 0");
    expectScoreAsComputed(job);
  }
}

}  // namespace
}  // namespace sfad::test
