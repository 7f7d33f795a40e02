// Reader of number lists that may run over several lines and end at a
// keyword line (COUNT, REGION) or at the line END, as in the boundary-point
// file.
#pragma once

#include <span>

namespace qz {

// Reads up to n numbers into values[0..n-1] (all first set to 0). At a COUNT
// or REGION keyword n becomes the number of values read; at the line END it
// stays. Faults set ErrorNumber (190 to 193).
void ReadNumberList(std::span<double> values, int& n);

// Leaves the next significant line of the current input unit split in the
// field table, a keyword glued to the line's end split off; or sets ErrorNumber.
void ReadNextNumberLine();

}  // namespace qz
