// Judging one pending record: the road from the checks that need no history (already in the
// history, excluded) through the deduplication rule for too little history and the training set,
// to the cluster-and-test step. Judging reads and logs; it writes nothing to the database.
#pragma once

#include <exception>

#include "config/DetectionSettings.h"
#include "detection/DetectionEngine.h"
#include "detection/PendingJob.h"
#include "detection/Verdict.h"

namespace sfad {

// Fills the record's verdict. A failure leaves in the verdict what was found before it: its
// stage, a radius calibrated for the group, the model it was being clustered with.
void judge(DetectionEngine& engine, const DetectionSettings& settings, const PendingJob& job,
           Verdict& verdict);

// A record of a new stream whose judgement or writes failed is retired: logs the failure and
// turns the verdict into that retirement.
void retireAfterStreamFailure(const PendingJob& job, const std::exception& error, Verdict& verdict);

}  // namespace sfad
