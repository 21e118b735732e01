// Times given on the operator's command line, and their display.
#include "sfanomaly/TimeArgument.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sfanomaly/OperatorError.h"
#include "sfanomaly/TextShapes.h"

namespace sfad::op {
namespace {

// A malformed text and an impossible day get the same message, which names the option and both
// accepted forms.
[[noreturn]] void rejectTime(const std::string& option, const std::string& text) {
  throw OperatorError(
      "invalid time '" + text + "' for " + option + ": expected epoch seconds or YYYY-MM-DD (UTC)",
      2);
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so a leap day falls at the end of the shifted year. For
  // 2025-01-01: year 2024, era 5, yearOfEra 24, dayOfYear 306, dayOfEra 9072, giving 730485 + 9072
  // - 719468 = 20089 days.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  // Shifts the month so March is 0 and February is 11; (153 * m + 2) / 5 is then the number of
  // days before that month in the shifted year.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool isLeapYear(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(long year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12; the caller checks that range before calling, because the || stops at
  // the first failed test.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::int64_t parseTimeArgument(const std::string& option, const std::string& text) {
  // At most 12 digits keeps strtoll far from the 64-bit limit, so its result needs no overflow
  // check.
  if (isSignedDigits(text, 12)) {
    return std::strtoll(text.c_str(), nullptr, 10);
  }
  if (!isDayShaped(text)) {
    rejectTime(option, text);
  }
  const long year = std::stol(text.substr(0, 4));
  const unsigned month = static_cast<unsigned>(std::stoul(text.substr(5, 2)));
  const unsigned day = static_cast<unsigned>(std::stoul(text.substr(8, 2)));
  // Rejects days that have the right shape but do not exist, such as 2023-02-29 or 2025-04-31,
  // while 2024-02-29 passes.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    rejectTime(option, text);
  }
  // 2025-01-01 gives 20089 * 86400 = 1735689600, that day's UTC midnight.
  return daysFromCivil(year, month, day) * 86400;
}

std::string formatUtcTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

}  // namespace sfad::op
