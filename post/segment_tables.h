// The post-processor's use of the segment file's tables once they are read:
// the wall surface resistance of an RF problem and its completion of the
// per-segment resistance table, and the echo of the tables in the listing.
#pragma once

namespace qz {

// RF problems: RS from the surface-resistance option IRTYPE at FREQ (MHz),
// the listing levels and markers of RS and RHOC, and every element of the
// resistance table that the file left unset set to the problem's value.
void SetSurfaceResistance();

// Writes the cell, stem, segment-list and resistance tables to the listing
// (cells and stems for RF problems only), fills the cells' default phases
// with PLCELL and sets CellPhasePerLength. A resistance row for a segment
// that is not in the list raises warning 176.
void EchoSegmentTables();

}  // namespace qz
