// The pre-scan of a mesh-generator input run outside tuning mode: the counts
// that size the line-region tables and the boundary lists.
#pragma once

#include <string_view>

namespace qz {

// group "REG": counts the values given to XREG, XREG1..XREG8 and YREG,
// YREG1..YREG8 over all REG namelists (PrescanXLineCount,
// PrescanYLineCount); group "PO": counts the REG, PO, POA and MT namelists.
// Starts with ReadTitleLines and leaves the input at its end; a read fault
// sets ErrorNumber and status 3.
void PrescanNamelists(std::string_view group, int& status);

}  // namespace qz
