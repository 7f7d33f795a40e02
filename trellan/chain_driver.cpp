/*
 * Runs the whole solver chain once on one input. A first pass over the text gathers counts,
 * extents and frequency, and the per-cell set-up stores them in the shared problem and tuning
 * records before the mesh generator starts. StartOneGoRun has to come first: it sets the stage
 * hooks and the setup parameter count that each later cell uses.
 */
#include "trellan/chain_driver.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "common/files/units.h"
#include "common/problem/problem_constants.h"
#include "common/run/errors.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/stage_files.h"
#include "common/text/line_reader.h"
#include "common/text/text.h"
#include "mesh/mesh_generator.h"
#include "mesh/stage_chain.h"
#include "post/post_stage.h"
#include "solver/rf_stage.h"

namespace qz {

namespace {

constexpr int kSummaryUnit = 61;
// Setup parameters of each cell in the solution file and the listing: those
// of the tuning program the run stands in for; none in Trellan's own run.
int SetupParameterCount = 0;

// The match is exact, so the word must already be in upper case. Both "$REG" and "&REG" give 0; a
// lone "$" or "$END" gives -1 and opens no group.
int HeaderCode(const std::string& word) {
  if (word.size() < 2 || (word[0] != '$' && word[0] != '&')) return -1;
  const std::string name = word.substr(1);
  if (name == "REG") return 0;
  if (name == "PO") return 1;
  if (name == "MT") return 2;
  if (name == "POA") return 3;
  return -1;
}

// Removes an end mark from the current line; true when there was one.
bool StripEndMark() {
  std::string upper = Trimmed(FieldTable.LineBuffer);
  UpperCase(upper);
  std::size_t mark = 0;
  if (!upper.empty() && (upper.back() == '$' || upper.back() == '&'))
    mark = 1;
  else if (upper.ends_with("$END") || upper.ends_with("&END"))
    mark = 4;
  if (mark == 0) return false;
  FieldTable.LineBuffer.resize(upper.size() - mark);
  // The fields were split with the mark still in the line, so the shortened line is split again
  // before the caller walks them.
  ReadFreeFormatLine(0, 0);
  return true;
}

}  // namespace

bool SummarizeMeshInput(const std::string& path, MeshInputSummary& summary) {
  if (!OpenTextUnit(kSummaryUnit, path, UnitMode::Read)) return false;
  summary = MeshInputSummary();
  int regCount = 0, xValues = 0, yValues = 0;
  int* counter = nullptr;
  int group = -1;
  std::map<std::string, double> values;  // of the current group
  std::string name;
  bool firstPoint = true;
  GeometryExtentsData& e = summary.Extents;
  auto endGroup = [&] {
    // Groups after the second REG belong to other regions and leave the extents alone.
    if (group == 1 && regCount <= 1) {
      const auto get = [&](const char* n, double fallback) { return values.contains(n) ? values[n] : fallback; };
      double x = get("X", 0.0), y = get("Y", 0.0);
      // With NT above 1 the point is relative to X0, Y0: X=3, Y=0, X0=5, Y0=1 gives (8, 1).
      // Without X0, Y0 is ignored.
      if (get("NT", 1.0) > 1.0 && values.contains("X0")) {
        x += values["X0"];
        y += get("Y0", 0.0);
      }
      // The first point replaces the default extents, which would otherwise enter the minima and
      // maxima.
      if (firstPoint) {
        e = {x, x, y, y};
        firstPoint = false;
      }
      e.Xmin = std::min(e.Xmin, x);
      e.Xmax = std::max(e.Xmax, x);
      e.Ymin = std::min(e.Ymin, y);
      e.Ymax = std::max(e.Ymax, y);
    }
    if (group == 0 && regCount == 1 && values.contains("FREQ")) summary.Frequency = values["FREQ"];
    group = -1;
  };
  const FieldTableData& t = FieldTable;
  for (;;) {
    ReadFreeFormatLine(kSummaryUnit, 1);
    if (t.LineStatus == 0) continue;
    if (t.LineStatus < 0) break;
    int first = 1;
    const std::string word = t.FieldType[1] == ' ' ? FieldTextUpper(1) : std::string();
    const int code = HeaderCode(word);
    if (code >= 0) {
      // A header also closes a group that had no end mark.
      if (group >= 0) endGroup();
      group = code;
      values.clear();
      name.clear();
      counter = nullptr;
      if (code == 0) ++regCount;
      if (code == 1) ++summary.PoNamelistCount;
      first = 2;
    } else if (group < 0) {
      if (word == "ENDFILE" || word == "ENDOFFILE" || word == "STOP") break;
      continue;
    }
    // This may change FieldCount, so it comes before the loop.
    const bool ends = StripEndMark();
    for (int i = first; i <= t.FieldCount; ++i) {
      if (t.FieldType[i] == ' ') {
        name = FieldTextUpper(i);
        counter = group == 0 && name.starts_with("XREG")   ? &xValues
                  : group == 0 && name.starts_with("YREG") ? &yValues
                                                           : nullptr;
      } else if (!name.empty()) {
        // The first value of a name wins: "X=1,2" keeps 1. The counter still counts both, and a
        // list may run on over several lines.
        if (!values.contains(name)) values[name] = t.FieldReal[i];
        if (counter != nullptr) ++*counter;
      }
    }
    if (ends) endGroup();
  }
  if (group >= 0) endGroup();
  CloseUnit(kSummaryUnit);
  // The counts have floors: 3 XREG values give 8, 12 give 12.
  summary.XLineRegionCount = std::max(8, xValues);
  summary.YLineRegionCount = std::max(8, yValues);
  summary.RegNamelistCount = std::max(2, regCount);
  return true;
}

void StartOneGoRun(std::string_view programName, std::string_view keyword, int setupParameterCount) {
  SetupParameterCount = setupParameterCount;
  RunStateData& r = RunState;
  r.TuningProgramKeyword = keyword;
  r.TuningProgramName = programName;
  r.GeneratorName = programName;
  r.RunAllStages = 1;
  r.TuningMode = 1;
  // A caller that wants its own solver hook sets it after this call, as StartTrellan does.
  StageChain.RunRfSolver = &RunRfSolver;
  StageChain.RunPostProcessor = &RunPostProcessor;
}

bool PrepareCell(const std::string& input, std::optional<double> target, std::optional<double> tolerance) {
  MeshInputSummary summary;
  // An unreadable input returns before any problem or tuning record is changed.
  if (!SummarizeMeshInput(input, summary)) return false;
  ProblemVariablesData& p = ProblemVariables;
  p.PI = 4.0 * std::atan(1.0);
  p.CLIGHT = 2.99792458e10;
  p.FMU0 = 4e-7 * p.PI;
  p.EPS0 = 1.0 / (p.FMU0 * p.CLIGHT * p.CLIGHT);
  ResetProblemConstants();
  ChooseNormalization(0.0, 0.0);
  p.INFODATA = SetupParameterCount;
  SetupParameters.tpvalue.Allocate(SetupParameterCount, 0.0);
  SetupParameters.tpname.Allocate(SetupParameterCount, std::string(kSetupParameterNameLength, ' '));
  // Read after the reset, so an input without FREQ takes the value the record holds at this point.
  const double frequency = summary.Frequency.value_or(p.FREQ);
  p.FREQ = frequency;
  // FREQ=800 with no arguments gives target 800 and tolerance 800; a target of 805 leaves FREQ at
  // 800.
  TuningTarget = {target.value_or(frequency), tolerance.value_or(frequency)};
  TuningInputCounts = {summary.XLineRegionCount, summary.YLineRegionCount, summary.RegNamelistCount,
                       summary.PoNamelistCount};
  GeometryExtents = summary.Extents;
  return true;
}

int RunCell(const std::string& input, std::optional<double> target, std::optional<double> tolerance) {
  if (!PrepareCell(input, target, tolerance)) return -1;
  RunMeshGenerator(input);
  // Reached whether or not a stage failed, so the next run starts with the stage files closed.
  CloseStageFiles();
  return Messages.ErrorNumber;
}

}  // namespace qz
