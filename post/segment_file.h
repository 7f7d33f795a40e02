// The reader of the segment file, the post-processor's own input: keyword
// lines (normalisation, surface resistance, transit-time and coupling
// settings) and the CELLDATA, STEMDATA, FIELDSEGMENTS and RESISTANCESEGMENTS
// tables, read from the stage input unit up to "END"/"ENDFILE" or the end of
// the file.
#pragma once

#include <string>

#include <string_view>

namespace qz {

// Reads the open segment file. Keyword values are staged and taken into the
// problem variables only once the whole file has been read; the tables go
// straight into their areas. ErrorNumber 0 on return, or the number of the
// error met (its listing lines written and its box shown; nothing taken).
void ReadPostInput();

// Reports the line reader's failure on the segment file: 610 for a read
// error, 611 for an isolated sign.
void ReportInputError();

// What a segment file asks of the transit-time files, read on its own
// without taking anything into the problem: the tables over beta (IBETA
// above 0 with a range of beta within (0, 1]), the rows of its CellData
// table (0: none), the integrand table (ITFILE 1). Nothing is asked for by a
// file that is no regular file or that the post-processor would refuse.
struct TransitFilesAskedFor {
  bool betaTables = false;
  int cells = 0;
  bool integrandTable = false;
};
TransitFilesAskedFor ReadTransitFilesAskedFor(const std::string& path);

// Slot of a name of the RF dictionary; 0 when it names none.
int RfConstantSlot(std::string_view name);

}  // namespace qz
