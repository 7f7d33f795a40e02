// ELLFORM as a whole: the real executable in a temporary directory, and the
// program in process on the scripted platform where its tables are looked at.
#include <cmath>
#include <filesystem>
#include <map>

#include "tests/ell/ell_test_support.h"

namespace qz {
namespace {

using testing::DataFile;
using testing::OneProblem;
using testing::ReadText;
using testing::RunEllformProgram;
using testing::WriteText;
using testing::kRequiredLines;

class EllformProgramTest : public testing::EllTest {};

struct ProgramCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> arguments;
  int exitCode;
  std::string errorText;  // "" = no box at all
};

TEST_F(EllformProgramTest, ExecutableEndsWithTheRightCodeAndBox) {
  const std::string fixture = ReadText(DataFile("cavity.ELL"));
  const std::string missingBox =
      "[missing.ELL]\nThis file does not exist.  Press Cancel to quit.\nOr, press OK to choose a different file.";
  const std::string doneBox = "[Problem 8CELL1 done.]\nBrevet input file 8CELL1.QB has been created.";
  const ProgramCase cases[] = {
      // A valid control file whose cells cannot be built: each problem ends in a geometry box.
      {"valid file",
       {{"cavity.ELL", fixture}},
       {"cavity.ELL"},
       2,
       "[Error]\nProblem with this cell geometry.  The left-side wall angle is not between 0 and 45 degrees."},
      {"upper-case extension added", {{"cav.ELL", OneProblem()}}, {"cav"}, 0, doneBox},
      {"lower-case extension added", {{"cav.ell", OneProblem()}}, {"cav"}, 0, doneBox},
      {"no START at all", {{"cav.ELL", "ENDFILE\n"}}, {"cav.ELL"}, 0, ""},
      {"named file missing", {}, {"missing.ELL"}, 70, missingBox},
      {"no argument, no terminal", {}, {}, 70, "Usage: ELLFORM [control file]\n"},
      {"insufficient data",
       {{"cav.ELL", "FREQUENCY\n"}},
       {"cav.ELL"},
       1,
       "[Error]\nThe following line contains insufficient data:  \"FREQUENCY\""},
      {"nonnumeric data",
       {{"cav.ELL", "FREQ PREVIOUS\n"}},
       {"cav.ELL"},
       1,
       "[Error]\nThe following line contains nonnumeric data:  \"FREQ PREVIOUS\""},
      // The files are written beside the control file only.
      {"prefix naming another directory",
       {{"cav.ELL", "FILENAME_PREFIX ../evil\n" + OneProblem()}},
       {"cav.ELL"},
       1,
       "[Error]\nThe following line contains a file-name prefix with a path separator (/):  \"FILENAME_PREFIX "
       "../evil\""},
      // A number beyond the integers is limited as any other large one.
      {"sequence number beyond the integers",
       {{"cav.ELL", "SEQ 1e10\n" + OneProblem()}},
       {"cav.ELL"},
       0,
       "[Problem 8CELL950 done.]\nBrevet input file 8CELL950.QB has been created."},
      {"unrecognised keyword",
       {{"cav.ELL", "FREQUENCYX 400\n"}},
       {"cav.ELL"},
       1,
       "[Error]\nThe following line contains an unrecognized keyword:  \"FREQUENCYX 400\""},
      // Without a run log, where the refused line is goes to stderr.
      {"fault line numbered",
       {{"cav.ELL", OneProblem("\n; a comment\nFREQUENCYX 400\n")}},
       {"cav.ELL"},
       1,
       "ELLFORM: the line refused is line 11 of cav.ELL.\n"},
      {"geometry refusal names its problem",
       {{"cav.ELL", kRequiredLines + "BETA 1\nSTART 0\nWALL_ANGLE 50\nSTART 0\nENDFILE\n"}},
       {"cav.ELL"},
       2,
       "[Error]\nProblem with this cell geometry.  The left-side wall angle is not between 0 and 45 degrees.\nELLFORM: "
       "problem 2 of 2 (8CELL2) is refused for its geometry; its files are not written.\n"},
      {"required keywords missing",
       {{"cav.ELL", "DIAMETER 20\nDOME_B 4\nDOME_A/B 1\nWALL_ANGLE 5\nIRIS_A/B 1\nSTART 0\nENDFILE\n"}},
       {"cav.ELL"},
       1,
       "[Error]\nThe following keyword(s) did not appear before the first START line in the control file: "
       "FREQuency, LEFT_BORE_radius, RIGHT_BORE_radius. The shortest abbreviation is capitalized."},
      // A title line that the mesh generator would take for a group.
      {"title starts with &",
       {{"cav.ELL", "TITLES\nA cavity\n&PO t\nENDTITLES\n" + OneProblem()}},
       {"cav.ELL"},
       1,
       "[Error]\nThe following title line may not begin with & or $ (the mark of a namelist group):  \"&PO t\""},
      {"title starts with $ after blanks",
       {{"cav.ELL", "TITLES\n   $REG\nENDTITLES\n" + OneProblem()}},
       {"cav.ELL"},
       1,
       "(the mark of a namelist group):  \"   $REG\""},
      {"end of file before ENDFILE",
       {{"cav.ELL", kRequiredLines + "BETA 0.8\nSTART 0\n"}},
       {"cav.ELL"},
       1,
       "[Error]\nThe program has reached the end of file cav.ELL unexpectedly."},
      {"too few cells",
       {{"cav.ELL", "NUMBEROFCELLS 2\n" + OneProblem()}},
       {"cav.ELL"},
       1,
       "[Error]\nThe NumberOfCells setting must be 3 or more.  The ELLFORM code is not needed for fewer cells."},
      {"no BETA and no LENGTH",
       {{"cav.ELL", OneProblem("BETA 0\n")}},
       {"cav.ELL"},
       2,
       "[Error]\nThe cavity length has not been specified.  Enter a value for either BETA or LENGTH in the control "
       "file."},
      {"negative BETA",
       {{"cav.ELL", OneProblem("BETA -0.08\n")}},
       {"cav.ELL"},
       2,
       "[Error]\nProblem 8CELL1: BETA = -0.08 is unphysical: the particle velocity must be positive.  The problem is "
       "skipped."},
      // After the first START a word other than PREVIOUS or REPLACE is a typo, not a mark.
      {"misspelt PREVIOUS",
       {{"cav.ELL", kRequiredLines + "BETA 0.8\nSTART 0\nDIAMETER PREVOIUS\nSTART 0\nENDFILE\n"}},
       {"cav.ELL"},
       1,
       "[Error]\nThe following line contains nonnumeric data:  \"DIAMETER PREVOIUS\""},
      {"BETA above 1",
       {{"cav.ELL", OneProblem("BETA 1.2\n")}},
       {"cav.ELL"},
       0,
       "[Warning]\nWarning:  This problem has an unphysical value for  the particle velocity: BETA = 1.2."},
      {"zero diameter",
       {{"cav.ELL", OneProblem("DIAMETER 0\n")}},
       {"cav.ELL"},
       2,
       "[Error]\nProblem 8CELL1: DIAMeter = 0.0 cannot make a cavity; it must be greater than 0.  The problem is "
       "skipped."},
      {"negative iris ellipse",
       {{"cav.ELL", OneProblem("RIGHT_IRIS_A/B -1.5\n")}},
       {"cav.ELL"},
       2,
       "[Error]\nProblem 8CELL1: RIGHT_IRIS_A/B = -1.5 cannot make a cavity; it must be greater than 0.  The "
       "problem is skipped."},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run;
    for (const auto& [name, text] : c.files) WriteText(run.Path() / name, text);
    const testing::ProgramResult result = RunEllformProgram(run.Path(), c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    if (c.exitCode == 1) {
      // A fault in the control file ends the run before any file is written.
      for (const auto& entry : std::filesystem::directory_iterator(run.Path()))
        EXPECT_NE(entry.path().extension(), ".QB") << entry.path();
    }
    if (c.errorText.empty())
      EXPECT_EQ(result.errorText, "");
    else
      EXPECT_NE(result.errorText.find(c.errorText), std::string::npos) << result.errorText;
  }
}

TEST_F(EllformProgramTest, NormalEndRecordsTheControlFileInThePreferences) {
  // No preference file, and a damaged one whose record count says 4 GB: the
  // run is the same, in little memory, and leaves a whole record.
  std::string firstBoxes;
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged preference file" : "no preference file");
    TempDir run;
    WriteText(run.Path() / "cav.ELL", OneProblem());
    if (damaged) WriteText(run.Path() / "QZ95.PRF", std::string(4, '\xFF'));
    const testing::ProgramResult result = RunEllformProgram(run.Path(), {"cav.ELL"}, {}, 64);
    ASSERT_EQ(result.exitCode, 0);
    if (!damaged) firstBoxes = result.errorText;
    EXPECT_EQ(result.errorText, firstBoxes);
    EXPECT_TRUE(std::filesystem::exists(run.Path() / "8CELL1.QB"));

    EXPECT_EQ(std::filesystem::file_size(run.Path() / "QZ95.PRF"), 10344u);
    ScopedEnv where("QZDIR", run.Path().string());
    ReadPreferences();
    EXPECT_EQ(PreferenceFile.PreferenceFilePath, (run.Path() / "QZ95.PRF").string());
    EXPECT_EQ(PreferenceFile.LastFile(kEllPreferenceSlot), (run.Path() / "cav.ELL").string());
    EXPECT_EQ(PreferenceFile.WindowWidth(kEllPreferenceSlot), -1);  // no screen: no size recorded
  }
}

TEST_F(EllformProgramTest, AMeshTooLargeToGenerateSkipsItsProblemOnly) {
  struct Case {
    const char* rows;
    const char* size;
    const char* spacing;  // as the refusal shows them
    const char* count;
  };
  // graded and uniform rows; a count beyond any real one is "more than"
  // the limit of exact counts, never "Infinity"
  for (const Case& c : {Case{"", "1e-9", "1.0E-09", ""}, Case{"INCREMENT 1\n", "1e-9", "1.0E-09", ""},
                        Case{"", "1e-300", "1.0-300", "more than 1.E+15"}}) {
    SCOPED_TRACE(std::string(c.rows) + c.size);
    TempDir run;
    const std::string second =
        std::string("SEQUENCE_NUMBER 2\nMESH_SIZE ") + c.size + "\n" + c.rows + "START 0\nENDFILE\n";
    std::string control = OneProblem();
    control.replace(control.find("ENDFILE\n"), 8, second);
    WriteText(run.Path() / "cav.ELL", control);
    const testing::ProgramResult result = RunEllformProgram(run.Path(), {"cav.ELL"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errorText.find(std::string("[Error]\nProblem 8CELL2: the mesh spacing ") + c.spacing +
                                    " cm (MESH_SIZE) gives a logical mesh of " + c.count),
              std::string::npos)
        << result.errorText;
    EXPECT_NE(result.errorText.find(" points (KMAX x LMAX); the mesh generator takes at most 10000000.  Increase "
                                    "MESH_SIZE.  The problem is skipped."),
              std::string::npos);
    EXPECT_EQ(result.errorText.find("Infinity"), std::string::npos) << result.errorText;
    EXPECT_TRUE(std::filesystem::exists(run.Path() / "8CELL1.QB"));
    EXPECT_TRUE(std::filesystem::exists(run.Path() / "8CELL1.SEG"));
    EXPECT_FALSE(std::filesystem::exists(run.Path() / "8CELL2.QB"));
    EXPECT_FALSE(std::filesystem::exists(run.Path() / "8CELL2.SEG"));
  }
}

// A problem whose .QB or .SEG would be the control file (by its name or
// through a link) is refused before it writes either; the next problem runs.
TEST_F(EllformProgramTest, TheControlFileIsNeverWrittenTo) {
  struct Case {
    std::string control;
    std::string link;   // a second name of the control file, or ""
    std::string clash;  // the file named in the refusal
  };
  for (const Case& c : {Case{"8CELL1.QB", "", "8CELL1.QB"}, Case{"8CELL1.SEG", "", "8CELL1.SEG"},
                        Case{"cav.ELL", "8CELL1.SEG", "8CELL1.SEG"}}) {
    SCOPED_TRACE(c.control + " " + c.link);
    TempDir run;
    std::string control = OneProblem();
    control.replace(control.find("ENDFILE\n"), 8, "SEQUENCE_NUMBER 2\nSTART 0\nENDFILE\n");
    WriteText(run.Path() / c.control, control);
    if (!c.link.empty()) std::filesystem::create_hard_link(run.Path() / c.control, run.Path() / c.link);
    const testing::ProgramResult result = RunEllformProgram(run.Path(), {c.control});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errorText.find("[Error]\nProblem 8CELL1: its file " + c.clash + " is the control file " +
                                    c.control + ".  The control file is kept; the problem is skipped."),
              std::string::npos)
        << result.errorText;
    EXPECT_EQ(ReadText(run.Path() / c.control), control);
    for (const char* file : {"8CELL1.QB", "8CELL1.SEG"}) {
      if (c.control == file || c.link == file) continue;
      EXPECT_FALSE(std::filesystem::exists(run.Path() / file)) << file;
    }
    EXPECT_TRUE(std::filesystem::exists(run.Path() / "8CELL2.QB"));
    EXPECT_TRUE(std::filesystem::exists(run.Path() / "8CELL2.SEG"));
  }
}

TEST_F(EllformProgramTest, ProblemLoopCarriesMarkedColumnsAndDerivesTheLength) {
  std::filesystem::copy_file(DataFile("cavity.ELL"), dir.Path() / "cavity.ELL");
  ASSERT_EQ(RunInProcess({"cavity.ELL"}), 2);  // every problem skipped

  const EllCellTableData& t = EllCellTable;
  // Problem 3 marks E0_NORMALIZATION PREVIOUS: it takes problem 2's 0, and
  // the normalisation is chosen from the carried value (E0 = E0T = 0: 1 MV/m).
  EXPECT_EQ(t.InputTable(3, kEllE0Normalization), 0.0);
  EXPECT_EQ(t.WorkTable(3, kEllE0Normalization), 0.0);
  EXPECT_EQ(ProblemVariables.EZERO, 1e6);
  EXPECT_EQ(ProblemVariables.NORM, 0);
  // BETA 0.8 gives LENGTH = beta-lambda / 2 in the working table only.
  EXPECT_NEAR(t.WorkTable(3, kEllLength), 0.5 * 29979245800.0 * 0.8 / 1.3e9, 1e-12);
  EXPECT_EQ(t.InputTable(3, kEllLength), 16.0);
  EXPECT_EQ(EllProblem.ProblemBeta, 0.8);
  // The particle and material settings reach the problem variables.
  EXPECT_EQ(ProblemVariables.RMASS, -6.0);
  EXPECT_EQ(ProblemVariables.TEMPC, 25.0);
  EXPECT_EQ(ProblemVariables.INFODATA, 38);
  EXPECT_EQ(EllProblem.RootName, "9CCD9");
  // No warning: each of the three cells ends in its geometry box.
  ASSERT_EQ(script->shown.size(), 3u);
  for (const auto& box : script->shown) EXPECT_EQ(box.title, "Error");
}

TEST_F(EllformProgramTest, RootNames) {
  struct Case {
    const char* lines;
    const char* root;
  };
  const Case cases[] = {
      {"NUMB 9\nSEQ 7\n", "9CELL7"},
      {"NUMB 10\nSEQ 7\n", "10CELL7"},
      {"NUMB 9\nSEQ 7\nFILE ab\n", "9CAB7"},
      {"NUMB 12\nSEQ 3\nFILE ABCDE\n", "12CABC3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    SetUp();
    WriteText(dir.Path() / "cav.ELL", c.lines + OneProblem());
    ASSERT_EQ(RunInProcess({"cav.ELL"}), 0);
    EXPECT_EQ(EllProblem.RootName, c.root);
    EXPECT_EQ(EllProblem.MeshInputName, std::string(c.root) + ".QB");
    EXPECT_EQ(EllProblem.SegFileName, std::string(c.root) + ".SEG");
    TearDown();
  }
}

TEST_F(EllformProgramTest, FileDialogAnswersWhenNoNameIsGiven) {
  WriteText(dir.Path() / "cav.ELL", OneProblem());
  script->fileAnswers = {"gone.ELL", (dir.Path() / "cav.ELL").string()};
  script->PushButtonPress(1);  // OK in the box for gone.ELL: the dialog again
  EXPECT_EQ(RunInProcess({}), 0);
  EXPECT_EQ(ControlFile.ControlFileName, "cav.ELL");
  ASSERT_EQ(script->shown.size(), 2u);
  EXPECT_EQ(script->shown[0].title, "gone.ELL");
  EXPECT_EQ(script->shown[1].title, "Problem 8CELL1 done.");

  SetUp();
  script->PushButtonPress(2);  // Cancel in the box for a named file
  EXPECT_EQ(RunInProcess({"nothere"}), 70);
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "nothere");
}

}  // namespace
}  // namespace qz
