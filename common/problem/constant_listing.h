// The problem-constant listing of the stages (unit 2) and the length-unit
// and problem-kind words derived from the problem variables.
#pragma once

#include <string>

namespace qz {

struct LengthUnitData {
  // Columns 1-2 the short unit, 3-6 it in parentheses, 7-18 the unit word;
  // blank for a length unit other than cm, mm, m, in and ft.
  std::string LengthUnitText = "cm(cm)centimeters ";
  int ProblemKindCode = 0;  // KPROB; -1 for a static problem with XJFACT = 0 (electrostatic)
  int CylindricalFlag = 0;  // ICYLIN
  int RfModeFlag = 0;       // 1 for an RF problem with RfModeIndicator = 1
};
extern LengthUnitData LengthUnit;

// Sets LengthUnit from CONV, KPROB, XJFACT, ICYLIN and RfModeIndicator.
void LengthUnitName();

// Lists the problem constants on unit 2: with selection 0 those the running
// stage starts from (levels below StageNumber) under the problem header,
// otherwise those it computed (level equal to StageNumber).
void ListProblemConstants(int selection);

}  // namespace qz
