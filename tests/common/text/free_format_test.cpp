/*
 * Checks the text helpers that join mixed items into one line, write a real in the fewest digits
 * that still identify it, and put a date behind a heading. The line builder and the real writer
 * are held to the same number style, for example 0.30000000000000004 for 0.1 + 0.2.
 */
#include "common/text/free_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace qz {
namespace {

TEST(FreeFormatTest, LineHasOneLeadingBlankAndOneBlankBetweenItems) {
  struct Case {
    std::string line;
    const char* expected;
  };
  const Case cases[] = {
      {FreeFormatLine("Problem  1"), " Problem  1"},
      {FreeFormatLine("Freq =", 352.2, "g =", 2.0), " Freq = 352.2 g = 2"},
      {FreeFormatLine("New gap =", 1.0 / 3.0), " New gap = 0.3333333333333333"},
      {FreeFormatLine(0.1 + 0.2), " 0.30000000000000004"},
      {FreeFormatLine(0.1, -2.5e-20, 1e300), " 0.1 -2.5e-20 1e+300"},
      {FreeFormatLine("count", 7, -3), " count 7 -3"},
      {FreeFormatLine(""), " "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST(FreeFormatTest, RealReadsBackAsTheSameValue) {
  const double values[] = {352.2, 0.1 + 0.2, 1.0 / 3.0, 2.99792458e10, -1.7241e-6,
                           std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()};
  for (double v : values) {
    const std::string text = ShortestRealText(v);
    // Compared exactly, without a tolerance: one digit too few would read back as a neighbouring
    // double.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

TEST(FreeFormatTest, DatedHeadingPutsTheDateAtCharacter60) {
  const std::string date = "12-17-2026  09:58:10";
  const std::string line = DatedHeading(" Problem  1", true, date);
  EXPECT_EQ(line.size(), 59u + date.size());
  EXPECT_EQ(line.substr(0, 11), " Problem  1");
  // Offsets count from 0, so character 60 is offset 59; only blanks may stand between the heading
  // and the date.
  EXPECT_EQ(line.find_first_not_of(' ', 11), 59u);
  EXPECT_EQ(line.substr(59), date);

  const std::string longHeading(70, 'x');
  EXPECT_EQ(DatedHeading(longHeading, true, date), longHeading + date);  // never cut
  EXPECT_EQ(DatedHeading(" Problem  1", false, date), " Problem  1");
}

}  // namespace
}  // namespace qz
