// How a report shows feature values to a person: a unit that suits their size (GB rather
// than 307200 MB, minutes rather than 10800 seconds), grouped digits, the group's median and
// the change against it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sfad::op {

struct DisplayUnit {
  std::string label;     // "GB", "min", "%", or empty for a count
  double divisor = 1.0;  // stored value / divisor = shown value
  int decimals = 0;
  double shown(double storedValue) const { return storedValue / divisor; }
};

// The unit to show a feature's values in, chosen by the largest of them (stored units:
// kilobytes, seconds, counts, percent).
DisplayUnit displayUnitFor(const std::string& feature, double largest);

// "1,234.5": the value with the decimals given and its thousands grouped.
std::string groupedNumber(double value, int decimals);
// The stored value in the unit, with the unit after it: "300.0 GB", "810,000".
std::string inUnit(double storedValue, const DisplayUnit& unit);

// The median of the values; none for no values.
std::optional<double> median(std::vector<double> values);
// The change from the reference to the value in percent of the reference; none when the
// reference is 0.
std::optional<double> percentChange(double value, double reference);
// "+476%", "-95%", "+3.2%": whole percent from 10 on, one decimal below.
std::string changeText(double percent);

}  // namespace sfad::op
