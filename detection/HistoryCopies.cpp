// The per-run copies of the history that judging reads again and again: the training sets
// and the storage peers' deduplication rates, kept current across the run's own moves into
// the history and dropped after any other change of it.
#include "detection/HistoryCopies.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "detection/HistoryCopySql.h"
#include "detection/JobGroup.h"
#include "detection/StepRows.h"
#include "storage/ColumnNumber.h"

namespace sfad {

using Quorvan::Stowfleet::UsageReporting::columnAsTextDouble;
using Quorvan::Stowfleet::UsageReporting::columnAsTextInt;
using Quorvan::Stowfleet::UsageReporting::QueryResult;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;
using Quorvan::Stowfleet::UsageReporting::StatementCache;

namespace {

// Positions of the columns after the training columns and the mark.
constexpr int kMarkColumn = 5;
// The moved-row reads select rowid, backup time, storage, stream and mode at these positions, then
// the seven group fields from kFirstGroupColumn on; readKeptRow, readMovedRow and afterMove read
// by position, so the select lists must keep this order.
constexpr int kRowidColumn = 6;
constexpr int kBackupTimeColumn = 7;
constexpr int kStorageColumn = 8;
constexpr int kStreamColumn = 9;
constexpr int kModeColumn = 10;
constexpr int kFirstGroupColumn = 11;
// The group fields of the moved row, in the order it selects them.
constexpr GroupField kMovedGroupFields[] = {GroupField::kClient,       GroupField::kPolicy,
                                            GroupField::kPolicyType,   GroupField::kAppType,
                                            GroupField::kScheduleType, GroupField::kScheduleName,
                                            GroupField::kAssetId};
// Training columns a reduced read leaves out: they read as 0.0.
constexpr int kFirstFullOnlyColumn = 3;

// The name passed to rowWrites; its count is compared in dropIfStale and recorded in afterMove.
constexpr const char* kHistoryTable = "HIST_DATA";

// The largest set whose room is made before it is read; a larger limit (a configured
// maximum far above the history a group has) lets the set grow as it is read.
constexpr int kReservedRowsUpTo = 4096;

// Changes when another connection commits, so kept copies may be out of date.
constexpr const char* kDataVersionSql = "PRAGMA data_version";

// The MODE a full set holds: bound into full reads, and checked before a moved row joins the full
// sets.
constexpr int kHistoryMode = 1;

// The keys of the kept copies: the full training set's group (with MODE 1), the reduced
// set's, and the peers'.
constexpr GroupFields kFullSetFields = {GroupField::kClient,       GroupField::kPolicy,
                                        GroupField::kPolicyType,   GroupField::kAppType,
                                        GroupField::kScheduleType, GroupField::kScheduleName,
                                        GroupField::kStorage,      GroupField::kAssetId};
constexpr GroupFields kReducedSetFields = {GroupField::kClient,       GroupField::kPolicy,
                                           GroupField::kPolicyType,   GroupField::kAppType,
                                           GroupField::kScheduleType, GroupField::kScheduleName,
                                           GroupField::kAssetId};
// Peers share far fewer fields than a training group, so one peer copy spans many groups and any
// move in one of them touches it.
constexpr GroupFields kPeerFields = {GroupField::kPolicyType, GroupField::kScheduleType,
                                     GroupField::kStorage};

// The column as an int when SQLite holds it as an integer of that range.
bool integerColumn(sqlite3_stmt* statement, int column, int& value) {
  // Rejects text, real and NULL values and any integer outside int; callers then treat the row as
  // not reliably ordered and fall back to a sorted read or drop the copy.
  if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) return false;
  const sqlite3_int64 stored = sqlite3_column_int64(statement, column);
  if (stored < INT_MIN || stored > INT_MAX) return false;
  value = static_cast<int>(stored);
  return true;
}

// The column as text, every byte of it.
std::string_view columnBytes(sqlite3_stmt* statement, int column) {
  // Uses the byte count, so a name with an embedded NUL byte is kept whole; NULL gives an empty
  // view.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// Unlike columnBytes, this stops at the first NUL byte and maps NULL to an empty string.
std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? text : "";
}

}  // namespace

HistoryCopies::HistoryCopies(SQLiteDatabase& database, StatementCache& statements,
                             std::size_t keptRowsBudget)
    : database_(database), statements_(statements), keptRowsBudget_(keptRowsBudget) {}

// The full set is tried first; with required 10 and 7 full rows, the reduced set is used. The
// int64 cast keeps a negative `required` from turning into a huge unsigned count.
TrainingMode HistoryCopies::trainingSet(const JobRecord& job, TrainingRows& rows, int required,
                                        int limit) {
  dropIfStale();
  const KeptRows& full = keptTrainingRows(job, TrainingMode::kFull, limit);
  // In the full case rows are appended to whatever `rows` already holds; only the reduced case
  // clears it.
  if (static_cast<std::int64_t>(full.rows.size()) >= required) {
    appendRows(full, rows);
    return TrainingMode::kFull;
  }
  rows.clear();
  appendRows(keptTrainingRows(job, TrainingMode::kReduced, limit), rows);
  return TrainingMode::kReduced;
}

// Copies are kept per group key, then per limit. The returned reference stays valid until a drop
// or move erases that set.
const HistoryCopies::KeptRows& HistoryCopies::keptTrainingRows(const JobRecord& job,
                                                               TrainingMode mode, int limit) {
  const bool full = mode == TrainingMode::kFull;
  std::unordered_map<std::string, KeptByLimit>& sets = full ? fullSets_ : reducedSets_;
  const std::string key = groupKey(job, full ? kFullSetFields : kReducedSetFields);
  const auto group = sets.find(key);
  if (group != sets.end()) {
    const auto found = group->second.find(limit);
    if (found != group->second.end()) return found->second;
  }

  // The budget is checked before reading, so the kept rows can exceed it by one set's worth.
  if (rowsReadSinceDrop_ >= keptRowsBudget_) dropTrainingSets();
  KeptRows kept = walkTrainingRows(job, mode, limit);
  // The walk gives up when a row's key columns are not plain integers; the sorted read then takes
  // over.
  if (!kept.ordered) kept = readSortedTrainingRows(job, mode, limit);
  // One spare place, so placeRow's insert before its pop_back does not reallocate.
  kept.rows.reserve(kept.rows.size() + 1);
  rowsReadSinceDrop_ += kept.rows.size();
  return sets[key].emplace(limit, std::move(kept)).first->second;
}

HistoryCopies::KeptRows HistoryCopies::walkTrainingRows(const JobRecord& job, TrainingMode mode,
                                                        int limit) {
  KeptRows kept;
  reserveRows(kept, limit);
  // A limit of 0 keeps an empty set without touching the database.
  if (limit == 0) return kept;
  const bool full = mode == TrainingMode::kFull;
  const StatementCache::Use use =
      statements_.use(full ? kFullTrainingWalkSql : kReducedTrainingWalkSql);
  Statement& statement = use.statement();
  bindTrainingGroup(statement, job, mode);
  const auto limitReached = [&] {
    // A negative limit means no limit.
    return limit >= 0 && kept.rows.size() >= static_cast<std::size_t>(limit);
  };
  const KeptRow unread = unreadRow(job, mode);
  stepRowsWhile(statement, [&](sqlite3_stmt* row) {
    KeptRow keptRow = unread;
    // A row whose key columns are not plain integers cannot be ordered by comesBefore, so the walk
    // stops and marks the set unordered.
    if (!readKeptRow(row, mode, keptRow)) {
      kept.ordered = false;
      return false;
    }
    // Reading goes on past the limit while backup times tie, since among equal times the
    // statement's order may differ from comesBefore. With limit 3 and times 9, 8, 7, 7, 6, rows up
    // to the second 7 are read, sorted, then cut to 3.
    if (limitReached() && keptRow.backupTime != kept.rows.back().backupTime) return false;
    kept.rows.push_back(keptRow);
    return true;
  });
  if (!kept.ordered) return kept;
  const auto before = [this](const KeptRow& a, const KeptRow& b) { return comesBefore(a, b); };
  if (!std::is_sorted(kept.rows.begin(), kept.rows.end(), before)) {
    std::sort(kept.rows.begin(), kept.rows.end(), before);
  }
  if (limitReached()) kept.rows.resize(static_cast<std::size_t>(limit));
  return kept;
}

HistoryCopies::KeptRows HistoryCopies::readSortedTrainingRows(const JobRecord& job,
                                                              TrainingMode mode, int limit) {
  KeptRows kept;
  reserveRows(kept, limit);
  const bool full = mode == TrainingMode::kFull;
  const StatementCache::Use use =
      statements_.use(full ? kFullTrainingSortedSql : kReducedTrainingSortedSql);
  Statement& statement = use.statement();
  // bindTrainingGroup returns the next parameter index, so the LIMIT binds right after the group
  // values.
  statement.bindInt(bindTrainingGroup(statement, job, mode), limit);
  const KeptRow unread = unreadRow(job, mode);
  stepRows(statement, [&](sqlite3_stmt* row) {
    KeptRow keptRow = unread;
    if (!readKeptRow(row, mode, keptRow)) kept.ordered = false;
    // A row that does not strictly follow the previous one marks the set unordered; it is still
    // kept, but placeRow drops it on the first move into its group.
    if (!kept.rows.empty() && !comesBefore(kept.rows.back(), keptRow)) kept.ordered = false;
    kept.rows.push_back(keptRow);
  });
  return kept;
}

void HistoryCopies::reserveRows(KeptRows& kept, int limit) {
  // Room for the rows a set of the limit holds and one more (a row placed into a full set
  // pushes the oldest out), made once rather than by doubling, which would leave a third
  // of the memory unused.
  kept.rows.reserve(static_cast<std::size_t>(std::clamp(limit, 0, kReservedRowsUpTo)) + 1);
}

int HistoryCopies::bindTrainingGroup(Statement& statement, const JobRecord& job,
                                     TrainingMode mode) {
  const bool full = mode == TrainingMode::kFull;
  // Binding order: policy fields, storage (full only), asset id, MODE (full only); the return
  // value is the next free parameter index.
  int next = bindGroup(statement, job, kPolicyFields);
  if (full) next = bindGroup(statement, job, {GroupField::kStorage}, next);
  next = bindGroup(statement, job, {GroupField::kAssetId}, next);
  if (full) statement.bindInt(next++, kHistoryMode);
  return next;
}

bool HistoryCopies::readKeptRow(sqlite3_stmt* statement, TrainingMode mode, KeptRow& kept) {
  const bool full = mode == TrainingMode::kFull;
  // A reduced read fills only the first three training columns; the rest keep the 0.0 of the row
  // it starts from.
  const int columns = full ? static_cast<int>(kTrainingColumnCount) : kFirstFullOnlyColumn;
  for (int column = 0; column < columns; ++column) {
    kept.row.values[static_cast<std::size_t>(column)] = columnAsTextDouble(statement, column);
  }
  kept.rowid = sqlite3_column_int64(statement, kRowidColumn);
  // A mark not stored as an integer is still read through its text, but the row then counts as
  // unordered.
  bool ordered = integerColumn(statement, kMarkColumn, kept.row.mark);
  if (!ordered) kept.row.mark = columnAsTextInt(statement, kMarkColumn);
  ordered = ordered && integerColumn(statement, kBackupTimeColumn, kept.backupTime) &&
            integerColumn(statement, kStreamColumn, kept.stream);
  // A full set's rows share the storage and mode its read asks for, which `kept` holds.
  if (full) return ordered;
  // SQLite orders texts by their bytes as std::string does, and other values otherwise.
  const bool textStorage = sqlite3_column_type(statement, kStorageColumn) == SQLITE_TEXT;
  // Storage is compared by id, so the name is interned whether or not the row turns out ordered.
  kept.storage = storageId(columnBytes(statement, kStorageColumn));
  return ordered && textStorage && integerColumn(statement, kModeColumn, kept.mode);
}

// A full read filters on the job's storage and MODE 1, so its rows take those from here rather
// than from columns.
HistoryCopies::KeptRow HistoryCopies::unreadRow(const JobRecord& group, TrainingMode mode) {
  KeptRow row;
  if (mode == TrainingMode::kFull) {
    row.storage = storageId(group.destinationStorageName);
    row.mode = kHistoryMode;
  }
  return row;
}

// Interns storage names as small ids, numbered in order of first sight; the last id is tried
// first, as consecutive rows mostly share a storage.
std::uint32_t HistoryCopies::storageId(std::string_view storage) {
  if (lastStorageId_ < storageNames_.size() && storageNames_[lastStorageId_] == storage) {
    return lastStorageId_;
  }
  const std::string name(storage);
  const auto found = storageIds_.find(name);
  if (found != storageIds_.end()) return lastStorageId_ = found->second;
  const auto id = static_cast<std::uint32_t>(storageNames_.size());
  storageNames_.push_back(name);
  storageIds_.emplace(name, id);
  return lastStorageId_ = id;
}

bool HistoryCopies::comesBefore(const KeptRow& a, const KeptRow& b) const {
  // Newest first; rows of one BACKUP_TIME in the order of the read index's later columns
  // (a full set shares its storage and mode), then by rowid.
  if (a.backupTime != b.backupTime) return a.backupTime > b.backupTime;
  // Ids follow first sight, not name order, so the comparison goes back to the names to match
  // SQLite's byte order.
  if (a.storage != b.storage) return storageNames_[a.storage] < storageNames_[b.storage];
  if (a.stream != b.stream) return a.stream < b.stream;
  if (a.mode != b.mode) return a.mode < b.mode;
  if (a.row.mark != b.row.mark) return a.row.mark < b.row.mark;
  // The rowid is unique, so no two distinct rows compare equal.
  return a.rowid < b.rowid;
}

void HistoryCopies::appendRows(const KeptRows& kept, TrainingRows& rows) {
  rows.reserve(rows.size() + kept.rows.size());
  for (const KeptRow& keptRow : kept.rows) rows.push_back(keptRow.row);
}

// Besides the rates, the copy keeps the last rowid and whether rowids rose strictly, which
// afterMove needs before it may append.
const PeerRates& HistoryCopies::peerRates(const JobRecord& job) {
  dropIfStale();
  const std::string key = groupKey(job, kPeerFields);
  const auto found = peerRates_.find(key);
  if (found != peerRates_.end()) return found->second.rates;

  std::vector<double> rates;
  // Stays 0 for a group with no rows, so any later rowid counts as newer.
  std::int64_t lastRowid = 0;
  bool ordered = true;
  const StatementCache::Use use = statements_.use(kPeerRatesSql);
  Statement& statement = use.statement();
  bindGroup(statement, job, kPeerFields);
  stepRows(statement, [&](sqlite3_stmt* row) {
    const std::int64_t rowid = sqlite3_column_int64(row, 0);
    if (!rates.empty() && rowid <= lastRowid) ordered = false;
    lastRowid = rowid;
    rates.push_back(columnAsTextDouble(row, 1));
  });
  KeptRates kept{PeerRates(std::move(rates)), lastRowid, ordered};
  return peerRates_.emplace(key, std::move(kept)).first->second.rates;
}

void HistoryCopies::beforeMove(const std::string& uniqueKey) {
  // Nothing kept means nothing to invalidate, so even the staleness check is skipped.
  if (keepsNothing()) return;
  dropIfStale();
  // dropIfStale may have emptied everything, making the lookup unnecessary.
  if (keepsNothing()) return;
  // The replaced row leaves its place: the copies it was in are read again when needed.
  const StatementCache::Use replaced = statements_.use(kReplacedRowSql);
  replaced.statement().bindText(1, uniqueKey);
  // Every kept copy of the replaced row's group, at every limit, is erased rather than patched.
  readMovedRow(replaced.statement(), [this](sqlite3_stmt*, const JobRecord& group) {
    fullSets_.erase(groupKey(group, kFullSetFields));
    reducedSets_.erase(groupKey(group, kReducedSetFields));
    peerRates_.erase(groupKey(group, kPeerFields));
  });
}

void HistoryCopies::afterMove(std::int64_t rowid) {
  if (keepsNothing()) return;
  const StatementCache::Use moved = statements_.use(kMovedRowSql);
  moved.statement().bindInt64(1, rowid);
  readMovedRow(moved.statement(), [this](sqlite3_stmt* statement, const JobRecord& group) {
    int mode = 0;
    // Only a row with MODE 1 belongs in a full set; every moved row may join a reduced one.
    if (integerColumn(statement, kModeColumn, mode) && mode == kHistoryMode) {
      placeRow(statement, group, TrainingMode::kFull, fullSets_);
    }
    placeRow(statement, group, TrainingMode::kReduced, reducedSets_);
    const auto peers = peerRates_.find(groupKey(group, kPeerFields));
    if (peers == peerRates_.end()) return;
    KeptRates& kept = peers->second;
    const std::int64_t written = sqlite3_column_int64(statement, kRowidColumn);
    // The rate can be appended only if the copy is ordered and the new rowid lies beyond every
    // kept one; otherwise its place is unknown and the copy is erased.
    if (kept.ordered && (kept.rates.size() == 0 || written > kept.lastRowid)) {
      kept.lastRowid = written;
      kept.rates.append(columnAsTextDouble(statement, trainingColumn("DEDUP_RATE")));
    } else {
      peerRates_.erase(peers);
    }
  });
  // The move's own writes are in the copies now.
  seenHistoryWrites_ = database_.rowWrites(kHistoryTable);
}

template <typename Use>
void HistoryCopies::readMovedRow(Statement& statement, Use use) {
  stepRows(statement, [&](sqlite3_stmt* row) {
    JobRecord group;
    group.destinationStorageName = columnText(row, kStorageColumn);
    int column = kFirstGroupColumn;
    for (const GroupField field : kMovedGroupFields) {
      groupText(group, field) = columnText(row, column++);
    }
    use(row, group);
  });
}

// Only sets already kept for the row's group are updated; nothing is read for a group that has
// none.
void HistoryCopies::placeRow(sqlite3_stmt* statement, const JobRecord& group, TrainingMode mode,
                             std::unordered_map<std::string, KeptByLimit>& sets) {
  const auto found =
      sets.find(groupKey(group, mode == TrainingMode::kFull ? kFullSetFields : kReducedSetFields));
  if (found == sets.end()) return;
  KeptRow kept = unreadRow(group, mode);
  const bool placeable = readKeptRow(statement, mode, kept);
  KeptByLimit& byLimit = found->second;
  const auto before = [this](const KeptRow& a, const KeptRow& b) { return comesBefore(a, b); };
  for (auto list = byLimit.begin(); list != byLimit.end();) {
    // A row that cannot be ordered, or a list that is not, drops the whole list so that it is read
    // again when next needed.
    if (!placeable || !list->second.ordered) {
      list = byLimit.erase(list);
      continue;
    }
    std::vector<KeptRow>& rows = list->second.rows;
    const int limit = list->first;  // a negative LIMIT reads every row
    // upper_bound places the row after any it ties with. With limit 3 and times 9, 8, 7, a new 8
    // goes after the 8 and pushes the 7 out; a new 5 is skipped, since it would fall off the end.
    const auto position = std::upper_bound(rows.begin(), rows.end(), kept, before);
    const bool full = limit >= 0 && rows.size() >= static_cast<std::size_t>(limit);
    if (!(full && position == rows.end())) {
      rows.insert(position, kept);
      if (limit >= 0 && rows.size() > static_cast<std::size_t>(limit)) rows.pop_back();
    }
    ++list;
  }
}

void HistoryCopies::dropTrainingSets() {
  fullSets_.clear();
  reducedSets_.clear();
  // Peer rates are kept apart from this budget and are not cleared here.
  rowsReadSinceDrop_ = 0;
}

bool HistoryCopies::keepsNothing() const {
  return fullSets_.empty() && reducedSets_.empty() && peerRates_.empty();
}

// Three counters must all match what was last seen: SQLite's data_version (commits by other
// connections), undoCount and the write count of HIST_DATA. Any change drops every kept copy.
void HistoryCopies::dropIfStale() {
  std::int64_t version = 0;
  {
    const StatementCache::Use use = statements_.use(kDataVersionSql);
    QueryResult rows;
    database_.query(use.statement(), rows);
    // With no result the version reads as 0.
    if (!rows.empty()) version = std::atoll(rows.front().text("data_version").c_str());
  }
  const std::uint64_t undone = database_.undoCount();
  const std::uint64_t written = database_.rowWrites(kHistoryTable);
  if (version == seenDataVersion_ && undone == seenUndoCount_ && written == seenHistoryWrites_) {
    return;
  }
  dropTrainingSets();
  peerRates_.clear();
  seenDataVersion_ = version;
  seenUndoCount_ = undone;
  seenHistoryWrites_ = written;
}

}  // namespace sfad
