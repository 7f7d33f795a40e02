// The check of the problem constants that the REG namelists gave under a name
// of the other problem kind, with the range corrections of a few constants.
#pragma once

namespace qz {

// Makes the dictionary of the problem's kind active, warns (143, 144, 108),
// corrects ranges and packs the problem variables. Never sets ErrorNumber.
void CheckProblemVariables();

}  // namespace qz
