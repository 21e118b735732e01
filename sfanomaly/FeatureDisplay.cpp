// Units, grouped digits, medians and changes for the report's tables and charts.
#include "sfanomaly/FeatureDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sfad::op {
namespace {

// Stored sizes are kilobytes, so 1,024 of them make one megabyte and every divisor below is
// expressed in kilobytes.
constexpr double kKilobytesPerMegabyte = 1024.0;

// Kilobytes are turned into megabytes only to choose the unit. For example, 314,572,800 KB is
// 307,200 MB; that is at least 1,024, so GB is chosen with divisor 1,048,576, giving "300.0 GB".
// From 1,048,576 MB on, TB is used with two decimals.
DisplayUnit sizeUnit(double largestKilobytes) {
  const double megabytes = largestKilobytes / kKilobytesPerMegabyte;
  if (megabytes >= 1024.0 * 1024.0) return {"TB", kKilobytesPerMegabyte * 1024.0 * 1024.0, 2};
  if (megabytes >= 1024.0) return {"GB", kKilobytesPerMegabyte * 1024.0, 1};
  return {"MB", kKilobytesPerMegabyte, 1};
}

// Hours are used from 36,000 s (10 h) on and minutes from 600 s on. For example, 10,800 s picks
// minutes and shows as 180.0 min, while anything below 600 s stays whole seconds.
DisplayUnit timeUnit(double largestSeconds) {
  if (largestSeconds >= 10.0 * 3600.0) return {"h", 3600.0, 1};
  if (largestSeconds >= 600.0) return {"min", 60.0, 1};
  return {"s", 1.0, 0};
}

}  // namespace

// Feature names must match exactly, letter case included. Any other feature is treated as a count:
// no label, divisor 1, no decimals.
DisplayUnit displayUnitFor(const std::string& feature, double largest) {
  if (feature == "IMAGE_SIZE" || feature == "KB_TRANSFERRED") return sizeUnit(largest);
  if (feature == "TOTAL_TIME") return timeUnit(largest);
  if (feature == "DEDUP_RATE") return {"%", 1.0, 2};
  return {"", 1.0, 0};
}

std::string groupedNumber(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string digits(text);
  // The sign is taken off first so that it is not counted among the digits that the grouping loop
  // walks.
  const bool negative = digits.front() == '-';
  if (negative) digits.erase(0, 1);
  // find gives npos when there is no point (decimals 0); clamping it to the size makes the whole
  // text the integer part.
  const std::size_t point = std::min(digits.find('.'), digits.size());
  std::string grouped;
  for (std::size_t i = 0; i < point; ++i) {
    // A comma goes before each digit whose distance to the point is a multiple of three. For
    // "1234567", the point is at 7, so commas go before i=1 and i=4, giving "1,234,567".
    if (i > 0 && (point - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  grouped += digits.substr(point);
  // A value that rounds to zero is shown without a sign.
  if (negative && grouped.find_first_not_of("0.,") != std::string::npos) grouped.insert(0, "-");
  return grouped;
}

std::string inUnit(double storedValue, const DisplayUnit& unit) {
  const std::string number = groupedNumber(unit.shown(storedValue), unit.decimals);
  if (unit.label.empty()) return number;
  // A percent sign is attached directly ("12.50%"); every other label is set off by a space
  // ("300.0 GB").
  return number + (unit.label == "%" ? "" : " ") + unit.label;
}

std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  const std::size_t middle = values.size() / 2;
  // nth_element puts the upper middle value in place and leaves only values no greater than it
  // before it. For an even count, the lower middle is the largest of those. For example,
  // {4,1,3,2}: upper 3, lower 2, median 2.5.
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  if (values.size() % 2 == 1) return values[middle];
  const double upper = values[middle];
  const double lower = *std::max_element(values.begin(), values.begin() + middle);
  return (lower + upper) / 2.0;
}

std::optional<double> percentChange(double value, double reference) {
  if (reference == 0.0) return std::nullopt;
  // Dividing by the absolute reference makes the sign follow the direction of the change even for
  // a negative reference. For example, value -5 against -10 gives +50.
  return (value - reference) / std::fabs(reference) * 100.0;
}

std::string changeText(double percent) {
  char text[64];
  // %+ always prints a sign. Precision drops to 0 from 10 % on: 476.3 becomes "+476%" and 3.24
  // becomes "+3.2%".
  std::snprintf(text, sizeof text, "%+.*f%%", std::fabs(percent) >= 10.0 ? 0 : 1, percent);
  return text;
}

}  // namespace sfad::op
