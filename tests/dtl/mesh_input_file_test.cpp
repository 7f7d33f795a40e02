// The mesh-generator input of a drift-tube cell: the example cell's file line
// for line, the status titles and their run-log copies, the settings lines,
// and the file read back by the mesh generator's reader over a table of
// cells.
#include <cmath>
#include <filesystem>
#include <sstream>

#include "common/control/tuning_interface.h"
#include "dtl/mesh_input_writer.h"
#include "mesh/input/namelist_reader.h"
#include "tests/dtl/half_cell_support.h"
#include "tests/mesh/input/mesh_input_text.h"
#include "tests/mesh/input/reader_support.h"
#include "tests/mesh/input/reg_values.h"

namespace qz {
namespace {

using testing::HasLines;

// Fixture for the tests of the written mesh input. A test sets the cell and its status title,
// calls Write to build and write the file, and then CheckReadBack on that same file. Cell, titles
// and settings live in program-wide structures, so what one Write leaves behind is there for the
// next one in the same test.
class MeshInputFileTest : public testing::HalfCellTest {
 protected:
  // The base set-up comes first because SetVary reads CellTuningState.CellGap, which has to hold
  // the example cell's gap by then; it becomes the 1.4300151 of the status title.
  void SetUp() override {
    HalfCellTest::SetUp();
    DtlProblem.MeshInputName = "DTL1.QT";
    SetTitles({"Example cell"});
    SetVary(4, "gap", CellTuningState.CellGap);
  }

  // Replaces the control file's titles. The titles go into elements 1 upward of a ten-element
  // array, so a list may hold at most ten.
  void SetTitles(const std::vector<std::string>& titles) {
    // Assigning a fresh array empties the elements beyond a shorter new list, which would
    // otherwise keep titles of the call before.
    ControlFile.ControlTitleLines = IndexedArray<std::string, 1, 10>();
    for (std::size_t i = 0; i < titles.size(); ++i) ControlFile.ControlTitleLines(static_cast<int>(i) + 1) = titles[i];
    // One more than the titles given, because the status title is a title line of the file too:
    // two titles give 3, an empty list gives 1. CheckReadBack expects the reader to count the same
    // number.
    DtlCellTable.TitleCount = static_cast<int>(titles.size()) + 1;
  }

  // Sets what the status title is made from: the vary code in row 1 of the working copy, and the
  // name and value of the varied dimension. No dimension of the cell changes here, so the value
  // may differ from the one the cell is built with.
  void SetVary(int code, const std::string& name, double value) {
    DtlCellTable.WorkingCopy(1, kDtlStart) = code;
    CellTuningState.VaryName = name;
    CellTuningState.VaryValue = value;
  }

  // Builds the cell and writes its file; the file's lines.
  std::vector<std::string> Write() {
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failed
    // build or write the function still goes on and returns whatever lines it finds.
    EXPECT_EQ(Build(), std::make_pair(0, 0));
    EXPECT_TRUE(WriteMeshInputFile());
    return testing::ReadLines(dir.Path() / DtlProblem.MeshInputName);
  }

  // The file read by the mesh generator's reader with the tuning-mode
  // capacities: no error, no warning, to its end; every value as written
  // and as built.
  void CheckReadBack() {
    // The values are checked on two levels: the reader's against a separate parse of the text,
    // exactly, and then against the built cell, within a tolerance. The text also goes into the
    // trace, so a failure shows the whole file.
    const std::string text = testing::ReadText(dir.Path() / DtlProblem.MeshInputName);
    SCOPED_TRACE(text);
    const testing::QbContents written = testing::ReadQb(text);
    // Messages and titles are cleared before the read, so that the counts checked further down
    // come from reading this file and not from building it or from an earlier cell.
    Messages = MessageArea();
    ProblemTitle = ProblemTitleData();
    testing::FreshNamelistReader();
    ASSERT_TRUE(OpenTextUnit(kStageInputUnit, DtlProblem.MeshInputName, UnitMode::Read));
    NamelistReaderState.InputFileName = DtlProblem.MeshInputName;
    // The title lines stand ahead of the REG group and have to be consumed first; the reader then
    // goes through the file in order, REG before the PO groups.
    ReadTitleLines();
    EXPECT_EQ(ProblemTitle.TitleLineCount, DtlCellTable.TitleCount);

    int status = 0;
    ReadNamelist("REG", status);
    ASSERT_EQ(status, 0);
    // Exact equality is right here, as both sides come from the same decimal text. The element
    // index starts at 0.
    for (const auto& [name, values] : written.reg)
      for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(testing::StoredRegValue(name, static_cast<int>(k)), values[k]) << name << " element " << k;
    const DtlMeshLinesData& m = DtlMeshLines;
    // The file carries rounded decimals, such as 0.7150075659284, so built values are compared
    // with a tolerance that is absolute near zero and grows with the size: about 1e-12 at 0 and
    // 2.7e-11 at 26.
    auto near = [](double read, double built) { EXPECT_NEAR(read, built, 1e-12 * (1.0 + std::fabs(built))); };
    near(written.reg.at("XDRI")[0], ProblemVariables.XDRI);
    near(written.reg.at("YDRI")[0], ProblemVariables.YDRI);
    // Each direction is graded or uniform on its own, and the file names different variables for
    // the two: region lists with a last line number, or a single spacing. The built arrays count
    // from 1, the parsed ones from 0, hence the + 1.
    if (m.XGraded()) {
      for (std::size_t j = 0; j < written.reg.at("XREG").size(); ++j) near(written.reg.at("XREG")[j], m.XREG(static_cast<int>(j) + 1));
      EXPECT_EQ(written.reg.at("KMAX")[0], m.KMAX);
    } else {
      near(written.reg.at("DX")[0], m.DX());
    }
    if (m.YGraded()) {
      for (std::size_t j = 0; j < written.reg.at("YREG").size(); ++j) near(written.reg.at("YREG")[j], m.YREG(static_cast<int>(j) + 1));
      EXPECT_EQ(written.reg.at("LMAX")[0], m.LMAX);
    } else {
      near(written.reg.at("DY")[0], m.DY());
    }

    const OutlinePointListData& o = OutlinePointList;
    // Has to hold before the loop, which indexes the parsed points by a number checked against
    // o.Count.
    ASSERT_EQ(static_cast<int>(written.points.size()), o.Count);
    EXPECT_EQ(TuningInputCounts.PoNamelistCount, o.Count);
    int k = 0;
    for (;;) {
      // A namelist read leaves variables that the group does not name as they were. Without this
      // reset, point 7 of the example cell, which names no NT, would keep the NT=2 of point 6 and
      // be taken for an arc.
      NamelistValues.NT = 1;
      NamelistValues.X0 = NamelistValues.Y0 = kUnsetReal;
      ReadNamelist("PO", status);
      if (status != 0) break;
      ++k;
      // Stops at a surplus group before written.points is indexed past its end.
      ASSERT_LE(k, o.Count);
      const testing::QbPoint& w = written.points[static_cast<std::size_t>(k - 1)];
      const NamelistValuesData& v = NamelistValues;
      EXPECT_EQ(v.NT == 2, o.Kind(k) == kOutlineArc) << "point " << k;
      EXPECT_EQ(v.X, w.x) << "point " << k;
      EXPECT_EQ(v.Y, w.y) << "point " << k;
      near(v.X, o.X(k));
      near(v.Y, o.Y(k));
      if (v.NT == 2) {
        EXPECT_EQ(v.X0, w.x0);
        EXPECT_EQ(v.Y0, w.y0);
        near(v.X0, o.X0(k));
        near(v.Y0, o.Y0(k));
      }
    }
    // Catches a read that ended early; a surplus point has already been caught in the loop.
    EXPECT_EQ(k, o.Count);
    // The loop ends on any nonzero status. It has to be 2, the end of the file, and not another
    // status from a group that could not be read.
    EXPECT_EQ(status, 2);
    EXPECT_EQ(Messages.ErrorNumber, 0);
    EXPECT_EQ(Messages.WarningNumber, 0);
    // Both units are closed before the listing is read as a file, and the input unit is then free
    // for the next cell of a looping test. The listing has to be empty: the reader had nothing to
    // say about the input.
    CloseUnit(kStageInputUnit);
    CloseUnit(kListingUnit);
    EXPECT_EQ(testing::ReadText(dir.Path() / "OUTTRE.TXT"), "");
  }
};

// The line with its comment at the column.
std::string At(const std::string& text, const std::string& comment, std::size_t column = 34) {
  // Columns count from 1: MAT=1 has 5 characters and gets 34 - 1 - 5 = 28 blanks, which puts the
  // semicolon in column 34. The text must be shorter than the column, or the unsigned count wraps
  // around. The point lines run to 35 characters, so they pass 50.
  return text + std::string(column - 1 - text.size(), ' ') + comment;
}

// The numbers hang together: the gap 1.4300151 at g/bl 0.21 gives a beta-lambda of 6.8095959,
// whose half is the outline's largest X, 3.404797932993, and half the gap is XDRI,
// 0.7150075659284. At point 6, X0 + X = 1.215007565928 - 0.5 is the X of point 7. The last point
// repeats the first and closes the outline.
TEST_F(MeshInputFileTest, ExampleCellLineForLine) {
  const std::vector<std::string> expected = {
      "Example cell",
      "Adjusting gap, currently =   1.4300151,  g/bl = 0.2100000",
      "",
      At("&REG KPROB=1", "; Quazel problem"),
      At("MAT=1", "; Material air or empty space"),
      At("FREQ=352.2", "; Mode frequency, starting frequency in Oscen solver"),
      At("FREQD=352.2", "; Design frequency, used (with DPHI) to compute wave number if KMETHOD = 0"),
      At("BETA=0.08", "; Particle velocity, used to compute wave number if KMETHOD = 1"),
      At("KMETHOD=1", "; QZO will use BETA to compute wave number"),
      At("DPHI=180", "; Phase length of the half cavity, used (with FREQD) in QZO if KMETHOD = 0"),
      "NBSUP=1,NBSLO=0,NBSRT=1,NBSLF=1  ; Boundary conditions",
      At("LINES=1", "; Fix internal points on line regions"),
      At("ICYLIN=1", "; X=>Z,Y=>R, cylindrical coordinates"),
      At("NORM=0", "; Normalize to EZERO"),
      At("EZERO=1000000", "; Accelerating field"),
      At("DTL=1,", "; Cavity is drift-tube linac"),
      At("RMASS=-2", "; Rest mass value or indicator"),
      At("EPSO=1.0E-6", "; Mesh optimization convergence parameter"),
      At("IRTYPE=0", "; Rs method: Normal conductor formula"),
      At("XDRI=0.7150075659284", "; Drive point X coordinate"),
      At("YDRI=4.924264068712", "; Drive point Y coordinate"),
      At("DSLOPE=1", "; Force at least 2 iterations"),
      "; X line-region physical locations:",
      "XREG=1.515007565928,",
      "; X line-region logical locations:",
      "KREG=1,16,",
      At("KMAX=26", "; Column number for X = XMAX"),
      "; Y line-region physical locations:",
      "YREG=0.1414213562373,0.787867965644,1.412132034356,4.924264068712,",
      "6.338477631085,",
      "; Y line-region logical locations:",
      "LREG=1,3,9,21,46,51,",
      At("LMAX=87 &", "; Row number for Y = YMAX"),
      "",
      "; Start of boundary points",
      At("&PO X=0.0,Y=0.0 &", "; 1", 50),
      At("&PO X=0.0,Y=26 &", "; 2", 50),
      At("&PO X=3.404797932993,Y=26 &", "; 3", 50),
      At("&PO X=3.404797932993,Y=4.5 &", "; 4", 50),
      At("&PO X=1.215007565928,Y=4.5 &", "; 5", 50),
      At("&PO NT=2,X0=1.215007565928,Y0=4,", "; 6", 50),
      "    X=-0.5,Y=0.0 &",
      At("&PO X=0.7150075659284,Y=1.2 &", "; 7", 50),
      At("&PO NT=2,X0=0.9150075659284,Y0=1.2,", "; 8", 50),
      "    X=0.0,Y=-0.2 &",
      At("&PO X=3.404797932993,Y=1 &", "; 9", 50),
      At("&PO X=3.404797932993,Y=0.0 &", "; 10", 50),
      At("&PO X=0.0,Y=0.0 &", "; 11", 50),
  };
  // Comparing the whole vectors also catches a missing, extra or misplaced line.
  EXPECT_EQ(Write(), expected);
  EXPECT_EQ(TuningInputCounts.PoNamelistCount, 11);
  EXPECT_EQ(GeometryExtents.Xmin, 0.0);
  // Compared without a tolerance, so the extent has to be the built length itself and not its
  // rounded text from the file.
  EXPECT_EQ(GeometryExtents.Xmax, HalfCellDimensions.L2);
  EXPECT_EQ(GeometryExtents.Ymin, 0.0);
  EXPECT_EQ(GeometryExtents.Ymax, 26.0);
  CheckReadBack();
}

// The cases run in order on shared state, and the order matters: the fifth has a gap change of 0
// and expects the title that the fourth one set. In the last case the ratio follows the value
// given to SetVary, 1.5 / 6.8095959 = 0.2202774, although the cell is still built with its gap of
// 1.43.
TEST_F(MeshInputFileTest, StatusTitlesAndTheirRunLogCopies) {
  struct Case {
    int code;
    const char* name;
    double value;
    double gapChange;
    std::string title;
  } cases[] = {
      {4, "gap", 1.430015131857, 0.0, "Adjusting gap, currently =   1.4300151,  g/bl = 0.2100000"},
      {2, "cavity diameter", 52.0, 0.0, "Adjusting cavity diameter, currently =  52.0000000"},
      {1, "", 0.0, 0.0, "No tuning on this cavity."},
      {-1, "", 0.0, 0.02, "Gap changed by 0.02 to evaluate frequency shift"},
      {-1, "", 0.0, 0.0, "Gap changed by 0.02 to evaluate frequency shift"},  // kept from the run before
      {-4, "gap", 1.5, 0.0, "Adjusting gap, currently =   1.5000000,  g/bl = 0.2202774"},
  };
  SetTitles({"Tank 1", "Cell 1"});
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SetVary(c.code, c.name, c.value);
    CellTuningState.GapChange = c.gapChange;
    // Run numbers start at 1 and rise across the cases. Run 1 logs the control file's titles along
    // with the status title; the later runs add their status title alone.
    CellTuningState.RunNumber = ++run;
    const std::vector<std::string> lines = Write();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], c.title);
    EXPECT_EQ(lines[3], "");
    if (run == 1)
      EXPECT_TRUE(HasLines(Log(), {"Tank 1", "Cell 1", c.title}));
    else
      EXPECT_TRUE(Log().ends_with("\n" + c.title + "\n")) << Log();
  }
  // Only the first run logged the other titles.
  const std::string log = Log();
  // The first and the last occurrence coincide, so the title stands in the log once; the check in
  // run 1 has shown that it is there at all.
  EXPECT_EQ(log.find("Tank 1"), log.rfind("Tank 1"));

  // With no titles the file starts with the status title.
  SetTitles({});
  SetVary(1, "", 0.0);
  const std::vector<std::string> lines = Write();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "No tuning on this cavity.");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(ControlFile.ControlTitleLines(1), "");  // the control file still has no title
  EXPECT_EQ(lines[2], At("&REG KPROB=1", "; Quazel problem"));
}

// Each case changes one setting from the same starting point and names lines that must appear in
// full and pieces of text that must appear nowhere. An IRTYPE without a known description, such as
// 7, is written bare, with no comment behind it.
TEST_F(MeshInputFileTest, SettingsLinesByNormalisationMaterialAndGrading) {
  struct Case {
    const char* name;
    std::function<void()> set;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  ProblemVariablesData& v = ProblemVariables;
  const Case cases[] = {
      {"NORM 1", [&] { v.NORM = 1; v.EZEROT = 2.5e6; },
       {At("NORM=1", "; Normalize to EZEROT"), At("EZEROT=2500000", "; Accelerating field times T")},
       {"EZERO="}},
      {"TEMPR 25", [&] { v.TEMPR = 25.0; },
       {At("IRTYPE=0", "; Rs method: Normal conductor formula"), At("TEMPR=25", "; Reference Temperature, degrees C")},
       {"TEMPC=", "RHOR=", "ALPHAT="}},
      {"superconductor", [&] { v.IRTYPE = 1; },
       {At("IRTYPE=1", "; Rs method: Superconductor formula"), At("TEMPK=2", "; Superconductor temperature, degrees K"),
        At("TC=9.2", "; Critical temperature, degrees K"), At("RESIDR=1.0E-08", "; Residual resistance")},
       {}},
      {"another method", [&] { v.IRTYPE = 7; }, {"IRTYPE=7"}, {"; Rs method"}},
      {"DSLOPE -1", [&] { v.DSLOPE = -1.0; }, {At("DSLOPE=-1", "; Allow convergence in 1 iteration")}, {}},
      {"INCREMENT 1", [&] { DtlCellTable.WorkingCopy(1, kDtlIncrement) = 1.0; },
       {At("DX=0.1", "; Mesh spacing in X direction"), At("DY=0.0707106781187 &", "; Mesh spacing in Y direction")},
       {"XREG=", "KREG=", "YREG=", "LMAX="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Constants and cell are restored before each case, so that no setting carries over from the
    // one before. The case's own change comes last, since the resets could overwrite it, and
    // before Write, which builds the cell from it.
    ResetProblemConstants();
    v.NORM = 0;
    v.FREQ = 352.2;
    SetCell();
    c.set();
    const std::vector<std::string> lines = Write();
    const std::string text = testing::ReadText(dir.Path() / DtlProblem.MeshInputName);
    for (const std::string& line : c.present) EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // A plain substring search over the whole file. The equals sign in EZERO= matters: it keeps
    // the pattern from matching EZEROT=2500000, which the same case requires.
    for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part;
    CheckReadBack();
  }
}

// Goes through 2 x 2 x 2 x 2 x 3 = 48 shapes and gradings. A failed ASSERT in CheckReadBack leaves
// that function alone, so the remaining cells are still tried, and the trace names the cell.
TEST_F(MeshInputFileTest, EveryKindOfCellReadsBackAsWritten) {
  ProblemVariablesData& v = ProblemVariables;
  int cells = 0;
  for (double angle : {0.0, 10.0})
    for (double corner : {0.0, 0.5})
      for (double inner : {0.0, 0.2})
        for (double flat : {0.0, 0.1})
          for (int grading = 0; grading < 3; ++grading) {
            SCOPED_TRACE(::testing::Message() << "angle " << angle << " corner " << corner << " inner " << inner
                                              << " flat " << flat << " grading " << grading);
            // Grading 0 keeps the increment at 2, grading 1 sets it to 1, which gives uniform
            // spacing, and grading 2 sets the Y increment alone to 1.
            SetCell({{kDtlFaceAngle, angle}, {kDtlCornerRadius, corner}, {kDtlInnerNoseRadius, inner},
                     {kDtlOuterNoseRadius, 0.4}, {kDtlFlatLength, flat}, {kDtlStemRingW, 1.0}, {kDtlStemRingH, 12.0},
                     {kDtlIncrement, grading == 1 ? 1.0 : 2.0}, {kDtlYIncrement, grading == 2 ? 1.0 : 0.0}});
            // The settings rotate with the cell count instead of adding loops. Grading is the
            // innermost loop, so cells % 3 equals it and the stem-ring run goes with grading 0;
            // reordering the loops changes that pairing. IRTYPE has period 4 and so meets all
            // three gradings.
            CellTuningState.StemRingRun = cells % 3 == 0 ? 1 : 0;
            v.IRTYPE = cells % 4;
            v.NORM = cells % 2;
            Write();
            CheckReadBack();
            ++cells;
          }
  // Guards the loops themselves: an edit that drops combinations fails here instead of quietly
  // testing less.
  EXPECT_EQ(cells, 48);
}

TEST_F(MeshInputFileTest, AFileThatCannotBeWrittenIsReported) {
  DtlProblem.MeshInputName = "no-such-directory/DTL1.QT";
  ASSERT_EQ(Build(), std::make_pair(0, 0));
  // Called directly, because Write expects success. The cell itself builds without error, so the
  // failure comes from the missing directory alone.
  EXPECT_FALSE(WriteMeshInputFile());
  ASSERT_EQ(script->shown.size(), 1u);
  // Just the start of the message is compared; what follows the colon is left open.
  EXPECT_TRUE(script->shown[0].text.starts_with("The mesh-generator input file no-such-directory/DTL1.QT could not be written: "))
      << script->shown[0].text;
  EXPECT_TRUE(Log().find("could not be written") != std::string::npos);
}

}  // namespace
}  // namespace qz
