// Fixed limits of the detection run that the operator views explain to people.
#pragma once

#include <cstdint>

namespace sfad::op {

// Rows a training set of a group written in one stream holds at most.
constexpr long long kSingleStreamRowLimit = 365;
// A stored model older than this (14 days, in seconds) is calibrated again.
constexpr std::int64_t kModelAgeLimit = 1209600;
// Pending jobs one detect examines; the rest wait for the next.
constexpr long long kJobsPerDetect = 10000;

}  // namespace sfad::op
