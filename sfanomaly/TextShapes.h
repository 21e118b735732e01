// Checks of the shape of short texts from the command line, configuration files and details
// documents. Each accepts the whole text or nothing; none reads the values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfad::op {

// An optional "-", then 1 to `maxDigits` decimal digits: "7", "-100".
bool isSignedDigits(std::string_view text, std::size_t maxDigits);

// Four digits, "-", two digits, "-", two digits: "2025-01-31", whatever the digits are.
bool isDayShaped(std::string_view text);

// Blanks and tabs, an optional "+" or "-", then one or more decimal digits: "  -12".
bool isIntegerAfterBlanks(std::string_view text);

// The pieces of a text written as piece, separators[0], piece, separators[1], ..., piece,
// separators[n-1], where every piece is one or more characters other than white space;
// nothing when the text has another form. Of several ways to cut the text, the one with the
// longest first piece (then second, ...) is taken.
std::optional<std::vector<std::string>> nonBlankPieces(
    std::string_view text, const std::vector<std::string_view>& separators);

}  // namespace sfad::op
