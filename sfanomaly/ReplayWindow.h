// The time window a replay covers and how it is cut into batches: batch k holds the jobs
// whose backup time lies in [from + k * batch, from + (k + 1) * batch), the last one ends at
// the window's end.
#pragma once

#include <cstdint>

namespace sfad::op {

struct ReplayWindow {
  std::int64_t from = 0;  // epoch seconds, included
  std::int64_t to = 0;    // epoch seconds, excluded
  std::int64_t batchSeconds = 86400;

  int batchCount() const { return static_cast<int>((to - from + batchSeconds - 1) / batchSeconds); }
  int batchOf(std::int64_t backupTime) const {
    return static_cast<int>((backupTime - from) / batchSeconds);
  }
  double days() const { return static_cast<double>(to - from) / 86400.0; }
};

}  // namespace sfad::op
