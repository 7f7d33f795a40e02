// Line regions and the size of the logical mesh: SetLineRegions completes the
// first REG namelist's lengths, line-region lists and switches right after it
// is read; WriteMeshLineTable derives the missing columns and rows and the
// spacing of every interval, sets KMAX and LMAX and lists the table.
#pragma once

namespace qz {

// Reports through ErrorNumber (errors 372-389) and WarningNumber (127-134).
void SetLineRegions();

// Completes the columns and rows from DX, DY, RX, RY and lists the mesh-line
// table. An interval left without a column is error 386 (X) or 387 (Y).
void WriteMeshLineTable();

// Truncation toward zero of a value, held within the 32-bit range (a NaN
// gives the largest value), so that sizes beyond it show as overflows.
int SaturatingInt(double value);
// a + b held within the 32-bit range.
int SaturatingAdd(int a, int b);

}  // namespace qz
