/*
 * Checks how ReadNumberList fills an array from the current input unit, which free-format lines it
 * accepts, and which error each bad input raises. A test writes its text to a file through Input,
 * which opens it on unit 36, and then calls Read with the count it wants. Results show up in the
 * returned values, the changed count, the global Messages and FieldTable, the box recorded by the
 * scripted back end, and the listing file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/run/errors.h"
#include "common/text/line_reader.h"
#include "common/run/number_list.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

using testing::Listing;

class NumberListTest : public ::testing::Test {
 protected:
  // The listing unit is opened before a test runs because the error reports are written there and
  // Listing() compares their text.
  void SetUp() override {
    script = &testing::FreshRunEnvironment();
    ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
  }
  void TearDown() override { CloseAllUnits(); }

  void Input(const std::string& text) {
    std::ofstream("Tape36", std::ios::binary) << text;
    ASSERT_TRUE(OpenTextUnit(36, "Tape36", UnitMode::Read));
    RunState.CurrentInputUnit = 36;
  }

  // On entry n is the count wanted; on return it is whatever ReadNumberList made of it.
  std::vector<double> Read(int& n) {
    // The -1 fill tells an element the reader set to zero from one it never touched.
    std::vector<double> values(static_cast<std::size_t>(n), -1.0);
    ReadNumberList(values, n);
    return values;
  }

  TempDir dir;
  platform::ScriptedBackend* script = nullptr;
};

TEST_F(NumberListTest, ListsRunOverLinesAndStopAtKeywordsOrEnd) {
  struct Case {
    const char* text;
    int wanted;
    std::vector<double> values;
    // A keyword after numbers on the same line cuts the count: "1.0 2.0 COUNT" with 10 wanted
    // gives 2. The line "END" by itself leaves it at 3. Either way the elements not supplied are
    // zero, as is the empty entry between two commas.
    int n;
  } cases[] = {
      {"1.0 2.0\n3.0 4.0 5.0\n", 4, {1, 2, 3, 4}, 4},
      {"1.0 2.0 COUNT\n", 10, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"1.0 2.0COUNT\n", 10, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"7 8 9R\n", 5, {7, 8, 9, 0, 0}, 3},
      {"1.0\nEND\n", 3, {1, 0, 0}, 3},
      {"1.0\n\n  ; comment only\n2.0 , , 4\n", 4, {1, 2, 0, 4}, 4},
      {"-1.5D2, 6 REG 12\n", 4, {-150, 6, 0, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Input(c.text);
    int n = c.wanted;
    EXPECT_EQ(Read(n), c.values);
    EXPECT_EQ(n, c.n);
    // A list cut short by a keyword is not an error.
    EXPECT_EQ(Messages.ErrorNumber, 0);
  }
}

TEST_F(NumberListTest, TheFifthNumberStaysInTheFieldTable) {
  Input("1.0 2.0\n3.0 4.0 5.0\n");
  int n = 4;
  Read(n);
  // Four numbers are wanted, so 3.0 and 4.0 come from the second line and 5.0 is left for the
  // caller. Fields count from 1, hence index 3 for the third.
  EXPECT_EQ(FieldTable.FieldCount, 3);
  EXPECT_EQ(FieldTable.FieldReal[3], 5.0);
}

TEST_F(NumberListTest, NonnumericDataIsError190) {
  Input("1.0 X 2.0\n");
  int n = 3;
  Read(n);
  EXPECT_EQ(Messages.ErrorNumber, 190);
  EXPECT_EQ(script->shown.back().title, "Error 190");
  EXPECT_EQ(script->shown.back().text, "The line \"1.0 X 2.0\" in file TAPE36 contains nonnumeric data.");
  EXPECT_EQ(Listing(), "\nError 190\nThe following line in file TAPE36 contains nonnumeric data:\n\n1.0 X 2.0\n\n");
}

TEST_F(NumberListTest, IsolatedSignIsError193) {
  Input("1.0 - 2.0\n");
  int n = 3;
  Read(n);
  EXPECT_EQ(Messages.ErrorNumber, 193);
  // Positions count from 1: "1.0" takes 1 to 3, the blank 4 and the sign 5.
  const std::string sign = "The isolated character \"-\" at position 5 is not a valid entry.";
  EXPECT_EQ(script->shown.back().text, "File TAPE36 has a bad entry on the line \"1.0 - 2.0\". " + sign);
  EXPECT_EQ(Listing(), "\nError 193\nFile TAPE36 has a bad entry on the line below.\n\n1.0 - 2.0\n             " +
                           sign + "\n");
}

TEST_F(NumberListTest, EndOfFileInsideAListIsError192) {
  Input("1.0 2.0\n");
  // One more than the file holds, with no keyword to end the list.
  int n = 3;
  Read(n);
  EXPECT_EQ(Messages.ErrorNumber, 192);
  EXPECT_EQ(script->shown.back().text, "The program reached the end of file TAPE36 unexpectedly.");
  EXPECT_EQ(Listing(), "\nError 192\nUnexpected end of file TAPE36.\n");
}

// A unit with nothing open on it has its own number, distinct from the 192 of a file that ends too
// soon.
TEST_F(NumberListTest, UnreadableInputIsError191) {
  RunState.CurrentInputUnit = 36;  // nothing open on it
  int n = 1;
  Read(n);
  EXPECT_EQ(Messages.ErrorNumber, 191);
}

}  // namespace
}  // namespace qz
