// The elliptical-cavity control file read into its table, in process.
#include <filesystem>
#include <functional>

#include "tests/ell/ell_test_support.h"

namespace qz {
namespace {

using testing::DataFile;
using testing::OneProblem;
using testing::kRequiredLines;

// As the tests below use it, Read returns -1 once the control file text is accepted and 1 when a
// fault ended the reading, and script->shown collects the messages shown on the way.
class EllControlFileTest : public testing::EllTest {};

// One expected entry of the table: problems count from 1, column is a kEll constant, and mark is 0
// where the entry should carry no PREVIOUS or REPLACE mark.
struct Cell {
  int problem;
  int column;
  double value;
  int mark;
};

// Calls the reader directly on a file on disk. The name it is given has no directory, so the copy
// in dir is found only while dir is the working directory.
TEST_F(EllControlFileTest, FixtureFileFillsTheTable) {
  std::filesystem::copy_file(DataFile("cavity.ELL"), dir.Path() / "cavity.ELL");
  ControlFile.ControlFileName = "cavity.ELL";
  ReadEllControlFile();

  // A reference to the global table, not a copy, so the work table filled near the end of the test
  // shows through it too.
  const EllCellTableData& t = EllCellTable;
  // Stops the test if the count is wrong, since the rows below index problems up to 3.
  ASSERT_EQ(t.EllProblemCount, 3);
  const Cell cells[] = {
      // Problem 1: symmetric keywords fill both twins, the equator flat halved;
      // BETA rules over LENGTH; both normalisations kept.
      {1, kEllFrequency, 1300, 0},
      {1, kEllBeta, 0.8, 0},
      {1, kEllLength, 0, 0},
      {1, kEllDiameter, 20.5, 0},
      {1, kEllE0Normalization, 10, 0},
      {1, kEllE0TNormalization, 8, 0},
      {1, kEllDomeB, 4, 0},
      {1, kEllLeftDomeB, 4, 0},
      {1, kEllRightDomeB, 4, 0},
      {1, kEllLeftDomeAB, 1.2, 0},
      {1, kEllRightDomeAB, 1.1, 0},
      {1, kEllLeftWallAngle, 5, 0},
      {1, kEllEquatorFlat, 1.0, 0},
      {1, kEllLeftEquatorFlat, 0.5, 0},
      {1, kEllRightEquatorFlat, 0.5, 0},
      {1, kEllLeftIrisFlat, 0.5, 0},
      {1, kEllRightIrisFlat, 0.5, 0},
      {1, kEllRightBeamTube, 0, 0},
      {1, kEllRightIrisAB, 1.5, 0},
      {1, kEllLeftBoreRadius, 3.5, 0},
      {1, kEllDeltaFrequency, 0.01, 0},
      {1, kEllIncrement, 2.0, 0},
      {1, kEllStart, 1, 0},
      // Problem 2: LENGTH alone clears BETA, E0T alone clears E0; the words
      // set marks; an unknown word changes nothing.
      {2, kEllFrequency, 1300, kMarkPrevious},
      {2, kEllDiameter, 20.5, kMarkReplace},
      {2, kEllBeta, 0, 0},
      {2, kEllLength, 16, 0},
      {2, kEllE0Normalization, 0, 0},
      {2, kEllE0TNormalization, 9, 0},
      {2, kEllWallAngle, -1, 0},
      {2, kEllLeftWallAngle, -1, 0},
      {2, kEllRightWallAngle, 8, 0},
      {2, kEllLeftDomeB, 3, 0},
      // Problem 3: values and marks carry over; a -1 left twin and keyword
      // take the right twin's value; DOME_B PREVIOUS marks its twins and
      // leaves their values alone.
      {3, kEllFrequency, 1300, kMarkPrevious},
      {3, kEllDiameter, 20.5, kMarkReplace},
      {3, kEllBeta, 0.8, 0},
      {3, kEllLength, 16, 0},
      {3, kEllE0Normalization, 10, kMarkPrevious},
      {3, kEllE0TNormalization, 0, 0},
      {3, kEllWallAngle, 8, 0},
      {3, kEllLeftWallAngle, 8, 0},
      {3, kEllRightWallAngle, 8, 0},
      {3, kEllRightBeamTube, 12, 0},
      {3, kEllDomeB, 4, kMarkPrevious},
      {3, kEllLeftDomeB, 3, kMarkPrevious},
      {3, kEllRightDomeB, 4, kMarkPrevious},
  };
  for (const Cell& c : cells) {
    // All rows share the same two expectations, so without the trace a failure would not tell
    // which entry was wrong.
    SCOPED_TRACE("problem " + std::to_string(c.problem) + " column " + std::to_string(c.column));
    EXPECT_DOUBLE_EQ(t.InputTable(c.problem, c.column), c.value);
    EXPECT_EQ(t.ValueMarks(c.problem, c.column), c.mark);
  }
  // The value kept for the next START is not the -1 rule's result.
  EXPECT_EQ(EllSetupParameters.tpvalue(kEllLeftWallAngle), -1.0);

  // Prefix and sequence number are held per problem and can change between STARTs: AB and 7 for
  // the first, CD and 9 for the third. The cell count, the full-cell flag and the titles are held
  // once for the file.
  EXPECT_EQ(t.FilenamePrefix(1), "AB");
  EXPECT_EQ(t.FilenamePrefix(3), "CD");
  EXPECT_EQ(t.SequenceNumber(1), 7);
  EXPECT_EQ(t.SequenceNumber(3), 9);
  EXPECT_EQ(t.NumberOfCells, 9);
  EXPECT_EQ(t.FullCellFlag, 1);
  EXPECT_EQ(t.EllTitleCount, 2);
  EXPECT_EQ(t.EllTitleLines(1), "Test cavity, 1300 MHz ; this semicolon stays in the title");
  EXPECT_EQ(EllMaterialSettings.ParticleName, "HE3++");
  // A particle given by name is stored as a negative code in RMASS, here -6 for HE3++. A REST_MASS
  // line stores the number itself and leaves the name empty, as FileWideKeywords checks.
  EXPECT_EQ(EllMaterialSettings.RMASS, -6.0);
  EXPECT_EQ(EllMaterialSettings.IRTYPE, 0);
  EXPECT_EQ(EllMaterialSettings.TEMPC, 25.0);
  EXPECT_EQ(EllMaterialSettings.TEMPR, 20.0);
  EXPECT_EQ(EllMaterialSettings.RHOR, 1.8e-6);
  EXPECT_EQ(EllMaterialSettings.ALPHAT, 0.004);
  // The capitals in a stored keyword mark its shortest accepted form: FREQuency takes FREQ but not
  // FRE, and LEFT_Wall_angle takes LEFT_W.
  EXPECT_EQ(EllSetupParameters.tpname(kEllFrequency), "FREQuency");
  EXPECT_EQ(EllSetupParameters.tpname(kEllLeftWallAngle), "LEFT_Wall_angle");
  EXPECT_EQ(EllSetupParameters.tpname(kEllLeftDomeAB), "LEFT_DOME_A/B");
  EXPECT_EQ(EllSetupParameters.tpname(kEllSecondTubeRadius), "SECOND_TUBE_Radius");
  EXPECT_TRUE(script->shown.empty());

  // The work table is a separate table, so the copy has to run before the entry can be read from
  // it; 12 is the right beam tube of problem 3 above.
  CopyInputToWorkTable();
  EXPECT_EQ(t.WorkTable(3, kEllRightBeamTube), 12.0);
}

// A word matches when it has at least the capital letters of a keyword and agrees with it to its
// own end, in either case. FRE is too short and FREQUENCYX runs past the end. Where several
// keywords fit, the first in the table wins.
TEST_F(EllControlFileTest, KeywordsMatchByMinimumAbbreviationInTableOrder) {
  struct Case {
    const char* line;
    int column;  // 0: the line is an unrecognised keyword
    double value;
  };
  const Case cases[] = {
      {"FREQ 400", kEllFrequency, 400},
      {"frequ=400", kEllFrequency, 400},
      {"FRE 400", 0, 0},
      {"FREQUENCYX 400", 0, 0},
      {"LEFT_W 7", kEllLeftWallAngle, 7},
      {"IRIS 0.25", kEllIrisFlat, 0.25},     // IRIS_FLAT comes before IRIS_A/B
      {"BETA 0.5", kEllBeta, 0.5},
      {"BETAS 0.5", 0, 0},                    // BETASTART needs 9 letters
      {"BETASTART 0.5", kEllBetaStart, 0.5},
      {"E0T_N 3", kEllE0TNormalization, 3},
      {"SECOND_B 2", kEllSecondBeamTube, 2},
      {"INC 3", kEllIncrement, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case needs a fresh start, because the tables are globals and the count of shown
    // messages below must begin at zero.
    SetUp();
    const int code = Read(OneProblem(std::string(c.line) + "\n"));
    if (c.column == 0) {
      EXPECT_EQ(code, 1);
      ASSERT_EQ(script->shown.size(), 1u);
      // The message quotes the line as written, without its newline.
      EXPECT_EQ(script->shown[0].text,
                std::string("The following line contains an unrecognized keyword:  \"") + c.line + "\"");
    } else {
      EXPECT_EQ(code, -1);
      EXPECT_DOUBLE_EQ(EllCellTable.InputTable(1, c.column), c.value);
    }
    TearDown();
  }
}

TEST_F(EllControlFileTest, FaultsShowTheirTextAndEndWithExitCode1) {
  struct Case {
    std::string file;
    std::string text;
  };
  // The third file gives DOME_B, which serves both twins, so no dome keyword is reported, but
  // LEFT_IRIS_A/B alone leaves RIGHT_IRIS_A/B missing. The value 1d-400 lies below the smallest
  // double, about 4.9e-324, and is reported as too small, not as nonnumeric.
  const Case cases[] = {
      {kRequiredLines + "LENGTH\nSTART 0\nENDFILE\n", "The following line contains insufficient data:  \"LENGTH\""},
      {kRequiredLines + "LENGTH PREVIOUS   ; not before the first START\nSTART 0\nENDFILE\n",
       "The following line contains nonnumeric data:  \"LENGTH PREVIOUS   ; not before the first START\""},
      {"FREQ 1300\nDOME_B 4\nDOME_A/B 1\nWALL_ANGLE 5\nLEFT_IRIS_A/B 1\nSTART 0\nENDFILE\n",
       "The following keyword(s) did not appear before the first START line in the control file: DIAMeter, "
       "RIGHT_IRIS_A/B, LEFT_BORE_radius, RIGHT_BORE_radius. The shortest abbreviation is capitalized."},
      {kRequiredLines + "MESH_SIZE 1d-400\nSTART 0\nENDFILE\n",
       "The following line contains a mesh size too small for the mesh generator:  \"MESH_SIZE 1d-400\""},
      {kRequiredLines + "START 0\n", "The program has reached the end of file cav.ELL unexpectedly."},
      {"FILENAME_PREFIX ../evil\n" + kRequiredLines + "START 0\nENDFILE\n",
       "The following line contains a file-name prefix with a path separator (/):  \"FILENAME_PREFIX ../evil\""},
      {"SEQ 1O\n" + kRequiredLines + "START 0\nENDFILE\n",
       "The following line contains nonnumeric data:  \"SEQ 1O\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    EXPECT_EQ(Read(c.file), 1);
    // Exactly one message: reading ends at the first fault.
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Error");
    EXPECT_EQ(script->shown[0].text, c.text);
    TearDown();
  }
}

TEST_F(EllControlFileTest, FileWideKeywords) {
  struct Case {
    std::string lines;
    std::function<void()> check;
  };
  const EllMaterialSettingsData& m = EllMaterialSettings;
  const EllCellTableData& t = EllCellTable;
  // Sequence numbers are held within 0 to 950, so 2000 and 1e10 both become 950 and -4 becomes 0.
  // The checks are functions because each case looks at other fields; they run after the read and
  // see its result through the references.
  const Case cases[] = {
      {"SEQUENCE_NUMBER 2000\n", [&] { EXPECT_EQ(t.SequenceNumber(1), 950); }},
      {"SEQ -4\n", [&] { EXPECT_EQ(t.SequenceNumber(1), 0); }},
      // Beyond the integers too.
      {"SEQ 2147483647\n", [&] { EXPECT_EQ(t.SequenceNumber(1), 950); }},
      {"SEQ 1e10\n", [&] { EXPECT_EQ(t.SequenceNumber(1), 950); }},
      {"SEQ -1e10\n", [&] { EXPECT_EQ(t.SequenceNumber(1), 0); }},
      // An unknown name is a proton.
      {"PARTICLE mu+\nPARTICLE XYZ\n",
       [&] {
         // The valid name on the line before shows that an unknown name replaces an earlier choice
         // instead of leaving it.
         EXPECT_EQ(m.RMASS, -2.0);
         EXPECT_EQ(m.ParticleName, "H+");
       }},
      {"REST_MASS 938.27\n",
       [&] {
         EXPECT_EQ(m.RMASS, 938.27);
         EXPECT_EQ(m.ParticleName, "");
       }},
      {"RESISTIVITY 0\nR_SURFACE 0\n", [&] { EXPECT_EQ(m.IRTYPE, 0); }},
      {"RESISTIVITY 2e-6\n",
       [&] {
         EXPECT_EQ(m.IRTYPE, 3);
         EXPECT_EQ(m.RHO, 2e-6);
       }},
      {"SUPERCONDUCTOR 1.8\n",
       [&] {
         // The line gives only the temperature 1.8; TC is filled in without being named.
         EXPECT_EQ(m.IRTYPE, 1);
         EXPECT_EQ(m.TEMPK, 1.8);
         EXPECT_EQ(m.TC, 9.2);
       }},
      {"FULLCELL\nHALF_CAVITY\nNUMB 5\n",
       [&] {
         // The later of two opposing keywords rules, so HALF_CAVITY undoes FULLCELL.
         EXPECT_EQ(t.FullCellFlag, 0);
         EXPECT_EQ(t.NumberOfCells, 5);
       }},
      {"FILENAME_PREFIX\n", [&] { EXPECT_EQ(t.FilenamePrefix(1), "ELL"); }},
      {"T\nfirst\n\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\nEND\n",
       [&] {
         EXPECT_EQ(t.EllTitleCount, 10);
         EXPECT_EQ(t.EllTitleLines(1), "first");
         EXPECT_EQ(t.EllTitleLines(9), "9");
         EXPECT_EQ(t.EllTitleLines(10), "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    SetUp();
    ASSERT_EQ(Read(c.lines + OneProblem()), -1);
    c.check();
    TearDown();
  }
}

TEST_F(EllControlFileTest, ANumberForASymmetricKeywordEndsTheTwinsMarks) {
  ASSERT_EQ(Read(kRequiredLines + "BETA 0.8\nSTART 0\nLEFT_DOME_B PREVIOUS\nSTART 0\nDOME_B 2\nSTART 0\nENDFILE\n"),
            -1);
  // Shows that the mark was there in problem 2; without this the next check would pass even if
  // marks were never set.
  EXPECT_EQ(EllCellTable.ValueMarks(2, kEllLeftDomeB), kMarkPrevious);
  EXPECT_EQ(EllCellTable.ValueMarks(3, kEllLeftDomeB), kMarkNone);
  EXPECT_EQ(EllCellTable.InputTable(3, kEllLeftDomeB), 2.0);
  EXPECT_EQ(EllCellTable.InputTable(3, kEllRightDomeB), 2.0);
}

TEST_F(EllControlFileTest, OnlyTheFirstFiftyProblemsAreReadWithAWarning) {
  std::string file = kRequiredLines + "BETA 0.8\n";
  // Each START carries its own problem number, so the value 50 found in problem 50 shows that no
  // problem was skipped or overwritten by the two beyond the limit.
  for (int i = 1; i <= 52; ++i) file += "START " + std::to_string(i) + "\n";
  file += "ENDFILE\n";
  // Too many problems bring a warning, not a fault: the read still returns -1.
  EXPECT_EQ(Read(file), -1);
  EXPECT_EQ(EllCellTable.EllProblemCount, 50);
  EXPECT_EQ(EllCellTable.InputTable(50, kEllStart), 50.0);
  EXPECT_EQ(EllCellTable.SequenceNumber(50), 50);
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "Warning");
  EXPECT_EQ(script->shown[0].text,
            "The control file holds more than 50 problems.  Only the first 50 are read; the rest of the file is "
            "ignored.");
}

}  // namespace
}  // namespace qz
