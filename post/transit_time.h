// Transit-time factors from the axial field Ez sampled along one logical mesh
// row (normally the axis): the row's field extent, the row walk that
// integrates V0 and the T and S integrals with their first and second
// derivatives with respect to k, split below and above a reference point,
// the search for the gap's electrical centre, and the whole-geometry and
// cell-by-cell calculations with their listings.
#pragma once

#include "post/post_results.h"

namespace qz {

// First and last column (K1, K2; in: search limits, out: found, -1 none),
// point (I1, I2) and Z (cm) of the field on row L. A row without field, or
// one outside 1..LMAX, leaves I1, I2, Z1, Z2 as they were.
void FindRowExtent(int L, int& K1, int& K2, int& I1, int& I2, double& Z1, double& Z2);

// Raw sums of one row walk: V0, the integral of |E| and the T and S sums
// (rows T, T', T''; columns T-left, T-right, S-left, S-right).
struct TransitSums {
  double V0 = 0.0;
  double A = 0.0;
  TransitFactorTable Sums;
};

// Parameters of one walk of row |LINT| over columns Kfirst..Klast + 1
// between Zs and Ze (cm) about Zc, with the structure wave number K, the
// beta-lambda of the velocity (cm), the sign-and-scale factor s applied to
// Ez and the symmetric-field sign sigma of a mirrored half cell.
struct TransitWalk {
  double Zs = 0.0, Ze = 0.0, Zc = 0.0;
  int Kfirst = 1, Klast = 1;
  double K = 0.0;
  double BetaLambda = 1.0;
  double Scale = 1.0;
  double Sigma = 1.0;
  // Rows of TRANSIT.TBL for every accepted sample; firstRowPending says that
  // the walk's first sample still needs a row of its own.
  bool TableRows = false;
  bool* FirstRowPending = nullptr;
};
void WalkTransitIntegrals(const TransitWalk& walk, TransitSums& sums);

// The sign-and-scale factor (+-ASCALE: the field positive at (Zc, 0)) and
// whether the field there vanishes.
void CenterFieldSign(double Zc, double& scale, bool& zeroField);

// Moves Zc to the electrical centre of the field between Zs and Ze, with CAPK
// as K: at most 100 passes; stops on a phase that is not finite (Zc keeps its
// last finite value); nothing when K <= 0 or Ze <= Zs.
void FindElectricalCenter(double Zs, double& Zc, double Ze, int Kfirst, int Klast);

// The whole geometry as one cell: beta 0 normal mode (listing, velocity
// choice, T and the E0T normalisation), beta > 0 one row of the beta table.
// Errors 635, 636; warnings 181, 182.
void TransitTimeSingleCell(double beta);

// Cell by cell over the CellData table: beta 0 normal mode, beta > 0 one row
// per cell's beta table. Error 637; warnings 183, 184.
void TransitTimeByCell(double beta);

}  // namespace qz
