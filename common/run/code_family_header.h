// The block of lines that opens the run log and the stage listings: the code
// family, the program with its authors, the family's credits and a notice.
#pragma once

#include <string>
#include <string_view>

namespace qz {

// Writes the header of a program of the suite (looked up by its name, any
// case) to an open text unit; a unit not above 0 or an unknown name writes
// nothing.
void CodeFamilyHeader(std::string_view programName, int unit);

// The header's first line for a program of the suite (the organisation and
// the program's family); blank for an unknown name.
std::string CodeFamilyTitle(std::string_view programName);

}  // namespace qz
