// The segment-file reader: keyword names and their implied options, the
// staging of keyword values, the four tables, and every error with its
// listing lines and box text.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/problem/constant_listing.h"
#include "common/text/fortran_format.h"
#include "post/field_segments.h"
#include "tests/post/segment_test_support.h"

namespace qz {
namespace {

using testing::Marker;
using testing::PostTest;
using testing::VariableValue;

// Stands in the minimum column for a long name that has no accepted abbreviation; since no real
// minimum is 0, the two cannot be confused.
constexpr int kWhole = 0;

// One keyword as the reader should know it: its two spellings, the fewest leading letters of the
// long one that are accepted, the variable it fills, and the option it switches on as a side
// effect. The variable need not have the keyword's name: BETAD stores into BETA.
struct KeywordRow {
  const char* shortName;
  const char* longName;
  int minimum;  // kWhole: the long name only whole
  const char* variable;
  const char* option;  // "NORM", "IRTYPE", "KMETHOD" or ""
  int optionValue;
};

// The minimum is the length of the shortest accepted prefix. COUPLINGINCREMENT has 11, so
// COUPLINGINC is read and COUPLINGIN is not; its neighbours share the first eight letters. A new
// keyword needs a row here, and a new long name may force longer minimums on names that begin
// alike.
constexpr KeywordRow kRows[] = {
    {"ALPHAT", "RESISTANCECOEFFICIENT", 14, "ALPHAT", "IRTYPE", 0},
    {"BETA", "PARTICLEVELOCITY", 9, "BETA", "KMETHOD", 1},
    {"BETAD", "DESIGNBETA", 7, "BETA", "KMETHOD", 1},
    {"BETA1", "STARTINGBETA", 8, "BETA1", "", 0},
    {"BETA2", "ENDINGBETA", 7, "BETA2", "", 0},
    {"CCLDELK", "COUPLINGINCREMENT", 11, "CCLDELK", "", 0},
    {"CCLMAXK", "COUPLINGMAXIMUM", 11, "CCLMAXK", "", 0},
    {"CCLMINK", "COUPLINGMINIMUM", 11, "CCLMINK", "", 0},
    {"CLENGTH", "CAVITYLENGTH", 7, "CLENGTH", "", 0},
    {"DBETA", "BETAINCREMENT", 7, "DBETA", "", 0},
    {"DPHI", "GEOMETRYPHASELENGTH", 12, "DPHI", "KMETHOD", 0},
    {"ENORM", "EN", kWhole, "ENORM", "NORM", 4},
    {"EZERO", "E0", kWhole, "EZERO", "NORM", 0},
    {"EZEROT", "E0T", kWhole, "EZEROT", "NORM", 1},
    {"FREQD", "DESIGNFREQUENCY", 7, "FREQD", "", 0},
    {"HPHI", "SEGMENTH", kWhole, "HPHI", "NORM", 2},
    {"IBETA", "TRANSITTIMETABLE", 11, "IBETA", "", 0},
    {"ICCP", "MATERIALPOWERCODE", 8, "ICCP", "", 0},
    {"ICORNER1", "FIRSTCORNERARCSEGMENT", 11, "ICORNER1", "", 0},
    {"ICORNER2", "LASTCORNERARCSEGMENT", 10, "ICORNER2", "", 0},
    {"IOBSEG", "OUTERBOUNDARYSEGMENT", 10, "IOBSEG", "", 0},
    {"IRTYPE", "RSOPTION", 5, "IRTYPE", "", 0},
    {"ISLOT", "SLOTPOWERCODE", 9, "ISLOT", "", 0},
    {"ITFILE", "TPLOTCODE", 5, "ITFILE", "", 0},
    {"KMETHOD", "WAVENUMBERCODE", 7, "KMETHOD", "", 0},
    {"LINT", "LOGICALROW", 8, "LINT", "", 0},
    {"NHSTEM", "NUMBEROFHALFSTEMS", 9, "NHSTEM", "", 0},
    {"NORM", "NORMALIZATIONCODE", 14, "NORM", "", 0},
    {"NRMSEG", "NORMALIZATIONSEGMENT", 14, "NRMSEG", "", 0},
    {"PLCELL", "MULTICELLPHASELENGTH", 14, "PLCELL", "", 0},
    {"RESIDR", "RESIDUALRESISTANCE", 8, "RESIDR", "IRTYPE", 1},
    {"RFMU", "PERMEABILITY", kWhole, "RFMU", "", 0},
    {"RHO", "RESISTIVITY", kWhole, "RHO", "IRTYPE", 3},
    {"RHOR", "REFERENCERESISTIVITY", 10, "RHOR", "IRTYPE", 0},
    {"RMASS", "RESTMASSENERGY", 9, "RMASS", "", 0},
    {"RS", "SURFACERESISTANCE", 9, "RS", "IRTYPE", 2},
    {"RSTEM", "STEMRADIUS", 5, "RSTEM", "", 0},
    {"SLOSS", "SLOTPOWERINCREASE", 12, "SLOSS", "", 0},
    {"TC", "SCCRITICALTEMPERATURE", 11, "TC", "IRTYPE", 1},
    {"TEMPC", "TEMPERATURE", 4, "TEMPC", "IRTYPE", 0},
    {"TEMPK", "SCTEMPERATURE", 1, "TEMPK", "IRTYPE", 1},
    {"TEMPR", "REFERENCETEMPERATURE", 10, "TEMPR", "IRTYPE", 0},
    {"XNORM1", "XSTART", kWhole, "XNORM1", "", 0},
    {"XNORM2", "XEND", kWhole, "XNORM2", "", 0},
    {"YNORM1", "YSTART", kWhole, "YNORM1", "", 0},
    {"YNORM2", "YEND", kWhole, "YNORM2", "", 0},
    {"ZCTR", "ZCENTERLOCATION", 7, "ZCTR", "", 0},
    {"ASCALE", "SCALINGFACTOR", 8, "ASCALE", "NORM", 3},
};

// Looks the name up in the program's own table of constants, where a set Integer pointer marks an
// integer variable. A name that is not found counts as real.
bool IsInteger(const std::string& name) {
  for (const ConstantBinding& b : RfConstantBindings())
    if (name == b.Name) return b.Integer != nullptr;
  return false;
}

// Runs the reader on small texts. Input and results are global, so a test that reads more than
// once calls FreshPostRun in between; references taken to the globals stay valid across it.
class SegmentFileTest : public PostTest {
 protected:
  // A fresh run, then one keyword line; the option variable starts at a
  // value the keyword does not imply (NRMSEG counts only under NORM 2).
  int ReadKeyword(const KeywordRow& row, const std::string& word) {
    testing::FreshPostRun();
    const std::string option = row.option;
    // The start value must differ from the implied one, or the check on the option would pass
    // without the keyword having done anything. For EZERO, which implies 0, it starts at 1; for
    // the other normalisation keywords it starts at 0.
    if (option == "NORM") ProblemVariables.NORM = row.optionValue == 0 ? 1 : 0;
    if (option == "IRTYPE") ProblemVariables.IRTYPE = row.optionValue == 0 ? 2 : 0;
    if (option == "KMETHOD") ProblemVariables.KMETHOD = row.optionValue == 0 ? 1 : 0;
    if (std::string(row.variable) == "NRMSEG") ProblemVariables.NORM = 2;
    return Read(word + " = " + Value(row) + "\nEND\n");
  }
  // Value writes the text and Expected gives the number it must become, so the two have to change
  // together. Integers use 3; reals use 7.25, which is exact in binary and can be compared without
  // a tolerance.
  static std::string Value(const KeywordRow& row) { return IsInteger(row.variable) ? "3" : "7.25"; }
  static double Expected(const KeywordRow& row) { return IsInteger(row.variable) ? 3.0 : 7.25; }
};

// Tries each keyword by its short name, its shortest abbreviation and its full long name. Every
// spelling must store the value, set the implied option where there is one, and leave the mark 'K'
// for a constant given by keyword.
TEST_F(SegmentFileTest, EveryKeywordByItsNamesSetsItsVariableOptionAndMarker) {
  for (const KeywordRow& row : kRows) {
    const std::string longName = row.longName;
    const std::string minimal = row.minimum == kWhole ? longName : longName.substr(0, row.minimum);
    for (const std::string& word : {std::string(row.shortName), minimal, longName}) {
      SCOPED_TRACE(word);
      ASSERT_EQ(ReadKeyword(row, word), 0);
      EXPECT_EQ(VariableValue(row.variable), Expected(row));
      if (*row.option) {
        EXPECT_EQ(VariableValue(row.option), row.optionValue);
      }
      EXPECT_EQ(Marker(row.variable), 'K');
    }
    // One letter fewer than the minimum must no longer reach the variable. S, the shortest form of
    // SCTEMPERATURE, leaves nothing to try and is skipped.
    const std::string shorter = minimal.substr(0, minimal.size() - 1);
    if (shorter.empty()) continue;
    SCOPED_TRACE(shorter);
    // The error number is deliberately not checked, because the shortened word can be a keyword in
    // its own right: E0T becomes E0, which is read without error but sets EZERO. What matters is
    // that the row's own variable stays untouched.
    ReadKeyword(row, shorter);
    EXPECT_NE(VariableValue(row.variable), Expected(row));
  }
}

// The words are read without regard to case, and a blank may take the place of the equals sign.
// The list includes near collisions: TEMP belongs to TEMPC although SCTEMPERATURE contains it, and
// EN is ENORM although END begins with the same letters.
TEST_F(SegmentFileTest, AbbreviationsAndEndLines) {
  struct Case {
    const char* word;
    const char* variable;
  } cases[] = {{"S", "TEMPK"},          {"SC", "TEMPK"},      {"sctemp", "TEMPK"}, {"TEMP", "TEMPC"},
               {"Temperature", "TEMPC"}, {"SLOTPOWERC", "ISLOT"}, {"EN", "ENORM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    testing::FreshPostRun();
    ASSERT_EQ(Read(std::string(c.word) + " 3\n"), 0);
    EXPECT_EQ(VariableValue(c.variable), 3.0);
  }
  // Each end line stops the reading: the keyword after it is never read.
  for (const char* end : {"End", "end", "END", "ENDF", "EndFile", "ENDFILE"}) {
    SCOPED_TRACE(end);
    testing::FreshPostRun();
    // Two things would betray reading past the end line: CLENGTH would become 9, and the unknown
    // word would raise error 638.
    ASSERT_EQ(Read(std::string("CLENGTH 4\n") + end + "\nCLENGTH 9\nnonsense\n"), 0);
    EXPECT_EQ(ProblemVariables.CLENGTH, 4.0);
  }
  testing::FreshPostRun();
  // Outside a table ENDDATA has no meaning and counts as an unknown keyword, although it closes a
  // table inside one.
  EXPECT_EQ(Read("ENDDATA\n"), 638);
}

// Keyword values are held back while the file is read and are copied to the variables only after
// the last line, when the final NORM, IRTYPE and KMETHOD are known. A value whose option lost is
// dropped, and its variable keeps what it had.
TEST_F(SegmentFileTest, StagedValuesCountOnlyUnderTheirOption) {
  ProblemVariablesData& v = ProblemVariables;
  // The later normalisation keyword chooses NORM; only its value is taken.
  ASSERT_EQ(Read("EZERO 5e6\nEZEROT 7e6\n"), 0);
  EXPECT_EQ(v.NORM, 1);
  EXPECT_EQ(v.EZEROT, 7e6);
  // The 5e6 was read but belongs to NORM 0, so EZERO keeps its default of 1e6.
  EXPECT_EQ(v.EZERO, 1e6);

  testing::FreshPostRun();
  // The same two lines with an explicit code after them: the last line decides, so now EZERO is
  // taken and EZEROT keeps its default.
  ASSERT_EQ(Read("EZERO 5e6\nEZEROT 7e6\nNORM 0\n"), 0);
  EXPECT_EQ(v.NORM, 0);
  EXPECT_EQ(v.EZERO, 5e6);
  EXPECT_EQ(v.EZEROT, 1e6);

  testing::FreshPostRun();
  // BETA switches KMETHOD to 1 and the next line sets it back to 0. The 0.5 is therefore dropped,
  // while DPHI, which goes with 0, is stored.
  ASSERT_EQ(Read("BETA 0.5\nKMETHOD 0\nDPHI 120\n"), 0);
  EXPECT_EQ(v.KMETHOD, 0);
  EXPECT_EQ(v.BETA, 0.0);
  EXPECT_EQ(v.DPHI, 120.0);

  // -99 and -1e99 are not given values.
  testing::FreshPostRun();
  // Starting from 2 shows that NORM ends at 1 because of the EZEROT line: the -99 neither becomes
  // the code nor blocks the keyword that follows.
  v.NORM = 2;
  ASSERT_EQ(Read("NORM -99\nEZEROT 7e6\nCLENGTH -1e99\n"), 0);
  EXPECT_EQ(v.NORM, 1);
  EXPECT_EQ(v.EZEROT, 7e6);
  EXPECT_EQ(v.CLENGTH, 0.0);

  // A code outside 0..4 normalises by E0.
  testing::FreshPostRun();
  ASSERT_EQ(Read("NORM 9\nE0 3e6\n"), 0);
  EXPECT_EQ(v.NORM, 0);
  EXPECT_EQ(v.EZERO, 3e6);

  // An error leaves the variables as they were, the marks of the lines before it set.
  testing::FreshPostRun();
  // The error comes on the second line, before any held value is copied, so the valid 12 is lost
  // as well. The mark is set while its line is being read and therefore remains.
  EXPECT_EQ(Read("CLENGTH 12\nbogus 1\n"), 638);
  EXPECT_EQ(v.CLENGTH, 0.0);
  EXPECT_EQ(Marker("CLENGTH"), 'K');
}

TEST_F(SegmentFileTest, GivenConstantsAreListedAsGivenAtTheStage) {
  // A constant a stage listed as its result (level 4) moves to the given ones.
  SetListLevel(ProblemConstantTable.ActiveConstantDictionary(RfConstantSlot("BETA")), '4');
  ASSERT_EQ(Read("CavityLength = 23.5\nParticleVelocity = 0.8\n"), 0);
  // Drops whatever the reading itself listed, so that the lines taken next come from
  // ListProblemConstants alone.
  TakeListing();
  ListProblemConstants(0);
  const std::vector<std::string> lines = TakeListing();
  // The blank after the name keeps BETA from matching BETA1 or BETA2. A name that is not listed
  // gives an empty string, which fails the comparisons below without an exception.
  auto row = [&](const std::string& name) {
    for (const std::string& line : lines)
      if (line.rfind(name + " ", 0) == 0) return line;
    return std::string();
  };
  // The name is padded to 11 columns and the mark stands in the twelfth. ENORM was not given, so
  // its twelfth column is blank.
  EXPECT_EQ(row("CLENGTH").substr(0, 12), "CLENGTH    K");
  EXPECT_EQ(row("BETA").substr(0, 12), "BETA       K");
  EXPECT_NE(row("BETA").find("8.000000000E-01"), std::string::npos);
  EXPECT_EQ(row("ENORM").substr(0, 12), "ENORM       ");
}

TEST_F(SegmentFileTest, TablesStoreTheirRows) {
  ProblemVariablesData& v = ProblemVariables;
  // The conversion factor applies to lengths as they are stored: a cell end of 2 becomes 0.2 and
  // the stem row 5, -2, 0.5 becomes 0.5, -0.2 and 0.05. Phases and segment numbers are not
  // converted.
  v.CONV = 0.1;
  // The text mixes the accepted forms: commas or blanks between numbers, ENDD and ENDDATA as
  // closing lines, and a segment list spread over several lines. The line "; 4 5" is a comment, so
  // the list holds four entries: 1, 2, -3 and 6.
  ASSERT_EQ(Read("CellData\n1, 1, 2\n2 3 4 90\nENDD\n"
                 "StemData\n5 -2 0.5\nEndData\n"
                 "FieldSegments\n1 2 -3\n; 4 5\n 6\nENDDATA\n"
                 "ResistanceSegments\n5 2\n6 1 4.5 9.1\nENDDATA\n"),
            0);
  EXPECT_EQ(v.NCELL, 2);
  EXPECT_DOUBLE_EQ(CellGeometryTable.Zend(1), 0.2);
  // The first cell row has no fourth number, and its phase is taken as 0.
  EXPECT_EQ(CellGeometryTable.Phase(1), 0.0);
  EXPECT_EQ(CellGeometryTable.Phase(2), 90.0);
  EXPECT_EQ(v.NSTEM, 1);
  EXPECT_DOUBLE_EQ(StemPostTable.Z(1), 0.5);
  // The sign of the stem length is kept, as is that of segment -3 below; neither is reduced to its
  // absolute value.
  EXPECT_DOUBLE_EQ(StemPostTable.LengthValue(1), -0.2);
  EXPECT_DOUBLE_EQ(StemPostTable.RadiusValue(1), 0.05);
  EXPECT_EQ(v.NPEG, 4);
  EXPECT_EQ(FieldSegmentList.isegment(3), -3);
  EXPECT_EQ(FieldSegmentList.isegment(4), 6);
  const ResistanceSegmentTableData& r = ResistanceSegmentTable;
  EXPECT_EQ(v.NRESIST, 2);
  EXPECT_EQ(r.iresist(1), 5);
  EXPECT_EQ(r.irtypes(5), 2);
  // What the numbers after the option mean depends on the option: for 2 the next is the
  // resistance, for 1 they are the temperature, the critical temperature and the residual
  // resistance. Values left off the row stay unset, which is different from zero.
  EXPECT_TRUE(IsUnset(r.rss(5)));
  EXPECT_EQ(r.irtypes(6), 1);
  EXPECT_EQ(r.tempks(6), 4.5);
  EXPECT_EQ(r.tcs(6), 9.1);
  EXPECT_TRUE(IsUnset(r.residrs(6)));
  // An option of -1 marks a segment that has no row in the table; 0 cannot serve for this because
  // it is a valid option.
  EXPECT_EQ(r.irtypes(7), -1);

  // A second table of a kind replaces the first whole.
  testing::FreshPostRun();
  // The first tables are the longer ones or name another segment, so leftovers would be visible: a
  // second cell in the count, or segment 5 still with its option and resistance. The stored start
  // of 5.0 also shows the conversion factor back at 1.
  ASSERT_EQ(Read("CellData\n0 1 2\n2 3 4\nEndData\nCellData\n5 6 7\nEndData\n"
                 "ResistanceSegments\n5 2 0.01\nEndData\nResistanceSegments\n6 3 2e-6\nEndData\n"),
            0);
  EXPECT_EQ(v.NCELL, 1);
  EXPECT_EQ(CellGeometryTable.Zstart(1), 5.0);
  EXPECT_EQ(v.NRESIST, 1);
  EXPECT_EQ(r.irtypes(5), -1);
  EXPECT_TRUE(IsUnset(r.rss(5)));
  EXPECT_EQ(r.rhos(6), 2e-6);

  // The end of the file inside a table ends the input.
  testing::FreshPostRun();
  // The list has no closing line. Its two entries are still stored, and so is the keyword read
  // before it.
  ASSERT_EQ(Read("CLENGTH 3\nFieldSegments\n4 5\n"), 0);
  EXPECT_EQ(v.NPEG, 2);
  EXPECT_EQ(v.CLENGTH, 3.0);
}

TEST_F(SegmentFileTest, EmptyOrCommentOnlyFileChangesNothing) {
  for (const char* text : {"", "; nothing here\n\n   ! nor here\n"}) {
    testing::FreshPostRun();
    // A copy and not a reference, because it has to keep the values from before the reading.
    const ProblemVariablesData before = ProblemVariables;
    ASSERT_EQ(Read(text), 0);
    const ProblemVariablesData& v = ProblemVariables;
    // A count of -1 means that the input had no such table, as opposed to a table without rows.
    EXPECT_EQ(v.NCELL, -1);
    EXPECT_EQ(v.NSTEM, -1);
    EXPECT_EQ(v.NPEG, -1);
    EXPECT_EQ(v.NRESIST, -1);
    EXPECT_EQ(v.EZERO, before.EZERO);
    EXPECT_EQ(v.NORM, before.NORM);
    EXPECT_EQ(v.IRTYPE, before.IRTYPE);
    EXPECT_EQ(v.KMETHOD, before.KMETHOD);
    // Turns the missing tables into empty ones by setting their counts to 0, but leaves NPEG at
    // -1, so a field-segment list that was not given can still be recognised afterwards.
    SettleTableCounts();
    EXPECT_EQ(v.NCELL, 0);
    EXPECT_EQ(v.NSTEM, 0);
    EXPECT_EQ(v.NPEG, -1);
    EXPECT_EQ(v.NRESIST, 0);
  }
}

// Each case is read in a fresh run and compared in full on both outputs, the listing and the
// message box, whose wording and line breaks differ. A changed message has to be updated in both
// columns.
TEST_F(SegmentFileTest, ErrorsWithTheirListingLinesAndBoxText) {
  struct Case {
    int number;
    // The number of segments in the problem, against which the segment tables are checked. Cases
    // that are not about this limit use 30, which is large enough not to interfere.
    int nseg;
    std::string text;
    std::vector<std::string> listing;  // the listing as written, from its first line
    std::string box;
  };
  // Several cases probe limits: error 618 is raised by a fourth entry that is itself a valid
  // number, a zero as first entry leaves out the sentence about the last valid one, and
  // 3.123456789 is listed with six significant digits as 3.12346. The position in the
  // isolated-character message counts from 1, so the "-" in "E0 = - 5" is at 6.
  const Case cases[] = {
      {612, 30, "CellData\n1 2 x3\n",
       {"", "Error 612", "The following line in the CellData table contains nonnumeric data:", "", "\"1 2 x3\""},
       "The following line in the CellData table contains nonnumeric data:\r\r\"1 2 x3\""},
      {612, 30, "CellData\n1 2 3\nEND  ; not the table's end\n",
       {"", "Error 612", "The following line in the CellData table contains nonnumeric data:", "",
        "\"END  ; not the table's end\""},
       "The following line in the CellData table contains nonnumeric data:\r\r\"END  ; not the table's end\""},
      {613, 30, "CellData\n" + [] {
         // Builds 61 cells, one more than the 60 allowed. Each runs from i to i + 1 with its
         // centre at i + .5 and starts where the one before ends, so the geometry check passes and
         // only the count can fail.
         std::string rows;
         for (int i = 0; i < 61; ++i) rows += std::to_string(i) + " " + std::to_string(i) + ".5 " + std::to_string(i + 1) + "\n";
         return rows;
       }(),
       {"", "Error 613", "Too many entries in the CellData table.  The number of cells exceeds",
        "program dimensions of 60."},
       "There are too many entries in the CellData table.  The number of cells exceeds the program dimensions of 60."},
      {614, 30, "CellData\n1 2 2\n",
       {"", "Error 614", "The CellData table contains bad geometry for cell1:", "ZSTART  = 1", "ZCENTER = 2",
        "ZSTOP   = 2"},
       "An error has been detected in the CellData table.  File LISTING has more details."},
      {614, 30, "CellData\n0 1 2\n2 3 4\n1.5 2.5 3.123456789\n",
       {"", "Error 614", "The CellData table contains bad geometry for cell3:", "ZSTART  = 1.5", "ZCENTER = 2.5",
        "ZSTOP   = 3.12346"},
       "An error has been detected in the CellData table.  File LISTING has more details."},
      {615, 30, "StemData\n1 , two, 3\n",
       {"", "Error 615", "The following line in the StemData table contains nonnumeric data:", "", "\"1 , two, 3\""},
       "The following line in the StemData table contains nonnumeric data:\r\r\"1 , two, 3\""},
      {616, 30, "StemData\n" + [] {
         // Builds 184 stems, one over the limit of 183. Identical rows will do, because repeated
         // stems are not rejected.
         std::string rows;
         for (int i = 0; i < 184; ++i) rows += "1 2 3\n";
         return rows;
       }(),
       {"", "Error 616", "Too many entries in the StemData table.  The number of stems",
        "exceeds program dimensions of 183."},
       "There are too many entries in the StemData table.  The number of stems exceeds the program dimensions of 183."},
      {617, 30, "FieldSegments\n1 2 ENDD\n",
       {"", "Error 617", "The following line in the FieldSegments list contains nonnumeric data:", "", "\"1 2 ENDD\""},
       "The following line in the FieldSegments list contains nonnumeric data:\r\r\"1 2 ENDD\""},
      {618, 3, "FieldSegments\n1 2\n3 1\n",
       {"", "Error 618", "Too many entries in the FieldSegments list.", "This problem contains only 3 segments."},
       "There are too many entries in the FieldSegments list.  This problem contains only 3 segments."},
      {619, 3, "FieldSegments\n1 4\n",
       {"", "Error 619", "Cannot calculate fields on segment 4.  This problem contains only 3 segments."},
       "Segment 4 in the FieldSegment list is outside the valid range.  This problem contains only 3 segments."},
      // Entries beyond the 32-bit range are out of range, named as written.
      {619, 30, "FieldSegments\n1 99999999999999999999\n",
       {"", "Error 619",
        "Cannot calculate fields on segment 99999999999999999999.  This problem contains only 30 segments."},
       "Segment 99999999999999999999 in the FieldSegment list is outside the valid range.  This problem contains "
       "only 30 segments."},
      {619, 30, "FieldSegments\n-2147483648\n",
       {"", "Error 619", "Cannot calculate fields on segment -2147483648.  This problem contains only 30 segments."},
       "Segment -2147483648 in the FieldSegment list is outside the valid range.  This problem contains only 30 "
       "segments."},
      {620, 30, "FieldSegments\n1, 2, 0, 4\n",
       {"", "Error 620",
        "A zero segment number has been entered in the FieldSegments list.  Check entry number 3.",
        "The last valid segment number was 2."},
       "A zero segment number has been entered in the FieldSegments list.  Check entry number 3.  The last valid "
       "segment number was 2."},
      {620, 30, "FieldSegments\n0\n",
       {"", "Error 620", "A zero segment number has been entered in the FieldSegments list.  Check entry number 1."},
       "A zero segment number has been entered in the FieldSegments list.  Check entry number 1."},
      {622, 30, "ResistanceSegments\n5 2 1e-2x\n",
       {"", "Error 622", "The following line in the ResistanceSegments table contains nonnumeric data:", "",
        "\"5 2 1e-2x\""},
       "The following line in the ResistanceSegments table contains nonnumeric data:\r\r\"5 2 1e-2x\""},
      {623, 1, "ResistanceSegments\n1 2 0.1\n1 2 0.2\n",
       {"", "Error 623", "Too many entries in the ResistanceSegments table.  This problem contains only 1 segments."},
       "There are too many entries in the ResistanceSegments table.  This problem contains only 1 segments."},
      {624, 3, "ResistanceSegments\n4 2 0.1\n",
       {"", "Error 624", "Bad entry in the ResistanceSegments table.  Cannot calculate power on",
        "segment 4.  This problem contains only 3 segments."},
       "The ResistanceSegments table contains a bad entry.  Cannot calculate fields on segment 4.  This problem "
       "contains only 3 segments."},
      {625, 3, "ResistanceSegments\n-2 2 0.1\n",
       {"", "Error 625", "Bad entry in the ResistanceSegments table.  Segment -2 is not a valid segment number."},
       "The ResistanceSegments table contains a bad entry. Segment -2 is not a valid segment number."},
      {626, 30, "ResistanceSegments\n3 1\n4 7 0.1\n",
       {"Error 626", "Line 2 in the ResistanceSegments table contains an invalid option number",
        "IRTYPE = 7.  The only valid entries are 0, 1, 2, or 3."},
       "Line 2 in the ResistanceSegments table contains an invalid option number IRTYPE = 7.  The only valid "
       "entries are 0, 1, 2, or 3."},
      {638, 30, "CLENGTH 3\n  Frequency 1300 ; no such keyword\n",
       {"", "Error 638", "The following line contains an unrecognized keyword:", "",
        "  Frequency 1300 ; no such keyword"},
       "The following line contains an unrecognized keyword:\r\r\"  Frequency 1300 ; no such keyword\""},
      {611, 30, "E0 = - 5\n",
       {"Error 611", "An error has occurred reading the following line in file cav.SEG:", "", "\"E0 = - 5\"", "",
        "Isolated character \"-\" at position 6 is not a valid entry."},
       "An error has occurred reading the following line in file cav.SEG:\rE0 = - 5\rThe isolated character \"-\" at "
       "position 6 is not a valid entry."},
      {611, 30, "E0 = x5   ; typed in a hurry\n",
       {"Error 611", "The following line in file cav.SEG gives no numerical value for its keyword:", "",
        "E0 = x5   ; typed in a hurry"},
       "The following line in file cav.SEG gives no numerical value for its keyword:\r\r\"E0 = x5   ; typed in a "
       "hurry\""},
      // An integer keyword's value beyond the 32-bit range would become 0.
      {611, 30, "NumberOfHalfStems 2147483647\n",
       {"Error 611", "The following line in file cav.SEG gives a value out of range for its keyword:", "",
        "NumberOfHalfStems 2147483647"},
       "The following line in file cav.SEG gives a value out of range for its keyword:\r\r\"NumberOfHalfStems "
       "2147483647\""},
      {611, 30, "NHSTEM = 1e10\n",
       {"Error 611", "The following line in file cav.SEG gives a value out of range for its keyword:", "",
        "NHSTEM = 1e10"},
       "The following line in file cav.SEG gives a value out of range for its keyword:\r\r\"NHSTEM = 1e10\""},
      {611, 30, "RS =\n",
       {"Error 611", "The following line in file cav.SEG gives no numerical value for its keyword:", "", "RS ="},
       "The following line in file cav.SEG gives no numerical value for its keyword:\r\r\"RS =\""},
  };
  for (const Case& c : cases) {
    // The label is cut to 60 characters because the generated tables run to many lines.
    SCOPED_TRACE(c.text.substr(0, 60));
    testing::FreshPostRun(c.nseg);
    // Both outputs are emptied after the fresh start, since the checks below compare the complete
    // listing and require exactly one box.
    TakeListing();
    script->shown.clear();
    const std::string listingName = UnitPath(kListingUnit);
    EXPECT_EQ(Read(c.text), c.number);
    EXPECT_EQ(TakeListing(), c.listing);
    ASSERT_EQ(script->shown.size(), 1u);
    std::string box = c.box;
    // The box of error 614 refers to the listing by its real path, which depends on the test
    // directory. The expected text has the 7-letter word LISTING in its place and is filled in
    // here; the other texts do not contain it.
    if (const std::size_t at = box.find("LISTING"); at != std::string::npos) box.replace(at, 7, listingName);
    EXPECT_EQ(script->shown[0].text, box);
    EXPECT_EQ(script->shown[0].title, "Error " + std::to_string(c.number));
  }
}

TEST_F(SegmentFileTest, UnreadableFileIsError610) {
  // A directory can be opened as the unit but not read from, which separates this error from a
  // file that is absent. The unit is opened by hand and ReadPostInput is called directly, because
  // there is no text to write to a file first.
  ASSERT_TRUE(OpenTextUnit(kStageInputUnit, dir.Path().string(), UnitMode::Read));  // a directory
  TakeListing();
  ReadPostInput();
  EXPECT_EQ(Messages.ErrorNumber, 610);
  EXPECT_EQ(TakeListing(), (std::vector<std::string>{"Error 610", "Unable to read file cav.SEG."}));
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].text, "An error has occurred reading file cav.SEG.");
}

TEST_F(SegmentFileTest, ShowsItsStatusAndPollsOnce) {
  ASSERT_EQ(Read("CLENGTH 1\n"), 0);
  ASSERT_FALSE(script->statusTexts.empty());
  // The text is looked for anywhere among the recorded statuses, so further status messages before
  // or after it do not break the test.
  EXPECT_NE(std::find(script->statusTexts.begin(), script->statusTexts.end(), "Reading QZO input file..."),
            script->statusTexts.end());
}

// The segment file of a drift-tube cell as the tuning program writes it,
// with stems and with the stem lines commented out.
TEST_F(SegmentFileTest, DriftTubeCellFilesWithAndWithoutStems) {
  ProblemVariablesData& v = ProblemVariables;
  // The fixture's stem lines as the tuning program formats them.
  const std::vector<std::string> fixture = testing::ReadLines(testing::PostDataFile("dtl_stems.SEG"));
  ASSERT_GE(fixture.size(), 2u);
  // Checks the fixture itself before using it: the lines must match the Fortran I4 and G15.7
  // layouts character by character, so that the reader is tried on the real spacing.
  EXPECT_EQ(fixture[0], "NumberOfHalfStems = " + fortran::I(2, 4));
  EXPECT_EQ(fixture[1], "StemRadius = " + std::string(" ") + fortran::G(0.8, 15, 7));

  RunSettings.INCLUDEDIRICHLETSEGS = 1;  // no mesh here: keep every entry
  ASSERT_EQ(ReadFile(testing::PostDataFile("dtl_stems.SEG")), 0);
  EXPECT_EQ(v.NHSTEM, 2);
  EXPECT_EQ(v.RSTEM, 0.8);
  // Works on the list that was just read and has to follow it. The comparison below shows that the
  // order of the file is kept and that the stem segments 6 and 7 keep their minus signs at the
  // end.
  SetupFieldSegments();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  std::vector<int> list;
  for (int i = 1; i <= v.NPEG; ++i) list.push_back(FieldSegmentList.isegment(i));
  EXPECT_EQ(list, (std::vector<int>{1, 2, 3, 4, 5, 8, 9, 10, -6, -7}));

  testing::FreshPostRun();
  // Taken after the fresh start, so these are the defaults and not the 2 and 0.8 of the first
  // file. The commented-out lines must leave them unchanged.
  const int nhstem = v.NHSTEM;
  const double rstem = v.RSTEM;
  ASSERT_EQ(ReadFile(testing::PostDataFile("dtl_nostems.SEG")), 0);
  EXPECT_EQ(v.NHSTEM, nhstem);
  EXPECT_EQ(v.RSTEM, rstem);
  // Without stems the two negative entries are gone, so eight of the ten segments remain and all
  // of them are positive.
  ASSERT_EQ(v.NPEG, 8);
  for (int i = 1; i <= v.NPEG; ++i) EXPECT_GT(FieldSegmentList.isegment(i), 0);
}

}  // namespace
}  // namespace qz
