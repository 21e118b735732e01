// Applying a verdict: the one place where a record's disposition becomes the writes of the
// queue, the history, the model and the anomaly store.
#pragma once

#include "detection/DetectionEngine.h"
#include "detection/PendingJob.h"
#include "detection/Verdict.h"

namespace sfad {

// Stores the radius the verdict calibrated, then makes the disposition's writes as one unit: a
// failure undoes them all. Notes in the verdict what applying found (the calibration stored, the
// group's model dropped); a new stream's record whose writes fail is retired instead.
void applyVerdict(DetectionEngine& engine, const PendingJob& job, Verdict& verdict);

}  // namespace sfad
