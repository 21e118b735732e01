// A column read without its text gives the number atof (atoi) gives for SQLite's text,
// whatever the value: this pins the rule to the SQLite library the tool is linked with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "storage/ColumnNumber.h"
#include "storage/SQLiteDatabase.h"
#include "storage/Schema.h"
#include "storage/Statement.h"

namespace {

using Quorvan::Stowfleet::UsageReporting::columnAsTextDouble;
using Quorvan::Stowfleet::UsageReporting::columnAsTextInt;
using Quorvan::Stowfleet::UsageReporting::realTextIsExact;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Statement;

// Returns the raw 64-bit pattern of the double so the comparison is exact: comparing the doubles
// themselves would count 0.0 and -0.0 as equal, but their patterns differ in the sign bit.
std::uint64_t bits(double value) {
  std::uint64_t pattern;
  std::memcpy(&pattern, &value, sizeof pattern);
  return pattern;
}

// Stores every value in a REAL column and compares both reads of each row.
void expectBothReadsAgree(const std::vector<double>& values) {
  // An in-memory database gives each call its own empty store that vanishes with it.
  SQLiteDatabase db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  db.execute("CREATE TABLE T (V REAL)");
  // One transaction around all the inserts, so the rows, tens of thousands in the random test,
  // commit together rather than one by one.
  db.execute("BEGIN");
  Statement insert(db.handle(), "INSERT INTO T VALUES (?)");
  for (const double value : values) {
    insert.bindDouble(1, value);
    db.executeStatement(insert);
    // Returns the prepared insert to its start so the next value's bind and step begin a fresh run
    // of the same statement.
    insert.reset();
  }
  // These rows arrive by SQL literals, not by bindDouble: NULL, a text that is no number, an
  // integer, a padded text with an exponent, and an integer above 2^53. Each is stored under the
  // column's REAL affinity and must still read the same both ways.
  db.execute("INSERT INTO T VALUES (NULL), ('text'), (12), ('  7.5e3'), (9007199254740993)");
  db.execute("COMMIT");
  // Untyped: integers of any size stay integers.
  db.execute("CREATE TABLE U (V)");
  // The untyped column keeps integers as integers, so reads cover the int32 edges and just past
  // them, ±(2^53+1), the 64-bit extremes, a text with a numeric prefix and a real.
  db.execute(
      "INSERT INTO U VALUES (0), (-1), (2147483647), (2147483648), (-2147483649), "
      "(9007199254740993), (-9007199254740993), (9223372036854775807), "
      "(-9223372036854775808), (123456789012345678), ('12abc'), (1.5)");
  // The loop variable holds a whole SELECT, not a table name; both tables get the same checks.
  for (const char* table : {"SELECT V FROM T", "SELECT V FROM U"}) {
    Statement select(db.handle(), table);
    while (sqlite3_step(select.handle()) == SQLITE_ROW) {
      // The direct reads take the column as SQLite stores it; only the next line asks for its
      // text.
      const double direct = columnAsTextDouble(select.handle(), 0);
      const int directInt = columnAsTextInt(select.handle(), 0);
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.handle(), 0));
      // A NULL column gives a null text pointer, read here as "", so atof and atoi give 0, which
      // the direct reads must match.
      const double viaText = std::atof(text ? text : "");
      // ASSERT stops at the first row that differs, and the message shows SQLite's text for it.
      ASSERT_EQ(bits(direct), bits(viaText)) << (text ? text : "NULL");
      ASSERT_EQ(directInt, std::atoi(text ? text : "")) << (text ? text : "NULL");
    }
  }
}

// Covers signed zero, values near 15 and 16 significant digits, results of inexact arithmetic, the
// smallest subnormal, the values on either side of the smallest normal, the largest double,
// decimals without exact binary forms such as 2.675, and both infinities.
TEST(ColumnNumberTest, EdgeValuesReadAsTheirText) {
  const double inf = std::numeric_limits<double>::infinity();
  expectBothReadsAgree({0.0,
                        -0.0,
                        1e20,
                        1e21,
                        1e15,
                        1e16,
                        123456789012345.0,
                        1234567890123456.0,
                        0.1 + 0.2,
                        0.1,
                        1.0 / 3.0,
                        5e-324,
                        2.2250738585072014e-308,
                        2.225073858507201e-308,
                        std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::min(),
                        -1.5,
                        99.99999999999999,
                        4.35,
                        2.675,
                        1e-5,
                        inf,
                        -inf});
}

TEST(ColumnNumberTest, RandomValuesOfEveryLengthReadAsTheirText) {
  // A fixed seed makes every run test the same 20000 rounds.
  std::mt19937_64 random(20261211);
  std::vector<double> values;
  std::uniform_int_distribution<int> digits(1, 17);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    // Any bit pattern that is a finite double, then decimals of chosen length.
    std::uint64_t pattern = random();
    double value;
    std::memcpy(&value, &pattern, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
    // random() >> 11 keeps 53 bits, and ldexp by -53 turns them into a fraction in [0, 1). Times
    // 10^d and floored, it is a whole number of at most d digits: a fraction of 0.5 with d = 3
    // gives 500. The power of ten then scales it between 1e-30 and 1e30 times.
    const double mantissa = std::floor(std::ldexp(static_cast<double>(random() >> 11), -53) *
                                       std::pow(10.0, digits(random)));
    values.push_back(mantissa * std::pow(10.0, exponent(random)));
    // Sizes and rates of two decimals, also next to the largest that count as short, and
    // their neighbours.
    const double hundredths = std::floor(std::ldexp(static_cast<double>(random() >> 11), -53) *
                                         std::pow(10.0, digits(random) - 2));
    // The first value counts hundredths upward from zero and the second downward from 1e15 / 100 =
    // 1e13. nextafter toward 0.0 adds the neighbouring double just below each.
    for (const double decimal : {hundredths / 100.0, (1e15 - hundredths) / 100.0}) {
      values.push_back(decimal);
      values.push_back(std::nextafter(decimal, 0.0));
    }
  }
  expectBothReadsAgree(values);
}

TEST(ColumnNumberTest, ShortFormsAreExactLongOnesAreNot) {
  EXPECT_TRUE(realTextIsExact(0.1));
  EXPECT_TRUE(realTextIsExact(123456789012345.0));
  EXPECT_FALSE(realTextIsExact(0.1 + 0.2));
  EXPECT_FALSE(realTextIsExact(1234567890123456.7));
  EXPECT_FALSE(realTextIsExact(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(realTextIsExact(std::nan("")));
}

}  // namespace
