// The drift-tube-linac control file read into its tables, in process.
#include <filesystem>
#include <functional>

#include "common/problem/problem_constants.h"
#include "tests/dtl/dtl_test_support.h"

namespace qz {
namespace {

using testing::DtlDataFile;
using testing::HasLines;
using testing::kRequiredLines;
using testing::OneProblem;

class DtlControlFileTest : public testing::DtlTest {};

// One expected table entry. Problems count from 1 in the order of their START lines; row 0 holds
// the state before the first of them.
struct Cell {
  int problem;
  int column;
  double value;
  // 0 where the value is a plain number, otherwise the mark left by PREVIOUS or REPLACE.
  int source;
};

// Each problem starts from the values of the one before it, so the three problems together show
// what is carried over, what a new keyword clears and what is only marked.
TEST_F(DtlControlFileTest, FixtureFileFillsTheTables) {
  std::filesystem::copy_file(DtlDataFile("tank.DTL"), dir.Path() / "tank.DTL");
  // -1 is the result of a file read to its end; a fault gives 1.
  ASSERT_EQ(ReadFile("tank.DTL"), -1);

  const DtlCellTableData& t = DtlCellTable;
  ASSERT_EQ(CellTuningState.ProblemCount, 3);
  const Cell cells[] = {
      // Problem 1: BETA named alone clears LENGTH, E0T alone clears E0;
      // the defaults of the columns not named.
      {1, kDtlFrequency, 201.25, 0},
      {1, kDtlBeta, 0.04, 0},
      {1, kDtlLength, 0, 0},
      {1, kDtlDiameter, 52.61, 0},
      {1, kDtlGOverBetaLambda, 0.22, 0},
      {1, kDtlGapLength, 0, 0},
      {1, kDtlE0Normalization, 0, 0},
      {1, kDtlE0TNormalization, 2.5, 0},
      {1, kDtlDriftTubeDiameter, 16, 0},
      {1, kDtlStemDiameter, 2.5, 0},
      {1, kDtlStemCount, 1, 0},
      {1, kDtlPhaseLength, 180, 0},
      {1, kDtlDeltaFrequency, 0.01, 0},
      {1, kDtlIncrement, 2, 0},
      {1, kDtlYIncrement, 0, 0},
      {1, kDtlStart, 2, 0},
      // Problem 2: GAP_LENGTH alone clears G_OVER_BETA_LAMBDA; PREVIOUS keeps
      // the value and marks the column.
      {2, kDtlBeta, 0.0405, 0},
      {2, kDtlGapLength, 1.2, 0},
      {2, kDtlGOverBetaLambda, 0, 0},
      {2, kDtlDiameter, 52.61, kMarkPrevious},
      {2, kDtlE0TNormalization, 2.5, 0},
      // Problem 3: a pair not named keeps both carried values; E0 alone
      // clears E0T; START 12 is stored as 1.
      {3, kDtlGapLength, 1.2, 0},
      {3, kDtlGOverBetaLambda, 0.22, 0},
      {3, kDtlE0Normalization, 2.0, 0},
      {3, kDtlE0TNormalization, 0, 0},
      {3, kDtlDiameter, 52.61, kMarkReplace},
      {3, kDtlStart, 1, 0},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE("problem " + std::to_string(c.problem) + " column " + std::to_string(c.column));
    EXPECT_DOUBLE_EQ(t.InputCopy(c.problem, c.column), c.value);
    EXPECT_EQ(t.ValueSources(c.problem, c.column), c.source);
  }
  EXPECT_EQ(t.ProblemPrefix(1), "T1A");
  EXPECT_EQ(t.GapRunPrefix(1), "T1G");
  EXPECT_EQ(t.ProblemPrefix(3), "T1B");
  // Problem 3 has a cell prefix of its own but none for the perturbed-gap runs; the one of problem
  // 1 is not carried over.
  EXPECT_EQ(t.GapRunPrefix(3), "");
  EXPECT_EQ(t.ProblemPrefix(0), "");
  // Row 0 keeps a number no problem can have, since those named in a file are limited to 0 and
  // above.
  EXPECT_EQ(t.SequenceNumber(0), -9999);
  EXPECT_EQ(t.SequenceNumber(1), 10);
  // Only the start is named in the file; each problem counts on by one, so 10 leads to 12.
  EXPECT_EQ(t.SequenceNumber(3), 12);
  // One more than the title lines kept, so the entry at this index is still empty.
  EXPECT_EQ(t.TitleCount, 3);
  EXPECT_EQ(ControlFile.ControlTitleLines(1),
            "Tank 1 of a 201.25 MHz drift-tube linac ; this semicolon stays in the title");
  // Leading blanks of a title line are kept.
  EXPECT_EQ(ControlFile.ControlTitleLines(2), "   Cells tuned with the tank diameter");
  EXPECT_EQ(ControlFile.ControlTitleLines(3), "");
  const DtlMaterialSettingsData& m = DtlMaterialSettings;
  EXPECT_EQ(m.ParticleName, "H-");
  // A particle known by name is stored as a negative code in place of a mass. A mass given by
  // number is stored as it is, as REST_MASS shows further down.
  EXPECT_EQ(m.RMASS, -3.0);
  EXPECT_EQ(m.IRTYPE, 0);
  EXPECT_EQ(m.TEMPC, 25.0);
  EXPECT_EQ(m.TEMPR, 20.0);
  EXPECT_EQ(m.InitialEnergy, 0.75);
  // Reading a good file must not open a message box.
  EXPECT_TRUE(script->shown.empty());

  // The setup parameters carry the display names.
  const std::pair<int, const char*> names[] = {{kDtlFrequency, "FREQuency"},
                                               {kDtlGOverBetaLambda, "G_OVER_Beta_lambda"},
                                               {kDtlDriftTubeDiameter, "DRIFT_TUBE_Diameter"},
                                               {kDtlIncrement, "INCrement"},
                                               {kDtlYIncrement, "YINCrement"},
                                               {kDtlStemRingW, "STEMRINGW"}};
  for (const auto& [column, name] : names) EXPECT_EQ(SetupParameters.tpname(column), name);

  // The run log is open, named after the control file.
  EXPECT_TRUE(UnitOpen(kRunLogUnit));
  EXPECT_EQ(std::filesystem::path(ControlFile.RunLogPath).filename(), "tank.LOG");

  // Reading fills only the input copy; the working values exist after this separate step.
  CopyInputToWorking();
  EXPECT_EQ(t.WorkingCopy(3, kDtlDiameter), 52.61);
}

// A file without a START line is valid and holds no problems, which leaves the initial values in
// view.
TEST_F(DtlControlFileTest, TheRowBeforeTheFirstLineHoldsTheDefaults) {
  ASSERT_EQ(Read("ENDFILE\n"), -1);
  EXPECT_EQ(CellTuningState.ProblemCount, 0);
  // The columns set to kUnsetReal are the ones a file has to name before its first START. The
  // special value tells a keyword never given from one given as 0.
  const std::pair<int, double> row[] = {{kDtlFrequency, kUnsetReal},
                                        {kDtlDiameter, kUnsetReal},
                                        {kDtlCornerRadius, kUnsetReal},
                                        {kDtlInnerNoseRadius, kUnsetReal},
                                        {kDtlOuterNoseRadius, kUnsetReal},
                                        {kDtlDriftTubeDiameter, kUnsetReal},
                                        {kDtlBoreRadius, kUnsetReal},
                                        {kDtlBeta, 0.0},
                                        {kDtlStemRingH, 0.0},
                                        {kDtlDeltaFrequency, 0.01},
                                        {kDtlIncrement, 2.0},
                                        {kDtlStemDiameter, 1.0},
                                        {kDtlStemCount, 1.0},
                                        {kDtlPhaseLength, 180.0},
                                        {kDtlStart, 0.0}};
  for (const auto& [column, value] : row) EXPECT_EQ(SetupParameters.tpvalue(column), value) << column;
  // The count is one above the lines kept, so a file without titles has 1.
  EXPECT_EQ(DtlCellTable.TitleCount, 1);
}

// Each case is a whole control file with a check of the tables it leaves. The files are read one
// after another into the same global tables.
TEST_F(DtlControlFileTest, KeywordsValuesAndRules) {
  struct Case {
    std::string file;
    // Runs after the file is read; it looks at the global tables through references and so sees
    // the new content.
    std::function<void()> check;
  };
  const DtlCellTableData& t = DtlCellTable;
  const DtlMaterialSettingsData& m = DtlMaterialSettings;
  const Case cases[] = {
      // Abbreviations of FREQUENCY.
      {OneProblem("FREQ 400\n"), [&] { EXPECT_EQ(t.InputCopy(1, kDtlFrequency), 400.0); }},
      {OneProblem("FREQU 401\n"), [&] { EXPECT_EQ(t.InputCopy(1, kDtlFrequency), 401.0); }},
      {OneProblem("FREQU=402\n"), [&] { EXPECT_EQ(t.InputCopy(1, kDtlFrequency), 402.0); }},
      // Title blocks: T opens one, END or a line beginning with End closes
      // it; 12 lines keep 9 and count 10.
      {"T\nfirst\n\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\nEND\n" + OneProblem(),
       [&] {
         EXPECT_EQ(t.TitleCount, 10);
         EXPECT_EQ(ControlFile.ControlTitleLines(1), "first");
         EXPECT_EQ(ControlFile.ControlTitleLines(9), "9");
         EXPECT_EQ(ControlFile.ControlTitleLines(10), "");
       }},
      {"TITLES\nA tank ; with its comment\nEnd of the titles\n" + OneProblem(),
       [&] {
         // "End of the titles" closes the block and is not stored, so only one title line remains.
         EXPECT_EQ(t.TitleCount, 2);
         EXPECT_EQ(ControlFile.ControlTitleLines(1), "A tank ; with its comment");
       }},
      // The exclusive pairs.
      {kRequiredLines + "BETA 0.04\nGAP_LENGTH 1.2\nG_OVER_BETA_LAMBDA 0.2\nE0_N 2\nE0T_N 1.5\nSTART 2\n"
                        "GAP_LENGTH 1.3\nLENGTH 6\nSTART 2\nENDFILE\n",
       [&] {
         // When both keywords of this pair come before one START, G_OVER_BETA_LAMBDA stands and
         // the gap length is cleared, whatever their order would suggest.
         EXPECT_EQ(t.InputCopy(1, kDtlGapLength), 0.0);
         EXPECT_EQ(t.InputCopy(1, kDtlGOverBetaLambda), 0.2);
         // The two field normalizations are treated differently: named together, both keep their
         // values.
         EXPECT_EQ(t.InputCopy(1, kDtlE0Normalization), 2.0);
         EXPECT_EQ(t.InputCopy(1, kDtlE0TNormalization), 1.5);
         EXPECT_EQ(t.InputCopy(1, kDtlLength), 0.0);
         EXPECT_EQ(t.InputCopy(2, kDtlGapLength), 1.3);
         // In the second problem only GAP_LENGTH is named, so the ratio carried over from the
         // first is cleared.
         EXPECT_EQ(t.InputCopy(2, kDtlGOverBetaLambda), 0.0);
         EXPECT_EQ(t.InputCopy(2, kDtlE0Normalization), 2.0);
         EXPECT_EQ(t.InputCopy(2, kDtlE0TNormalization), 1.5);
         EXPECT_EQ(t.InputCopy(2, kDtlLength), 6.0);
         // LENGTH named alone clears the carried BETA in the same way.
         EXPECT_EQ(t.InputCopy(2, kDtlBeta), 0.0);
       }},
      // START codes beyond 5 in magnitude; sequence numbers limited.
      {kRequiredLines + "SEQUENCE_NUMBER 2000\nSTART 7\nSEQ -3\nSTART -9\nSTART 1\nENDFILE\n",
       [&] {
         // A code beyond 5 becomes 1 with the sign kept: 7 gives 1 and -9 gives -1.
         EXPECT_EQ(t.InputCopy(1, kDtlStart), 1.0);
         EXPECT_EQ(t.InputCopy(2, kDtlStart), -1.0);
         EXPECT_EQ(t.SequenceNumber(1), 950);
         EXPECT_EQ(t.SequenceNumber(2), 0);
         // Problem 3 names no number and counts on from the 0 that -3 was limited to.
         EXPECT_EQ(t.SequenceNumber(3), 1);
       }},
      {"PARTICLE mu+\n" + OneProblem(),
       [&] {
         EXPECT_EQ(m.RMASS, -8.0);
         EXPECT_EQ(m.ParticleName, "MU+");
       }},
      // An unknown name is a proton, and the rewritten file says so.
      {"PARTICLE he3++\nPARTICLE XYZ\n" + OneProblem(),
       [&] {
         // The later PARTICLE line replaces the earlier one even though its name is unknown, so
         // nothing of he3++ remains.
         EXPECT_EQ(m.RMASS, -2.0);
         EXPECT_EQ(m.ParticleName, "H+");
       }},
      {"REST_MASS 938.272\nSUPERCONDUCTOR 1.8\nINITIALENERGY 0.75\n" + OneProblem(),
       [&] {
         EXPECT_EQ(m.RMASS, 938.272);
         // A mass given by number has no particle name to go with it.
         EXPECT_EQ(m.ParticleName, "");
         EXPECT_EQ(m.IRTYPE, 1);
         EXPECT_EQ(m.TEMPK, 1.8);
         // Only the temperature 1.8 was on the line; this value is the default for the entry left
         // out.
         EXPECT_EQ(m.TC, 9.2);
         EXPECT_EQ(m.InitialEnergy, 0.75);
       }},
      {"RESISTIVITY 0\nR_SURFACE 0\n" + OneProblem(),
       [&] {
         // A resistivity or surface resistance of 0 counts as not given and leaves the default in
         // force. The next case shows that a nonzero resistivity changes both entries.
         EXPECT_EQ(m.IRTYPE, 0);
         EXPECT_EQ(m.RHO, 1.7241e-6);
       }},
      {"RESISTIVITY 2e-6\n" + OneProblem(),
       [&] {
         EXPECT_EQ(m.IRTYPE, 3);
         EXPECT_EQ(m.RHO, 2e-6);
       }},
      {"SUPERCONDUCTOR\nTEMPERATURE 25 30 1.8e-6 0.004\n" + OneProblem(),
       [&] {
         // The later TEMPERATURE line overrides SUPERCONDUCTOR and puts the type back to 0. Its
         // four numbers go to the entries checked below, in that order.
         EXPECT_EQ(m.IRTYPE, 0);
         EXPECT_EQ(m.TEMPC, 25.0);
         EXPECT_EQ(m.TEMPR, 30.0);
         EXPECT_EQ(m.RHOR, 1.8e-6);
         EXPECT_EQ(m.ALPHAT, 0.004);
       }},
      {"TEMPERATURE 30\n" + OneProblem(),
       [&] {
         EXPECT_EQ(m.TEMPC, 30.0);
         // Only the first number was given, so the other three keep their defaults.
         EXPECT_EQ(m.TEMPR, 20.0);
         EXPECT_EQ(m.RHOR, 1.7241e-6);
         EXPECT_EQ(m.ALPHAT, 0.00393);
       }},
      // PREVIOUS marks the column for every later problem until a number is
      // named.
      {kRequiredLines + "START 2\nFREQ PREVIOUS\nSTART 2\nSTART 2\nFREQ 202\nSTART 2\nENDFILE\n",
       [&] {
         EXPECT_EQ(t.ValueSources(1, kDtlFrequency), kMarkNone);
         EXPECT_EQ(t.ValueSources(2, kDtlFrequency), kMarkPrevious);
         EXPECT_EQ(t.ValueSources(3, kDtlFrequency), kMarkPrevious);
         // The mark does not erase the number: the last one named is carried along beneath it.
         EXPECT_EQ(t.InputCopy(3, kDtlFrequency), 201.25);
         // Naming a number again removes the mark from this problem on.
         EXPECT_EQ(t.ValueSources(4, kDtlFrequency), kMarkNone);
         EXPECT_EQ(t.InputCopy(4, kDtlFrequency), 202.0);
         EXPECT_TRUE(script->shown.empty());
       }},
      // G_OVER_BETA_LAMBDA takes the source of GAP_LENGTH.
      {kRequiredLines + "START 2\nGAP_LENGTH REPLACE\nSTART 2\nENDFILE\n",
       [&] {
         EXPECT_EQ(t.ValueSources(2, kDtlGapLength), kMarkReplace);
         // The ratio is not named in this file, yet it has to show that the gap it belongs to
         // comes from elsewhere.
         EXPECT_EQ(t.ValueSources(2, kDtlGOverBetaLambda), kMarkReplace);
       }},
      // Prefixes: the second one is optional; a missing one keeps the old
      // prefix with a warning in the run log and no box.
      {"FILENAME_PREFIX a b\n" + kRequiredLines + "START 2\nFILE c\nSTART 2\nFILENAME_PREFIX\nSTART 2\nENDFILE\n",
       [&] {
         EXPECT_EQ(t.ProblemPrefix(1), "A");
         EXPECT_EQ(t.GapRunPrefix(1), "B");
         EXPECT_EQ(t.ProblemPrefix(2), "C");
         // A prefix line replaces both prefixes, so naming one clears the other.
         EXPECT_EQ(t.GapRunPrefix(2), "");
         EXPECT_EQ(t.ProblemPrefix(3), "C");
         EXPECT_TRUE(HasLines(
             RunLog(), {"Warning: The FILEname_prefix is missing.  The previous", "or default value C will be used."}));
         EXPECT_TRUE(script->shown.empty());
       }},
      {"FILENAME_PREFIX\n" + OneProblem(),
       [&] {
         // With no earlier prefix to keep, the default is used.
         EXPECT_EQ(t.ProblemPrefix(1), "DTL");
         EXPECT_TRUE(HasLines(RunLog(), {"Warning: The FILEname_prefix is missing.  The previous",
                                         "or default value DTL will be used."}));
         EXPECT_TRUE(script->shown.empty());
       }},
      // Accepted and ignored.
      {"PLOT yes\nSAVE_TAPE35\nBEAD 0.1\nNEWF 400\n" + OneProblem(),
       [&] { EXPECT_EQ(CellTuningState.ProblemCount, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The fixture functions are called by hand so that every file starts with fresh tables and an
    // empty list of shown boxes; values are carried from problem to problem and would otherwise
    // leak into the next case.
    SetUp();
    ASSERT_EQ(Read(c.file), -1);
    // A good read leaves the run log open. It is closed here so that its text is complete when a
    // check reads the file.
    CloseUnit(kRunLogUnit);
    c.check();
    TearDown();
  }
}

// A fault is reported twice, once in a box and once in the run log, and the wording is laid out
// differently: the box joins everything into one sentence, the log spreads it over several lines.
// Both have to be changed together.
TEST_F(DtlControlFileTest, FaultsShowTheirTextLogItAndEndWithExitCode1) {
  struct Case {
    std::string file;
    // The whole text of the box, with the faulty line quoted as it stands in the file, comment
    // included.
    std::string box;
    std::vector<std::string> log;
  };
  const std::string unrecognized = "The following line contains an unrecognized keyword:";
  // The keyword cases lie just outside what is accepted: FRE is one letter short of the shortest
  // abbreviation, and FREQUENCYX is one letter longer than the full keyword.
  const Case cases[] = {
      {kRequiredLines + "LENGTH\nSTART 0\nENDFILE\n",
       "The following line contains insufficient data:  \"LENGTH\"",
       {"The following line contains insufficient data:", "LENGTH", "This is line 8 of tank1.DTL."}},
      {kRequiredLines + "FREQUENCY PREVIOUS  ; not before the first START\nSTART 0\nENDFILE\n",
       "The following line contains nonnumeric data:  \"FREQUENCY PREVIOUS  ; not before the first START\"",
       {"The following line contains nonnumeric data:", "FREQUENCY PREVIOUS  ; not before the first START"}},
      // After the first START a word other than PREVIOUS or REPLACE is no mark
      // (a typo would otherwise leave the untuned value in force unseen).
      {kRequiredLines + "START 2\nDIAMETER PREVOIUS\nSTART 2\nENDFILE\n",
       "The following line contains nonnumeric data:  \"DIAMETER PREVOIUS\"",
       {"The following line contains nonnumeric data:", "DIAMETER PREVOIUS"}},
      // A mesh size below the smallest normal real is named as such; other
      // columns keep the nonnumeric-data fault for it.
      {OneProblem("MESH_SIZE 1e-310\n"),
       "The following line contains a mesh size too small for the mesh generator:  \"MESH_SIZE 1e-310\"",
       {"The following line contains a mesh size too small for the mesh generator:", "MESH_SIZE 1e-310"}},
      {OneProblem("BETA 1e-310\n"), "The following line contains nonnumeric data:  \"BETA 1e-310\"",
       {"The following line contains nonnumeric data:", "BETA 1e-310"}},
      {OneProblem("FREQUENCYX 400\n"), unrecognized + "  \"FREQUENCYX 400\"",
       {unrecognized, "FREQUENCYX 400", "This is line 9 of tank1.DTL."}},
      {OneProblem("FRE 400\n"), unrecognized + "  \"FRE 400\"", {unrecognized, "FRE 400"}},
      {"FREQUENCY 201.25\nDIAMETER 52.61\nCORNER_RADIUS 0.5\nINNER_NOSE_RADIUS 0.25\nOUTER_NOSE_RADIUS 0.5\n"
       "DRIFT_TUBE_DIAMETER 16\nSTART 2\nENDFILE\n",
       "The following keyword(s) did not appear before the first START line in the control file: BORE_radius. "
       "The shortest abbreviation is capitalized.",
       {"The following keyword(s) did not appear before", "the first START line in the control file:", "BORE_radius",
        "The shortest abbreviation is capitalized."}},
      {kRequiredLines + "START 2\n",
       "The program has reached the end of file tank1.DTL unexpectedly.",
       {"Unexpected end of file tank1.DTL."}},
      // The files are written beside the control file: a prefix may name no
      // other directory, neither the cells' nor their perturbed-gap runs'.
      {"FILENAME_PREFIX ../evil\n" + OneProblem(),
       "The following line contains a file-name prefix with a path separator (/):  \"FILENAME_PREFIX ../evil\"",
       {"The following line contains a file-name prefix with a path separator (/):", "FILENAME_PREFIX ../evil"}},
      {OneProblem("FILE DTL /tmp/dg\n"),
       "The following line contains a file-name prefix with a path separator (/):  \"FILE DTL /tmp/dg\"",
       {"The following line contains a file-name prefix with a path separator (/):", "FILE DTL /tmp/dg"}},
      // A sequence number is a number.
      {"SEQUENCE_NUMBER ten\n" + OneProblem(), "The following line contains nonnumeric data:  \"SEQUENCE_NUMBER ten\"",
       {"The following line contains nonnumeric data:", "SEQUENCE_NUMBER ten"}},
      {"SEQ\n" + OneProblem(), "The following line contains insufficient data:  \"SEQ\"",
       {"The following line contains insufficient data:", "SEQ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    SetUp();
    EXPECT_EQ(Read(c.file), 1);
    // Reading stops at the first fault, so there is one box. The assertion also keeps the next two
    // lines from indexing an empty list.
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Error");
    EXPECT_EQ(script->shown[0].text, c.box);
    // After a fault the reader closes the run log itself, unlike after a good read, so the text
    // can be read back without closing it here.
    EXPECT_FALSE(UnitOpen(kRunLogUnit));
    EXPECT_TRUE(HasLines(RunLog(), c.log)) << RunLog();
    TearDown();
  }
}

// A sequence number beyond 0..950 is limited to it, also one beyond the
// integers (which the line reader keeps as a real only); a fraction is cut
// off. The next problem counts on from the number limited.
TEST_F(DtlControlFileTest, SequenceNumbersAreLimitedToTheirRangeWhateverTheirSize) {
  struct Case {
    const char* value;
    // Number expected for the first problem, after the fraction is cut off and the range applied:
    // 12.9 gives 12 and -0.5 gives 0.
    int first;
  };
  // The line reader sets the integer of a value like 1e10 to 0, so the limit has to be taken from
  // the real; going by the integer would give 0 instead of 950.
  const Case cases[] = {
      {"2000", 950},      {"-3", 0},           {"1e9", 950},        {"999999999", 950}, {"2147483647", 950},
      {"2147483648", 950}, {"1e10", 950},      {"1D300", 950},      {"-2147483648", 0}, {"-1e10", 0},
      {"949", 949},       {"12.9", 12},        {"-0.5", 0},         {"9.5e2", 950},     {"0", 0},
      // Beyond the reals the line reader types.
      {"1e308", 950},      {"1D999", 950},      {"-1e400", 0},       {"1e-400", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SetUp();
    // Neither of the two START lines has a new number before it, so the second problem shows the
    // counting.
    ASSERT_EQ(Read("SEQUENCE_NUMBER " + std::string(c.value) + "\n" + kRequiredLines + "START 2\nSTART 2\nENDFILE\n"),
              -1);
    EXPECT_EQ(DtlCellTable.SequenceNumber(1), c.first);
    // The limit applies to a number named in the file, not to the count that follows, so after 950
    // the next problem has 951.
    EXPECT_EQ(DtlCellTable.SequenceNumber(2), c.first + 1);
    EXPECT_TRUE(script->shown.empty());
    TearDown();
  }
}

TEST_F(DtlControlFileTest, OnlyTheFirstHundredProblemsAreReadWithAWarning) {
  std::string file = kRequiredLines;
  // Each problem gets its own number as its stem count, which shows that the hundredth row came
  // from the hundredth START.
  for (int i = 1; i <= 102; ++i) file += "STEM_COUNT " + std::to_string(i) + "\nSTART 2\n";
  file += "ENDFILE\n";
  // Too many problems is a warning, not a fault, so the result is the one of a good read.
  EXPECT_EQ(Read(file), -1);
  EXPECT_EQ(CellTuningState.ProblemCount, 100);
  EXPECT_EQ(DtlCellTable.InputCopy(100, kDtlStemCount), 100.0);
  // Without a SEQUENCE_NUMBER line the count starts at 1, so here it equals the problem's
  // position.
  EXPECT_EQ(DtlCellTable.SequenceNumber(100), 100);
  const std::string text =
      "The control file holds more than 100 problems.  Only the first 100 are read; the rest of the file is "
      "ignored.";
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "Warning");
  EXPECT_EQ(script->shown[0].text, text);
  // The log is still open after a good read and is closed before its text is compared. There the
  // warning is split over two lines, while the box has it in one piece.
  CloseUnit(kRunLogUnit);
  EXPECT_TRUE(HasLines(RunLog(), {"Warning: The control file holds more than 100 problems.",
                                  "Only the first 100 are read; the rest of the file is ignored."}));
}

// A code from 2 to 5 leads to an entry with the table column and the display name of the
// dimension; 0 and 1 vary nothing and give a null pointer, which callers have to test for.
TEST(CellTuningStateTest, VaryCodesNameTheirDimension) {
  struct Case {
    int code;
    int column;  // 0: nothing varied
    const char* name;
  };
  const Case cases[] = {{0, 0, ""},
                        {1, 0, ""},
                        {2, kDtlDiameter, "cavity diameter"},
                        {3, kDtlDriftTubeDiameter, "drift-tube diameter"},
                        {4, kDtlGapLength, "gap"},
                        {5, kDtlFaceAngle, "face angle"}};
  for (const Case& c : cases) {
    const VariedDimension* d = VariedDimensionOf(c.code);
    if (c.column == 0) {
      EXPECT_EQ(d, nullptr) << c.code;
      // There is no entry to look at, so the checks below, which dereference the pointer, are
      // skipped.
      continue;
    }
    ASSERT_NE(d, nullptr) << c.code;
    EXPECT_EQ(d->column, c.column);
    EXPECT_EQ(d->name, c.name);
  }
  // A new tuning state starts at 1 here, not at the 0 that a plain integer would get.
  EXPECT_EQ(CellTuningStateData().BetaRising, 1);
}

}  // namespace
}  // namespace qz
