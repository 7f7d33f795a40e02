// Smoothing of the laid mesh by successive over-relaxation: every movable
// point moves towards the mean of its six neighbours, in place, in scan
// order, with one over-relaxation factor per coordinate re-estimated from
// the observed contraction every IRMAX sweeps.
#pragma once

namespace qz {

// The factor after a re-estimate from the present factor rho and the
// observed contraction eta: 2 / (1 + sqrt(1 - lambda^2)) + omegam with
// lambda = (rho + eta - 1) / (rho sqrt(eta)). rho stays when lambda is not
// within (-1, 1) or the new factor would reach 2, where the iteration no
// longer converges.
double ReestimateRelaxation(double rho, double eta, double omegam);

// Sweeps until both relative residuals are below EPSO, 400 sweeps, or the
// user's Finish; sets ErrorNumber 457 (no interior point) or 46 (Stop).
// LCYCLE ends holding the number of sweeps.
void OptimizeMeshSor();

}  // namespace qz
