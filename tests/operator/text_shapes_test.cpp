// The shape checks behind sfanomaly's readings of times, percentages, configuration integers
// and feature texts: each accepts the whole text in exactly the forms it names, and the cases
// sit at the edges of those forms (lengths, signs, blanks, empty text).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sfanomaly/TextShapes.h"

namespace sfad::op {
namespace {

// Table-driven tests for four text-shape checks. Each case pairs an input with the expected
// verdict. A loop feeds every pair to the check under test and prints the input in quotes on
// failure, so leading and trailing blanks show. The three yes-or-no checks share ShapeCase. The
// piece-splitting check carries its own tuples of text, separator list and expected pieces, where
// an absent result means the text was rejected. No state passes between tests.
struct ShapeCase {
  std::string text;
  bool accepted;
};

// At limit 3, "100" and "-100" pass while "1000" fails, so the limit counts digits only and a
// leading minus does not use it up; a plus sign, a doubled minus, blanks, a decimal point or an
// exponent all fail.
TEST(TextShapes, SignedDigitsUpToALength) {
  for (const auto& [text, accepted] : std::vector<ShapeCase>{
           {"0", true},
           {"7", true},
           {"-7", true},
           {"100", true},
           {"-100", true},
           {"1000", false},
           {"-1000", false},
           {"", false},
           {"-", false},
           {"+7", false},
           {"--7", false},
           {" 7", false},
           {"7 ", false},
           {"7-", false},
           {"1.5", false},
           {"1e2", false},
       }) {
    // The check must take the whole text: a trailing blank or a trailing minus after valid digits
    // still fails.
    EXPECT_EQ(isSignedDigits(text, 3), accepted) << "'" << text << "'";
  }
  // The same rule at limit 12: a minus and twelve nines pass, while thirteen digits fail.
  EXPECT_TRUE(isSignedDigits("-999999999999", 12));
  EXPECT_FALSE(isSignedDigits("1000000000000", 12));
}

// Only the positions of digits and dashes are checked, not calendar ranges, so "0000-00-00" and
// "9999-99-99" pass; a one-digit month or day, a five-digit year, slashes, a letter or any
// surrounding blank fail.
TEST(TextShapes, DayShape) {
  for (const auto& [text, accepted] : std::vector<ShapeCase>{
           {"2025-01-31", true},
           {"0000-00-00", true},
           {"9999-99-99", true},
           {"2025-1-31", false},
           {"2025-01-1", false},
           {"202-01-31", false},
           {"20250-01-31", false},
           {"2025-01-31 ", false},
           {" 2025-01-31", false},
           {"2025/01/31", false},
           {"2025-0a-31", false},
           {"-025-01-31", false},
           {"2025-01-310", false},
           {"", false},
       }) {
    EXPECT_EQ(isDayShaped(text), accepted) << "'" << text << "'";
  }
}

// Spaces and tabs may precede one optional sign, but a newline may not ("\n12" fails); the sign
// must be followed at once by digits ("- 12" fails), and nothing may follow the digits, not even a
// blank; leading zeros and "-0" are accepted.
TEST(TextShapes, IntegerAfterBlanks) {
  for (const auto& [text, accepted] : std::vector<ShapeCase>{
           {"12", true},
           {"+12", true},
           {"-12", true},
           {"  12", true},
           {"\t -0", true},
           {"007", true},
           {"", false},
           {" ", false},
           {"-", false},
           {" +", false},
           {"12 ", false},
           {"+-12", false},
           {"- 12", false},
           {"\n12", false},
           {"1 2", false},
           {"12x", false},
           {"1.0", false},
       }) {
    EXPECT_EQ(isIntegerAfterBlanks(text), accepted) << "'" << text << "'";
  }
}

// Each separator begins with a blank, so exactly one blank must sit before it; an extra blank, a
// tab, an empty piece, a missing closing separator or anything after it yields no result.
TEST(TextShapes, NonBlankPiecesBetweenSeparators) {
  const std::vector<std::string_view> megabytes{" MB (Usual: ", " MB - ", " MB)"};
  const std::vector<std::string_view> plain{" (Usual: ", " - ", ")"};
  using Pieces = std::optional<std::vector<std::string>>;
  // Under the megabytes separators every number must be followed by " MB", so texts missing the
  // unit are rejected there.
  const std::vector<std::tuple<std::string, const std::vector<std::string_view>*, Pieces>> cases{
      {"2.0 MB (Usual: 1 MB - 1.5 MB)", &megabytes, Pieces({"2.0", "1", "1.5"})},
      {"10 (Usual: 2 - 5)", &plain, Pieces({"10", "2", "5"})},
      {"-1 (Usual: -2 - -0)", &plain, Pieces({"-1", "-2", "-0"})},
      // The last piece runs to the final ")", brackets included.
      {"1 (Usual: 2 - 3))", &plain, Pieces({"1", "2", "3)"})},
      {"a(b (Usual: c)d - e)", &plain, Pieces({"a(b", "c)d", "e"})},
      {"1 (Usual: 2 - )", &plain, std::nullopt},
      {" (Usual: 2 - 3)", &plain, std::nullopt},
      {"1 (Usual:  - 3)", &plain, std::nullopt},
      {"1  (Usual: 2 - 3)", &plain, std::nullopt},
      {"1 (Usual: 2 - 3) ", &plain, std::nullopt},
      {" 1 (Usual: 2 - 3)", &plain, std::nullopt},
      {"1 (Usual: 2 - 3", &plain, std::nullopt},
      {"1 (Usual: 2 - 3\t)", &plain, std::nullopt},
      {"1\t(Usual: 2 - 3)", &plain, std::nullopt},
      {"1 2 (Usual: 2 - 3)", &plain, std::nullopt},
      {"2.0 (Usual: 1 - 2)", &megabytes, std::nullopt},
      {"2 MB (Usual: 1 - 2)", &megabytes, std::nullopt},
      {"2 MB (Usual: 1 MB - 2 MB) ", &megabytes, std::nullopt},
      {"", &plain, std::nullopt},
  };
  for (const auto& [text, separators, pieces] : cases) {
    // Comparing optionals means a rejected text must give nullopt, and an accepted one exactly
    // these pieces in this order.
    EXPECT_EQ(nonBlankPieces(text, *separators), pieces) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace sfad::op
