// The list of boundary segments the post-processor evaluates: taken from the
// segment file or, without a FIELDSEGMENTS table, built from the mesh's
// boundary segments; checked, pruned of fixed-value straight segments, and
// put in order (plain segments ascending, then the stem segments).
#pragma once

#include <cstdint>

#include "common/run/indexed.h"

namespace qz {

// Builds the default list when the file gave none (NPEG -1), checks every
// entry against NSEG (error 621), drops the straight segments of an RF
// problem whose two ends are fixed-value points (unless one is the drive
// point or the INCLUDEDIRICHLETSEGS setting is on), sorts the list and sets
// MaxListedSegment.
void SetupFieldSegments();

// Removes from the list the run of entries that forms the end wall on column
// k0: the entries on that column at both ends, starting at the first one with
// an end on the axis row.
void FindEndWallSegment(int k0, const IndexedVector<std::int32_t>& irowbound, int npbound,
                        const IndexedMatrix<std::int32_t>& nbends, IndexedVector<std::int32_t, 0>& isegment,
                        int nseg);

// Removes entries first..last (first <= last) of the list: NPEG shrinks by
// their number and the later entries move down, order kept.
void RemoveSegmentEntries(int first, int last, IndexedVector<std::int32_t, 0>& list, int nseg);

}  // namespace qz
