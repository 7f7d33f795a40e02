#include "post/post_results.h"

#include "common/run_state.h"
#include "common/text.h"
#include "common/units.h"

namespace qz {

PostResultValuesData PostResultValues;
RowExtentData RowExtent;
SingleCellRecordData SingleCellRecord;
CellTransitTableData CellTransitTable;

std::string PostListingName() { return Trimmed(UnitPath(kListingUnit)); }

}  // namespace qz
