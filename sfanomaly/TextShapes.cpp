// Checks of the shape of short texts, character by character.
#include "sfanomaly/TextShapes.h"

namespace sfad::op {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool allDigits(std::string_view text) {
  for (const char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Cuts the text from the piece at `index` on, trying the longest piece first and shorter ones
// after it while the rest does not fit.
bool cutFrom(std::string_view text, const std::vector<std::string_view>& separators,
             std::size_t index, std::vector<std::string>& pieces) {
  if (index == separators.size()) return text.empty();
  std::size_t run = 0;
  while (run < text.size() && !isWhiteSpace(text[run])) ++run;
  const std::string_view separator = separators[index];
  for (std::size_t length = run; length > 0; --length) {
    const std::string_view rest = text.substr(length);
    if (rest.substr(0, separator.size()) == separator &&
        cutFrom(rest.substr(separator.size()), separators, index + 1, pieces)) {
      pieces[index] = std::string(text.substr(0, length));
      return true;
    }
  }
  return false;
}

}  // namespace

bool isSignedDigits(std::string_view text, std::size_t maxDigits) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() && text.size() <= maxDigits && allDigits(text);
}

bool isDayShaped(std::string_view text) {
  return text.size() == 10 && text[4] == '-' && text[7] == '-' && allDigits(text.substr(0, 4)) &&
         allDigits(text.substr(5, 2)) && allDigits(text.substr(8, 2));
}

bool isIntegerAfterBlanks(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  return !text.empty() && allDigits(text);
}

std::optional<std::vector<std::string>> nonBlankPieces(
    std::string_view text, const std::vector<std::string_view>& separators) {
  std::vector<std::string> pieces(separators.size());
  if (!cutFrom(text, separators, 0, pieces)) return std::nullopt;
  return pieces;
}

}  // namespace sfad::op
