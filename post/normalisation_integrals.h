// Field normalisation from field integrals: the mean tangential field along a
// straight path (NORM 4) and the mean |Ez| along a logical row (every NORM),
// which also completes HPHI, runs the transit-time step and lists |Ez| along
// the row.
#pragma once

namespace qz {

// The signed in-plane components of a complex field (x, x2), (y, y2): the
// moduli, signed by the imaginary parts when they dominate, else by the real
// parts.
void SignedInPlaneField(double x, double x2, double y, double y2, double& sx, double& sy);

// NORM 4: ASCALE from ENORM and the mean tangential field between
// (XNORM1, YNORM1) and (XNORM2, YNORM2). Errors 628 to 632.
void NormalizeOnLine();

// ASCALE (NORM 0, 1) or EZERO (NORM 2 to 4) from the mean |Ez| along row
// |LINT|, HPHI, the transit-time factors and the |Ez| table. Errors 633, 634
// and those of the transit-time step.
void NormalizeOnAxis();

}  // namespace qz
