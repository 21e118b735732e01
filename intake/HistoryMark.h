// The mark of a training history row (USER_IDENTIFIED_CLUSTER): what user feedback said of
// the job.
#pragma once

namespace sfad {

enum class HistoryMark : int {
  kNone = -1,      // nobody classified the job
  kConfirmed = 1,  // feedback: the job is normal; a job close to it is not reported
  kDedup = 2,      // feedback: the deduplication rule stays silent for the job's group
};

constexpr int markValue(HistoryMark mark) { return static_cast<int>(mark); }

}  // namespace sfad
