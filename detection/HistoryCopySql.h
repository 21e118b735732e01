// The history reads whose rows the run keeps copies of: the full and the reduced training
// set of a group, the row a move into the history writes or replaces, and the storage
// peers' deduplication rates.
#pragma once

namespace sfad {

// Each read selects the five training columns and the mark, then the columns that place a
// row among the others (rowid, BACKUP_TIME, DESTINATION_STORAGE_NAME, STREAM_NUMBER, MODE).
// A training set holds the newest rows of its group, those of one BACKUP_TIME by storage,
// stream, mode and mark, the rest by rowid: the order the history's indexes have always
// given them. The reduced set uses NUM_FILES, IMAGE_SIZE, KB_TRANSFERRED and the mark only.
#define SFAD_KEPT_COLUMNS                                                                    \
  "NUM_FILES, IMAGE_SIZE, KB_TRANSFERRED, TOTAL_TIME, DEDUP_RATE, USER_IDENTIFIED_CLUSTER, " \
  "rowid, BACKUP_TIME, DESTINATION_STORAGE_NAME, STREAM_NUMBER, MODE"
#define SFAD_FULL_SET_GROUP                                                                    \
  " FROM HIST_DATA WHERE CLIENT = ? AND POLICY = ? AND POLICY_TYPE = ? AND APP_TYPE = ? AND "  \
  "SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND DESTINATION_STORAGE_NAME = ? AND ASSET_ID = ? " \
  "AND MODE = ? "
#define SFAD_REDUCED_SET_GROUP                                                                \
  " FROM HIST_DATA WHERE CLIENT = ? AND POLICY = ? AND POLICY_TYPE = ? AND APP_TYPE = ? AND " \
  "SCHEDULE_TYPE = ? AND SCHEDULE_NAME = ? AND ASSET_ID = ? "

// The walks: the group's rows newest first, straight from the read index, which holds the
// training columns and so needs no table page. Rows of one BACKUP_TIME come in the index's
// order, which sorts rows equal in every order column by their values: the reader puts
// each time's rows in the set's order and reads past the limit to the end of the time the
// set is cut in.
inline constexpr char kFullTrainingWalkSql[] =
    "SELECT " SFAD_KEPT_COLUMNS SFAD_FULL_SET_GROUP "ORDER BY BACKUP_TIME DESC";
inline constexpr char kReducedTrainingWalkSql[] =
    "SELECT " SFAD_KEPT_COLUMNS SFAD_REDUCED_SET_GROUP "ORDER BY BACKUP_TIME DESC";

// The sets in their order by SQLite's own comparison, for rows whose order columns the
// reader cannot compare itself (not integers, a storage that is not text); SQLite sorts
// each time's rows, which costs several times the walk.
inline constexpr char kFullTrainingSortedSql[] =
    "SELECT " SFAD_KEPT_COLUMNS SFAD_FULL_SET_GROUP
    "ORDER BY BACKUP_TIME DESC, STREAM_NUMBER, USER_IDENTIFIED_CLUSTER, rowid LIMIT ?";
inline constexpr char kReducedTrainingSortedSql[] =
    "SELECT " SFAD_KEPT_COLUMNS SFAD_REDUCED_SET_GROUP
    "ORDER BY BACKUP_TIME DESC, DESTINATION_STORAGE_NAME, STREAM_NUMBER, MODE, "
    "USER_IDENTIFIED_CLUSTER, rowid LIMIT ?";

// The row a move replaces (by its key) and the row it writes (by its rowid): the same
// columns, then its group's.
#define SFAD_MOVED_ROW                                                                    \
  "SELECT " SFAD_KEPT_COLUMNS                                                             \
  ", CLIENT, POLICY, POLICY_TYPE, APP_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, ASSET_ID FROM " \
  "HIST_DATA WHERE "
inline constexpr char kReplacedRowSql[] = SFAD_MOVED_ROW "UNIQUE_KEY = ?";
inline constexpr char kMovedRowSql[] = SFAD_MOVED_ROW "rowid = ?";
#undef SFAD_MOVED_ROW

// The peers' rates in rowid order, the order they are summed in. The order is asked for:
// the read index holds every column this read names, and walking it would hand the rates
// in its own order.
inline constexpr char kPeerRatesSql[] =
    "SELECT rowid, DEDUP_RATE FROM HIST_DATA  WHERE POLICY_TYPE = ? AND  SCHEDULE_TYPE = ? "
    "AND  DESTINATION_STORAGE_NAME = ? ORDER BY rowid";

#undef SFAD_REDUCED_SET_GROUP
#undef SFAD_FULL_SET_GROUP
#undef SFAD_KEPT_COLUMNS

}  // namespace sfad
