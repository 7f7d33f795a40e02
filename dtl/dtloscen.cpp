#include "dtl/dtloscen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/run/files.h"
#include "common/text/fortran_format.h"
#include "common/text/free_format.h"
#include "common/control/control_materials.h"
#include "common/text/line_reader.h"
#include "common/text/number_format.h"
#include "common/problem/numeric_helpers.h"
#include "common/run/preferences.h"
#include "common/problem/problem_constants.h"
#include "common/run/program_start.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/problem/solution_file.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "dtl/cell_file_guard.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtl_control_file.h"
#include "dtl/dtl_messages.h"
#include "dtl/half_cell_outline.h"
#include "dtl/mesh_input_writer.h"
#include "dtl/mesh_line_regions.h"
#include "dtl/stage_hooks.h"
#include "dtl/updated_control_file.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/mesh_generator.h"
#include "mesh/stage_chain.h"
#include "platform/platform.h"
#include "post/post_stage.h"
#include "post/power_table.h"
#include "solver/rf_stage.h"

namespace qz {

namespace {

using fortran::ApplyFormat;
using fortran::G;
using fortran::I;

constexpr int kMainWindowFlags = 39;
// The program's row of the About texts.
constexpr AboutText kDtlAbout = {
    10, "About program DTLOscen",
    "DTLoscen runs Quazel repetatively to tune drift-tube linac cells varying either the tank diameter, "
    "drift-tube diameter, gap, or face angle.  Output consists of files normally created by Trellan, Oscen, and "
    "QZO for each problem.  For documentation of DTLOscen and other tuning codes see chapter XIII (file "
    "QZCODES2.DOC)."};
const char* const kFileFilter = "DTLoscen control files (*.DTL)|*.DTL;*.dtl|All files (*.*)|*.*";

constexpr std::array<std::string_view, 11> kVaryCodeTexts = {
    "skip (tuned varying face angle)",
    "skip (tuned varying gap)",
    "skip (tuned varying drift-tube diameter)",
    "skip (tuned varying tank diameter)",
    "skip (no tuning)",
    "no tuning",
    "no tuning",
    "tune varying tank diameter",
    "tune varying drift-tube diameter",
    "tune varying gap",
    "tune varying face angle",
};

std::vector<std::string> RootsUsed;  // root names of the problems run so far

double& Cell(int column) { return DtlCellTable.WorkingCopy(CellTuningState.ProblemIndex, column); }

std::string DateText() { return RunSettings.LOGDATEANDTIME != 0 ? CurrentDateTimeText() : std::string(); }

std::string DatedLine(const std::string& heading) {
  return Trimmed(DatedHeading(heading, RunSettings.LOGDATEANDTIME != 0, DateText()));
}

// A run-log block and, when boxText is not empty, the error box.
void Block(std::initializer_list<std::string> lines, const std::string& boxText) {
  for (int i = 1; i <= 12; ++i) Messages.MessageLines(i).clear();
  int count = 0;
  for (const std::string& line : lines) Messages.MessageLines(++count) = line;
  WriteMessageBlock(count);
  if (!boxText.empty()) ErrorBox(boxText, RunSettings.MessageTime);
}

void OneLineFailure(const std::string& line) { Block({line}, line); }

void ResetForRun(bool restoreNormalization) {
  ResetProblemConstants();
  CopyMaterialSettings(DtlMaterialSettings);
  ProblemVariables.INFODATA = kDtlSetupParameterCount;
  if (restoreNormalization) {
    ProblemVariables.NORM = CellTuningState.NORM;
    ProblemVariables.EZERO = CellTuningState.EZERO;
    ProblemVariables.EZEROT = CellTuningState.EZEROT;
  }
}

// The outline and the mesh lines of the current cell; false when either
// reported a fault (they log it themselves).
bool BuildCellGeometry() {
  BuildHalfCellOutline(DtlProblem.GeometryError);
  if (DtlProblem.GeometryError == 0) SetMeshLineRegions(DtlProblem.GeometryError);
  return DtlProblem.GeometryError == 0;
}

std::string ProblemOfCount() {
  const CellTuningStateData& s = CellTuningState;
  return "Problem" + I(s.ProblemIndex, 3) + " of" + I(s.ProblemCount, 3);
}

void DeleteSolutionFile() {
  if (RunSettings.SAVETAPE35 != 0 || IsBlank(StageFileNames.SolutionFilePath)) return;
  // Only a file the run made, through the output layer, which removes no
  // file the run keeps.
  RemoveMadeSolutionFile();
}

// Stores a new value of the varied dimension in the working row.
void StoreVaryValue(int code) {
  CellTuningStateData& s = CellTuningState;
  const VariedDimension* d = VariedDimensionOf(code);
  if (d == nullptr) return;
  Cell(d->column) = s.VaryValue;
  if (code == 4) {
    Cell(kDtlGOverBetaLambda) = s.VaryValue / s.BetaLambda;
    s.CellGap = s.VaryValue;
    s.GapHeld(s.ProblemIndex) = 1;
  }
}

int VaryCode() { return static_cast<int>(std::trunc(Cell(kDtlStart))); }

void StoreCellValue(double value) {
  CellTuningState.VaryValue = value;
  StoreVaryValue(VaryCode());
}

void StoreRingTip(double value) { Cell(kDtlStemRingH) = value; }

// After a chain run (named "run 3", "the perturbed-gap run"): a stage
// error, an unwritten segment file, a run that solved nothing or whose
// resonance search did not converge make it unusable. A search the user
// ended with Finish is accepted as converged, as the stop menu says.
bool RunUsable(const std::string& run) {
  ReportStageError(RunState.GeneratorName, CellTuningState.ProblemCount, CellTuningState.ProblemIndex, 0, 0);
  if (Messages.ErrorNumber > 0) return false;
  if (DtlSegmentRanges.SegmentFileFailed) return false;
  if (RunState.RfStageEnabled == 0) {
    OneLineFailure("The RF solver did not run in " + run + ": no frequency was solved.");
    return false;
  }
  if (ResonanceOutcome.Converged == 0 && ResonanceOutcome.FinishedAfterCycle > 0) {
    WriteLogLine("Resonance search ended by the user after cycle " +
                 IntegerTextTrimmed(ResonanceOutcome.FinishedAfterCycle) + "; its frequency is used.");
    return true;
  }
  if (ResonanceOutcome.Converged == 0) {
    OneLineFailure("The resonance search did not converge in " + run + ".");
    return false;
  }
  return true;
}

// One run of the stage chain on the current cell; false when the problem
// ends (outline, mesh-line or stage fault, nothing solved).
bool RunStageChain(int run, bool stemRun) {
  CellTuningStateData& s = CellTuningState;
  const int i = s.ProblemIndex;
  if (run >= 2 || stemRun) ResetForRun(!stemRun);
  if (stemRun) {
    const std::string text = ProblemOfCount() + ", Stem run" + I(run, 3);
    platform::StatusBar(3, text);
    WriteLogLine(text);
  } else {
    platform::StatusBar(3, ProblemOfCount() + ", Run" + I(run, 3));
    WriteLogLine("");
    WriteLogLine(ProblemOfCount() + ", Starting run" + I(run, 3) + ", File " + Trimmed(DtlProblem.MeshInputName) +
                 " " + std::string(15, '-'));
  }
  PollUserEvents("");
  if (!BuildCellGeometry()) return false;

  ProblemVariables.FREQ = Cell(kDtlFrequency);
  if (stemRun) {
    ProblemVariables.DSLOPE = -1.0;
  } else if (run == 1) {
    const bool tuned = VaryCode() != 1;
    TuningTarget = {Cell(kDtlFrequency), tuned ? Cell(kDtlDeltaFrequency) : Cell(kDtlFrequency)};
    ProblemVariables.DSLOPE = tuned ? 1.0 : -1.0;
  } else {
    ProblemVariables.DSLOPE = -1.0;
  }
  if (!WriteMeshInputFile()) return false;
  if (!stemRun) {
    CopyWorkingToInput();
    s.RunStarted(i) = 1;
    for (int c = 1; c <= kDtlSetupParameterCount; ++c)
      SetupParameters.tpvalue(c) = DtlCellTable.InputCopy(i, c);
  }
  DtlRunChain(DtlProblem.MeshInputName);
  if (!stemRun) {
    Cell(kDtlE0Normalization) = ProblemVariables.EZERO * 1e-6;
    Cell(kDtlE0TNormalization) = ProblemVariables.EZEROT * 1e-6;
  }
  CloseStageFiles();
  if (!RunUsable("run " + IntegerTextTrimmed(run))) return false;
  WriteLogLine(DatedLine(FreeFormatLine("Results of run" + I(run, 3))));
  return true;
}

// The three secant lines of a try pair and the new value.
void LogSecant(const std::string& name, int n, double newValue) {
  const CellTuningStateData& s = CellTuningState;
  const std::array<double, 2> values{s.TryValue(n - 1), s.TryValue(n)};
  const std::array<double, 2> freqs{s.TryFrequency(n - 1), s.TryFrequency(n)};
  const std::string f1 = ChooseNumberFormat(std::span<const double>(values), 1, 13);
  const std::string f2 = ChooseNumberFormat(std::span<const double>(freqs), 1, 13);
  // The pair's format, widened for a new value it cannot hold.
  auto number = [](const std::string& format, double value) {
    std::optional<fortran::EditDescriptor> f = fortran::ParseFormat(format);
    if (!f) return FormatReal(value, 1, 13);
    std::string text = ApplyFormat(*f, value);
    while (text.find('*') != std::string::npos && f->Width < static_cast<int>(kFormatTextLength)) {
      ++f->Width;
      text = ApplyFormat(*f, value);
    }
    return text;
  };
  for (int k = 1; k <= 2; ++k)
    WriteLogLine(name + " " + I(k, 1) + " =" + number(f1, values[static_cast<std::size_t>(k - 1)]) + "  f" +
                 I(k, 1) + " =" + number(f2, freqs[static_cast<std::size_t>(k - 1)]));
  WriteLogLine(name + " =" + number(f1, newValue));
}

// The try-3 check: true when the three tries show the cell cannot be tuned.
bool TryThreeImpossible(double target) {
  const CellTuningStateData& s = CellTuningState;
  const double v1 = s.TryValue(1), v2 = s.TryValue(2), v3 = s.TryValue(3);
  if (v1 == v2 && v2 == v3) return false;  // no middle try; the slow-change rule decides
  int imin = 1, imax = 1;
  for (int k = 2; k <= 3; ++k) {
    if (s.TryValue(k) < s.TryValue(imin)) imin = k;
    if (s.TryValue(k) > s.TryValue(imax)) imax = k;
  }
  const int imid = 6 - imin - imax;
  const double dmin = s.TryFrequency(imin) - target, dmid = s.TryFrequency(imid) - target,
               dmax = s.TryFrequency(imax) - target;
  return std::fabs(dmin) >= std::fabs(dmid) && std::fabs(dmid) <= std::fabs(dmax) && dmin * dmid >= 0.0 &&
         dmid * dmax >= 0.0 && s.TryFrequency(3) == s.TryFrequency(2);
}

// Puts a value of the varied dimension into the working row.
using ValueStore = void (*)(double value);

// The next value of a tuning whose last try had the value last, given the
// step's own value: moved to the bracket's midpoint when it does not lie
// strictly inside the bracket, then halved toward the last try (at most 10
// times) while the cell's outline would have a fault. Each replacement is
// logged. Stores the value used; false when no halving gives an outline,
// whose fault is then reported.
bool SafeguardStep(const std::string& name, double& value, double last, ValueStore store) {
  const double proposed = value;
  const TryBracket& bracket = CellTuningState.Bracket;
  if (bracket.known) {
    const double lo = std::min(bracket.below, bracket.above), hi = std::max(bracket.below, bracket.above);
    if (!(value > lo && value < hi)) {
      value = 0.5 * (lo + hi);
      WriteLogLine(FreeFormatLine(name + " =", proposed, "lies outside the bracket", lo, "to", hi,
                                  "of the tries; using its midpoint", value));
    }
  }
  store(value);
  if (HalfCellOutlineFits()) return true;
  const double outside = value;
  for (int k = 1; k <= 10; ++k) {
    value = 0.5 * (last + value);
    store(value);
    if (HalfCellOutlineFits()) {
      WriteLogLine(FreeFormatLine(name + " =", outside, "gives no valid cell outline; using", value,
                                  "toward the last try", last));
      return true;
    }
  }
  return BuildCellGeometry();
}

// The first change from run n; false when the tuning rate cannot be used.
bool FirstChange(int code, int n) {
  CellTuningStateData& s = CellTuningState;
  const double f = s.TryFrequency(n);
  const double df = Cell(kDtlFrequency) - f;
  if (code == 5) {
    s.VaryValue += df / (0.0018 * f);
  } else {
    s.TuningRate *= 5.0;
    if (s.TuningRate == 0.0 || !std::isfinite(s.TuningRate)) {
      OneLineFailure("The QZO frequency-shift data give no tuning rate for " + Trimmed(s.VaryName) + ".");
      return false;
    }
    WriteLogLine(FreeFormatLine("Tuning rate from QZO: df/d" + Trimmed(s.VaryName) + " =", s.TuningRate, " MHz/cm"));
    s.VaryValue += df / s.TuningRate;
    WriteLogLine(FreeFormatLine("New " + Trimmed(s.VaryName) + " =", s.VaryValue));
  }
  s.RunNumber = 2;
  return SafeguardStep(Trimmed(s.VaryName), s.VaryValue, s.TryValue(n), &StoreCellValue);
}

void LogNotChanging(const std::string& name) {
  const std::string first = "The frequency is not changing with changes in " + name + ".";
  const std::string second = "It may be impossible to tune this cell by varying " + name + ".";
  Block({first, second}, first + " " + second);
}

bool PerturbedGapRun() {
  CellTuningStateData& s = CellTuningState;
  const int i = s.ProblemIndex;
  ResetForRun(true);
  const std::string root = Trimmed(DtlCellTable.GapRunPrefix(i)) + IntegerTextTrimmed(DtlCellTable.SequenceNumber(i));
  DtlProblem.MeshInputName = root + ".QT";
  DtlProblem.SegFileName = root + ".SEG";
  s.GapChange = Cell(kDtlGapChange);
  s.CellGap = Cell(kDtlGapLength) + Cell(kDtlGapChange);
  platform::StatusBar(3, ProblemOfCount() + ", dg run");
  WriteLogLine("");
  WriteLogLine(ProblemOfCount() + ", Starting dg run,File " + Trimmed(DtlProblem.MeshInputName) + " " +
               std::string(15, '-'));
  PollUserEvents("");
  if (!BuildCellGeometry()) return false;
  ProblemVariables.FREQ = Cell(kDtlFrequency);
  ProblemVariables.DSLOPE = 1.0;
  if (!WriteMeshInputFile()) return false;
  TuningTarget.FrequencyTolerance = Cell(kDtlFrequency);
  DtlRunChain(DtlProblem.MeshInputName);
  CloseStageFiles();
  if (!RunUsable("the perturbed-gap run")) return false;
  WriteLogLine(DatedLine(FreeFormatLine("Results of perturbed-gap run")));
  WriteLogLine(FreeFormatLine("Freq =", ProblemVariables.FREQ, "   g =", s.CellGap));
  WriteLogLine(Trimmed(FreeFormatLine("File " + Trimmed(DtlProblem.MeshInputName) + " has geometry for FREQ=",
                                      ProblemVariables.FREQ)));
  DeleteSolutionFile();
  return true;
}

// The first column that problem i takes by PREVIOUS or REPLACE from a
// problem not accepted in this run, and that problem.
struct UnacceptedCarry {
  int column = 0;  // 0: every carried value comes from an accepted problem
  int origin = 0;  // the problem not accepted
};

UnacceptedCarry FindUnacceptedCarry(int i) {
  // START carries no dimension.
  for (int c = 1; c < kDtlStart; ++c)
    if (const int origin = UnacceptedOrigin(i, c); origin > 0) return {c, origin};
  return {};
}

// The cell whose tuning is under way: a stop of the whole run ends it as the
// stop menu's Stop ends it (EndStoppedCell).
struct CellUnderWayData {
  int index = 0;  // 0: none, or the cell is accepted with all its runs done
  UnacceptedCarry carry;
  std::string laterRun;    // while one runs: "its stem-ring tuning" or "its perturbed-gap run"
  bool startSaid = false;  // the run log has said the START the file keeps for it
};
CellUnderWayData CellUnderWay;

// True while the control file is rewritten: a stop served inside a rewrite
// (at its failure box) finds it unfinished.
bool RewriteUnderWay = false;

// Rewrites the control file from the input copy as the tuning left it. A
// cell written as done counts as accepted for the cells that take its
// values, so that the file does not depend on whether a later cell is.
void RewriteControlFile() {
  const int i = CellTuningState.ProblemIndex;
  CellOutcome& outcome = CellTuningState.Outcome(i);
  const CellOutcome interim = outcome;
  if (DtlCellTable.InputCopy(i, kDtlStart) < 0.0) outcome = CellOutcome::Accepted;
  RewriteUnderWay = true;
  // Each rewrite carries every cell: a success mends an earlier failure.
  DtlProblem.ControlRewriteFailed = !WriteUpdatedControlFile();
  RewriteUnderWay = false;
  if (!DtlProblem.ControlRewriteFailed) DtlProblem.ControlRewritten = true;
  outcome = interim;
}

// A cell left to be tuned again is written with the START it was read with.
void RestoreStartRead(int i) { DtlCellTable.InputCopy(i, kDtlStart) = CellTuningState.StartRead(i); }

// The accepted cell's working row becomes the row the file gives it; while
// runs of the cell are still to come its START is kept positive, so that a
// run stopped before they end leaves the cell to be tuned again. Once they
// are done the cell is no longer under way.
void KeepAcceptedRow(bool cellDone) {
  const int i = CellTuningState.ProblemIndex;
  for (int c = 1; c <= kDtlColumns; ++c) DtlCellTable.InputCopy(i, c) = Cell(c);
  if (!cellDone || DtlProblem.UnacceptedSource > 0) RestoreStartRead(i);
  if (cellDone) CellUnderWay.index = 0;
}

// The START the rewritten file gives cell i, as the file writes it.
std::string StartWritten(int i) { return RewrittenNumber(DtlCellTable.InputCopy(i, kDtlStart)); }

// How a run that ended the problem ended: the user's Stop or a failure.
std::string Outcome() {
  return StoppedByUser(Messages.ErrorNumber) ? "was stopped" : "failed";
}

// A cell whose stem-ring or perturbed-gap run failed or was stopped keeps
// its tuned values with a positive START, so that a new run tunes it again.
void CellNotKept(const std::string& why) {
  const int i = CellTuningState.ProblemIndex;
  Cell(kDtlStart) = std::fabs(Cell(kDtlStart));
  RestoreStartRead(i);
  WriteLogLine(FreeFormatLine("Problem " + Trimmed(DtlProblem.RootName) + " is not kept as tuned: " + why +
                              ".  Its START stays " + StartWritten(i) +
                              " in the updated control file, so that a new run tunes it again."));
  CellUnderWay.startSaid = true;
}

// The stem-ring tuning or perturbed-gap run of an accepted cell, named in
// the run log's line when it fails or is stopped (false).
bool LaterRun(const char* name, bool (*run)()) {
  CellUnderWay.laterRun = name;
  const bool done = run();
  if (!done) CellNotKept(CellUnderWay.laterRun + " " + Outcome());
  CellUnderWay.laterRun.clear();
  return done;
}

// The stem-ring tuning; a failed one leaves the ring's height as it was.
bool StemRingTuned() {
  const double height = Cell(kDtlStemRingH);
  CellTuningState.StemRingRun = 1;
  TuneStemRing();
  CellTuningState.StemRingRun = 0;
  if (DtlProblem.GeometryError == 0) return true;
  Cell(kDtlStemRingH) = height;
  return false;
}

// Acceptance of the cell at run n; false when a later step failed.
bool AcceptCell(int n, bool untuned) {
  CellTuningStateData& s = CellTuningState;
  const int i = s.ProblemIndex;
  const bool ringRun = Cell(kDtlStemRingW) > 0.0;
  const bool gapRun = !IsBlank(DtlCellTable.GapRunPrefix(i)) && Cell(kDtlGapChange) != 0.0;
  // The working row marks the cell as accepted for its remaining runs; the
  // rewritten file marks it done only when they have all succeeded.
  Cell(kDtlStart) = -Cell(kDtlStart);
  // The final mesh-generator input first: a cell without it is not done.
  ProblemVariables.DSLOPE = -1.0;
  if (!WriteMeshInputFile()) {
    Cell(kDtlStart) = -Cell(kDtlStart);
    return false;
  }
  KeepAcceptedRow(!ringRun && !gapRun);
  RewriteControlFile();
  WriteLogLine(DatedLine(FreeFormatLine("End of problem " + Trimmed(DtlProblem.RootName) + ".")));
  const double finalFrequency = untuned ? ProblemVariables.FREQ : s.TryFrequency(n);
  WriteLogLine(Trimmed(FreeFormatLine("Final frequency =" + Trimmed(FormatReal(finalFrequency, 1, 7)) + " MHz.")));
  WriteLogLine(FreeFormatLine("Trellan input file is " + Trimmed(DtlProblem.MeshInputName) + "."));
  DeleteSolutionFile();
  if (ringRun && !LaterRun("its stem-ring tuning", &StemRingTuned)) return false;
  if (gapRun && !LaterRun("its perturbed-gap run", &PerturbedGapRun)) return false;
  if (ringRun || gapRun) {
    KeepAcceptedRow(true);
    RewriteControlFile();
  }
  return true;
}

}  // namespace

void RunWholeChain(const std::string& meshInputName) { RunMeshGenerator(meshInputName); }

double StemRingStartHeight(double tankDiameter, double driftTubeDiameter, double stemDiameter, double ringWidth) {
  const double pi = 4.0 * std::atan(1.0);
  const double a = (tankDiameter - driftTubeDiameter) / 2.0;
  const double vstem = pi * (stemDiameter / 2.0) * (stemDiameter / 2.0) * a;
  const double w = ringWidth / 2.0, r0 = driftTubeDiameter / 2.0;
  const auto volume = [&](double h) { return RevolutionVolume(0.0, r0 + h, 0.0, r0, w, r0); };
  const double h1 = 0.25 * a, h2 = 0.27 * a;
  const double v1 = volume(h1), v2 = volume(h2);
  if (!(v2 - v1 > 0.0)) return std::nan("");
  return r0 + h1 + (vstem - v1) * (h2 - h1) / (v2 - v1);
}

void TuneStemRing() {
  CellTuningStateData& s = CellTuningState;
  DtlProblemData& p = DtlProblem;
  p.GeometryError = 0;
  double y = StemRingStartHeight(Cell(kDtlDiameter), Cell(kDtlDriftTubeDiameter), Cell(kDtlStemDiameter),
                                 Cell(kDtlStemRingW));
  if (!std::isfinite(y)) {
    OneLineFailure("The stem-ring volume rule gives no start height for this cell.");
    p.GeometryError = 1;
    return;
  }
  Cell(kDtlStemRingH) = y;
  s.VaryName = "Ytip";
  const double target = StemFrequencyShift + Cell(kDtlFrequency);
  const double tolerance = Cell(kDtlDeltaFrequency);
  TuningTarget.TargetFrequency = target;
  WriteLogLine(FreeFormatLine("Stem-ring target frequency =", target, "MHz: FREQUENCY", Cell(kDtlFrequency),
                              "MHz plus the stems' shift", StemFrequencyShift, "MHz, within", tolerance, "MHz."));
  s.RunNumber = 1;
  s.TryFrequency(1) = Cell(kDtlFrequency);
  s.TryValue(1) = Cell(kDtlDriftTubeDiameter) / 2.0;  // a ring of height 0
  CellTuningState.Bracket = TryBracket();
  CellTuningState.Bracket.Add(s.TryValue(1), s.TryFrequency(1) - target);
  p.MeshInputName = Trimmed(p.RootName) + "S.QT";
  p.SegFileName = Trimmed(p.RootName) + "S.SEG";
  for (;;) {
    const int n = ++s.RunNumber;
    if (n > kMaxTries) {
      OneLineFailure("Frequency has not converged after 10 tries.");
      p.GeometryError = 1;
      return;
    }
    Cell(kDtlStemRingH) = y;
    s.VaryValue = y;
    if (!RunStageChain(n, true)) {
      if (p.GeometryError == 0) p.GeometryError = 1;
      return;
    }
    s.TryFrequency(n) = ProblemVariables.FREQ;
    s.TryValue(n) = y;
    WriteLogLine(FreeFormatLine("Freq =", ProblemVariables.FREQ, "   ", "Ytip", "=", y));
    if (std::fabs(s.TryFrequency(n) - target) < tolerance) {
      // As a cell's acceptance: the run accepted, its frequency, its input.
      WriteLogLine(DatedLine(FreeFormatLine("End of stem-ring tuning of " + Trimmed(p.RootName) + ", stem run " +
                                            IntegerTextTrimmed(n) + ".")));
      WriteLogLine(Trimmed(FreeFormatLine("Final frequency with the stem ring =" +
                                          Trimmed(FormatReal(s.TryFrequency(n), 1, 7)) + " MHz.")));
      WriteLogLine(FreeFormatLine("Trellan input file with the stem ring is " + Trimmed(p.MeshInputName) + "."));
      return;
    }
    CellTuningState.Bracket.Add(y, s.TryFrequency(n) - target);
    if (n == 3 && TryThreeImpossible(target)) {
      OneLineFailure("It may be impossible to tune this cell by varying Ytip.");
      p.GeometryError = 1;
      return;
    }
    const double dF = s.TryFrequency(n) - s.TryFrequency(n - 1);
    if (std::fabs(dF) < 0.01 * tolerance) {
      LogNotChanging("Ytip");
      p.GeometryError = 1;
      return;
    }
    y = s.TryValue(n) + (target - s.TryFrequency(n)) * (s.TryValue(n) - s.TryValue(n - 1)) / dF;
    WriteLogLine(FreeFormatLine("Interpolate a new wedge height:"));
    LogSecant("Ytip", n, y);
    if (!SafeguardStep("Ytip", y, s.TryValue(n), &StoreRingTip)) {
      if (p.GeometryError == 0) p.GeometryError = 1;
      return;
    }
  }
}

bool TuneCell() {
  CellTuningStateData& s = CellTuningState;
  const int code = VaryCode();
  const double frequency = Cell(kDtlFrequency);
  const double tolerance = Cell(kDtlDeltaFrequency);
  s.RunNumber = 1;
  CellTuningState.Bracket = TryBracket();
  if (!RunStageChain(1, false)) return false;
  s.TryFrequency(1) = ProblemVariables.FREQ;
  if (code == 1) return AcceptCell(1, true);

  int totalRuns = 1;
  for (;;) {
    const int n = s.RunNumber;
    s.VaryValue = Cell(VariedDimensionOf(code)->column);
    s.TryValue(n) = s.VaryValue;
    WriteLogLine(FreeFormatLine("Freq =", ProblemVariables.FREQ, "   ", Trimmed(s.VaryName), "=", s.TryValue(n)));
    if (std::fabs(s.TryFrequency(n) - frequency) < tolerance) return AcceptCell(n, false);
    CellTuningState.Bracket.Add(s.TryValue(n), s.TryFrequency(n) - frequency);

    bool next = false;
    if (n == 1) {
      if (!FirstChange(code, n)) return false;
      next = true;
    }
    if (!next && n == 3 && TryThreeImpossible(frequency)) {
      OneLineFailure("It may be impossible to tune this cell by varying " + Trimmed(s.VaryName) + ".");
      return false;
    }
    if (!next) {
      const double dF = s.TryFrequency(n) - s.TryFrequency(n - 1);
      if (std::fabs(dF) < 0.01 * tolerance) {
        if (s.StallCount >= 2) {
          LogNotChanging(Trimmed(s.VaryName));
          return false;
        }
        ++s.StallCount;
        Block({"The frequency has changed by less than 1% of the frequency tolerance.",
               "Compute the next parameter change from QZO frequency shift data."},
              "");
        if (!FirstChange(code, n)) return false;
      } else {
        s.StallCount = 0;
        s.VaryValue = s.TryValue(n) + (frequency - s.TryFrequency(n)) * (s.TryValue(n) - s.TryValue(n - 1)) / dF;
        WriteLogLine(FreeFormatLine("Interpolate a new " + Trimmed(s.VaryName) + ":"));
        LogSecant(Trimmed(s.VaryName), n, s.VaryValue);
        if (!SafeguardStep(Trimmed(s.VaryName), s.VaryValue, s.TryValue(n), &StoreCellValue)) return false;
        if (++s.RunNumber > kMaxTries) {
          OneLineFailure("Frequency has not converged after 10 tries.");
          return false;
        }
      }
    }
    if (++totalRuns > kMaxRunsPerCell) {
      OneLineFailure("Frequency has not converged after 30 runs.");
      return false;
    }
    if (!RunStageChain(s.RunNumber, false)) return false;
    s.TryFrequency(s.RunNumber) = ProblemVariables.FREQ;
  }
}

namespace {

// Columns that are divisors of the cell's set-up; false (with the block and
// box) when one of them cannot be used.
bool RefuseValue(int column, const char* rule) {
  const std::string name = std::string(DtlColumn(column).name.keyword);
  const std::string line = "Problem " + IntegerTextTrimmed(CellTuningState.ProblemIndex) + ": " + name + " = " +
                           Trimmed(FormatReal(Cell(column))) + rule;
  OneLineFailure(line);
  return false;
}

bool UsableValues(int code) {
  if (!(Cell(kDtlFrequency) > 0.0)) return RefuseValue(kDtlFrequency, " must be greater than 0.  The problem is skipped.");
  if (!(Cell(kDtlPhaseLength) > 0.0))
    return RefuseValue(kDtlPhaseLength, " must be greater than 0.  The problem is skipped.");
  if (code >= 2 && !(Cell(kDtlDeltaFrequency) > 0.0))
    return RefuseValue(kDtlDeltaFrequency, " must be greater than 0 for a tuned cell.  The problem is skipped.");
  if (Cell(kDtlBeta) < 0.0)
    return RefuseValue(kDtlBeta, " is unphysical: the particle velocity must be positive.  The problem is skipped.");
  // Above 1 the ratio gives no gap, and with no GAP_LENGTH to take it from
  // the gap would be longer than the cell.
  if (Cell(kDtlGOverBetaLambda) > 1.0 && !(Cell(kDtlGapLength) > 0.0))
    return RefuseValue(kDtlGOverBetaLambda,
                       " makes the gap longer than the cell: it must not exceed 1.  The problem is skipped.");
  return true;
}

void BetaWarning(const std::string& first, const std::string& second, const std::string& third) {
  for (int k = 1; k <= 12; ++k) Messages.MessageLines(k).clear();
  Messages.MessageLines(1) = first;
  Messages.MessageLines(2) = second;
  Messages.MessageLines(3) = third;
  WriteMessageBlock(3);
  WarningBox(Trimmed(first) + "  " + Trimmed(second) + "  " + Trimmed(third), RunSettings.MessageTime);
}

// Particle velocity and cell length; false when neither is given.
bool SetBetaAndLength() {
  CellTuningStateData& s = CellTuningState;
  const double fHz = DtlProblem.DesignFrequencyHz;
  const double clight = ProblemVariables.CLIGHT;
  double& beta = Cell(kDtlBeta);
  double& length = Cell(kDtlLength);
  if (beta > 0.0) {
    if (beta > 1.0) {
      BetaWarning("Warning:  This problem has an unphysical value for",
                  "the particle velocity: BETA = " + Trimmed(FormatReal(beta, 0, 10)) + ".",
                  "This calculation will use BETA = 1.0.");
      beta = 1.0;
    }
    s.BetaLambda = SetUpBetaLambda(clight, Cell(kDtlFrequency), Cell(kDtlPhaseLength), beta, length);
    length = CellLength(s.BetaLambda, Cell(kDtlPhaseLength));
    s.LengthHeld(s.ProblemIndex) = 0;
    return true;
  }
  if (length > 0.0) {
    s.BetaLambda = SetUpBetaLambda(clight, Cell(kDtlFrequency), Cell(kDtlPhaseLength), beta, length);
    double b = s.BetaLambda * fHz / clight;
    if (b > 1.0 && b - 1.0 < std::max(0.0, RunSettings.BETATOLERANCE)) b = 1.0;
    if (b > 1.0)
      BetaWarning(
          "Warning:  The particle velocity calculated from the cavity length and design frequency for this",
          "problem has unphysical value BETA = " + Trimmed(FormatReal(b, 0, 10)) +
              ".  You can modify the cavity length in the",
          "control file, use BETA to set the cavity length, or set a larger value of BetaTolerance in QZ.INI.");
    beta = b;
    s.LengthHeld(s.ProblemIndex) = 1;
    return true;
  }
  const std::string l1 = "The cavity length has not been specified.";
  const std::string l2 = "Enter a value for either BETA or LENGTH";
  const std::string l3 = "in the control file.";
  Block({l1, l2, l3}, l1 + "  " + l2 + " " + l3);
  return false;
}

double PreviousBeta = 0.0;  // BETA of the previous problem as its set-up settled it

std::string OutcomeText(CellOutcome outcome) {
  switch (outcome) {
    case CellOutcome::Failed:
      return "which failed in this run";
    case CellOutcome::Stopped:
      return "which was stopped in this run";
    case CellOutcome::Dependent:
      return "which is itself left to be tuned again";
    default:
      return "which was not accepted in this run";
  }
}

// A problem run on values of a problem that was not accepted: it is left to
// be tuned again after that one, whatever its own result.
void LeaveForRetuning(int i, const UnacceptedCarry& carry) {
  DtlCellTableData& t = DtlCellTable;
  Cell(kDtlStart) = std::fabs(Cell(kDtlStart));
  RestoreStartRead(i);
  std::string name(DtlColumn(carry.column).name.keyword);
  UpperCase(name);
  const auto rootOf = [&](int k) { return Trimmed(t.ProblemPrefix(k)) + IntegerTextTrimmed(t.SequenceNumber(k)); };
  const std::string origin = rootOf(carry.origin);
  std::string source = "problem " + rootOf(i - 1);
  if (carry.origin != i - 1) source += ", which carries it from problem " + origin;
  const char* how = t.ValueSources(i, carry.column) == kMarkPrevious ? "PREVIOUS" : "REPLACE";
  WriteLogLine(FreeFormatLine("Problem " + Trimmed(DtlProblem.RootName) + " takes " + name + " by " + how + " from " +
                              source + ", " + OutcomeText(CellTuningState.Outcome(carry.origin)) +
                              ": its START stays " + StartWritten(i) +
                              " in the updated control file, so that a new run tunes it again after " + origin +
                              "."));
}

// The line of a cell whose tuning failed or was stopped: the START and the
// values the updated control file keeps for it.
void LogStartKept(int i, CellOutcome outcome) {
  const std::string values = CellTuningState.RunStarted(i) != 0
                                 ? "with the values its last run started from, so that a new run starts there"
                                 : "with the values it was read with, so that a new run tunes it again";
  WriteLogLine(FreeFormatLine("Problem " + Trimmed(DtlProblem.RootName) +
                              (outcome == CellOutcome::Stopped ? " was stopped" : " failed") + ": its START stays " +
                              StartWritten(i) + " in the updated control file, " + values + "."));
}

bool UpdatedControlFileLinePending = false;

// The run log's line on the updated control file: its name, or that it was
// not written; once per run.
void LogUpdatedControlFile() {
  if (!UpdatedControlFileLinePending) return;
  UpdatedControlFileLinePending = false;
  const std::string name = Trimmed(ControlFile.RewrittenControlName);
  if (DtlProblem.ControlRewriteFailed)
    WriteLogLine("The updated control file " + name + " was not written.");
  else if (DtlProblem.ControlRewritten)
    WriteLogLine("The updated control file is " + name + ".");
  else
    WriteLogLine("No cell was accepted: the updated control file " + name + " was not written.");
}

// How a cell's tuning ended.
enum class TuningEnd {
  Accepted,
  Failed,
  Stopped,  // by the user: not a failed cell
  Refused,  // a file the run keeps lay where it would write: failed
};

// The end of cell i's tuning: its outcome, the row and START the file keeps
// for it, and the run log's line on them. A cell that ran and was not
// accepted has the file rewritten, so that its next run starts where its
// last one did, whether or not a cell is accepted in the run.
void EndCell(int i, TuningEnd end) {
  CellTuningStateData& s = CellTuningState;
  const UnacceptedCarry carry = CellUnderWay.carry;
  CellUnderWay.index = 0;
  if (end == TuningEnd::Failed || end == TuningEnd::Refused) ++DtlFailedCells;
  s.Outcome(i) = end == TuningEnd::Accepted  ? CellOutcome::Accepted
                 : end == TuningEnd::Stopped ? CellOutcome::Stopped
                                             : CellOutcome::Failed;
  // A cell not accepted keeps the row its last run started from, with the
  // START it was read with (an untuned cell runs with 1 for a 0).
  if (s.Outcome(i) != CellOutcome::Accepted) RestoreStartRead(i);
  if (DtlProblem.UnacceptedSource > 0) {
    LeaveForRetuning(i, carry);
    if (s.Outcome(i) == CellOutcome::Accepted) s.Outcome(i) = CellOutcome::Dependent;
  } else if (s.Outcome(i) != CellOutcome::Accepted && !CellUnderWay.startSaid) {
    LogStartKept(i, s.Outcome(i));
  }
  if ((s.Outcome(i) == CellOutcome::Failed || s.Outcome(i) == CellOutcome::Stopped) && s.RunStarted(i) != 0)
    RewriteControlFile();
}

// A run stopped with a cell under way (a stop signal, or the session
// abandoned after the stop menu's Stop): the cell ends as the menu's Stop
// ends it, its last start kept in the rewritten file, before the run log
// names that file. The stop path that calls this holds the run's directory
// and closes the run log after it. A stop served inside a rewrite (at its
// failure box) leaves that rewrite failed and writes no other. A cell
// stopped before its first run, with no file written in the run, has no
// line of its own: no file will hold it, as the run log's next line says.
void EndStoppedCell() {
  if (RewriteUnderWay) {
    DtlProblem.ControlRewriteFailed = true;
    return;
  }
  const int i = CellUnderWay.index;
  if (i == 0) return;
  if (!CellUnderWay.laterRun.empty()) CellNotKept(CellUnderWay.laterRun + " was stopped");
  if (CellTuningState.RunStarted(i) == 0 && !DtlProblem.ControlRewritten) CellUnderWay.startSaid = true;
  EndCell(i, TuningEnd::Stopped);
}

// The run log's closing lines on a stop say what the run keeps of the cell
// under way, so the stop line only names what stopped the run.
bool EndRunOnStop() {
  EndStoppedCell();
  LogUpdatedControlFile();
  return true;
}

// The field level cell i's run takes (E0 or E0T, as the normalisation
// chose) and its value in MV/m as the file gave it, for the rewrite: 0 when
// the cell gave neither, and the level used when the file's value was not
// taken (a fallback of the normalisation).
void RecordFieldLevelHeld(int i) {
  CellTuningStateData& s = CellTuningState;
  const bool e0t = s.NORM == 1;
  const int held = e0t ? kDtlE0TNormalization : kDtlE0Normalization;
  const double used = e0t ? s.EZEROT : s.EZERO;
  s.FieldLevelHeld(i) = held;
  if (!(Cell(kDtlE0Normalization) > 0.0) && !(Cell(kDtlE0TNormalization) > 0.0))
    s.FieldLevel(i) = 0.0;
  else if (Cell(held) * 1e6 == used)
    s.FieldLevel(i) = Cell(held);
  else
    s.FieldLevel(i) = used * 1e-6;
}

// The problem's files, the values it takes by PREVIOUS or REPLACE, and its
// field normalisation.
void PrepareProblem(int i) {
  CellTuningStateData& s = CellTuningState;
  DtlCellTableData& t = DtlCellTable;
  s.ProblemIndex = i;
  ResetForRun(false);
  s.GapChange = 0.0;
  Messages.ErrorNumber = 0;  // the previous problem's error says nothing of this one

  DtlProblem.RootName = Trimmed(t.ProblemPrefix(i)) + IntegerTextTrimmed(t.SequenceNumber(i));
  DtlProblem.MeshInputName = DtlProblem.RootName + ".QT";
  DtlProblem.SegFileName = DtlProblem.RootName + ".SEG";
  DtlProblem.GeometryError = 0;
  CellUnderWay = CellUnderWayData();
  CellUnderWay.carry = FindUnacceptedCarry(i);
  DtlProblem.UnacceptedSource = CellUnderWay.carry.origin;

  if (i > 1) {
    for (int c = 1; c <= kDtlColumns; ++c)
      if (t.ValueSources(i, c) != kMarkNone) t.InputCopy(i, c) = CarriedValue(t.InputCopy, i, c, s.Outcome(i - 1) == CellOutcome::Accepted);
    if (CarriesGapWithRatio(t.InputCopy, i)) t.InputCopy(i, kDtlGapLength) = t.InputCopy(i - 1, kDtlGapLength);
    CopyInputToWorking();
  }
  // After the carries, so that a carried normalisation is the one used.
  ChooseNormalization(Cell(kDtlE0Normalization), Cell(kDtlE0TNormalization));
  s.NORM = ProblemVariables.NORM;
  s.EZERO = ProblemVariables.EZERO;
  s.EZEROT = ProblemVariables.EZEROT;
  RecordFieldLevelHeld(i);
}

// Every problem, skipped ones too, settles its velocity, length and gap
// before its heading, so that the rising-BETA check sees them all. False
// when its values cannot be used: a cell to be run then has failed.
bool SetUpProblem(int i) {
  CellTuningStateData& s = CellTuningState;
  const int code = VaryCode();
  s.StartRead(i) = Cell(kDtlStart);
  // A cell marked done stays so; one to be run counts as failed for the
  // cells after it until it is accepted.
  s.Outcome(i) = code < 0 ? CellOutcome::DoneBefore : CellOutcome::Failed;
  const double previousBeta = PreviousBeta;
  PreviousBeta = Cell(kDtlBeta);
  if (!UsableValues(code)) {
    if (code >= 0) ++DtlFailedCells;
    return false;
  }
  DtlProblem.DesignFrequencyHz = Cell(kDtlFrequency) * 1e6;
  if (!SetBetaAndLength()) {
    if (code >= 0) ++DtlFailedCells;
    return false;
  }
  PreviousBeta = Cell(kDtlBeta);
  if (i > 1 && previousBeta >= Cell(kDtlBeta)) s.BetaRising = 0;
  s.GapHeld(i) = RatioTaken(Cell(kDtlGOverBetaLambda)) ? 0 : 1;
  if (s.GapHeld(i) == 0)
    Cell(kDtlGapLength) = Cell(kDtlGOverBetaLambda) * s.BetaLambda;
  else
    Cell(kDtlGOverBetaLambda) = Cell(kDtlGapLength) / s.BetaLambda;
  s.CellGap = Cell(kDtlGapLength);

  return true;
}

void LogProblemHeading(int i, int code) {
  WriteLogLine("");
  WriteLogLine("");
  WriteLogLine("");
  WriteLogLine("");
  WriteLogLine(DatedLine(FreeFormatLine("Problem" + I(i, 3))));
  WriteLogLine("START code =" + I(code, 2) + ", " +
               std::string(kVaryCodeTexts[static_cast<std::size_t>(std::clamp(code, -5, 5) + 5)]));
  SayDisagreeingPairs(i);
}

// The dimension the cell's tuning varies (none for an untuned cell, which
// runs with START 1).
void ChooseVariedDimension(int code) {
  CellTuningStateData& s = CellTuningState;
  if (const VariedDimension* d = VariedDimensionOf(code)) {
    s.VaryName = std::string(d->name);
    s.VaryValue = Cell(d->column);
  } else {
    s.VaryName.clear();
    Cell(kDtlStart) = 1.0;
  }
  s.StallCount = 0;
  ++s.ProblemsRun;
}

// The values the problem takes from the one before, as it will have them.
void LogCarriedValues(int i) {
  const DtlCellTableData& t = DtlCellTable;
  for (int c = 1; c <= kDtlColumns; ++c) {
    const int mark = t.ValueSources(i, c);
    if (mark == kMarkNone) continue;
    std::string name(DtlColumn(c).name.keyword);
    UpperCase(name);
    const std::string option = mark == kMarkPrevious ? "PREVIOUS" : "REPLACE";
    WriteLogLine(option + " option selected for " + name + ".");
    // The gap is the one the cell will have: a carried gap ratio scales
    // the gap to this cell's beta-lambda.
    const double value = c == kDtlGapLength ? Cell(c) : t.InputCopy(i, c);
    WriteLogLine(Trimmed("For this problem " + name + " =" + G(value, 17, 11)));
  }
}

// A root name used before: the problem's files replace the earlier ones.
void NoteRootName(int i) {
  if (std::find(RootsUsed.begin(), RootsUsed.end(), DtlProblem.RootName) != RootsUsed.end()) {
    const std::string text = "Problem " + IntegerTextTrimmed(i) + " has the root name " + DtlProblem.RootName +
                             " of an earlier problem; its files replace the earlier ones.";
    WriteLogLine(FreeFormatLine(text));
    WarningBox(text, RunSettings.MessageTime);
  } else {
    RootsUsed.push_back(DtlProblem.RootName);
  }
}

// The cell's tuning and its end. A cell that the user stopped has not
// failed; one that met a file the run keeps where it would write has.
void TuneProblem(int i) {
  CellUnderWay.index = i;
  const int refusals = FileRefusalCount();
  const bool tuned = TuneCell();
  const bool stopped = StoppedByUser(Messages.ErrorNumber);
  if (FileRefusalCount() != refusals) {
    WriteLogLine(FreeFormatLine("Problem " + IntegerTextTrimmed(i) + " failed: " + LastRefusal() + "."));
    EndCell(i, TuningEnd::Refused);
  } else {
    EndCell(i, tuned ? TuningEnd::Accepted : stopped ? TuningEnd::Stopped : TuningEnd::Failed);
  }
}

// One problem of the loop; the failed-cell count grows when a cell that was
// to be run fails, unless the user stopped it.
void RunProblem(int i) {
  PrepareProblem(i);
  if (!SetUpProblem(i)) return;
  const int code = VaryCode();
  LogProblemHeading(i, code);
  if (code < 0) return;
  ChooseVariedDimension(code);
  if (i > 1) LogCarriedValues(i);
  NoteRootName(i);
  // A cell whose files would overwrite the control file writes none of them.
  if (CellWouldWriteControlFile()) {
    ++DtlFailedCells;
    return;
  }
  TuneProblem(i);
}

// A cell whose segment file could not be written has failed: its chain
// goes no further, so the post-processor never reads the file that lies at
// that name (the user's, kept as it was, or a pipe it would wait on) and the
// solution file's earlier version stays.
void RunRfSolverOfCell() {
  if (!DtlSegmentRanges.SegmentFileFailed) RunRfSolver();
}

void RunPostProcessorOfCell() {
  if (!DtlSegmentRanges.SegmentFileFailed) RunPostProcessor();
}

}  // namespace

void RunDtlOscen() {
  RunStateData& r = RunState;
  r.RunAllStages = 1;
  r.TuningMode = 1;
  r.StopRequested = 0;
  r.ProgramKeyword = "DTLOSCEN";
  r.TuningProgramName = "DTLoscen";
  r.TuningProgramKeyword = "DTLOSCEN";
  r.KeepsRunLog = true;
  RegisterAboutText(kDtlAbout);
  PreferenceFile.PreferenceSlot = kDtlPreferenceSlot;
  ReadSettings();
  ReadPreferences();
  OpenProgramWindow(kDtlPreferenceSlot, kMainWindowFlags);
  EventPoll.PollFactor = 0;

  r.GeneratorName = "DTLoscen";
  StageFileNames.ProblemKindText = "DTL";
  ProblemVariablesData& v = ProblemVariables;
  v.PI = 4.0 * std::atan(1.0);
  v.CLIGHT = 2.99792458e10;
  v.FMU0 = 4e-7 * v.PI;
  v.EPS0 = 1.0 / (v.FMU0 * 8.987551787368176e16);
  DtlMaterialSettings = DtlMaterialSettingsData();
  ResetProblemConstants();
  CopyMaterialSettings(DtlMaterialSettings);
  TuningInputCounts = {8, 8, 2, 0};
  v.INFODATA = kDtlSetupParameterCount;
  SetupParameters.tpvalue.Allocate(kDtlSetupParameterCount, 0.0);
  SetupParameters.tpname.Allocate(kDtlSetupParameterCount, std::string(kSetupParameterNameLength, ' '));

  RegisterDtlStageHooks();
  StageChain.CompleteMesh = &CompleteMesh;
  StageChain.RunRfSolver = &RunRfSolverOfCell;
  StageChain.RunPostProcessor = &RunPostProcessorOfCell;

  SelectControlFile(kDtlPreferenceSlot, {".DTL", ".dtl"}, kFileFilter);
  // The stage files lie beside the control file: one run of the chain there
  // at a time, from before the first file is written.
  HoldControlFileDirectory();
  ReadControlFile();
  // However the run ends from here, its log ends by naming the updated
  // control file (before a stop line; the run log's own exit routine,
  // registered before, runs after this one).
  UpdatedControlFileLinePending = true;
  static const bool hooked = (platform::AddExitHook(&LogUpdatedControlFile), true);
  (void)hooked;
  StopLogHook = &EndRunOnStop;
  CopyInputToWorking();

  CellTuningStateData& s = CellTuningState;
  s.BetaRising = 1;
  s.ProblemsRun = 0;
  DtlFailedCells = 0;
  DtlProblem.ControlRewriteFailed = false;
  DtlProblem.ControlRewritten = false;
  RootsUsed.clear();
  for (int i = 1; i <= kDtlMaxProblems; ++i) {
    s.Outcome(i) = CellOutcome::NotRun;
    s.RunStarted(i) = 0;
  }
  for (int i = 1; i <= s.ProblemCount; ++i) RunProblem(i);

  if (s.BetaRising == 1 && RunSettings.VOLTRINDATA != 0 && s.ProblemCount >= 2) {
    std::vector<int> sequence;
    std::vector<std::string> prefixes;
    for (int i = 1; i <= s.ProblemCount; ++i) {
      sequence.push_back(DtlCellTable.SequenceNumber(i));
      prefixes.push_back(DtlCellTable.ProblemPrefix(i));
    }
    if (!WriteTableControlFile(sequence, prefixes, s.ProblemCount)) platform::MarkRunFailed(kExitCellNotTuned);
  }
  // Cells refused before their runs failed; only a file of skipped cells has nothing to solve.
  if (s.ProblemsRun == 0 && DtlFailedCells == 0) {
    const std::string a = "There were no problems to solve in file " + Trimmed(ControlFile.ControlFileName) + ".";
    const std::string b = "Check the \"vary #\" parameter on the START lines.";
    const std::string c = "The program skips problems with negative values for \"vary #.\"";
    WriteLogLine(FreeFormatLine(a));
    WriteLogLine(FreeFormatLine(b));
    WriteLogLine(FreeFormatLine(c));
    ErrorBox(a + " " + b + " " + c, RunSettings.MessageTime);
  } else {
    PollUserEvents("Exit");
  }
  // From here no signal changes how the run ends.
  DecideEndOfRun();
  if (DtlProblem.ControlRewriteFailed) platform::MarkRunFailed(kExitCellNotTuned);
  LogUpdatedControlFile();
  CloseRunLog();
  SavePreferences(ControlFile.ControlFullPath, kDtlPreferenceSlot);
  platform::ExitProgram(DtlFailedCells > 0 ? kExitCellNotTuned : kExitNormal);
}

}  // namespace qz
