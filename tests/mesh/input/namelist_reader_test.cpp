/*
 * Drives the namelist reader with small inputs and checks where each value lands, what status
 * comes back and which texts an error writes. A test writes its text to a file, opens it as the
 * stage input unit, and calls ReadTitleLines where titles matter and then ReadNamelist for each
 * group. Results are read from global areas, so tables of cases reset everything before each row.
 * The status passes from call to call: 0 for a group read, 1 for the header of another group, 2
 * for the end of the input and 3 for a failed read. The last test checks the name dictionary
 * itself against the constant dictionaries.
 */
#include "mesh/input/namelist_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/text/line_reader.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/input/namelist_dictionary.h"
#include "platform/platform.h"
#include "tests/common/temp_dir.h"
#include "tests/mesh/input/reader_support.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

using testing::Listing;

class NamelistReaderTest : public ::testing::Test {
 protected:
  // Reset is a method of its own because the table tests call it again for each row.
  void SetUp() override { Reset(); }
  void TearDown() override { CloseAllUnits(); }

  // Fresh run-wide areas, the tuning program's capacities, an empty listing.
  void Reset() {
    script = &testing::FreshRunEnvironment();
    testing::FreshNamelistReader();
  }

  // Leaves the unit at the start of the new text. The temporary stream is closed at the end of its
  // statement, so the data is on disk before the unit opens; binary mode keeps the line ends as
  // written.
  void Input(const std::string& text) {
    std::ofstream("input.qt", std::ios::binary) << text;
    ASSERT_TRUE(OpenTextUnit(kStageInputUnit, "input.qt", UnitMode::Read));
    // The title warnings and errors quote this name.
    NamelistReaderState.InputFileName = "input.qt";
  }

  // The status goes in and comes out through the same variable. Passing -1 after a result of 1
  // tells the reader to go past the header it stepped back over.
  int Read(std::string_view group, int status = 0) {
    ReadNamelist(group, status);
    return status;
  }

  // An empty text stands for no box, so a comparison fails plainly instead of reading past an
  // empty list.
  std::string LastBoxText() const { return script->shown.empty() ? std::string() : script->shown.back().text; }

  TempDir dir;
  platform::ScriptedBackend* script = nullptr;
};

const NamelistValuesData& V() { return NamelistValues; }
const LogicalMeshWorkData& W() { return LogicalMeshWork; }

TEST_F(NamelistReaderTest, StoresEveryEntryWhereItsNameSays) {
  // The row gives the input, the group asked for, the REG groups already read, and the status,
  // error number and stored values expected.
  struct Case {
    const char* text;
    const char* group;
    int regGroupsBefore;
    int status;
    int error;
    std::function<void()> check;
  } cases[] = {
      {"$po x=1.5,y=2 $end\n", "PO", 0, 0, 0,
       [] {
         // Names and the group's end mark are accepted in lower case.
         EXPECT_EQ(V().X, 1.5);
         EXPECT_EQ(V().Y, 2.0);
       }},
      {"$REG KPROB=1\nKMAX=40,\nLMAX=20 &\n", "REG", 0, 0, 0,
       [] {
         // KMAX and LMAX are stored in the last element, index 9, of the same arrays that take
         // KREG and LREG.
         EXPECT_EQ(W().kreg(9), 40);
         EXPECT_EQ(W().lreg(9), 20);
         // KPROB is a problem constant, so it goes to its numbered slot and not to a named field.
         EXPECT_EQ(NamelistConstantValues.ConstantInteger(1), 1);
       }},
      {"$PO\nX=1.0,&\n", "PO", 0, 0, 0, [] { EXPECT_EQ(V().X, 1.0); }},
      {"$PO\nX=1.0, &\n", "PO", 0, 0, 0, [] { EXPECT_EQ(V().X, 1.0); }},
      {"$PO X=1.0,,&\n", "PO", 0, 0, 0, [] { EXPECT_EQ(V().X, 1.0); }},
      {"$REG XREG = 1.0, 2.0, 3.0 $END\n", "REG", 0, 0, 0,
       [] {
         // An XREG run starts at element 1 and leaves element 0 unset, unlike KREG below.
         EXPECT_EQ(W().xreg(1), 1.0);
         EXPECT_EQ(W().xreg(3), 3.0);
         EXPECT_TRUE(IsUnset(W().xreg(4)));
         EXPECT_TRUE(IsUnset(W().xreg(0)));
       }},
      {"$REG KREG = 0, 10, 20 $END\n", "REG", 0, 0, 0,
       [] {
         // A KREG run starts at element 0, the place of its leading value, so 0, 10, 20 fills
         // elements 0 to 2.
         EXPECT_EQ(W().kreg(0), 0);
         EXPECT_EQ(W().kreg(1), 10);
         EXPECT_EQ(W().kreg(2), 20);
       }},
      {"$REG YREG=3.5,5.0,\n6.5,\nLREG=1,20,28,36 LINEX=2,3 LINEY2=4 KREG3=7 $END\n", "REG", 0, 0, 0,
       [] {
         // A run goes on over a line end: 6.5 is the third YREG value. A name with a number, such
         // as LINEY2 or KREG3, starts at that element instead.
         EXPECT_EQ(W().yreg(3), 6.5);
         EXPECT_EQ(W().lreg(0), 1);
         EXPECT_EQ(W().lreg(3), 36);
         EXPECT_EQ(W().linex(2), 3);
         EXPECT_EQ(W().liney(2), 4);
         EXPECT_EQ(W().kreg(3), 7);
       }},
      {"$REG XREG8=5 YREG1=2 $END\n", "REG", 0, 0, 0,
       [] {
         // XREG8 goes to element 9 and leaves 8 unset, although the eighth value of an XREG run
         // goes to element 8. YREG1 goes to element 1 as its name says.
         EXPECT_EQ(W().xreg(9), 5.0);
         EXPECT_TRUE(IsUnset(W().xreg(8)));
         EXPECT_EQ(W().yreg(1), 2.0);
       }},
      {"$REG KMAX=40 50 $END\n", "REG", 0, 0, 116, [] { EXPECT_EQ(W().kreg(9), 40); }},
      {"$REG KMAX= LMAX=20 $END\n", "REG", 0, 0, 112, [] {}},
      {"$PO X=1.0,,Y=2 &\n", "PO", 0, 0, 117, [] { EXPECT_EQ(V().X, 1.0); }},
      {"$PO X = - 5 $END\n", "PO", 0, 3, 109, [] {}},
      {"$PO\n X = - 5\n$END\n", "PO", 0, 3, 109, [] {}},
      {"$PO X=5 -&\n", "PO", 0, 3, 109, [] {}},
      {"$PO X = -5 $END\n", "PO", 0, 0, 0, [] { EXPECT_EQ(V().X, -5.0); }},
      // A lone sign on the header of another group: that group's reader reports it.
      {"$PO X = - 5 $END\n", "REG", 0, 1, 0, [] { EXPECT_EQ(NamelistReaderState.FoundGroupName, "PO  "); }},
      {"$REG DX=0.1 $END\n", "REG", 1, 3, 120, [] { EXPECT_EQ(V().DX, -1.0); }},
      {"$REG MAT=3 CUR=2.5 $END\n", "REG", 1, 0, 0, [] { EXPECT_EQ(V().MAT, 3); }},
      {"$REG XREG=1,2,3,4,5,6,7,8,9 $END\n", "REG", 0, 0, 160, [] { EXPECT_EQ(W().xreg(8), 8.0); }},
      {"$REG YREG=1,2,3,4,5,6,7,8,9 $END\n", "REG", 0, 0, 170, [] {}},
      {"$REG KREG=0,1,2,3,4,5,6,7,8,9 $END\n", "REG", 0, 0, 0, [] { EXPECT_EQ(W().kreg(9), 9); }},
      {"$REG KREG=0,1,2,3,4,5,6,7,8,9,10 $END\n", "REG", 0, 0, 161, [] {}},
      {"$REG LREG=0,1,2,3,4,5,6,7,8,9,10 $END\n", "REG", 0, 0, 171, [] {}},
      {"$REG LINEX=1,2,3,4,5,6,7,8,9 $END\n", "REG", 0, 0, 162, [] {}},
      {"$REG LINEY=1,2,3,4,5,6,7,8,9 $END\n", "REG", 0, 0, 172, [] {}},
      {"$REG SINEDRV=1,2 $END\n", "REG", 0, 0, 0, [] { EXPECT_EQ(V().SINEDRV(2), 2.0); }},
      {"$REG SINEDRV=1,2,3 $END\n", "REG", 0, 0, 176, [] {}},
      {"$MT EPSILON=4,0.1,0.2 $END\n", "MT", 0, 0, 177, [] { EXPECT_EQ(V().EPSILON(2), 0.1); }},
      {"$MT MU=1,0,0 $END\n", "MT", 0, 0, 178, [] {}},
      {"$MT BH=1,2,3 MTID=3 $END\n", "MT", 0, 0, 0,
       [] {
         // BH fills the curve and sets its kind to 3. MTID in an MT group has a field of its own,
         // so the region's MTID stays 0.
         EXPECT_EQ(V().Curve(3), 3.0);
         EXPECT_EQ(V().CurveCount, 3);
         EXPECT_EQ(V().CurveKind, 3);
         EXPECT_EQ(V().MaterialMTID, 3);
         EXPECT_EQ(V().MTID, 0);
       }},
      {"$REG MTID=2 MATERIAL=4 CURRENT=5 HDRIVEI=2 $END\n", "REG", 0, 0, 0,
       [] {
         // The same name in a REG group goes to the region's field. MATERIAL, CURRENT and HDRIVEI
         // are further names for MAT, CUR and DEN.
         EXPECT_EQ(V().MTID, 2);
         EXPECT_EQ(V().MaterialMTID, 0);
         EXPECT_EQ(V().MAT, 4);
         EXPECT_EQ(V().CUR, 5.0);
         EXPECT_EQ(V().DEN, 2.0);
       }},
      {"$REG FREQS=700 $END\n", "REG", 0, 0, 0, [] { EXPECT_EQ(NamelistConstantValues.ConstantReal(65), 700.0); }},
      {"$REG FREQ=800 $END\n", "REG", 0, 0, 0, [] { EXPECT_EQ(NamelistConstantValues.ConstantReal(65), 800.0); }},
      {"$REG IRMAX=30 MAP=2 $END\n", "REG", 0, 0, 0,
       [] {
         // IRMAX is stored as a constant common to both problem kinds, which leaves its mark
         // blank.
         EXPECT_EQ(NamelistConstantValues.ConstantInteger(53), 30);
         EXPECT_EQ(ConstantMarks.Mark(53), ' ');
         EXPECT_EQ(NamelistConstantValues.ConstantInteger(37), 2);
       }},
      {"$REG DTL=1 CCL=1 $END\n", "REG", 0, 0, 0,
       [] {
         // With both given, CCL ends as 1 and DTL as 0.
         EXPECT_EQ(V().CCL, 1);
         EXPECT_EQ(V().DTL, 0);
       }},
      {"$REG XMIN=-1.5 NCELL=4 NDRIVE=7 $END\n", "REG", 0, 0, 0,
       [] {
         // XMIN goes straight into the problem variables under the name XMING, not into the
         // namelist values.
         EXPECT_EQ(ProblemVariables.XMING, -1.5);
         EXPECT_EQ(V().NDRIVE, 7);
       }},
      {"$PO NT=2.6 $END\n", "PO", 0, 0, 0, [] { EXPECT_EQ(V().NT, 3); }},
      {"$PO NT=-2.5 $END\n", "PO", 0, 0, 0, [] { EXPECT_EQ(V().NT, -3); }},
      {"$PO NT=3E9 $END\n", "PO", 0, 0, 113, [] { EXPECT_EQ(V().NT, 1); }},
      {"$REG KPROB=2147483647 NREG=-2147483648.4 $END\n", "REG", 0, 0, 0,
       [] {
         // Integers are rounded before the range test, halves away from zero: -2.5 gives -3, and
         // -2147483648.4 still fits as the smallest int. 3E9 does not fit, so it is error 113 and
         // NT keeps its 1. The smallest int is written as a difference because 2147483648 is not
         // an int literal.
         EXPECT_EQ(NamelistConstantValues.ConstantInteger(1), 2147483647);
         EXPECT_EQ(NamelistConstantValues.ConstantInteger(2), -2147483647 - 1);
       }},
      {"$REG XREG=1.5, 1.2.3 $END\n", "REG", 0, 0, 151, [] {}},
      {"$REG BOGUS=1 $END\n", "REG", 0, 0, 155, [] {}},
      {"$PO MAT=1 $END\n", "PO", 0, 0, 156, [] {}},
      {"$PO X=1 & Y=2 $END\n", "PO", 0, 0, 148, [] {}},
      {"&Reg kprob=1 &\n", "REG", 0, 0, 0, [] { EXPECT_EQ(NamelistConstantValues.ConstantInteger(1), 1); }},
      {"$REG\nKPROB=1\n$END\n", "REG", 0, 0, 0, [] { EXPECT_EQ(NamelistConstantValues.ConstantInteger(1), 1); }},
      {"1 2 3\n&REGION X=1\n$PO X=4 $END\n", "PO", 0, 0, 0, [] { EXPECT_EQ(V().X, 4.0); }},
      {"STOP -\n$PO X=4 $END\n", "PO", 0, 0, 0, [] { EXPECT_EQ(V().X, 4.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reset();
    // A count of 1 makes the next REG header the second one, where DX is refused with error 120
    // but MAT is accepted.
    RegionPassState.RegGroupCount = c.regGroupsBefore;
    Input(c.text);
    // Status and error are separate results: too many values for KMAX is error 116 with status 0,
    // whereas a lone sign is error 109 with status 3.
    EXPECT_EQ(Read(c.group), c.status);
    EXPECT_EQ(Messages.ErrorNumber, c.error);
    // Runs after errors too, since the values taken before the fault must stay: KMAX=40 50 still
    // stores the 40.
    c.check();
  }
}

// Compares the full wording, because the listing and the box word the same error differently and
// break it differently.
TEST_F(NamelistReaderTest, ErrorsWriteTheirListingAndBoxTexts) {
  // Built from the shared constant, so that the expected texts follow a change of it.
  const std::string address = std::string(kSupportAddress) + ".";
  // Positions count from 1: in "$PO X = - 5 $END" the lone sign is character 9. An empty value at
  // a line end shows up when the next line is read, so error 112 quotes that next line, comment
  // included.
  struct Case {
    const char* text;
    const char* group;
    int error;
    std::vector<std::string> listing;  // after "Error nnn"
    std::string box;
  } cases[] = {
      {"$PO X = - 5 $END\n", "PO", 109,
       {"Bad PO namelist entry on the line below.  The isolated",
        "character \"-\" at position 9 is not a valid entry.", "", "$PO X = - 5 $END", ""},
       "The Trellan input file contains a bad PO namelist entry. The isolated character \"-\" at position 9 is not "
       "a valid entry.  See file OUTTRE.TXT for the line containing this error."},
      {"$REG KMAX=\nLMAX=20 $END ; rows\n", "REG", 112,
       {"Bad REG namelist entry on the line below.  No data (or an invalid",
        "numerical entry) has been supplied for namelist variable KMAX.", "The error may on the line before this line.",
        "", "LMAX=20 $END ; rows", ""},
       "The Trellan input file contains a bad REG namelist entry. No data (or an invalid numerical entry) has been "
       "supplied for KMAX.  File OUTTRE.TXT has more details."},
      {"$REG KMAX=40 50 $END\n", "REG", 116,
       {"Bad REG namelist entry on the line below.  There are too many", "numerical entries for KMAX.", "",
        "$REG KMAX=40 50 $END", ""},
       "The Trellan input file contains a bad REG namelist entry. There are too many numerical entries for KMAX.  "
       "File OUTTRE.TXT has more details."},
      {"$PO 5 $END\n", "PO", 117,
       {"", "$PO 5 $END", ""},
       "The Trellan input file contains a bad PO namelist entry.  File OUTTRE.TXT has more details."},
      {"$PO X=1 & Y=2 $END\n", "PO", 148,
       {"The PO namelist line below appears to have an incorrect format.", "", "$PO X=1 & Y=2 $END", ""},
       "The Trellan input file contains a bad PO namelist entry. A line appears to have an incorrect format.  File "
       "OUTTRE.TXT has more details."},
      {"$REG XREG=1.5, 1.2.3 $END\n", "REG", 151,
       {"Bad REG namelist entry on the line below.  1.2.3 is either an",
        "invalid numerical entry or an unrecognized REG namelist variable.", "", "$REG XREG=1.5, 1.2.3 $END", ""},
       "The Trellan input file contains a bad REG namelist entry. 1.2.3 is either an invalid numerical entry or an "
       "unrecognized REG namelist variable.  File OUTTRE.TXT has more details."},
      {"$MT MAT=1 $END\n", "MT", 157,
       {"Bad MT namelist entry on the line below.  MAT is not a MT namelist variable.", "", "$MT MAT=1 $END", ""},
       "The Trellan input file contains a bad MT namelist entry. MAT is not a MT namelist variable.  File OUTTRE.TXT "
       "has more details."},
      {"$REG XREG=1,2,3,4,5,6,7,8,9 $END\n", "REG", 160,
       {"The line below has exceeded the maximum of 8 entries for ",
        "REG namelist variable XREG.  The code failed to determine the",
        "correct number by examining the input file.  Please report", "this error and send the input file to",
        address, "", "$REG XREG=1,2,3,4,5,6,7,8,9 $END", ""},
       "When examining the input file, the code failed to determine the number of entries supplied for REG namelist "
       "variable XREG.  Please report this error and send the input file to " +
           address},
      {"$REG LREG=0,1,2,3,4,5,6,7,8,9,10 $END\n", "REG", 171,
       {"The line below has too many entries for REG namelist variable LREG.",
        "There can be no more LREG values than the number of YREG entries",
        "plus the leading value that indicates whether the remaining values",
        "are intervals or actual logical coordinates.", "", "$REG LREG=0,1,2,3,4,5,6,7,8,9,10 $END", ""},
       "There are too many entries for REG namelist variable LREG.  File OUTTRE.TXT has more details."},
      {"$REG LINEX=1,2,3,4,5,6,7,8,9 $END\n", "REG", 162,
       {"The line below has too many entries for REG namelist variable LINEX.",
        "There can be no more LINEX values than the number of XREG entries.", "",
        "$REG LINEX=1,2,3,4,5,6,7,8,9 $END", ""},
       "There are too many entries for REG namelist variable LINEX.  File OUTTRE.TXT has more details."},
      {"$REG SINEDRV=1,2,3 $END\n", "REG", 176,
       {"Bad REG namelist entry on the line below.  There are too many",
        "numerical entries for SINEDRV.  The maximum allowed is 2.", "", "$REG SINEDRV=1,2,3 $END", ""},
       "The Trellan input file contains a bad REG namelist entry. There are too many numerical entries for SINEDRV. "
       "The maximum allowed is 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reset();
    Input(c.text);
    // The status is not looked at here; the table above covers it.
    Read(c.group);
    EXPECT_EQ(Messages.ErrorNumber, c.error);
    // A listing entry is an empty line, the heading and the text lines. The empty strings in the
    // table become the blank lines around the quoted input.
    std::string expected = "\nError " + std::to_string(c.error) + "\n";
    for (const std::string& line : c.listing) expected += line + "\n";
    EXPECT_EQ(Listing(), expected);
    EXPECT_EQ(LastBoxText(), c.box);
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(script->shown.empty());
    EXPECT_EQ(script->shown.back().title, "Error " + std::to_string(c.error));
  }
}

TEST_F(NamelistReaderTest, ARunOfFourHundredCurveValuesFitsAndOneMoreIsRefused) {
  std::string values;
  // A line break after each twentieth value keeps the lines short, so the limit met is that of the
  // curve and not that of the line length.
  for (int i = 1; i <= 401; ++i) values += std::to_string(i) + (i % 20 == 0 ? ",\n" : ",");
  Input("$MT BGAM=" + values + " $END\n");
  // The refused value does not stop the group, so the status is still 0.
  EXPECT_EQ(Read("MT"), 0);
  EXPECT_EQ(Messages.ErrorNumber, 130);
  // The first 400 values are kept; the 401st is dropped and not written over the last one.
  EXPECT_EQ(NamelistValues.CurveCount, 400);
  EXPECT_EQ(NamelistValues.Curve(400), 400.0);
  EXPECT_EQ(NamelistValues.CurveKind, 1);
  EXPECT_NE(Listing().find("numerical entries for BGAM.  The maximum allowed is 400."), std::string::npos);
}

TEST_F(NamelistReaderTest, FirstRegOnlyNameInALaterGroupNamesTheGroup) {
  // The header line is in order and the fault stands on the second line, which shows that the
  // listing quotes the line at fault with its indent.
  Input("$REG MAT=2\n  DX=0.1 $END\n");
  // One REG group counts as read, so the text must speak of REG namelist 2.
  RegionPassState.RegGroupCount = 1;
  EXPECT_EQ(Read("REG"), 3);
  EXPECT_EQ(Messages.ErrorNumber, 120);
  EXPECT_EQ(Listing(),
            "\nError 120\nVariable DX can only appear in the first REG namelist.  The following line is\n"
            "in REG namelist 2.\n\n  DX=0.1 $END\n");
  EXPECT_EQ(LastBoxText(), "Variable DX can only appear in the first REG namelist.  File OUTTRE.TXT contains more details.");
}

TEST_F(NamelistReaderTest, AReadFaultIsError104PlusTheGroupCode) {
  // Reading from a closed unit is a simple way to make the read itself fail.
  CloseUnit(kStageInputUnit);
  EXPECT_EQ(Read("MT"), 3);
  // MT gives 104 + 2; the PO group gives 104 + 1 in the damaged inputs further down.
  EXPECT_EQ(Messages.ErrorNumber, 106);
  EXPECT_EQ(Listing(),
            "\nError 106\nAn unknown error has occurred trying to read MT namelist data.\nCheck for a damaged file.\n");
  EXPECT_EQ(LastBoxText(), "An unknown error has occurred trying to read MT namelist data.  Check for a damaged file.");
}

TEST_F(NamelistReaderTest, StatusProtocolStepsBackOverTheHeaderOfAnotherGroup) {
  // The groups are ordered so that a PO reader meets an MT and a POA header on its way, and one
  // more PO group stands after the ENDFILE line.
  Input(
      "Protocol test\n"
      "$REG KPROB=1 $END\n"
      "$MT MTID=1 EPSILON=2.5,0 $END\n"
      "$PO X=1 $END\n"
      "$POA XA=3 $END\n"
      "$PO X=2 $END\n"
      "ENDFILE\n"
      "$PO X=3 $END\n");
  // Takes the title line, so the first group read starts at the REG header.
  ReadTitleLines();
  EXPECT_EQ(Read("REG"), 0);
  // The next header is MT, so nothing is read and the header stays in place for its own reader.
  EXPECT_EQ(Read("PO"), 1);
  // Group names are padded with blanks to four characters.
  EXPECT_EQ(NamelistReaderState.FoundGroupName, "MT  ");
  // The header stepped back over is met again by a reader of its group.
  EXPECT_EQ(Read("MT"), 0);
  EXPECT_EQ(NamelistValues.EPSILON(1), 2.5);
  EXPECT_EQ(NamelistReaderState.FoundGroupName, "MT  ");
  EXPECT_EQ(Read("PO"), 0);
  EXPECT_EQ(NamelistValues.X, 1.0);
  EXPECT_EQ(Read("PO"), 1);
  EXPECT_EQ(NamelistReaderState.FoundGroupName, "POA ");
  // With -1 the reader goes on past the POA header it has just reported and finds the next PO
  // group. With 0 it would report the same header again.
  EXPECT_EQ(Read("PO", -1), 0);
  EXPECT_EQ(NamelistValues.X, 2.0);
  // ENDFILE counts as the end of the input, so the group with X=3 is not reached and X keeps the 2
  // of the last read.
  EXPECT_EQ(Read("PO"), 2);
  EXPECT_EQ(NamelistValues.X, 2.0);
  EXPECT_EQ(Messages.ErrorNumber, 0);

  // A pass of its own over one kind of group: status -1 after each other header.
  NamelistValues = NamelistValuesData();
  // Starts again at the top of the input, which lets a pass for another group follow a finished
  // one.
  ReadTitleLines();
  std::vector<double> singles;
  // The loop has no step because the status carries over: 0 asks for the next group, and 1 is
  // turned into -1 to get past a foreign header. Without that change the loop would meet the same
  // header for ever.
  for (int status = 0;;) {
    ReadNamelist("POA", status);
    if (status == 2) break;
    if (status == 1) {
      status = -1;
      continue;
    }
    singles.push_back(NamelistValues.XA);
  }
  EXPECT_EQ(singles, std::vector<double>{3.0});
}

TEST_F(NamelistReaderTest, ConstantsAreMarkedInTheDictionariesOfTheirNames) {
  // Untouched copies of both dictionaries, for showing which entries the reader leaves alone.
  const SlotTexts rf = InitialRfConstantDictionary();
  const SlotTexts stat = InitialStaticConstantDictionary();
  // One name of each sort: RF, static and common. The value 0 for NBSUP shows that a given zero
  // counts as given.
  Input("$REG FREQ=700 KTYPE=3 NBSUP=0 $END\n$REG MAT=2 $END\n");
  ASSERT_EQ(Read("REG"), 0);
  const NamelistConstantValuesData& c = NamelistConstantValues;
  const FixedConstantDictionariesData& d = FixedConstantDictionaries;
  EXPECT_EQ(c.ConstantReal(65), 700.0);
  EXPECT_EQ(c.ConstantInteger(46), 3);
  EXPECT_EQ(c.ConstantInteger(21), 0);
  // RF-only FREQ (65), static-only KTYPE (46), common NBSUP (21).
  EXPECT_EQ(EntryMarker(d.RfConstantDictionary(65)), 'N');
  EXPECT_EQ(ListLevel(d.RfConstantDictionary(65)), 0);
  EXPECT_EQ(d.StaticConstantDictionary(65), stat(65));
  EXPECT_EQ(ConstantMarks.Mark(65), 'R');
  EXPECT_EQ(EntryMarker(d.StaticConstantDictionary(46)), 'N');
  EXPECT_EQ(d.RfConstantDictionary(46), rf(46));
  EXPECT_EQ(ConstantMarks.Mark(46), 'E');
  EXPECT_EQ(EntryMarker(d.RfConstantDictionary(21)), 'N');
  EXPECT_EQ(EntryMarker(d.StaticConstantDictionary(21)), 'N');
  EXPECT_EQ(ConstantMarks.Mark(21), ' ');

  // The next REG header forgets the values; the marks stay.
  RegionPassState.RegGroupCount = 1;
  ASSERT_EQ(Read("REG"), 0);
  EXPECT_TRUE(IsUnset(c.ConstantReal(65)));
  // Reals fall back to the unset value and integers to their own not-given value, so both show
  // that this group did not name them.
  EXPECT_EQ(c.ConstantInteger(46), kNotGivenInteger);
  EXPECT_EQ(EntryMarker(d.RfConstantDictionary(65)), 'N');
  EXPECT_EQ(ConstantMarks.Mark(46), 'E');
}

TEST_F(NamelistReaderTest, TitleLinesAndTheirOncePerProcessWarnings) {
  // A header on the first line: the default title and warning 106, once.
  Input("$REG KPROB=1 $END\n");
  // The header is not taken as a title and stays in place, as the REG read further down proves.
  ReadTitleLines();
  EXPECT_EQ(Messages.WarningNumber, 106);
  EXPECT_EQ(ProblemTitle.TitleLineCount, 1);
  EXPECT_EQ(ProblemTitle.TitleLines(1), "No description");
  EXPECT_EQ(Read("REG"), 0);
  // A second pass over the same input must not warn again; the listing below holds the text once.
  ReadTitleLines();
  EXPECT_EQ(Listing(),
            "\nWarning 106\n"
            "File input.qt contains no title lines.  Trellan ignores lines that begin\n"
            "with comment line indicators (semicolon or exclamation mark).  A default title\n"
            "will appear in output files.\n");
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "Warning 106");
  EXPECT_EQ(script->shown[0].text,
            "File input.qt contains no title lines.  Trellan ignores lines that begin with comment line indicators "
            "(semicolon or exclamation mark).  A default title will appear in output files.");

  // Twelve titles among comments and blank lines: ten kept, warning 107 once.
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
  std::string text = "; leading comment\n\n";
  // The first title carries a comment, which is cut off; the blank before the semicolon may
  // remain, hence the trimmed comparison.
  for (int i = 1; i <= 12; ++i) text += "Title " + std::to_string(i) + (i == 1 ? " ; with a comment\n" : "\n");
  Input(text + "  &PO X=1 &\n");
  ReadTitleLines();
  EXPECT_EQ(Messages.WarningNumber, 107);
  EXPECT_EQ(ProblemTitle.TitleLineCount, 10);
  EXPECT_EQ(Trimmed(ProblemTitle.TitleLines(1)), "Title 1");
  EXPECT_EQ(ProblemTitle.TitleLines(10), "Title 10");
  // The two surplus title lines are passed over as well, so the group after them is still found.
  EXPECT_EQ(Read("PO"), 0);
  EXPECT_EQ(NamelistValues.X, 1.0);
  ReadTitleLines();
  EXPECT_EQ(Listing(),
            "\nWarning 107\n"
            "File input.qt contains more than 10 title lines.  Only the first 10 lines\n"
            "will appear in output files.\n");
  // The last box is taken because the one for warning 106 is still in the list.
  EXPECT_EQ(script->shown.back().text,
            "File input.qt contains more than 10 title lines.  Only the first 10 lines will appear in output files.");
}

TEST_F(NamelistReaderTest, DamagedOrShortInputsEndWithTheirStatusOrError) {
  // 9000 characters exceed the longest line accepted, which is 8000 columns.
  const std::string longTitle(9000, 'T');
  // X stands before the limit and Y behind it, so a reader that cut the line would store X and be
  // caught.
  const std::string longGroupLine = "$PO X=1.5" + std::string(9000, ' ') + "Y=2 $END";
  // Title reading and group reading are judged apart: titleError belongs to ReadTitleLines, and
  // status to the PO read that follows.
  struct Case {
    std::string text;
    int titleError;
    int status;
    std::function<void()> check;
  } cases[] = {
      // Cut off inside a group: the group's damaged-file error (105 for PO);
      // the values read so far stay.
      {"Title\n$PO X=1.5,\nY=2.5,\n", 0, 3,
       [] {
         // An input that ends before the group's end mark is a fault with status 3, not the plain
         // end of status 2.
         EXPECT_EQ(V().X, 1.5);
         EXPECT_EQ(V().Y, 2.5);
       }},
      {"", 182, 2, [] { EXPECT_EQ(ProblemTitle.TitleLineCount, 0); }},
      {"; only\n! comments\n\n", 182, 2, [] {}},
      {"A title but no group\n", 182, 2, [] { EXPECT_EQ(ProblemTitle.TitleLineCount, 1); }},
      // A line longer than 8000 columns is a damaged file, never cut: the
      // title's read error, and the group is not read.
      {longTitle + "\n$PO X=1.5 $END\n", 180, 3, [] { EXPECT_TRUE(IsUnset(V().X)); }},
      {"Title\n" + longGroupLine + "\n$END\n", 181, 3,
       [] {
         EXPECT_EQ(ProblemTitle.TitleLineCount, 1);
         // X lies within the first 8000 columns, yet it stays unset because the whole line is
         // refused.
         EXPECT_TRUE(IsUnset(V().X));
         EXPECT_TRUE(IsUnset(V().Y));
       }},
  };
  for (const Case& c : cases) {
    // Shortened, since two of the texts are over 9000 characters long.
    SCOPED_TRACE(c.text.substr(0, 40));
    Reset();
    Input(c.text);
    ReadTitleLines();
    EXPECT_EQ(Messages.ErrorNumber, c.titleError);
    // Cleared so that the next check sees what the group read itself reports; an empty input, for
    // example, gives 182 for the titles and then no error.
    Messages.ErrorNumber = 0;
    EXPECT_EQ(Read("PO"), c.status);
    // Status 3 comes with the group's error 105; reaching the end with status 2 is no error.
    EXPECT_EQ(Messages.ErrorNumber, c.status == 3 ? 105 : 0);
    c.check();
  }

  Reset();
  Input("");
  ReadTitleLines();
  EXPECT_EQ(Listing(), "\nError 182\nFile input.qt contains no namelist data or has incorrect namelist indicator.\n");
  EXPECT_EQ(LastBoxText(), "File input.qt contains no namelist data or has incorrect namelist indicator.");

  // A unit that cannot be read gives the damaged-file text of error 180, where an input that is
  // merely empty gives 182.
  Reset();
  CloseUnit(kStageInputUnit);
  NamelistReaderState.InputFileName = "lost.qt";
  ReadTitleLines();
  EXPECT_EQ(Messages.ErrorNumber, 180);
  EXPECT_EQ(Listing(),
            "\nError 180\nAn error has occurred trying to read the first title line from input file\n"
            "lost.qt.  Check for a damaged or empty file.\n");
  EXPECT_EQ(LastBoxText(),
            "An error has occurred trying to read the first title line from input file lost.qt.  Check for a damaged "
            "or empty file.");
}

TEST_F(NamelistReaderTest, ReadsAnEllipticalCellInputToTheEndWithoutComplaint) {
  // Works on a copy in the current directory, so the stored test data is left as it is.
  std::filesystem::copy_file(std::filesystem::path(QZ_TEST_DATA) / "mesh" / "ellipse_cell.QB", "cell.QB");
  ASSERT_TRUE(OpenTextUnit(kStageInputUnit, "cell.QB", UnitMode::Read));
  ReadTitleLines();
  ASSERT_EQ(ProblemTitle.TitleLineCount, 2);
  EXPECT_EQ(ProblemTitle.TitleLines(1), "Elliptical cavity, end half cell of a 9-cell structure");
  ASSERT_EQ(Read("REG"), 0);
  // A reference to the global area. It is checked before the PO groups are read, while it holds
  // the values of the REG group.
  const NamelistConstantValuesData& c = NamelistConstantValues;
  EXPECT_EQ(c.ConstantInteger(1), 1);         // KPROB
  EXPECT_EQ(c.ConstantReal(65), 1300.0);      // FREQ
  EXPECT_EQ(c.ConstantReal(106), 1.0);        // BETAD
  EXPECT_EQ(c.ConstantReal(137), 0.05);       // DBETA
  EXPECT_EQ(c.ConstantInteger(22), 0);        // NBSLO
  EXPECT_EQ(c.ConstantReal(100), 1.0e6);      // EZERO
  EXPECT_EQ(c.ConstantReal(84), 1.0e-6);      // EPSO
  EXPECT_EQ(c.ConstantReal(45), 1.0e-8);      // RESIDR
  EXPECT_EQ(c.ConstantReal(27), -1.0);        // DSLOPE
  EXPECT_EQ(c.ConstantInteger(62), kNotGivenInteger);  // NSTEP stands in a comment
  EXPECT_EQ(NamelistValues.SCCAV, 9);
  EXPECT_EQ(NamelistValues.LINES, 1);
  EXPECT_EQ(NamelistValues.DX, 0.2);
  // The fifth entry of a YREG run.
  EXPECT_EQ(W().yreg(5), 9.5);
  // Element 0 holds the leading value of LREG, elements 1 onward the coordinates, and element 9
  // the separate LMAX, here 60.
  EXPECT_EQ(W().lreg(0), 1);
  EXPECT_EQ(W().lreg(5), 52);
  EXPECT_EQ(W().lreg(9), 60);

  struct Point {
    int nt;
    double x0, y0, a, x, y;
    // The comparison is exact, which suits values converted from the same decimal text.
    bool operator==(const Point&) const = default;
  };
  std::vector<Point> points;
  int status = 0;
  for (;;) {
    // The reader stores the entries a group names and leaves the others alone. Without these
    // defaults, the NT and centre of an arc would carry over to the straight point after it.
    NamelistValues.NT = 1;
    NamelistValues.X0 = NamelistValues.Y0 = NamelistValues.A = kUnsetReal;
    ReadNamelist("PO", status);
    // Leaves at the end of the input as well as at a foreign header or a fault; the check after
    // the loop tells them apart.
    if (status != 0) break;
    const NamelistValuesData& v = NamelistValues;
    points.push_back({v.NT, v.X0, v.Y0, v.A, v.X, v.Y});
  }
  EXPECT_EQ(status, 2);
  ASSERT_EQ(points.size(), 9u);
  // Positions in the list count from 0, so this is the third point.
  EXPECT_EQ(points[2], (Point{2, 0.0, 4.7, 1.2, 1.2, 0.0}));
  // An arc whose input names no A keeps the unset value.
  EXPECT_EQ(points[4], (Point{2, 5.77, 10.3, kUnsetReal, 0.0, 4.57}));
  // A straight point that follows an arc in the list, with the defaults in force again.
  EXPECT_EQ(points[6], (Point{1, kUnsetReal, kUnsetReal, kUnsetReal, 11.54, 14.87}));
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(Messages.WarningNumber, 0);
  EXPECT_EQ(Listing(), "");
}

// Walks through all named slots and ties each constant to the entry of the RF or static dictionary
// that its target number selects.
TEST(NamelistDictionaryTest, ConstantsStandInTheSlotsOfTheirDictionaryNames) {
  const auto dictionary = NamelistDictionary();
  // One more than the slots, because they count from 1 and 0 is the answer of FindNamelistSlot for
  // an unknown name.
  ASSERT_EQ(dictionary.size(), static_cast<std::size_t>(kNamelistSlots + 1));
  const SlotTexts rf = InitialRfConstantDictionary();
  const SlotTexts stat = InitialStaticConstantDictionary();
  // Accepted names that differ from the name in the dictionary entry they fill, so the name
  // comparisons leave them out.
  const std::set<std::string> aliases = {"FREQS", "BETAD"};
  int used = 0;
  for (int s = 1; s <= kNamelistSlots; ++s) {
    const NamelistSlot& slot = dictionary[static_cast<std::size_t>(s)];
    if (slot.Name.empty()) continue;
    ++used;
    SCOPED_TRACE(std::string(slot.Name));
    // The four stretches must not overlap and must leave no named slot out, so the count has to be
    // exactly 1.
    int groups = 0;
    for (int g = 0; g < 4; ++g) {
      const NamelistStretch stretch = NamelistStretchOf(g);
      groups += s >= stretch.First && s <= stretch.Last;
    }
    EXPECT_EQ(groups, 1);
    using enum NamelistDestination;
    const NamelistDestination d = slot.Destination;
    // Derived from the destination alone, to be set against the type and names that the constant
    // dictionaries state.
    const bool integer = d == CommonInteger || d == RfInteger || d == StaticInteger;
    const bool inRf = d == CommonInteger || d == CommonReal || d == RfInteger || d == RfReal;
    const bool inStatic = d == CommonInteger || d == CommonReal || d == StaticInteger || d == StaticReal;
    const std::string name(slot.Name);
    // Leaves out names that are no constants, and a slot whose name is found earlier in the REG
    // stretch.
    if ((!inRf && !inStatic) || FindNamelistSlot(kRegGroup, name) != s) continue;  // a second IRMAX never wins
    const std::string& entry = inRf ? rf(slot.Target) : stat(slot.Target);
    if (!aliases.contains(name)) {
      EXPECT_EQ(Trimmed(EntryName(entry)), name);
    }
    EXPECT_EQ(EntryType(entry) == 'I', integer);
    // A common name is the slot's name in both dictionaries, an RF-only or a
    // static-only name in its own only.
    EXPECT_EQ(Trimmed(EntryName(rf(slot.Target))) == name, inRf && !aliases.contains(name));
    EXPECT_EQ(Trimmed(EntryName(stat(slot.Target))) == name, inStatic);
  }
  // Counts the slots that have a name; adding or removing an accepted name changes it.
  EXPECT_EQ(used, 254);

  // First slot wins; each group sees its own stretch only.
  EXPECT_EQ(dictionary[static_cast<std::size_t>(FindNamelistSlot(kRegGroup, "IRMAX"))].Destination,
            NamelistDestination::CommonInteger);
  EXPECT_NE(FindNamelistSlot(kMtGroup, "MTID"), 0);
  // The name has one slot per group, which is how its value reaches different fields in REG and
  // MT.
  EXPECT_NE(FindNamelistSlot(kMtGroup, "MTID"), FindNamelistSlot(kRegGroup, "MTID"));
  EXPECT_EQ(FindNamelistSlot(kPoGroup, "MTID"), 0);
  EXPECT_EQ(FindNamelistSlot(kPoaGroup, "X"), 0);
  // Numbered names end at 8, so a higher number is unknown and not read as XREG1 with a further
  // digit.
  EXPECT_EQ(FindNamelistSlot(kRegGroup, "XREG10"), 0);
  EXPECT_EQ(FindNamelistSlot(kRegGroup, "FREQUENCY"), 0);

  // Collected in a set, so a name that fills several slots counts once.
  std::set<std::string> firstOnly;
  for (const NamelistSlot& slot : dictionary)
    if (slot.FirstRegOnly) firstOnly.insert(std::string(slot.Name));
  std::set<std::string> expected = {"DX",   "DY",   "RX",     "RY",    "LINES", "LINESX", "LINESY", "KMAX",  "LMAX",
                                    "KPROB", "ICYLIN", "NBSUP", "NBSLO", "NBSRT", "NBSLF", "CONV",  "XDRI", "YDRI",
                                    "MODE", "XJFACT"};
  // Each of the six lists adds its plain name and the numbers 1 to 8: 54 names besides the 20
  // above, 74 in all.
  for (const char* list : {"XREG", "YREG", "LINEX", "LINEY", "KREG", "LREG"}) {
    expected.insert(list);
    for (int k = 1; k <= 8; ++k) expected.insert(list + std::to_string(k));
  }
  // Equal sets: a name wrongly confined to the first REG group fails as surely as one that lacks
  // the flag.
  EXPECT_EQ(firstOnly, expected);
}

}  // namespace
}  // namespace qz
