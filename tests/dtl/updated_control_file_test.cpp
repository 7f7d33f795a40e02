// The control file with tuned values: its lines, its name, a failed write,
// and the round trip through the reader.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/files/file_replacement.h"
#include "common/text/line_reader.h"
#include "common/problem/problem_constants.h"
#include "dtl/cell_tuning_state.h"
#include "tests/dtl/dtl_test_support.h"
#include "tests/dtl/scripted_chain.h"

namespace qz {
namespace {

using testing::DtlDataFile;
using testing::HasLines;
using testing::kRequiredLines;
using testing::OneProblem;
using testing::ReadLines;
using testing::ReadText;
using testing::WriteText;

class UpdatedControlFileTest : public testing::DtlTest {};

const std::vector<std::string> kStartCodeLines = {"; Start codes for DTLoscen:",
                                                  "; 1 No tuning",
                                                  "; 2 Adjust tank diameter",
                                                  "; 3 Adjust drift tube diameter (not recommended)",
                                                  "; 4 Adjust gap",
                                                  "; 5 Adjust face angle",
                                                  ""};

// "; Created MM-DD-YYYY  hh:mm:ss".
bool DateLine(const std::string& line) {
  const std::string shape = "; Created 99-99-9999  99:99:99";
  if (line.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
  return true;
}

// The lines of a problem's block, found by its sequence number (below 100):
// from its sequence line up to its START line.
std::vector<std::string> ProblemBlock(const std::vector<std::string>& lines, int sequence) {
  std::vector<std::string> block;
  const std::string first =
      "SEQuence_number       " + std::string(sequence < 10 ? "   " : "  ") + std::to_string(sequence);
  bool inside = false;
  for (const auto& line : lines) {
    if (line.rfind(first, 0) == 0) inside = true;
    if (!inside) continue;
    block.push_back(line);
    if (line.rfind("START", 0) == 0) break;
  }
  return block;
}

TEST_F(UpdatedControlFileTest, OneProblemWithoutTitlesGivesTheWholeFile) {
  const std::vector<std::string> lines = Rewrite(OneProblem());
  ASSERT_EQ(ControlFile.RewrittenControlName, "tank100.DTL");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(DateLine(lines[1])) << lines[1];
  std::vector<std::string> expected = {"; DTLoscen control file tank100.DTL",
                                       lines[1],
                                       "; Originating file tank1.DTL",
                                       "",
                                       "Title",
                                       "ENDTitle",
                                       "",
                                       "PARTICLE              H+",
                                       " ",
                                       "InitialEnergy         2     ; Energies used in program DTLsizer",
                                       " ",
                                       "FILEname_prefix       DTL   ",
                                       "SEQuence_number          1",
                                       "FREQuency             201.25",
                                       "BETA                  0.04",
                                       "DIAMeter              52.61",
                                       "E0_Normalization      0.0",
                                       "E0T_Normalization     0.0",
                                       "CORNER_radius         0.5",
                                       "INNER_nose_radius     0.25",
                                       "OUTER_nose_radius     0.5",
                                       "FLAT_length           0.0",
                                       "FACE_angle            0.0",
                                       "DRIFT_TUBE_Diameter   16",
                                       "GAP_Change            0.0",
                                       "STEM_Diameter         1",
                                       "STEM_Count            1",
                                       "BORE_radius           0.75",
                                       "PHASE_length          180",
                                       "DELTA_frequency       0.01",
                                       "MESH_size             0.0",
                                       "INCrement             2",
                                       "START                 2",
                                       ""};
  expected.insert(expected.end(), kStartCodeLines.begin(), kStartCodeLines.end());
  expected.push_back("EndFile");
  EXPECT_EQ(lines, expected);
  // LF line ends only.
  EXPECT_EQ(ReadText(ControlFile.RewrittenControlName).find('\r'), std::string::npos);
}

TEST_F(UpdatedControlFileTest, ARepeatedProblemWritesOnlyWhatTheReaderCannotCarry) {
  const std::vector<std::string> lines =
      Rewrite(kRequiredLines + "BETA 0.04\nE0T_N 2.5\nSTEMRINGW 0.5\nSTART 2\nSTART 2\nENDFILE\n");
  EXPECT_EQ(ProblemBlock(lines, 2), (std::vector<std::string>{"SEQuence_number          2", "E0T_Normalization     2.5",
                                                              "STEMRINGW             0.5", "START                 2"}));
}

TEST_F(UpdatedControlFileTest, ProblemCommentsOnTheSequenceLinesFromThreeProblems) {
  Rewrite(OneProblem("", "START 2\nSTART 2\n"));
  EXPECT_TRUE(HasLines(ReadText(ControlFile.RewrittenControlName), {"SEQuence_number          2"}));

  SetUp();
  Rewrite(OneProblem("", "START 2\nSTART 2\nSTART 2\n"));
  const std::string text = ReadText(ControlFile.RewrittenControlName);
  EXPECT_TRUE(HasLines(text, {"SEQuence_number          1"}));
  EXPECT_TRUE(HasLines(text, {"SEQuence_number          2    ; Problem    2"}));
  EXPECT_TRUE(HasLines(text, {"SEQuence_number          3    ; Problem    3"}));
}

TEST_F(UpdatedControlFileTest, ParticleAndSurfaceResistanceLines) {
  struct Case {
    std::string lines;
    std::vector<std::string> expected;  // the lines after the empty line that ends the titles
  };
  const Case cases[] = {
      {"", {"PARTICLE              H+", " "}},
      {"TEMPERATURE 20 25\n", {"PARTICLE              H+", "TEMPerature           20  25", " "}},
      {"TEMPERATURE 30 20 1.7241e-6 0.004\n",
       {"PARTICLE              H+", "TEMPerature           30  20  1.7241E-06  0.004", " "}},
      {"PARTICLE HE3++\nSUPERCONDUCTOR 1.8 9.25 2e-8\n",
       {"PARTICLE              HE3++", "SUPERConductor        1.8  9.25  2.0E-08", " "}},
      {"REST_MASS 938.272\nR_SURFACE 0.01\n", {"REST_mass             938.272", "R_Surface             0.01", " "}},
      {"RESISTIVITY 2e-6\n", {"PARTICLE              H+", "RESISTivity           2.0E-06", " "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    SetUp();
    const std::vector<std::string> lines = Rewrite(c.lines + OneProblem());
    ASSERT_GE(lines.size(), 7u + c.expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 7 + static_cast<long>(c.expected.size())),
              c.expected);
    TearDown();
  }
}

TEST_F(UpdatedControlFileTest, SourcesAndTheLinesOfTheRules) {
  // The run accepted problems 1 and 2, so the REPLACE of problem 3 holds.
  CellTuningState.Outcome(1) = CellTuningState.Outcome(2) = CellOutcome::Accepted;
  const std::vector<std::string> lines = Rewrite("SEQ 2\n" + kRequiredLines +
                                                 "BETA 0.04\nINCREMENT 0\nSTEMRINGW 0.5\nSTART 2\n"
                                                 "DIAM PREVIOUS\nINCREMENT 3\nSTART 2\n"
                                                 "DIAM REPLACE\nSTEMRINGW 0\nINCREMENT 0\nSTART -1\n"
                                                 "DIAM REPLACE\nDIAM 52.61\nSTART 2\nENDFILE\n");
  const std::string text = ReadText(ControlFile.RewrittenControlName);
  // INCREMENT 0 is written where the reader would take 2.0 or 3.
  const std::vector<std::string> first = ProblemBlock(lines, 2);
  EXPECT_NE(std::find(first.begin(), first.end(), "INCrement             0.0"), first.end());
  EXPECT_EQ(ProblemBlock(lines, 3),
            (std::vector<std::string>{"SEQuence_number          3    ; Problem    2",
                                      "DIAMeter              PREVIOUS          ; 52.61", "STEMRINGW             0.5",
                                      "INCrement             3", "START                 2"}));
  // REPLACE in a problem whose START is negative is written as its number;
  // the stem ring's return to 0 is written.
  EXPECT_EQ(
      ProblemBlock(lines, 4),
      (std::vector<std::string>{"SEQuence_number          4    ; Problem    3", "DIAMeter              52.61",
                                "STEMRINGW             0.0", "INCrement             0.0", "START                 -1"}));
  // A number after REPLACE is written although it repeats the value, so that
  // the source ends there.
  EXPECT_EQ(ProblemBlock(lines, 5),
            (std::vector<std::string>{"SEQuence_number          5    ; Problem    4", "DIAMeter              52.61",
                                      "START                 2"}));
  EXPECT_TRUE(HasLines(text, {"FILEname_prefix       DTL   "}));
}

// The writer writes the input copy as the tuning left it and changes
// nothing of the tuning state: the working copy's next try stays unwritten.
TEST_F(UpdatedControlFileTest, WritesTheInputCopyUnderTheNumberedName) {
  struct Case {
    const char* control;
    const char* rewritten;
  };
  const Case cases[] = {{"tank1.dtl", "tank100.dtl"}, {"tank12.dtl", "tank13.dtl"}};
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(Read(OneProblem(), c.control), -1);
    EXPECT_EQ(ControlFile.RewrittenControlName, c.rewritten);
    PrepareRun();
    // An accepted cell: tuned diameter, negated START; a value of a next
    // try in the working copy.
    DtlCellTable.InputCopy(1, kDtlDiameter) = 53.125;
    DtlCellTable.InputCopy(1, kDtlStart) = -2.0;
    DtlCellTable.WorkingCopy(1, kDtlDiameter) = 54.5;
    const DtlCellTableData before = DtlCellTable;
    ASSERT_TRUE(WriteUpdatedControlFile());
    EXPECT_EQ(DtlCellTable.InputCopy.data, before.InputCopy.data);
    EXPECT_EQ(DtlCellTable.WorkingCopy.data, before.WorkingCopy.data);
    const std::string text = ReadText(c.rewritten);
    EXPECT_TRUE(HasLines(text, {"; DTLoscen control file " + std::string(c.rewritten)}));
    EXPECT_TRUE(HasLines(text, {"DIAMeter              53.125"}));
    EXPECT_TRUE(HasLines(text, {"START                 -2"}));
    TearDown();
  }
}

TEST_F(UpdatedControlFileTest, AFailedWriteIsReportedAndKeepsTheOldFile) {
  ASSERT_EQ(Read(OneProblem()), -1);
  PrepareRun();
  ASSERT_TRUE(WriteUpdatedControlFile());  // the run's own earlier rewrite
  const std::string earlier = ReadText(dir.Path() / "tank100.DTL");

  FileReplacementFault = [](std::string_view) { return ENOSPC; };
  EXPECT_FALSE(WriteUpdatedControlFile());
  FileReplacementFault = nullptr;
  EXPECT_EQ(ReadText(dir.Path() / "tank100.DTL"), earlier);

  ControlFile.RewrittenControlName = "missing/tank100.DTL";
  EXPECT_FALSE(WriteUpdatedControlFile());

  ASSERT_EQ(script->shown.size(), 2u);
  EXPECT_EQ(script->shown[0].title, "Error");
  EXPECT_EQ(script->shown[0].text,
            "The updated control file tank100.DTL could not be written: No space left on device.");
  EXPECT_EQ(script->shown[1].text,
            "The updated control file missing/tank100.DTL could not be written: No such file or directory.");
  CloseUnit(kRunLogUnit);
  EXPECT_TRUE(HasLines(RunLog(), {"The updated control file could not be written:", "File: tank100.DTL",
                                  "Reason: No space left on device"}));
}

// The rewrite replaces only the run's own earlier rewrite: a file that
// appears at its name during the run (another run's, the user's), or a
// directory or a dangling link there at the start, is left, and the rewrite
// takes the next name with nothing at it; the run log says so.
TEST_F(UpdatedControlFileTest, AFileThatAppearsAtTheNameIsLeftAndTheNextNameTaken) {
  ASSERT_EQ(Read(OneProblem()), -1);
  PrepareRun();
  ASSERT_EQ(ControlFile.RewrittenControlName, "tank100.DTL");
  ASSERT_TRUE(WriteUpdatedControlFile());
  ASSERT_TRUE(WriteUpdatedControlFile());  // its own file: replaced in place
  EXPECT_EQ(ControlFile.RewrittenControlName, "tank100.DTL");
  std::filesystem::remove(dir.Path() / "tank100.DTL");
  WriteText(dir.Path() / "tank100.DTL", "another run's\n");
  std::filesystem::create_directory(dir.Path() / "tank101.DTL");
  std::filesystem::create_symlink("missing/x.DTL", dir.Path() / "tank102.DTL");
  ASSERT_TRUE(WriteUpdatedControlFile());
  EXPECT_EQ(ReadText(dir.Path() / "tank100.DTL"), "another run's\n");
  EXPECT_EQ(ControlFile.RewrittenControlName, "tank103.DTL");
  EXPECT_TRUE(HasLines(ReadText(dir.Path() / "tank103.DTL"), {"; DTLoscen control file tank103.DTL"}));
  CloseUnit(kRunLogUnit);
  EXPECT_TRUE(HasLines(RunLog(), {"The file tank100.DTL appeared during the run; the updated control file is written "
                                  "as tank103.DTL."}));
}

// What a rewritten file names per problem: the value or the source of each
// column it writes, read from the file's own lines.
struct WrittenProblem {
  std::map<int, double> values;
  std::map<int, int> sources;
};

std::vector<WrittenProblem> WrittenProblems(const std::vector<std::string>& lines) {
  std::vector<WrittenProblem> problems(1);
  for (const auto& line : lines) {
    std::istringstream fields(line);
    std::string word, value;
    if (!(fields >> word >> value)) continue;
    UpperCase(word);
    int column = 0;
    for (int c = 1; c <= kDtlColumns; ++c)
      if (DtlColumn(c).name.keyword == word) column = c;
    if (column == 0) continue;
    WrittenProblem& p = problems.back();
    if (value == "PREVIOUS" || value == "REPLACE")
      p.sources[column] = value == "PREVIOUS" ? kMarkPrevious : kMarkReplace;
    else
      p.values[column] = std::stod(value);
    if (column == kDtlStart) problems.emplace_back();
  }
  problems.pop_back();
  return problems;
}

TEST_F(UpdatedControlFileTest, RewrittenFilesReadBackAsWritten) {
  const std::string cases[] = {
      "tank.DTL",
      // Rest mass, superconductor, the mesh and stem-ring columns back to 0,
      // REPLACE in a finished problem, LENGTH in place of BETA, both field levels.
      "REST_MASS 938.272\nSUPERCONDUCTOR 1.8 9.25 2e-8\nINITIALENERGY 3.5\n" + kRequiredLines +
          "LENGTH 6.1\nINCREMENT 0\nYINCREMENT 1.5\nSTEMRINGW 0.5\nSTEMRINGH 0.3\nE0_N 2\nE0T_N 1.8\nSTART 2\n"
          "INCREMENT 3\nYINCREMENT 0\nSTEMRINGW 0\nDIAM REPLACE\nBETA 0.05\nSTART -1\n"
          "DIAM REPLACE\nCORNER PREVIOUS\nSTEMRINGH 0\nINCREMENT 0\nSTART 3\nCORNER 0.5\nSTART 4\nENDFILE\n",
      // Surface resistance, the gap pair named together, repeated problems,
      // prefixes that change and return.
      "R_SURFACE 0.01\nFILE A1 A2\n" + kRequiredLines +
          "BETA 0.04\nGAP_LENGTH 1.2\nG_OVER_BETA_LAMBDA 0.2\nSTART 2\nSTART 2\nFILE B1\nGAP_LENGTH PREVIOUS\n"
          "START 5\nFILE A1 A2\nG_OVER_B 0.25\nSTART -3\nENDFILE\n",
      // Resistivity, sequence numbers past the reader's limit, twelve titles.
      "TITLES\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\nEND\nRESISTIVITY 2e-6\nSEQ 948\n" + kRequiredLines +
          "BETA 0.04\nSTART 2\nFREQ 202\nSTART 2\nFREQ 203\nSTART 2\nSTART 2\nSTART 2\nENDFILE\n",
      // Temperature with every value.
      "TEMPERATURE 30 25 1.8e-6 0.004\n" + OneProblem("FACE 12\nFLAT 0.3\nMESH 0.12\nPHASE 120\n"),
  };
  int number = 0;
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    SetUp();
    const std::string name = "case" + std::to_string(++number) + ".DTL";
    if (c == "tank.DTL")
      std::filesystem::copy_file(DtlDataFile(c), dir.Path() / name);
    else
      WriteText(dir.Path() / name, c);
    ASSERT_EQ(ReadFile(name), -1);
    PrepareRun();
    ASSERT_TRUE(WriteUpdatedControlFile());
    const std::string rewritten = ControlFile.RewrittenControlName;
    const DtlCellTableData first = DtlCellTable;
    const DtlMaterialSettingsData firstMaterial = DtlMaterialSettings;
    const auto firstTitles = ControlFile.ControlTitleLines;
    const int count = CellTuningState.ProblemCount;
    const std::vector<WrittenProblem> written = WrittenProblems(ReadLines(rewritten));
    ASSERT_EQ(static_cast<int>(written.size()), count);

    ASSERT_EQ(ReadFile(rewritten), -1) << ReadText(rewritten);
    const DtlCellTableData& again = DtlCellTable;
    ASSERT_EQ(CellTuningState.ProblemCount, count);

    // The pair columns as the reader's rules make them from what was written.
    std::map<int, double> current = {{kDtlBeta, 0},
                                     {kDtlLength, 0},
                                     {kDtlGapLength, 0},
                                     {kDtlGOverBetaLambda, 0},
                                     {kDtlE0Normalization, 0},
                                     {kDtlE0TNormalization, 0}};
    for (int p = 1; p <= count; ++p) {
      SCOPED_TRACE("problem " + std::to_string(p));
      const WrittenProblem& w = written[static_cast<std::size_t>(p - 1)];
      std::map<int, double> row = current;
      auto named = [&w](int c) { return w.values.count(c) + w.sources.count(c) > 0; };
      for (auto& [column, value] : current)
        if (w.values.count(column)) value = row[column] = w.values.at(column);
      for (const auto& [a, b, kept] :
           {std::tuple{kDtlLength, kDtlBeta, false}, std::tuple{kDtlGapLength, kDtlGOverBetaLambda, false},
            std::tuple{kDtlE0Normalization, kDtlE0TNormalization, true}}) {
        // Of the length and gap pairs, a member named 0 clears nothing.
        const auto holds = [&](int c) { return named(c) && (kept || w.sources.count(c) || w.values.at(c) != 0.0); };
        if (holds(a) && !holds(b)) row[b] = 0.0;
        if (holds(b) && (!holds(a) || !kept)) row[a] = 0.0;
      }
      for (int c = 1; c <= kDtlColumns; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        if (row.count(c)) {
          EXPECT_NEAR(again.InputCopy(p, c), row[c], 1e-12 * std::fabs(row[c]));
        } else {
          EXPECT_NEAR(again.InputCopy(p, c), first.InputCopy(p, c), 1e-12 * std::fabs(first.InputCopy(p, c)));
          const DtlWriteRule rule = DtlColumn(c).rule;
          const bool done = first.ValueSources(p, c) == kMarkReplace && first.InputCopy(p, kDtlStart) < 0;
          if ((rule == DtlWriteRule::A || rule == DtlWriteRule::B) && !done) {
            EXPECT_EQ(again.ValueSources(p, c), first.ValueSources(p, c));
          }
        }
        if (w.values.count(c) && !row.count(c)) {
          EXPECT_EQ(again.InputCopy(p, c), w.values.at(c));
        }
        if (w.sources.count(c)) {
          EXPECT_EQ(again.ValueSources(p, c), w.sources.at(c));
        }
      }
      // The tuning takes BETA before LENGTH and a G_OVER_BETA_LAMBDA up to 1
      // before GAP_LENGTH: where both tables give numbers, it sees the same cell.
      for (const auto& [preferred, other, limit] :
           {std::tuple{kDtlBeta, kDtlLength, 1e99}, std::tuple{kDtlGOverBetaLambda, kDtlGapLength, 1.0}}) {
        auto chosen = [&](const DtlCellTableData& t) {
          const double v = t.InputCopy(p, preferred);
          return v > 0.0 && v <= limit ? std::pair{preferred, v} : std::pair{other, t.InputCopy(p, other)};
        };
        bool numbers = true;
        for (int c : {preferred, other})
          numbers = numbers && first.ValueSources(p, c) == kMarkNone && again.ValueSources(p, c) == kMarkNone;
        if (numbers) {
          EXPECT_EQ(chosen(again).first, chosen(first).first);
          EXPECT_NEAR(chosen(again).second, chosen(first).second, 1e-12);
        }
      }
      EXPECT_EQ(again.ProblemPrefix(p), first.ProblemPrefix(p));
      EXPECT_EQ(again.GapRunPrefix(p), first.GapRunPrefix(p));
      EXPECT_EQ(again.SequenceNumber(p), first.SequenceNumber(p));
    }
    EXPECT_EQ(again.TitleCount, first.TitleCount);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(ControlFile.ControlTitleLines(k), firstTitles(k));
    const DtlMaterialSettingsData& m = DtlMaterialSettings;
    EXPECT_EQ(m.RMASS, firstMaterial.RMASS);
    EXPECT_EQ(m.ParticleName, firstMaterial.ParticleName);
    EXPECT_EQ(m.IRTYPE, firstMaterial.IRTYPE);
    for (auto field : {&MaterialSettingsData::RHO, &MaterialSettingsData::RS, &MaterialSettingsData::TEMPK,
                       &MaterialSettingsData::TC, &MaterialSettingsData::RESIDR, &MaterialSettingsData::RHOR,
                       &MaterialSettingsData::TEMPR, &MaterialSettingsData::ALPHAT, &MaterialSettingsData::TEMPC})
      EXPECT_EQ(m.*field, firstMaterial.*field);
    EXPECT_EQ(m.InitialEnergy, firstMaterial.InitialEnergy);
    TearDown();
  }
}

// --- A run's rewritten file read back through the tuning loop -------------

class RewrittenFileRoundTripTest : public testing::ScriptedChainTest {};

// The working rows of problem p's runs of the cell (not its ring's), in order.
std::vector<std::vector<double>> RowsOf(const std::vector<testing::ScriptedCall>& calls, int p) {
  std::vector<std::vector<double>> rows;
  for (const testing::ScriptedCall& call : calls)
    if (call.problem == p && call.stemRingRun == 0) rows.push_back(call.working);
  return rows;
}

// Every cell a linear cell model but problem `failing` (0: none), whose
// frequency never moves, so that its tuning fails.
void ScriptCellsWithOneThatNeverMoves(int failing) {
  testing::ChainScript = [failing] {
    if (CellTuningState.ProblemIndex == failing) return testing::ScriptedRun{300.0, 1.0};
    return testing::LinearCell{201.25}();
  };
}

// The START values of a control file, in order.
std::vector<double> Starts(const std::string& text) {
  std::vector<double> starts;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("START", 0) == 0) starts.push_back(std::stod(line.substr(5)));
  return starts;
}

// The text with every START line replaced by "START 1".
std::string EveryCellRunOnce(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) out += (line.rfind("START", 0) == 0 ? "START 1" : line) + "\n";
  return out;
}

// Each tank is run through the tuning loop (a linear cell model; one cell
// whose frequency never moves fails), then its rewritten file with every
// cell run once: a cell accepted in the first run starts from the row it
// was accepted with, whatever the cells before it became, and a failed cell
// from the row its last run started from.
TEST_F(RewrittenFileRoundTripTest, EveryRunCellReadsBackAsItsRunLeftIt) {
  const std::string first = kRequiredLines + "BETA 0.04\nG_OVER_BETA_LAMBDA 0.2\nSTART 2\n";
  struct Case {
    const char* name;
    std::string cells;  // the first cell and those after it
    int failing;        // the problem whose frequency never moves; 0 none
  };
  const Case cases[] = {
      {"PREVIOUS on the varied column and on another",
       first + "BETA 0.041\nDIAM PREVIOUS\nG_OVER_B PREVIOUS\nSTART 4\nBETA 0.042\nSTART 4\nBETA 0.043\nSTART 4\n", 0},
      {"REPLACE in a cell done before, between accepted cells",
       first + "BETA 0.041\nDIAM REPLACE\nSTART -4\nBETA 0.042\nSTART 1\n", 0},
      {"REPLACE on the varied column", first + "BETA 0.041\nDIAM REPLACE\nSTART 2\nBETA 0.042\nSTART 2\n", 0},
      {"GAP_LENGTH PREVIOUS after a done cell that names its gap",
       kRequiredLines + "BETA 0.04\nGAP_LENGTH 2.1\nSTART 1\nBETA 0.041\nSTART -4\nBETA 0.042\nGAP_LENGTH PREVIOUS\n"
                        "START 2\n", 0},
      {"OUTER_NOSE_RADIUS PREVIOUS after a done cell with face angle 0",
       first + "START -1\nBETA 0.041\nFACE_ANGLE 10\nOUTER_NOSE PREVIOUS\nSTART 2\n", 0},
      {"a failed cell tuned by its gap between accepted ones",
       first + "BETA 0.041\nDIAM PREVIOUS\nG_OVER_B PREVIOUS\nSTART 4\nBETA 0.042\nDIAM 52.7\nG_OVER_B 0.2\nSTART 1\n",
       2},
      {"a failed cell tuned by its diameter, and one that takes its diameter", first + "BETA 0.041\nDIAM PREVIOUS\nSTART 2\nSTART 1\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ScriptCellsWithOneThatNeverMoves(c.failing);
    const std::string control = c.cells + "ENDFILE\n";
    RunProgram(control, "tank01.DTL");
    const std::vector<testing::ScriptedCall> run1 = testing::ChainCalls;
    const std::string rewritten = ReadText(ControlFile.RewrittenControlName);
    const std::vector<double> before = Starts(control), after = Starts(rewritten);
    ASSERT_EQ(after.size(), before.size()) << control << rewritten;

    SetUp();
    testing::ChainScript = [] { return testing::LinearCell{201.25}(); };
    ASSERT_EQ(RunProgram(EveryCellRunOnce(rewritten), "again.DTL"), 0) << rewritten;
    for (int p = 1; p <= static_cast<int>(before.size()); ++p) {
      SCOPED_TRACE("cell " + std::to_string(p) + "\n" + rewritten);
      const auto rows1 = RowsOf(run1, p);
      const auto rows2 = RowsOf(testing::ChainCalls, p);
      if (before[p - 1] < 0.0 || rows1.empty()) continue;
      ASSERT_EQ(rows2.size(), 1u);
      const bool accepted = after[p - 1] < 0.0;
      // A cell run on the values of the failed one is left to be tuned again.
      if (p == c.failing) {
        EXPECT_FALSE(accepted);
      }
      if (!accepted && p != c.failing) continue;
      const int varied = VariedDimensionOf(static_cast<int>(before[p - 1]))
                             ? VariedDimensionOf(static_cast<int>(before[p - 1]))->column
                             : 0;
      for (int col = 1; col < kDtlStart; ++col) {
        if (col == kDtlE0Normalization || col == kDtlE0TNormalization) continue;
        if (!accepted && col != varied) continue;
        // With no face angle the outline uses neither of these.
        if ((col == kDtlOuterNoseRadius || col == kDtlFlatLength) && !(rows1.back()[kDtlFaceAngle] > 0.0)) continue;
        const double want = rows1.back()[col];
        EXPECT_NEAR(rows2.front()[col], want, 1e-11 * std::fabs(want)) << "column " << col;
      }
    }
  }
}

// What the rewritten file says of a cell done before (here one that takes
// its diameter by REPLACE from an accepted cell) does not depend on what
// became of a later cell: none, one accepted, one that failed.
TEST_F(RewrittenFileRoundTripTest, ACellDoneBeforeIsWrittenAloneOfWhatALaterCellBecame) {
  const std::string tank =
      kRequiredLines + "BETA 0.04\nG_OVER_BETA_LAMBDA 0.2\nSTART 2\nBETA 0.041\nDIAM REPLACE\nSTART -4\n";
  const struct {
    const char* name;
    std::string later;
    int failing;
  } cases[] = {{"no later cell", "", 0}, {"a later cell accepted", "BETA 0.042\nSTART 2\n", 0},
               {"a later cell failed", "BETA 0.042\nSTART 2\n", 3}};
  std::vector<std::vector<std::string>> blocks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ScriptCellsWithOneThatNeverMoves(c.failing);
    RunProgram(tank + c.later + "ENDFILE\n", "tank01.DTL");
    const std::string rewritten = ReadText(ControlFile.RewrittenControlName);
    const std::vector<double> starts = Starts(rewritten);
    // Cell 1 accepted; cell 3, where there is one, accepted or failed.
    ASSERT_EQ(starts.size(), c.later.empty() ? 2u : 3u) << rewritten;
    ASSERT_EQ(starts[0], -2.0) << rewritten;
    if (!c.later.empty()) {
      ASSERT_EQ(starts[2] < 0.0, c.failing == 0) << rewritten;
    }
    // Its lines after the sequence line (whose comment counts the problems).
    std::vector<std::string> block = ProblemBlock(ReadLines(ControlFile.RewrittenControlName), 2);
    ASSERT_FALSE(block.empty()) << rewritten;
    blocks.emplace_back(block.begin() + 1, block.end());
  }
  EXPECT_EQ(blocks[0], (std::vector<std::string>{"BETA                  0.041",
                                                  "DIAMeter              51.44042262688963",
                                                  "START                 -4"}));
  EXPECT_EQ(blocks[1], blocks[0]);
  EXPECT_EQ(blocks[2], blocks[0]);
}

}  // namespace
}  // namespace qz
