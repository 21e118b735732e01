// The purge of the training history: unmarked rows before a cut-off.
#pragma once

#include "storage/SQLiteDatabase.h"

namespace sfad {

// Deletes the history rows of a backup before the cut-off that no feedback marked
// (USER_IDENTIFIED_CLUSTER -1); marked rows stay in the training history.
void purgeUnmarkedHistory(Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database, int cutoff);

}  // namespace sfad
