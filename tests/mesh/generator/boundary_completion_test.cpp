// The closing steps of the mesh generator's first half on real inputs: the
// obsolete NEW warning, the segment record, the statistics and the global
// boundary-point table, the RF material listing, single points in tuning
// mode, the shared arrays of the chain (error 307), the material records
// after the completion and the array-usage lines; and the Y line regions of
// the 9-cell cavity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/problem/solution_file.h"
#include "common//run/allocation.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/generator/boundary_file.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/stage_chain.h"
#include "tests/mesh/stage_driver_support.h"
#include "tests/mesh/generator/tape36_checker.h"

namespace qz {
namespace {

const std::string kBoxPoints = "&PO X=0,Y=0 &\n&PO X=10,Y=0 &\n&PO X=10,Y=5 &\n&PO X=0,Y=5 &\n&PO X=0,Y=0 &\n";

class CompletionTest : public testing::StageDriverTest {
 protected:
  void Fresh() {
    TearDown();
    SetUp();
  }
  // The input's driver run, in tuning mode or stand-alone.
  int RunMode(const std::string& name, bool standAlone) {
    EXPECT_TRUE(testing::PrepareCell(name));
    if (standAlone) RunState.TuningMode = RunState.RunAllStages = 0;
    RunMeshGenerator(name);
    return Messages.ErrorNumber;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  int Boxes(const std::string& title) const {
    int n = 0;
    for (const auto& d : script->shown) n += d.title == title;
    return n;
  }
  // The lines from the one that equals `first` up to the next blank line.
  static std::vector<std::string> Block(const std::vector<std::string>& lines, const std::string& first) {
    auto at = std::find(lines.begin(), lines.end(), first);
    std::vector<std::string> block;
    for (; at != lines.end() && !at->empty(); ++at) block.push_back(*at);
    return block;
  }
};

TEST_F(CompletionTest, ObsoleteNewEntriesGiveOneWarning125) {
  struct Case {
    std::vector<int> given;  // positions of the PO namelists that give NEW
    int showFlag;
    int listed, boxes;
  };
  for (const Case& c : {Case{{}, 1, 0, 0}, Case{{1, 2, 4}, 1, 1, 1}, Case{{1, 2, 4}, 0, 1, 0}}) {
    SCOPED_TRACE(c.given.size());
    Fresh();
    Messages.WarningShowFlags(125) = c.showFlag;
    const char* points[] = {"X=0,Y=0", "X=10,Y=0", "X=10,Y=5", "X=0,Y=5", "X=0,Y=0"};
    std::string text = "NEW\n&REG KPROB=1, DX=1 &\n";
    for (int i = 1; i <= 5; ++i)
      text += std::string("&PO ") + points[i - 1] +
              (std::count(c.given.begin(), c.given.end(), i) ? ", NEW=" + std::to_string(i - 1) : "") + " &\n";
    WriteFile("new.QT", text);
    ASSERT_EQ(Run("new.QT"), 0);
    const auto lines = ListingLines();
    EXPECT_EQ(Count(lines, "Warning 125"), c.listed);
    if (c.listed == 1) {
      EXPECT_TRUE(ContainsInOrder(
          lines, {"", "Warning 125", "PO namelist variable NEW is obsolete.  Please remove it from the input file."}));
    }
    EXPECT_EQ(Boxes("Warning 125"), c.boxes);
    if (c.boxes == 1) {
      EXPECT_EQ(script->shown.back().text, "PO namelist variable NEW is obsolete.  Please remove it from input file new.QT.");
    }
  }
}

TEST_F(CompletionTest, SegmentRecordOnlyWhenSegmentsWereStored) {
  ASSERT_EQ(RunBox("KPROB=1, DX=1"), 0);
  BoundaryListsData& b = BoundaryLists;
  b.k1(1) = 1, b.l1(1) = 1, b.k2(1) = 11, b.l2(1) = 1;
  b.k2(2) = 123456, b.l2(2) = 12;
  b.k1(2) = 11, b.l1(2) = 1;
  struct Case {
    int segments;
    std::vector<std::string> file;
  };
  for (const Case& c : {Case{0, {}}, Case{2, {" 9999999       2 c", "      1     1    11     1",
                                              "     11     1123456    12"}}}) {
    ASSERT_TRUE(OpenTextUnit(kTape36Unit, kTape36Name, UnitMode::Write));
    ProblemVariables.NSEG = c.segments;
    WriteSegmentRecord();
    CloseUnit(kTape36Unit);
    EXPECT_EQ(testing::ReadLines(kTape36Name), c.file) << c.segments;
  }
}

// The statistics lines and the global boundary-point table before the
// completion; the two usage lines after it.
TEST_F(CompletionTest, StatisticsGlobalTableAndUsageLines) {
  struct Case {
    int arrayUsage;
    std::string ipdiag;
    std::optional<int> ipdiagAfterCompletion;
    bool statistics, table, usage;
  };
  static std::optional<int> after;
  const std::vector<Case> cases = {
      {0, "0", {}, false, false, false},  {1, "0", {}, true, false, true},  {0, "1", {}, true, true, true},
      {0, "-1", {}, true, true, true},  // listed as 1
      {0, "0", -2, false, false, true},   // any nonzero value that the completion leaves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ipdiag + " " + std::to_string(c.arrayUsage));
    Fresh();
    RunSettings.ARRAYUSAGE = c.arrayUsage;
    after = c.ipdiagAfterCompletion;
    StageChain.CompleteMesh = [] {
      CompleteMesh();
      if (after) NamelistValues.IPDIAG = *after;
    };
    StageChain.RunRfSolver = nullptr;
    std::string text = testing::ReadText(Fixture("pillbox_drive.QT"));
    text.insert(text.find("&REG") + 4, " IPDIAG=" + c.ipdiag + ",");
    WriteFile("case.QT", text);
    ASSERT_EQ(Run("case.QT"), 0);
    const auto lines = ListingLines();
    if (c.ipdiag != "0") {
      EXPECT_TRUE(Contains(lines, "IPDIAG    =  1            [print extra Trellan diagnostics]"));
    }
    EXPECT_EQ(Contains(lines, "MXLOG  =     500"), c.statistics);
    EXPECT_EQ(Contains(lines, "Global arrays:"), c.table);
    EXPECT_EQ(Contains(lines, "   mxlog allocated =     500, used =      67,   13.4%"), c.usage);
    EXPECT_EQ(Contains(lines, "maxinput allocated =     160, used =       5,    3.1%"), c.usage);
    if (!c.table) continue;
    // One row per boundary point of the statistics line, the first at the origin.
    EXPECT_TRUE(ContainsInOrder(lines, {"NPOTOT =      71  NPOTOT/2*MXLOG =   7%", "", "Global arrays:",
                                        "    N       K      L          X              Y",
                                        "     1       1      1  0.00000E+00  0.00000E+00"}));
    const auto table = Block(lines, "Global arrays:");
    ASSERT_EQ(table.size(), 2u + 71u);
    EXPECT_TRUE(table.back().starts_with("    71 "));
  }
}

// The table's coordinates in the input's unit (millimetres here), its
// numbers in fixed columns.
TEST_F(CompletionTest, GlobalTableIsInTheInputsUnit) {
  ASSERT_EQ(RunBox("KPROB=1, DX=2.5, IPDIAG=1, CONV=0.1"), 0);
  const auto table = Block(ListingLines(), "Global arrays:");
  ASSERT_GE(table.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(table.begin(), table.begin() + 7),
            (std::vector<std::string>{"Global arrays:", "    N       K      L          X              Y",
                                      "     1       1      1  0.00000E+00  0.00000E+00",
                                      "     2       5      1  0.10000E+02  0.00000E+00",
                                      "     3       5      3  0.10000E+02  0.50000E+01",
                                      "     4       1      3  0.00000E+00  0.50000E+01",
                                      "     5       1      1  0.00000E+00  0.00000E+00"}));
  EXPECT_EQ(static_cast<int>(table.size()) - 2, MeshGeneratorState.BoundaryPointCount);
}

TEST_F(CompletionTest, RfMaterialListing) {
  const std::string heading = "MAT       Re(Eps)       Im(Eps)           Re(Mu)        Im(Mu)";
  const std::string vacuum = "  1      1.000000E+00  0.000000E+00      1.000000E+00  0.000000E+00";
  struct Case {
    const char* name;
    bool standAlone;
    std::string groups;
    std::vector<std::string> block;  // empty: no material listing
  };
  const std::vector<Case> cases = {
      {"no MT", false, "", {}},
      {"tuning mode, table 2", false, "&MT EPSILON=2.5,-0.01, MU=1 &\n",
       {"Quazel material data:", heading, vacuum,
        "  2      2.500000E+00 -1.000000E-02      1.000000E+00  0.000000E+00"}},
      // Three tables; table 2 is given by no namelist and is not listed.
      {"stand-alone, table 3", true, "&MT MTID=3, EPSILON=4, MU=1.2,0.3 &\n",
       {"Quazel material data:", heading, vacuum,
        "  3      4.000000E+00  0.000000E+00      1.200000E+00  3.000000E-01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    WriteFile("rf.QT", "RF\n&REG KPROB=1, DX=0.5, FREQ=1000 &\n" + kBoxPoints + c.groups);
    ASSERT_EQ(RunMode("rf.QT", c.standAlone), 0);
    const auto lines = ListingLines();
    EXPECT_EQ(Block(lines, "Quazel material data:"), c.block);
    if (!c.block.empty()) {
      auto at = std::find(lines.begin(), lines.end(), "Quazel material data:");
      EXPECT_EQ(*(at - 1), "");
    }
  }
}

TEST_F(CompletionTest, SinglePointsAreReadOnlyOutsideTuningMode) {
  struct Case {
    const char* name;
    bool standAlone;
    std::string poa;
    int error, regions;
    bool read;
  };
  // The box and the drive point are regions 1 and 2.
  const std::vector<Case> cases = {
      {"tuning mode", false, "&POA XA=2, YA=1, ASET=3 &\n", 0, 2, false},
      {"tuning mode, incomplete", false, "&POA XA=2, YA=1 &\n", 0, 2, false},
      {"stand-alone", true, "&POA XA=2, YA=1, ASET=3 &\n", 0, 3, true},
      {"stand-alone, incomplete", true, "&POA XA=2, YA=1 &\n", 356, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    WriteFile("poa.QT", "POA\n&REG KPROB=1, DX=0.5 &\n" + kBoxPoints + c.poa);
    EXPECT_EQ(RunMode("poa.QT", c.standAlone), c.error);
    EXPECT_EQ(ProblemVariables.NREG, c.regions);
    const auto lines = ListingLines();
    EXPECT_EQ(Contains(lines, "Single-point boundary value at X,Y = 2, 1."), c.read && c.error == 0);
    EXPECT_EQ(Contains(lines, "Error 356"), c.error == 356);
    const auto& status = script->statusTexts;
    EXPECT_EQ(std::count(status.begin(), status.end(), "Reading single-point boundary values...") == 1, c.read);
  }
}

// The shared arrays of the chain cannot be allocated: the stage ends before
// the completion.
TEST_F(CompletionTest, AFailedChainAllocationIsError307) {
  static int completions = 0;
  completions = 0;
  StageChain.CompleteMesh = [] { ++completions; };
  AllocationCheck = [](int number) { return number != 307; };
  ASSERT_EQ(Run(Fixture("pillbox_drive.QT")), 307);
  EXPECT_EQ(completions, 0);
  const auto lines = ListingLines();
  const auto at = std::find(lines.begin(), lines.end(), "Error 307");
  ASSERT_NE(at, lines.end());
  EXPECT_NE(*(at - 1), "");  // no blank line before it
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(*(at + 1), "Not enough memory to start the mesh optimization.");
  ASSERT_FALSE(script->shown.empty());
  EXPECT_EQ(script->shown.back().text, "There is not enough memory available to start the mesh optimization.");
  // The boundary-point file was completed before.
  EXPECT_TRUE(testing::ParseTape36().segmentRecord);
}

// The framed records of a file: the bytes of each.
std::vector<std::vector<char>> Records(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::vector<char>> records;
  std::uint32_t n = 0, tail = 0;
  while (in.read(reinterpret_cast<char*>(&n), 4)) {
    std::vector<char> bytes(n);
    in.read(bytes.data(), n);
    in.read(reinterpret_cast<char*>(&tail), 4);
    EXPECT_EQ(tail, n);
    records.push_back(bytes);
  }
  return records;
}

std::size_t recordsOfCompletion = 0;
// The completion, then the count of the records it left in the solution file.
void CountingCompletion() {
  CompleteMesh();
  FlushUnit(kSolutionUnit);
  // The solution file is still under its temporary name.
  recordsOfCompletion =
      Records(SolutionFilePending() ? UnitPath(kSolutionUnit) : Trimmed(StageFileNames.SolutionFilePath)).size();
}

TEST_F(CompletionTest, RfMaterialRecordAfterTheCompletion) {
  struct Case {
    const char* name;
    bool standAlone;
    std::string groups;
    std::vector<std::vector<double>> added;  // per record, its reals
  };
  const std::vector<Case> cases = {
      {"no MT", false, "", {}},
      {"tuning mode: two tables", false, "&MT EPSILON=2,0.5, MU=1.5 &\n", {{1, 0, 1, 0, 2, 0.5, 1.5, 0}}},
      // MaterialTableCount is the count of MT namelists + 2; table 3 is unset.
      {"stand-alone: three tables", true, "&MT EPSILON=2,0.5, MU=1.5 &\n",
       {{1, 0, 1, 0, 2, 0.5, 1.5, 0, -1e99, 0, -1e99, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    StageChain.CompleteMesh = &CountingCompletion;
    StageChain.RunRfSolver = nullptr;
    recordsOfCompletion = 0;
    WriteFile("rf.QT", "RF\n&REG KPROB=1, DX=0.5, FREQ=1000 &\n" + kBoxPoints + c.groups);
    ASSERT_EQ(RunMode("rf.QT", c.standAlone), 0);
    ASSERT_GT(recordsOfCompletion, 0u);
    FlushUnit(kSolutionUnit);
    const auto records = Records(Trimmed(StageFileNames.SolutionFilePath));
    ASSERT_EQ(records.size(), recordsOfCompletion + c.added.size());
    for (std::size_t r = 0; r < c.added.size(); ++r) {
      const auto& bytes = records[recordsOfCompletion + r];
      ASSERT_EQ(bytes.size(), 8 * c.added[r].size());
      std::vector<double> reals(c.added[r].size());
      std::memcpy(reals.data(), bytes.data(), bytes.size());
      EXPECT_EQ(reals, c.added[r]);
    }
  }
}

// The 9-cell cavity's four Y line regions run along rows 3, 5, 7 and 9 from
// the axis end (K = 1, X = 0) to the beam-tube end (K = 274).
TEST_F(CompletionTest, NineCellYLineRegionsSpanTheCavity) {
  RunSettings.SAVETAPE36 = 1;
  ASSERT_EQ(Run(Fixture("cavity9.QB")), 0);
  const double xmax = 62.88715619231;
  const double yreg[] = {0.3261312000006, 0.9783936000018, 2.358540799998, 3.010803199999};
  const int rows[] = {3, 5, 7, 9};
  std::vector<testing::Tape36RecordRead> lines;
  for (const auto& r : testing::ParseTape36().records)
    if (r.listSwitch == -1 && r.ibound == 1) lines.push_back(r);
  ASSERT_EQ(lines.size(), 4u);
  const auto listing = ListingLines();
  const char* texts[] = {"Line region at Y = 0.3261312, L = 3.", "Line region at Y = 0.9783936, L = 5.",
                         "Line region at Y = 2.358541, L = 7.", "Line region at Y = 3.010803, L = 9."};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(rows[s]);
    const auto& r = lines[s];
    EXPECT_EQ(r.ibound, 1);
    EXPECT_EQ(r.mat, 1);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].k, 1);
    EXPECT_EQ(r.rows[0].l, rows[s]);
    EXPECT_EQ(r.rows[0].x, 0.0);
    EXPECT_NEAR(r.rows[0].y, yreg[s], 1e-8);
    EXPECT_EQ(r.rows[1].k, 274);
    EXPECT_EQ(r.rows[1].l, rows[s]);
    EXPECT_NEAR(r.rows[1].x, xmax, 1e-7);
    EXPECT_NEAR(r.rows[1].y, yreg[s], 1e-8);
    EXPECT_TRUE(Contains(listing, texts[s]));
  }
}

}  // namespace
}  // namespace qz
