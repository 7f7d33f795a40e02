// One region record of TAPE36 read back: the header into the region
// arrays and the drive-line table, the listing of the region, and the
// checks of every listed point. The first record fixes the mesh size.
#pragma once

namespace qz {

// Reads and checks the record-th record (1 for the first). Sets region to
// its region number and pointCount to the number of points left in the
// set-up arrays. False when the stage ends (ErrorNumber set).
bool ReadRegionRecord(int record, int& region, int& pointCount);

}  // namespace qz
