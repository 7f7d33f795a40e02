// Every mesh-generator input that ELLFORM writes is read by the mesh
// generator's reader to the end, with no error and no warning, and every
// value it reads is the one ELLFORM wrote.
#include <cmath>
#include <filesystem>

#include "mesh/input/namelist_dictionary.h"
#include "mesh/input/namelist_reader.h"
#include "tests/ell/ell_test_support.h"
#include "tests/mesh/input/reader_support.h"
#include "tests/mesh/input/reg_values.h"

namespace qz {
namespace {

using testing::BuildableProblem;
using testing::DataFile;
using testing::ExampleFile;
using testing::ReadQb;
using testing::ReadText;
using testing::WriteText;

// The fixture compares three views of one run: the .QB text parsed by ReadQb, the values the mesh
// generator's reader stores, and the tables ELLFORM left in memory. CheckReadBack must therefore
// follow its run before another run refills those tables.
class QbRoundTripTest : public testing::EllTest {
 protected:
  // Runs ELLFORM on the control text; returns the written .QB's name.
  std::string Write(const std::string& control) {
    // An earlier .QB would let the existence check below pass for a run that built nothing.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path().extension() == ".QB") std::filesystem::remove(entry.path());
    WriteText(dir.Path() / "cav.ELL", control);
    EXPECT_EQ(RunInProcess({"cav.ELL"}), 0);
    CloseAllUnits();
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / EllProblem.MeshInputName)) << "the problem was not built";
    return EllProblem.MeshInputName;
  }

  // Fresh reader areas, with the line-region capacities of a one-go run.
  void ResetReader() {
    // The message counts start again, so the zero checks at the end concern this reading alone.
    Messages = MessageArea();
    ProblemTitle = ProblemTitleData();
    testing::FreshNamelistReader();
  }

  // Reader and text must agree exactly, since both come from the same digits. The built points are
  // allowed a small difference, because writing a number as decimal text may round it.
  void CheckReadBack(const std::string& qbName) {
    SCOPED_TRACE(qbName);
    const std::string text = ReadText(dir.Path() / qbName);
    const testing::QbContents written = ReadQb(text);
    ASSERT_FALSE(written.points.empty());
    ResetReader();
    ASSERT_TRUE(OpenTextUnit(kStageInputUnit, qbName, UnitMode::Read));
    NamelistReaderState.InputFileName = qbName;
    ReadTitleLines();
    // ELLFORM's title count stands one above the number of lines the reader finds.
    EXPECT_EQ(ProblemTitle.TitleLineCount, EllCellTable.EllTitleCount - 1);

    int status = 0;  // (-1 would skip a line first)
    ReadNamelist("REG", status);
    ASSERT_EQ(status, 0);
    for (const auto& [name, values] : written.reg)
      for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(testing::StoredRegValue(name, static_cast<int>(k)), values[k]) << name << " element " << k;

    // The points as read, and as ELLFORM built them.
    const EllBoundaryPointsData& built = EllBoundaryPoints;
    // Equal counts let one index serve both lists in the loop: the parsed points count from 0,
    // Point(i) from 1.
    ASSERT_EQ(static_cast<int>(written.points.size()), built.EllBoundaryCount);
    // The loop has no bound of its own: a nonzero status from ReadNamelist ends it, and the
    // ASSERT_LE stops a surplus group from indexing past the lists.
    for (int i = 1;; ++i) {
      // A namelist read leaves unnamed variables as they were, so without these defaults a
      // straight point after an arc would still show NT = 2 and the old centre.
      NamelistValues.NT = 1;
      NamelistValues.X0 = NamelistValues.Y0 = NamelistValues.A = NamelistValues.AOVRB = kUnsetReal;
      ReadNamelist("PO", status);
      if (status != 0) break;
      ASSERT_LE(i, built.EllBoundaryCount);
      const testing::QbPoint& w = written.points[static_cast<std::size_t>(i - 1)];
      const EllBoundaryPoint& b = built.Point(i);
      const NamelistValuesData& v = NamelistValues;
      EXPECT_EQ(v.NT == 2, w.arc) << "point " << i;
      EXPECT_EQ(v.X, w.x) << "point " << i;
      EXPECT_EQ(v.Y, w.y) << "point " << i;
      // The tolerance is relative for large values and absolute near zero: 1.1e-10 at X = 10,
      // 1e-11 at X = 0.
      EXPECT_NEAR(v.X, b.X, 1e-11 * (1 + std::fabs(b.X))) << "point " << i;
      EXPECT_NEAR(v.Y, b.Y, 1e-11 * (1 + std::fabs(b.Y))) << "point " << i;
      if (w.arc) {
        EXPECT_EQ(v.X0, w.x0);
        EXPECT_EQ(v.Y0, w.y0);
        EXPECT_EQ(v.A, w.a);
        EXPECT_EQ(v.AOVRB, w.aovrb);
        EXPECT_NEAR(v.X0, b.X0, 1e-11 * (1 + std::fabs(b.X0)));
        EXPECT_NEAR(v.Y0, b.Y0, 1e-11 * (1 + std::fabs(b.Y0)));
        EXPECT_NEAR(v.A, b.A, 1e-11 * (1 + b.A));
      }
    }
    // The loop also stops on status 3, which a file cut inside a group gives, so the value has to
    // be checked.
    EXPECT_EQ(status, 2);  // the end of the input
    EXPECT_EQ(Messages.ErrorNumber, 0);
    EXPECT_EQ(Messages.WarningNumber, 0);
    CloseUnit(kListingUnit);
    EXPECT_EQ(ReadText(dir.Path() / "OUTTRE.TXT"), "");
  }
};

TEST_F(QbRoundTripTest, ExampleAndFixtureCavitiesReadBackAsWritten) {
  std::filesystem::copy_file(ExampleFile("cavity9.ELL"), dir.Path() / "example.ELL");
  ASSERT_EQ(RunInProcess({"example.ELL"}), 0);
  CloseAllUnits();
  CheckReadBack("9CELL1.QB");

  // The first file's check is finished by now, as this run replaces the boundary points it was
  // compared with.
  std::filesystem::copy_file(DataFile("fourcell.ELL"), dir.Path() / "fourcell.ELL");
  ASSERT_EQ(RunInProcess({"fourcell.ELL"}), 0);
  CloseAllUnits();
  CheckReadBack("4CFIX1.QB");
}

TEST_F(QbRoundTripTest, AFileCutInsideAGroupIsADamagedFile) {
  std::filesystem::copy_file(ExampleFile("cavity9.ELL"), dir.Path() / "example.ELL");
  ASSERT_EQ(RunInProcess({"example.ELL"}), 0);
  CloseAllUnits();
  const std::string whole = ReadText(dir.Path() / "9CELL1.QB");
  struct Case {
    const char* name;
    std::size_t length;
    int error;
  };
  // The second length ends the file just before the name DSLOPE, with the REG group begun but not
  // closed.
  const Case cases[] = {
      {"first 4096 bytes, in a PO group", 4096, 105},
      {"in the REG group", whole.find("DSLOPE"), 104},
  };
  // These two guards keep the fixed 4096 meaningful if the example changes: the file must be
  // longer than the cut, and the last group begun before it must be a PO, not the REG.
  ASSERT_GT(whole.size(), 4096u);
  ASSERT_LT(whole.rfind("\n&REG", 4096), whole.rfind("\n&PO", 4096));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir.Path() / "cut.QB", whole.substr(0, c.length));
    ResetReader();
    ASSERT_TRUE(OpenTextUnit(kStageInputUnit, "cut.QB", UnitMode::Read));
    ReadTitleLines();
    int status = 0;
    // With the REG cut this call fails and the loop below is never entered; with the PO cut it
    // succeeds and the loop reads points up to the damaged one.
    ReadNamelist("REG", status);
    while (status == 0 && Messages.ErrorNumber == 0) ReadNamelist("PO", status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(Messages.ErrorNumber, c.error);
    const std::string group = c.error == 104 ? "REG" : "PO";
    // Trailing blanks are dropped before the comparison. For an all-blank text find_last_not_of
    // gives npos, and npos + 1 wraps to 0, leaving an empty string.
    EXPECT_EQ(Messages.MessageText.substr(0, Messages.MessageText.find_last_not_of(' ') + 1),
              "An unknown error has occurred trying to read " + group + " namelist data.  Check for a damaged file.");
    CloseAllUnits();
  }
}

// The extra lines come after the defaults in BuildableProblem and override them, so the last case
// has 8 cells, not 9. LENGTH 11.6 replaces BETA 1, whose half wavelength at 1300 MHz is about
// 11.53 cm.
TEST_F(QbRoundTripTest, EveryKindOfSettingReadsBackAsWritten) {
  struct Case {
    const char* name;
    std::string control;
  } cases[] = {
      {"uniform rows, E0T", BuildableProblem("INCREMENT 1\nE0T_NORMALIZATION 20\n")},
      {"flats, tubes, length", BuildableProblem("EQUATOR_FLAT 0.5\nIRIS_FLAT 0.3\nRIGHT_BEAM_TUBE 8\n"
                                                "SECOND_BEAM_TUBE 4\nSECOND_TUBE_RADIUS 5\nBETATABLE 1\n",
                                                "LENGTH 11.6")},
      {"normal conductor", BuildableProblem("TEMPERATURE 40 20 1.8e-6 0.004\n")},
      {"surface resistance", BuildableProblem("R_SURFACE 0.01\n")},
      {"resistivity, even cells", BuildableProblem("RESISTIVITY 2e-6\nNUMBEROFCELLS 8\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The runs share one process, so settings of the previous case could otherwise carry over into
    // this one.
    EllCellTable = EllCellTableData();
    EllMaterialSettings = EllMaterialSettingsData();
    CheckReadBack(Write("TITLES\n" + std::string(c.name) + "\nENDTITLES\n" + c.control));
  }
}

}  // namespace
}  // namespace qz
