// The value the mesh-generator input reader stored for a name of the REG
// group (element k of a list), wherever the dictionary sends it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mesh/input/namelist_dictionary.h"
#include "mesh/input/namelist_reader.h"

namespace qz::testing {

// Looks the name up in the dictionary and reads the value back from the storage its slot points
// to. Integers and flags are widened to double so that one comparison serves them too. k is
// ignored for scalars.
inline double StoredRegValue(const std::string& name, int k) {
  const int slot = FindNamelistSlot(kRegGroup, name);
  EXPECT_NE(slot, 0) << name;
  // Slot 0 means not found. NAN compares unequal to every number, so a caller's check fails as
  // well. EXPECT is used above because ASSERT returns void and cannot stand in a function that
  // returns double.
  if (slot == 0) return NAN;
  const NamelistSlot& s = NamelistDictionary()[static_cast<std::size_t>(slot)];
  const auto& w = LogicalMeshWork;
  const auto& c = NamelistConstantValues;
  const auto& v = NamelistValues;
  switch (s.Destination) {
    case NamelistDestination::CommonInteger:
    case NamelistDestination::RfInteger:
      return c.ConstantInteger(s.Target);
    case NamelistDestination::CommonReal:
    case NamelistDestination::RfReal:
      return c.ConstantReal(s.Target);
    case NamelistDestination::RegionReal:
      return s.Target == 3 ? v.DX : v.DY;
    case NamelistDestination::RegionInteger:
      return s.Target == 2 ? v.MAT : v.LINES;
    case NamelistDestination::ProblemTypeFlag:
      return s.Target == 1 ? v.DTL : v.SCCAV;
    case NamelistDestination::XReg:
      // Line positions start at index 1, so k = 0 reads xreg(1).
      return w.xreg(k + 1);
    case NamelistDestination::YReg:
      return w.yreg(k + 1);
    case NamelistDestination::KReg:
      // KREG keeps its own index from 0: with XREG=5 and KREG=1,50, kreg(1) = 50 belongs to
      // xreg(1) = 5. The other target is the entry just past the capacity.
      return s.Target == kCapacityPlusOne ? w.kreg(MeshGeneratorSizes.XLineCapacity + 1) : w.kreg(k);
    case NamelistDestination::LReg:
      return s.Target == kCapacityPlusOne ? w.lreg(MeshGeneratorSizes.YLineCapacity + 1) : w.lreg(k);
    default:
      ADD_FAILURE() << name << " has no check here";
      return NAN;
  }
}

}  // namespace qz::testing
