// The copies of a site's database a replay works on, all in the scratch folder: the
// snapshot taken by SQLite's online backup, stripped to the state a replay starts from, and
// a working copy restored from it for each configuration.
#pragma once

#include <memory>
#include <string>

#include "sfanomaly/ReplayWindow.h"
#include "sfanomaly/ScratchFolder.h"
#include "sfanomaly/SiteDatabase.h"
#include "storage/SQLiteDatabase.h"

namespace sfad::op {

class ReplayCopies {
 public:
  // Copies the site's database by online backup from its read-only connection: one read
  // transaction on the site, which in WAL mode never holds up its writers.
  ReplayCopies(SiteDatabase& site, ScratchFolder& folder);

  // The snapshot; before prepare() it holds what the site held.
  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& snapshot() { return *snapshot_; }

  // Strips the snapshot to the site's history before the window: history rows with a
  // backup time at or after the window's start, the whole queue, every anomaly with its
  // per-feature rows, all feedback and all model radii are deleted; every other table and
  // the feedback marks of the remaining history stay as they are.
  void prepare(const ReplayWindow& window);

  // A database holding the prepared state. With more uses to come it is a working copy
  // restored from the prepared snapshot; the last use gets the snapshot itself.
  Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& startingPoint(bool lastUse);

 private:
  ScratchFolder& folder_;
  std::unique_ptr<Quorvan::Stowfleet::UsageReporting::SQLiteDatabase> snapshot_;
  std::unique_ptr<Quorvan::Stowfleet::UsageReporting::SQLiteDatabase> working_;
};

}  // namespace sfad::op
