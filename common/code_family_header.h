// The block of lines that opens the run log and the stage listings: the code
// family, the program with its authors, the family's credits and a notice.
#pragma once

#include <string_view>

namespace qz {

// Writes the header of a program of the suite (looked up by its name, any
// case) to an open text unit; a unit not above 0 or an unknown name writes
// nothing.
void CodeFamilyHeader(std::string_view programName, int unit);

}  // namespace qz
