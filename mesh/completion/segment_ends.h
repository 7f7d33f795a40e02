// The boundary segments read back from TAPE36: each segment's two end nodes
// found in the boundary list, so that segment s covers positions
// nbends(1, s) to nbends(2, s) of irowbound.
#pragma once

namespace qz {

// Sets NSEG and nbends and lists the segments. False when the stage ends.
bool ReadSegmentEnds();

}  // namespace qz
