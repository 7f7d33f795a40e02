// The transit-time and normalisation tests' run: the staggered pillbox with
// its TM010 field, the problem variables of a single 8 cm gap at 1147 MHz
// (beta 0.5: the gap is 0.6124 beta-lambda long), the listing open and the
// transit-time results cleared.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "post/field_fits.h"
#include "post/field_interpolator.h"
#include "post/normalisation_integrals.h"
#include "post/point_location.h"
#include "post/post_results.h"
#include "post/transit_time.h"
#include "post/transit_time_tables.h"
#include "tests/post/pillbox_mesh.h"
#include "tests/post/segment_test_support.h"

namespace qz::testing {

// Analytic factors of a uniform gap 8 cm long at beta 0.5.
inline constexpr double kGapT = 0.4877264;
inline constexpr double kGapTp = 0.1326558;
inline constexpr double kGapTpp = 0.0035004;
inline constexpr double kGapPhase = 220.458168;  // degrees

// A field over the half gap (0..4 cm, its centre at 0) that vanishes at the
// centre: mirrored, an odd field, whose cosine sums over the two halves
// cancel.
inline double OddHalf(double z) { return std::sin(std::acos(-1.0) * z / 8.0); }

class TransitTest : public PostTest {
 protected:
  void SetUp() override {
    PostTest::SetUp();
    StageFileNames.InputFilePath = (dir.Path() / "cav.QT").string();
    ProblemTitle.TitleLineCount = 1;
    ProblemTitle.TitleLines(1) = "Pillbox test cavity";
    RunState.GeneratorName = "DTLoscen";
    RunState.TuningProgramName = "DTLoscen";
    StageFileNames.ProblemKindText = "DTL";
    Pillbox();
  }

  // The pillbox (default: R 10, length 8, h 0.5) with avector = J1(kr) x
  // the axial profile, and the problem variables of the 8 cm gap.
  void Pillbox(const PillboxOptions& o = {}, double (*profile)(double) = nullptr) {
    PointFields = PointFieldsData();
    FitNeighbourhood = FitNeighbourhoodData();
    FieldFit = FieldFitData();
    PointLocation = PointLocationData();
    PostResultValues = PostResultValuesData();
    RowExtent = RowExtentData();
    SingleCellRecord = SingleCellRecordData();
    CellTransitTable = CellTransitTableData();
    BuildPillbox(o);
    const double k = ProblemVariables.XK0;
    FillAvector([k, profile](double z, double r) {
      return std::cyl_bessel_j(1.0, k * r) * (profile ? profile(z) : 1.0);
    });
    ProblemVariablesData& v = ProblemVariables;
    v.XK0 = 0.2404825557695773;
    v.FREQ = 1147.4252784;
    v.FREQD = 0.0;
    v.LINT = 1;
    v.ZCTR = 4.0;
    v.BETA = 0.5;
    v.KMETHOD = 1;
    v.CONV = 1.0;
    v.NORM = 0;
    v.EZERO = 1e6;
    v.EZEROT = 1e6;
    v.CLENGTH = 0.0;
    v.NCELL = 0;
    v.ITFILE = 0;
    v.IBETA = 0;
    v.DPHI = 180.0;
    PostResultValues.HFieldFactor = 1.0 / (v.PI * v.CLIGHT * 4e-11);
    PostResultValues.NormEndPoint = PillboxPoint(5, v.LMAX);
  }

  // Cells (Zstart, Zcenter, Zend, phase in degrees) and their phase per length.
  void Cells(const std::vector<std::array<double, 4>>& rows) {
    ProblemVariables.NCELL = static_cast<int>(rows.size());
    double phase = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int c = static_cast<int>(i) + 1;
      CellGeometryTable.Zstart(c) = rows[i][0];
      CellGeometryTable.Zcenter(c) = rows[i][1];
      CellGeometryTable.Zend(c) = rows[i][2];
      CellGeometryTable.Phase(c) = rows[i][3];
      phase += rows[i][3];
    }
    CellGeometryTable.CellPhasePerLength =
        (ProblemVariables.PI * phase / 180.0) / (rows.back()[2] - rows.front()[0]);
  }

  static double TSum() { return PostResultValues.TransitFactors.TSum(1); }

  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  static int IndexOf(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
};

}  // namespace qz::testing
