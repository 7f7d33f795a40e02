// The transit-time files: the listing's transit-time summary with the
// ion-linac program's input file <problem>.VTI, the tables of T versus beta
// (<problem>.TBL for the whole geometry, TBETA01.TBL ... per cell) and the
// integrand table TRANSIT.TBL. Every file replaces an older one only once it
// has been written whole; one that cannot be created or written is reported
// in the listing and a warning box, its rows are skipped and the run goes on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "post/post_results.h"

namespace qz {

inline constexpr int kVtiUnit = 14;
inline constexpr int kTransitTableUnit = 15;
inline constexpr int kBetaTableUnitBase = 100;  // + 0 whole geometry, + cell 1..60

// TRANSIT.TBL: created with its header when ITFILE = 1.
void OpenTransitTable();
bool TransitTableOpen();
// One integrand row: z (cm) and the seven integrand values.
void WriteTransitRow(double z, const double g[7]);
void WriteTransitLine(std::string_view line);
// Closes TRANSIT.TBL, with "EndData" and "EndFile" when complete.
void CloseTransitTable(bool complete);

// Beta tables.
void WriteBetaTableHeader(int cell);
// One row on the beta table of a cell (0: the whole geometry).
void WriteBetaTableRow(int cell, double beta, double Zc, double delZ, const TransitFactorTable& factors,
                       double tsym);
void ScanTransitTimeVsBeta();

// The transit-time tables that the segment file asks the run on the input
// to write (full paths, beside the input).
std::vector<std::string> TransitTablesAskedFor(const std::string& segmentFile, const std::string& input);

// The transit-time summary; opens <problem>.VTI when VOLTRINDATA is on and
// leaves it open for the results driver.
void WriteTransitSummary();
bool VtiFileOpen();
void WriteVtiLine(std::string_view line);
// Closes and keeps the .VTI file (reported when it cannot be written).
void CloseVtiFile();

}  // namespace qz
