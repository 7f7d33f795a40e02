// The reader of the segment file, the post-processor's own input: keyword
// lines (normalisation, surface resistance, transit-time and coupling
// settings) and the CELLDATA, STEMDATA, FIELDSEGMENTS and RESISTANCESEGMENTS
// tables, read from the stage input unit up to "END"/"ENDFILE" or the end of
// the file.
#pragma once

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

// Slot of a name of the RF dictionary; 0 when it names none.
int RfConstantSlot(std::string_view name);

}  // namespace qz
