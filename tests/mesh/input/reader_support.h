// Fresh areas of the mesh-generator input reader for a test: its values and
// state, the line-region capacities of a one-go run (8 and 8) and an empty
// listing OUTTRE.TXT on unit 2.
#pragma once

#include <gtest/gtest.h>

#include "common/run/run_state.h"
#include "common/files/units.h"
#include "mesh/input/namelist_reader.h"

namespace qz::testing {

inline void FreshNamelistReader() {
  RunState.StageName = "Trellan";
  NamelistValues = NamelistValuesData();
  NamelistConstantValues = NamelistConstantValuesData();
  ConstantMarks = ConstantMarksData();
  NamelistReaderState = NamelistReaderStateData();
  RegionPassState = RegionPassStateData();
  MeshGeneratorSizes = MeshGeneratorSizesData{.XLineCapacity = 8, .YLineCapacity = 8};
  LogicalMeshWork = LogicalMeshWorkData();
  AllocateLineRegionArrays();
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write));
}

}  // namespace qz::testing
