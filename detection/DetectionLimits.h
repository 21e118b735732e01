// Fixed limits of the detection run, in one place for the run and for the views that
// explain it to people.
#pragma once

namespace sfad {

// Rows a training set of a group not written in several streams holds at most.
constexpr int kSingleStreamRowLimit = 365;
// A stored model older than this (14 days, in seconds) is calibrated again.
constexpr int kModelAgeLimit = 1209600;
// Pending jobs one detection run examines at most (the queue's batch query says the same
// number in its SQL text); the rest wait for the next run.
constexpr int kJobsPerDetect = 10000;

}  // namespace sfad
