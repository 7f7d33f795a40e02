// The k-independent part of the RF difference equations: the coupling of
// every mesh point with its six neighbours through the reciprocal
// permittivity of the triangles around it and, in cylindrical problems, the
// exact 1/r correction integrated along the boundary of the point's dual cell.
#pragma once

namespace qz {

// Fills wt (zero on entry) for the points of rows 1..LMAX and columns
// 1..KMAX; axis points of cylindrical problems and points with every
// triangle outside keep zero coefficients. Scaled by 108 like the k^2 part.
void BuildWeightingFactors();

// The integrals of a straight segment from (z1, r1) to (z2, r2), r(t) =
// r1 + t (r2 - r1): alpha = -dz * integral of t / r(t), beta = dz * integral
// of (1 - t) / r(t), t from 0 to 1. Series in u = dr / (r1 + r2) for |u| <=
// 0.01, the logarithm otherwise.
void SegmentIntegrals(double z1, double r1, double z2, double r2, double& alpha, double& beta);
// The two forms, each on its own.
void SegmentIntegralsBySeries(double z1, double r1, double z2, double r2, double& alpha, double& beta);
void SegmentIntegralsByLogarithm(double z1, double r1, double z2, double r2, double& alpha, double& beta);

}  // namespace qz
