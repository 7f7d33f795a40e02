// The wall and stem power table: the per-segment results as the wall-segment
// and stem-segment tables, the stems and post couplers of the stem table
// with their power and frequency shift, and the run totals (power,
// conductor area, frequency corrected for stems and posts).
#pragma once

#include "common/run/indexed.h"
#include "post/post_data.h"

namespace qz {

// Per stem-table row: power (W) and frequency shift (MHz).
struct StemPostResultsData {
  IndexedArray<double, 1, kMaxStems> Power{};
  IndexedArray<double, 1, kMaxStems> Shift{};
};
extern StemPostResultsData StemPostResults;
// The frequency shift of the stems along the stem segments (MHz).
extern double StemFrequencyShift;

// Stems and posts of the stem table (cylindrical problems), then POWER,
// TotalConductorArea, SAREA, FREQC and CavityLength. Warning 180.
void StemFieldsAndPower();
// The wall, stem-segment and stem-and-post tables and the corrected
// frequency line. Warnings 177, 178.
void WritePowerTable();

}  // namespace qz
