// The output summary of an RF problem: normalisation, frequency, particle,
// transit time, stored energy, surface resistance, power, Q, shunt
// impedance, r/Q, wall and peak fields against the Kilpatrick limit; then
// the power table.
#pragma once

namespace qz {

// The Kilpatrick field (MV/m) at FREQ, or -1 when FREQ <= 1 MHz.
void KilpatrickField(double& E);
// n - 1 steps of the fixed-point map of the Kilpatrick relation from sqrt(f).
double KilpatrickIterate(double f, int n);
// Particle rest energy (MeV) for RMASS.
double RestEnergy(double rmass);

void WriteSummary();

// r/Q of the solved mode, Ohm: (E0T L)^2 / (omega U), from the values that
// WriteSummary leaves; 0 without stored energy.
double ShuntImpedanceOverQ();

}  // namespace qz
