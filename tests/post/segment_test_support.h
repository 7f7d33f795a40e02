// A post-processor run environment for the segment-file tests: fresh run-wide
// areas, an RF problem with the RF dictionary active, the segment tables
// allocated and the listing open in a temporary directory; a segment file is
// written there and read on the stage input unit.
#pragma once

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/problem/problem_constants.h"
#include "post/post_data.h"
#include "post/segment_file.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz::testing {

inline std::filesystem::path PostDataFile(const std::string& name) {
  return std::filesystem::path(QZ_TEST_DATA) / "post" / name;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The variable a problem-constant name stands for, as a real.
inline double VariableValue(const std::string& name) {
  for (const ConstantBinding& b : RfConstantBindings())
    if (name == b.Name) return b.Integer ? ProblemVariables.*b.Integer : ProblemVariables.*b.Real;
  ADD_FAILURE() << "no variable " << name;
  return NAN;
}

inline char Marker(const std::string& name) {
  return EntryMarker(ProblemConstantTable.ActiveConstantDictionary(RfConstantSlot(name)));
}

// The start of a post-processor run with nseg boundary segments.
inline void FreshPostRun(int nseg = 30) {
  CellGeometryTable = CellGeometryTableData();
  StemPostTable = StemPostTableData();
  ResistanceSegmentTable = ResistanceSegmentTableData();
  FieldSegmentList = FieldSegmentListData();
  SegmentResults = SegmentResultsData();
  ProblemVariables = ProblemVariablesData();
  ProblemVariablesData& v = ProblemVariables;
  v.PI = 4.0 * std::atan(1.0);
  v.CLIGHT = 2.99792458e10;
  v.FMU0 = 4.0 * v.PI * 1e-7;
  ProblemConstantTable = ProblemConstantTableData();
  ProblemConstantTable.ActiveConstantDictionary = FixedConstantDictionaries.RfConstantDictionary;
  ResetProblemConstants();
  v.NSEG = nseg;
  Messages = MessageArea();
  RunState.StageNumber = 4;
  RunState.StageName = "QZO";
  StageFileNames.StageInputShortName = "cav.SEG";
  AllocateSegmentTables();
  ResetTableCounts();
}

class PostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = &FreshRunEnvironment();
    FreshPostRun();
    OpenListing();
  }
  void TearDown() override { CloseAllUnits(); }

  void OpenListing() { ASSERT_TRUE(OpenTextUnit(kListingUnit, (dir.Path() / "cav.QZO").string(), UnitMode::Write)); }

  // Writes the text as the segment file and reads it; returns ErrorNumber.
  int Read(const std::string& text) {
    WriteFile(dir.Path() / "cav.SEG", text);
    return ReadFile(dir.Path() / "cav.SEG");
  }
  int ReadFile(const std::filesystem::path& path) {
    EXPECT_TRUE(OpenTextUnit(kStageInputUnit, path.string(), UnitMode::Read));
    ReadPostInput();
    CloseUnit(kStageInputUnit);
    return Messages.ErrorNumber;
  }

  // The listing written so far; the listing is opened anew, empty.
  std::vector<std::string> TakeListing() {
    CloseUnit(kListingUnit);
    std::vector<std::string> lines = ReadLines(dir.Path() / "cav.QZO");
    OpenListing();
    return lines;
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& d : script->shown) texts.push_back(d.text);
    return texts;
  }

  TempDir dir;
  platform::ScriptedBackend* script = nullptr;
};

}  // namespace qz::testing
