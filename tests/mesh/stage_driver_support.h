// A fresh run of the mesh generator's stage driver in a temporary directory,
// with the scripted platform and the set-up of a drift-tube-linac cell
// (tests/tools/stage_chain_driver.h): input files written or copied from
// tests/data/mesh/, the listing read back, the lattice looked up by K, L.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/problem/mesh_arrays.h"
#include "common/control/tuning_interface.h"
#include "mesh/generator/boundary_points.h"
#include "mesh/generator/logical_points.h"
#include "mesh/mesh_generator.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"
#include "mesh/stage_chain.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"
#include "tests/tools/stage_chain_driver.h"

namespace qz::testing {

// Every run-wide area of the mesh generator back to its start values.
inline void FreshMeshGenerator() {
  NamelistValues = NamelistValuesData();
  NamelistConstantValues = NamelistConstantValuesData();
  ConstantMarks = ConstantMarksData();
  NamelistReaderState = NamelistReaderStateData();
  RegionPassState = RegionPassStateData();
  MeshGeneratorSizes = MeshGeneratorSizesData();
  LogicalMeshWork = LogicalMeshWorkData();
  MeshGeneratorState = MeshGeneratorStateData();
  FixedPointList = FixedPointListData();
  RegionInputArrays = RegionInputArraysData();
  BoundaryLists = BoundaryListsData();
  LogicalMeshPoints = LogicalMeshPointsData();
  MeshCompletionSettings = MeshCompletionSettingsData();
  ArraySizeBlock = ArraySizeBlockData();
  SegmentGeometry = SegmentGeometryData();
  BoundaryInput = BoundaryInputData();
  LogicalPlacement = LogicalPlacementData();
  PathSearchState = PathSearchStateData();
  StageChain = StageChainData();
  TuningInputCounts = TuningInputCountsData();
  GeometryExtents = GeometryExtentsData();
  TuningTarget = TuningTargetData();
  SetupParameters = SetupParametersData();
  WriteSegmentFile = nullptr;
  SumFrequencyShifts = nullptr;
  AllocationCheck = nullptr;
}

class StageDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = &FreshRunEnvironment();
    FreshMeshGenerator();
    StartTuningProgram();
    ASSERT_TRUE(OpenTextUnit(kRunLogUnit, "run.LOG", UnitMode::Write));
  }
  void TearDown() override {
    CloseAllUnits();
    FreshMeshGenerator();
  }

  static void WriteFile(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  static std::string Fixture(const std::string& name) {
    std::filesystem::copy_file(std::filesystem::path(QZ_TEST_DATA) / "mesh" / name, name,
                               std::filesystem::copy_options::overwrite_existing);
    return name;
  }
  // A rectangle (xmin, ymin)-(xmax, ymax) as one region with the given REG entries.
  static std::string Box(const std::string& reg, double xmax = 10, double ymax = 5, double xmin = 0, double ymin = 0) {
    auto n = [](double v) { return std::to_string(v); };
    std::string text = "Test box\n&REG " + reg + " &END\n";
    const double corners[5][2] = {{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}, {xmin, ymin}};
    for (const auto& c : corners) text += "&PO X=" + n(c[0]) + ",Y=" + n(c[1]) + " &\n";
    return text;
  }

  // The stage driver alone (the stage files stay as it leaves them).
  int Run(const std::string& input, std::optional<double> target = {}) {
    EXPECT_TRUE(PrepareCell(input, target));
    RunMeshGenerator(input);
    return Messages.ErrorNumber;
  }
  int RunBox(const std::string& reg, double xmax = 10, double ymax = 5, double xmin = 0, double ymin = 0) {
    WriteFile("box.QT", Box(reg, xmax, ymax, xmin, ymin));
    return Run("box.QT");
  }

  static std::vector<std::string> ListingLines() {
    CloseUnit(kListingUnit);
    return ReadLines("OUTTRE.TXT");
  }
  static std::vector<std::string> RunLogLines() {
    CloseUnit(kRunLogUnit);
    return ReadLines("run.LOG");
  }
  // Every expected line, in this order (others may stand between them).
  static ::testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                                    const std::vector<std::string>& expected) {
    std::size_t at = 0;
    for (const std::string& e : expected) {
      while (at < lines.size() && lines[at] != e) ++at;
      if (at == lines.size()) return ::testing::AssertionFailure() << "missing (in order): \"" << e << "\"";
      ++at;
    }
    return ::testing::AssertionSuccess();
  }
  static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }

  // The lattice position of logical point (K, L).
  static double X(int k, int l) { return MeshPointArrays.xx(l * ProblemVariables.IMAX + k + 1); }
  static double Y(int k, int l) { return MeshPointArrays.yy(l * ProblemVariables.IMAX + k + 1); }

  platform::ScriptedBackend* script = nullptr;
  TempDir dir;
};

}  // namespace qz::testing
