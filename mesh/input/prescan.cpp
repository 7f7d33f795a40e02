/*
 * Reads the input from its title lines to its end and tallies what array sizes depend on: the
 * values listed after XREG and YREG names, or the namelist headers of each group. Lines arrive
 * through the shared FieldTable, already split into fields; a header word opens a group, an end
 * mark closes it, and lines between groups are passed over. The counts go to MeshGeneratorSizes,
 * where the mesh stage has both passes finished before it calls SetMeshCapacities.
 */
#include "mesh/input/prescan.h"

#include <string>

#include "common/run/errors.h"
#include "common/text/line_reader.h"
#include "common/run/run_state.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/input/namelist_dictionary.h"
#include "mesh/input/namelist_reader.h"

namespace qz {

namespace {

// The group code of a header word ("$REG", "&po", ...), -1 for any other word.
int HeaderCode(const std::string& word) {
  if (word.size() < 2 || (word[0] != '$' && word[0] != '&')) return -1;
  const std::string name = word.substr(1);
  if (name == "REG") return kRegGroup;
  if (name == "PO") return kPoGroup;
  if (name == "MT") return kMtGroup;
  if (name == "POA") return kPoaGroup;
  return -1;
}

// True when the line ends its group; the end mark is then removed and the
// line split again.
bool StripEndMark() {
  FieldTableData& t = FieldTable;
  std::string& b = t.LineBuffer;
  std::string upper = Trimmed(b);
  UpperCase(upper);
  std::size_t mark = 0;
  if (!upper.empty() && (upper.back() == '$' || upper.back() == '&'))
    mark = 1;
  else if (upper.size() >= 4 && (upper.ends_with("$END") || upper.ends_with("&END")))
    mark = 4;
  if (mark == 0) return false;
  b.resize(upper.size() - mark);
  // The field count and types still describe the line with its mark. "XREG=1,2 $END" has 13
  // characters and is cut to 9 before the second split.
  ReadFreeFormatLine(0, 0);
  return true;
}

}  // namespace

void PrescanNamelists(std::string_view group, int& status) {
  ReadTitleLines();
  if (Messages.ErrorNumber > 0) return;
  MeshGeneratorSizesData& z = MeshGeneratorSizes;
  const bool lineRegions = SameText(group, "REG");
  if (lineRegions) {
    z.PrescanXLineCount = z.PrescanYLineCount = 0;
  } else {
    z.RegNamelistCount = z.PoNamelistCount = z.PoaNamelistCount = z.MtNamelistCount = 0;
  }
  // Indexed by the result of HeaderCode, so the order REG, PO, MT, POA has to agree with the group
  // constants.
  int* counts[] = {&z.RegNamelistCount, &z.PoNamelistCount, &z.MtNamelistCount, &z.PoaNamelistCount};
  const FieldTableData& t = FieldTable;
  int current = -1;       // group being read, -1 outside any
  int* counter = nullptr;  // the line-region count the values go to
  for (;;) {
    ReadFreeFormatLine(kStageInputUnit, 1);
    if (t.LineStatus == 0) continue;
    if (t.LineStatus == -92) return;
    if (t.LineStatus < 0) {
      const std::string first =
          "An unknown error has occurred trying to read " + std::string(lineRegions ? "REG" : "PO") + " namelist data.";
      RaiseError(lineRegions ? 104 : 105, {first, "Check for a damaged file."}, first + "  Check for a damaged file.");
      status = 3;
      return;
    }
    int first = 1;
    const std::string word = t.FieldType[1] == ' ' ? FieldTextUpper(1) : std::string();
    const int code = HeaderCode(word);
    if (code >= 0) {
      current = code;
      counter = nullptr;
      if (!lineRegions) ++*counts[code];
      first = 2;
    } else if (current < 0) {
      // These words end the scan outside a group; inside one they are treated as data.
      if (word == "ENDFILE" || word == "ENDOFFILE" || word == "STOP") return;
      continue;
    }
    const bool ends = StripEndMark();
    if (lineRegions && current == kRegGroup) {
      for (int i = first; i <= t.FieldCount; ++i) {
        if (t.FieldType[i] == ' ') {
          const std::string name = FieldTextUpper(i);
          // XREG and XREG1 to XREG8 select the X count. XREG9 and XREG12 clear the counter, so
          // their values are left out.
          counter = name.starts_with("XREG") ? &z.PrescanXLineCount
                    : name.starts_with("YREG") ? &z.PrescanYLineCount
                                               : nullptr;
          if (counter != nullptr && name.size() > 4 && (name.size() != 5 || name[4] < '1' || name[4] > '8'))
            counter = nullptr;
        } else if (counter != nullptr) {
          // The counter outlives the line, so values continued on the next line still go to the
          // last name.
          ++*counter;
        }
      }
    }
    // The group closes after the fields are counted, which keeps the values standing before the
    // mark.
    if (ends) current = -1;
  }
}

}  // namespace qz
