// The drift-tube-linac tuning program: start-up, the choice of the control
// file, the loop over its problems (cells), the tuning of each cell to its
// design frequency through the whole stage chain, the stem-ring tuning and
// the perturbed-gap run.
#pragma once

#include <string>

namespace qz {

inline constexpr int kDtlPreferenceSlot = 10;
inline constexpr int kDtlSetupParameterCount = 26;
inline constexpr int kMaxRunsPerCell = 30;  // with slow-change restarts included

// Exit codes of the program.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitCellNotTuned = 2;

// Cells that failed in this run (geometry, stage or tuning faults).
inline int DtlFailedCells = 0;

// The stage chain the program runs on each mesh-generator input file: the
// mesh generator with its later stages. Tests put a scripted chain here.
using DtlChainRunner = void (*)(const std::string& meshInputName);
void RunWholeChain(const std::string& meshInputName);
inline DtlChainRunner DtlRunChain = &RunWholeChain;

// The whole program; ends the process.
[[noreturn]] void RunDtlOscen();

// Tunes the current problem that the problem loop prepared. False when the
// cell failed.
bool TuneCell();

// Tunes the stem ring of the accepted current cell; DtlProblem.GeometryError
// is greater than 0 when it failed.
void TuneStemRing();

// Start height of the stem ring's tip radius (cm) from the volume rule.
double StemRingStartHeight(double tankDiameter, double driftTubeDiameter, double stemDiameter, double ringWidth);

}  // namespace qz
