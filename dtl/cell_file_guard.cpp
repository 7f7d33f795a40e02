/*
 * Builds the names of the files a cell's runs would write and refuses the cell when two of them
 * coincide or one is the control file. Both checks start from the same roots, taken from the
 * current problem's root name and working row, so these must be set up before the call. The first
 * clash found is reported as a cell fault and ends the check.
 */
#include "dtl/cell_file_guard.h"

#include <string>
#include <vector>

#include "common/control/control_file_clash.h"
#include "common/text/number_format.h"
#include "common/run/run_log.h"
#include "common/run/settings.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtl_control_file.h"
#include "dtl/dtl_messages.h"

namespace qz {

bool CellWouldWriteControlFile() {
  const int i = CellTuningState.ProblemIndex;
  const DtlCellTableData& t = DtlCellTable;
  std::vector<std::string> roots{Trimmed(DtlProblem.RootName)};
  // Root DT7 adds DT7S here; without a ring width above 0 the root stays out, so files that are
  // not written cannot stop the cell.
  if (t.WorkingCopy(i, kDtlStemRingW) > 0.0) roots.push_back(roots[0] + "S");
  // A negative GAP_CHANGE counts as well: prefix AB with sequence number 7 adds AB7.
  if (!IsBlank(t.GapRunPrefix(i)) && t.WorkingCopy(i, kDtlGapChange) != 0.0)
    roots.push_back(Trimmed(t.GapRunPrefix(i)) + IntegerTextTrimmed(t.SequenceNumber(i)));

  std::vector<std::string> names{"OUTTRE.TXT", "OUTOSC.TXT", "TAPE36", "TAPE35.INF",
                                 Trimmed(ControlFile.RewrittenControlName)};
  std::vector<std::string> extensions{"QT", "SEG", "QZO", Trimmed(RunSettings.TAPE35EXTENSION)};
  if (RunSettings.VOLTRINDATA != 0) extensions.push_back("VTI");
  for (const std::string& root : roots)
    for (const std::string& extension : extensions) names.push_back(root + "." + extension);

  // Two files of the cell that are one file, whatever the names and the
  // settings make of them (TAPE35EXTENSION QZO or INF): the cell fails
  // before a byte is written, naming both.
  std::vector<NamedOutput> outputs{{"mesh generator's listing", "OUTTRE.TXT"},
                                   {"RF solver's listing", "OUTOSC.TXT"},
                                   {"boundary-point file", "TAPE36"},
                                   {"solution registry", "TAPE35.INF"},
                                   {"rewritten control file", Trimmed(ControlFile.RewrittenControlName)}};
  const std::vector<std::pair<std::string, std::string>> kinds{
      {"QT", "mesh-generator input"}, {"SEG", "segment file"}, {"QZO", "post-processor listing"},
      {Trimmed(RunSettings.TAPE35EXTENSION), "solution file"}, {"VTI", "transit-time table"}};
  // Equal roots repeat their names here, which is how a perturbed-gap prefix that matches the
  // problem's own comes to light.
  for (const std::string& root : roots)
    for (const auto& [extension, role] : kinds)
      if (extension != "VTI" || RunSettings.VOLTRINDATA != 0) outputs.push_back({role, root + "." + extension});
  if (const std::string own = OutputNameClash(outputs); !own.empty()) {
    const std::string first = "Problem " + Trimmed(DtlProblem.RootName) + ": " + own + ".";
    const std::string second = "Choose another TAPE35EXTENSION in QZ.INI or another root name; the problem is skipped.";
    ReportCellFault({first, second}, first + "  " + second);
    return true;
  }

  // Reached only when the cell's own names differ from one another, so a call reports at most one
  // fault.
  const std::string clash = ControlFileClash(names);
  if (clash.empty()) return false;
  const std::vector<std::string> lines = ControlFileClashLines(DtlProblem.RootName, clash);
  ReportCellFault({lines[0], lines[1]}, lines[0] + "  " + lines[1]);
  return true;
}

}  // namespace qz
