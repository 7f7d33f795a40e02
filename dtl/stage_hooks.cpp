#include "dtl/stage_hooks.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/run/errors.h"
#include "common/files/file_replacement.h"
#include "common/files/protected_files.h"
#include "common/text/fortran_format.h"
#include "common/problem/numeric_helpers.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtl_control_file.h"
#include "dtl/dtl_messages.h"
#include "dtl/half_cell_outline.h"
#include "post/post_data.h"

namespace qz {

DtlSegmentRangesData DtlSegmentRanges;

namespace {

constexpr int kSegmentsPerLine = 15;

double Working(int column) { return DtlCellTable.WorkingCopy(CellTuningState.ProblemIndex, column); }

// The first segment from the given one on whose first (selector 1) or last
// (selector 2) point is the outline point.
int Find(const OutlinePoint& point, int from, int selector) {
  int found = 0;
  FindBoundaryPoint(found, point.x, point.y, std::max(from, 1), selector);
  return found;
}

// The format (" df/d",A1," for ",A,I6,:," to",I3) with one or two numbers.
std::string RangeLine(char letter, const std::string& name, int first, int last, bool withLast) {
  std::string line = std::string(" df/d") + letter + " for " + name + fortran::I(first, 6);
  if (withLast) line += " to" + fortran::I(last, 3);
  return line;
}

// Segment numbers, fifteen to a line in four columns each, after the
// prefix; no numbers give the prefix alone.
void AppendSegmentRows(std::vector<std::string>& lines, const std::vector<int>& numbers, const std::string& prefix) {
  if (numbers.empty()) {
    lines.push_back(prefix);
    return;
  }
  for (std::size_t i = 0; i < numbers.size(); i += kSegmentsPerLine) {
    std::string row = prefix;
    for (std::size_t j = i; j < std::min(numbers.size(), i + kSegmentsPerLine); ++j) fortran::AppendI(row, numbers[j], 4);
    lines.push_back(row);
  }
}

std::vector<int> Span(int first, int last, int sign = 1) {
  std::vector<int> numbers;
  for (int s = first; s <= last; ++s) numbers.push_back(sign * s);
  return numbers;
}

// The file at the name is not the run's: it stays as it was.
void ReportUnwritten(const std::string& name, const std::string& reason) {
  DtlSegmentRanges.SegmentFileFailed = true;
  ReportUnwrittenFile("segment file", name, reason, "This cell fails.");
}

// Sum of the values of the listed entries from the first segment of a range
// on, up to and including its last one (to the end of the list when the
// last is not listed).
double RangeSum(int first, int last, const IndexedVector<double>& values) {
  double sum = 0.0;
  const auto& list = FieldSegmentList.isegment;
  for (int j = 1; j <= ProblemVariables.NPEG; ++j) {
    if (list(j) >= first) sum += values(j);
    if (list(j) == last) break;
  }
  return sum;
}

}  // namespace

void WriteDtlSegmentFile() {
  const OutlineReferencePointsData& ref = OutlineReferencePoints;
  DtlSegmentRangesData& r = DtlSegmentRanges;
  r.SegmentFileFailed = false;

  // The face is searched from its first segment on, inclusive: a face of
  // one segment starts and ends in it.
  r.FaceFirst = Find(ref.CylinderNoseEnd, 1, 1);
  r.FaceLast = Find(ref.BoreLineStart, r.FaceFirst, 2);
  const int metalFirst = Find(ref.TankWallStart, 1, 1);
  const int metalLast = Find(ref.BoreEnd, metalFirst + 1, 2);
  r.TankWallFirst = Find(ref.TankWallStart, metalFirst, 1);
  r.TankWallLast = Find(ref.TankWallEnd, r.TankWallFirst, 2);
  r.DriftTubeFirst = Find(ref.CylinderEnd, metalFirst, 1);
  r.DriftTubeLast = Find(ref.FaceUpperEnd, r.DriftTubeFirst, 2);
  r.StemFirst = Find(ref.TankWallEnd, metalFirst, 1);
  r.StemLast = Find(ref.CylinderEnd, r.StemFirst, 2);

  WriteLogLine(" Segment numbers in QZO output:");
  WriteLogLine(" Drift-tube stem   " + fortran::I(r.StemFirst, 11) + " to" + fortran::I(r.StemLast, 3));
  WriteLogLine(" All metal surfaces" + fortran::I(metalFirst, 11) + " to" + fortran::I(metalLast, 3));
  WriteLogLine(RangeLine('r', "tank wall    ", r.TankWallFirst, r.TankWallLast, r.TankWallLast > r.TankWallFirst));
  WriteLogLine(RangeLine('z', "d.t. diameter", r.DriftTubeFirst, r.DriftTubeLast, true));
  WriteLogLine(RangeLine('z', "d.t. face    ", r.FaceFirst, r.FaceLast, true));

  const double stemCount = Working(kDtlStemCount);
  const bool stems = stemCount > 0.0;
  const std::string count = fortran::I(static_cast<std::int64_t>(std::trunc(std::clamp(stemCount, -1e9, 1e9))), 4);
  const std::string radius = " " + fortran::G(Working(kDtlStemDiameter) / 2.0, 15, 7);
  std::vector<std::string> lines;
  if (stems) {
    lines.push_back("NumberOfHalfStems = " + count);
    lines.push_back("StemRadius = " + radius);
  } else {
    lines.push_back("; No stems in this problem. To include stems");
    lines.push_back("; uncomment the next two lines, enter a nonzero");
    lines.push_back("; stem count and radius, and uncomment the line");
    lines.push_back("; of negative segment numbers.");
    lines.push_back(";NumberOfHalfStems = " + count);
    lines.push_back(";StemRadius = " + radius);
  }
  lines.push_back("FieldSegments  ; Negative numbers are drift-tube stem segments");
  AppendSegmentRows(lines, Span(r.TankWallFirst, r.StemFirst - 1), "");
  AppendSegmentRows(lines, Span(r.StemFirst, r.StemLast, -1), stems ? "" : ";");
  AppendSegmentRows(lines, Span(r.DriftTubeFirst, metalLast), "");
  lines.push_back("EndData");
  lines.push_back("End");

  // The post-processor reads the file back: only a regular file can give
  // back what was written (a link to /dev/null would give nothing).
  const std::string name = Trimmed(DtlProblem.SegFileName);
  if (const std::error_code fault = ReadBackFault(name)) return ReportUnwritten(name, FileErrorText(fault));
  FileReplacement file;
  if (!file.Open(kDtlSegFileUnit, name)) return ReportUnwritten(file.Target(), file.Reason());
  for (const std::string& line : lines) WriteUnitLine(kDtlSegFileUnit, TrimRight(line));
  if (!file.Commit()) ReportUnwritten(file.Target(), file.Reason());
}

void SumDtlFrequencyShifts() {
  DtlSegmentRangesData& r = DtlSegmentRanges;
  const SegmentResultsData& results = SegmentResults;
  r.TankSum = RangeSum(r.TankWallFirst, r.TankWallLast, results.requ);
  r.DriftTubeSum = -RangeSum(r.DriftTubeFirst, r.DriftTubeLast, results.requ);
  r.FaceSum = RangeSum(r.FaceFirst, r.FaceLast, results.zequ);

  auto line = [](char letter, double sum, int first, int last) {
    return std::string(" df/d") + letter + " =" + fortran::F(sum, 12, 7) + " for segments" + fortran::I(first, 3) +
           " to" + fortran::I(last, 3) + ".";
  };
  WriteLogLine(line('r', r.TankSum, r.TankWallFirst, r.TankWallLast));
  WriteLogLine(line('r', r.DriftTubeSum, r.DriftTubeFirst, r.DriftTubeLast));
  WriteLogLine(line('z', r.FaceSum, r.FaceFirst, r.FaceLast));

  switch (static_cast<int>(std::trunc(Working(kDtlStart)))) {
    case 2:
      CellTuningState.TuningRate = r.TankSum;
      break;
    case 3:
      CellTuningState.TuningRate = r.DriftTubeSum;
      break;
    case 4:
      CellTuningState.TuningRate = r.FaceSum;
      break;
    default:
      CellTuningState.TuningRate = 0.0;
      break;
  }
}

void RegisterDtlStageHooks() {
  WriteSegmentFile = WriteDtlSegmentFile;
  SumFrequencyShifts = SumDtlFrequencyShifts;
}

}  // namespace qz
