// Times given on the operator's command line: epoch seconds or a UTC calendar day.
#pragma once

#include <cstdint>
#include <string>

namespace sfad::op {

// Reads "1735689600" (epoch seconds, optionally negative) or "2025-01-01" (that day's UTC
// midnight); raises OperatorError naming the option for anything else.
std::int64_t parseTimeArgument(const std::string& option, const std::string& text);

// "2025-01-01 00:00:00 UTC" for a time in epoch seconds.
std::string formatUtcTime(std::int64_t seconds);

}  // namespace sfad::op
