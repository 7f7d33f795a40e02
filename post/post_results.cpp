/*
 * Keeps the stage's shared results and routes its listing output and dictionary edits through one
 * listing object and one entry lookup.
 */
#include "post/post_results.h"

#include "common/problem/constant_listing.h"
#include "common/problem/problem_constants.h"
#include "common/files/file_replacement.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "post/segment_file.h"

namespace qz {

PostResultValuesData PostResultValues;
RowExtentData RowExtent;
SingleCellRecordData SingleCellRecord;
CellTransitTableData CellTransitTable;

FileReplacement& PostListingFile() {
  static FileReplacement file;
  return file;
}

std::string PostListingName() {
  const FileReplacement& listing = PostListingFile();
  // An open listing is still being written beside the old one, so its final name comes from the
  // target, not the unit's path.
  return listing.IsOpen() ? listing.Target() : Trimmed(UnitPath(kListingUnit));
}

void PostLine(std::string_view text) { WriteUnitLine(kListingUnit, text); }

namespace {
// Returns a reference, so the setters below edit the dictionary in place.
std::string& Entry(std::string_view name) {
  return ProblemConstantTable.ActiveConstantDictionary(RfConstantSlot(name));
}
}  // namespace

void MarkComputed(std::string_view name) { SetEntryMarker(Entry(name), ' '); }
void ListAtPostStage(std::string_view name) { SetListLevel(Entry(name), '4'); }
void ListNowhere(std::string_view name) { SetListLevel(Entry(name), ' '); }

// The text packs both forms: "cm(cm)" gives "cm" from characters 0-1 and "(cm)" from 2-5.
std::string ShortLengthUnit() { return LengthUnit.LengthUnitText.substr(0, 2); }
std::string BracketedLengthUnit() { return LengthUnit.LengthUnitText.substr(2, 4); }

}  // namespace qz
