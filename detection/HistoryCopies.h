// The per-run copies of the training history (HIST_DATA) that judging reads again and again:
// the training sets read so far (per group key and row limit, the newest rows, those of one
// BACKUP_TIME by storage, stream, mode, mark and rowid) and the storage peers' deduplication
// rates (per policy type, schedule type and storage, in rowid order).
//
// The run's own moves into the history (beforeMove / afterMove around each) keep them
// current: a new row goes where the read would place it; a replaced row drops the copies it
// was in. Any other write of HIST_DATA through the connection, any undone write (a
// rolled-back savepoint or transaction) and any commit of another connection drops every
// copy, so that the next read asks SQLite again. The training sets read since they were last
// dropped are held to a budget of rows: past it they are all dropped before the next read, so
// a run over many groups keeps the memory of the recent ones only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "detection/PeerRates.h"
#include "detection/TrainingFeatures.h"
#include "intake/JobRecord.h"
#include "storage/ResultRow.h"
#include "storage/SQLiteDatabase.h"
#include "storage/Statement.h"
#include "storage/StatementCache.h"

namespace sfad {

class HistoryCopies {
 public:
  // Reads through the history's statement cache.
  HistoryCopies(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database,
                Quorvan::Stowfleet::UsageReporting::StatementCache& statements,
                std::size_t keptRowsBudget);

  // The newest rows of the job's group, at most `limit`, appended to rows: in full mode those
  // of the job's storage when there are at least `required` of them, otherwise in reduced
  // mode. Answers the mode.
  TrainingMode trainingSet(const JobRecord& job, TrainingRows& rows, int required, int limit);

  // The deduplication rates of the job's policy type, schedule type and storage; valid until
  // the next call.
  const PeerRates& peerRates(const JobRecord& job);

  // Called around every move of a record into the history (the row of UNIQUE_KEY
  // `uniqueKey` is written in between, as the row of `rowid`), so that the copies stay
  // current.
  void beforeMove(const std::string& uniqueKey);
  void afterMove(std::int64_t rowid);

 private:
  // One kept row of a training set and the columns that order it among rows of one
  // BACKUP_TIME (its storage as a number of storageNames_).
  struct KeptRow {
    std::int64_t rowid = 0;
    int backupTime = 0;  // an order column of a placeable row is an int
    int stream = 0;
    int mode = 0;
    std::uint32_t storage = 0;
    TrainingRow row;
  };
  // The newest rows of one group key up to one limit. `ordered`: every row's order columns
  // are integers and the rows came in the order kept rows are compared by, so a new row
  // can be placed; otherwise the list is dropped when a row joins its group.
  struct KeptRows {
    std::vector<KeptRow> rows;
    bool ordered = true;
  };
  using KeptByLimit = std::map<int, KeptRows>;
  // The peer rates of one policy type, schedule type and storage, and the rowid of the
  // last. `ordered`: they came in rowid order, so a new row's rate goes last.
  struct KeptRates {
    PeerRates rates;
    std::int64_t lastRowid = 0;
    bool ordered = true;
  };

  // The kept training set of the job's group, read on first use.
  const KeptRows& keptTrainingRows(const JobRecord& job, TrainingMode mode, int limit);
  // The set read by walking the read index and ordered here; unordered when a row's order
  // columns are not all comparable here.
  KeptRows walkTrainingRows(const JobRecord& job, TrainingMode mode, int limit);
  // The set read in SQLite's order.
  KeptRows readSortedTrainingRows(const JobRecord& job, TrainingMode mode, int limit);
  static void reserveRows(KeptRows& kept, int limit);
  // Binds the group of a training read; answers the next parameter's index.
  static int bindTrainingGroup(Quorvan::Stowfleet::UsageReporting::Statement& statement,
                               const JobRecord& job, TrainingMode mode);
  // Reads the current row of a training set read (or the moved row) into a row made by
  // unreadRow; answers false when an order column is not an integer or the storage not a
  // text.
  bool readKeptRow(sqlite3_stmt* statement, TrainingMode mode, KeptRow& kept);
  // A row of the group's set before it is read: in full mode with the storage and mode that
  // all of the set's rows share, which are not read.
  KeptRow unreadRow(const JobRecord& group, TrainingMode mode);
  std::uint32_t storageId(std::string_view storage);
  // The order of a training set read.
  bool comesBefore(const KeptRow& a, const KeptRow& b) const;
  static void appendRows(const KeptRows& kept, TrainingRows& rows);
  // Hands the row the bound statement (kReplacedRowSql or kMovedRowSql) finds, if any, to
  // `use` with its group columns.
  template <typename Use>
  void readMovedRow(Quorvan::Stowfleet::UsageReporting::Statement& statement, Use use);
  // Places a row just written into every kept set of its group; a set that cannot place
  // it is dropped.
  void placeRow(sqlite3_stmt* statement, const JobRecord& group, TrainingMode mode,
                std::unordered_map<std::string, KeptByLimit>& sets);
  bool keepsNothing() const;
  void dropTrainingSets();
  // Drops every copy after a write of HIST_DATA other than the run's moves, an undone
  // write of this connection, or a commit of another.
  void dropIfStale();

  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database_;
  Quorvan::Stowfleet::UsageReporting::StatementCache& statements_;
  const std::size_t keptRowsBudget_;

  std::unordered_map<std::string, KeptByLimit> fullSets_;
  std::unordered_map<std::string, KeptByLimit> reducedSets_;
  std::unordered_map<std::string, KeptRates> peerRates_;
  std::vector<std::string> storageNames_;
  std::unordered_map<std::string, std::uint32_t> storageIds_;
  std::uint32_t lastStorageId_ = 0;    // rows read one after the other mostly share it
  std::size_t rowsReadSinceDrop_ = 0;  // rows of the training sets read into the copies
  std::uint64_t seenUndoCount_ = 0;
  std::uint64_t seenHistoryWrites_ = 0;
  std::int64_t seenDataVersion_ = -1;
};

}  // namespace sfad
