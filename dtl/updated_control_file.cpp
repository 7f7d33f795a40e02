#include "dtl/updated_control_file.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/run/errors.h"
#include "common/files/file_replacement.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "common/files/protected_files.h"
#include "common/files/units.h"
#include "common/files/written_file.h"
#include "dtl/dtl_messages.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtl_control_file.h"

namespace qz {

namespace {

constexpr std::size_t kValueColumn = 22;  // values start in column 23
constexpr std::size_t kNameWidth = 20;
constexpr std::size_t kSourceWidth = 18;  // the source word in columns 23-40
constexpr double kChangeTolerance = 1e-10;

// Default temperature settings, which need no TEMPerature line.
constexpr double kDefaultTempC = 20.0;
constexpr double kDefaultTempR = 20.0;
constexpr double kDefaultRhoR = 1.7241e-6;
constexpr double kDefaultAlphaT = 0.00393;

std::string Keyed(std::string_view keyword, std::string_view value) {
  return Fixed(keyword, kValueColumn) + std::string(value);
}

bool ReadsBackAs(const std::string& text, double v) {
  double read = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  return error == std::errc() && end == text.data() + text.size() && read == v;
}

// A number as the file holds it: the usual text when it reads back to the
// same double, else the fewest significant digits that do, so that reading
// the file gives the run's numbers to their last bit.
std::string Value(double v) {
  std::string text = FormatReal(v);
  for (int digits = 14; digits <= 17 && !ReadsBackAs(text, v); ++digits) text = FormatReal(v, 0, digits);
  if (ReadsBackAs(text, v)) return text;
  // A form the usual text cannot give (many digits in scientific form, a
  // near-integer): the shortest that reads back.
  char shortest[32];
  const auto result = std::to_chars(shortest, shortest + sizeof shortest, v);
  text.assign(shortest, result.ptr);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

// The surface-resistance line, blank when none is needed.
std::string SurfaceResistanceLine() {
  const ProblemVariablesData& v = ProblemVariables;
  switch (v.IRTYPE) {
    case 1:
      return Keyed("SUPERConductor", Value(v.TEMPK) + "  " + Value(v.TC) + "  " + Value(v.RESIDR));
    case 2:
      return Keyed("R_Surface", Value(v.RS));
    case 3:
      return Keyed("RESISTivity", Value(v.RHO));
    default:
      break;
  }
  const double later[] = {v.TEMPR, v.RHOR, v.ALPHAT};
  const double defaults[] = {kDefaultTempR, kDefaultRhoR, kDefaultAlphaT};
  int last = 0;  // the last of the later values that differs from its default
  for (int k = 1; k <= 3; ++k)
    if (later[k - 1] != defaults[k - 1]) last = k;
  if (v.TEMPC == kDefaultTempC && last == 0) return std::string();
  std::string text = Value(v.TEMPC);
  for (int k = 1; k <= last; ++k) text += "  " + Value(later[k - 1]);
  return Keyed("TEMPerature", text);
}

// True for the columns whose 0 must be written when the reader would
// otherwise take another value (its default, or the previous problem's):
// among them BETA and the gap ratio, whose 0 leaves the other member of the
// pair to hold.
bool ZeroMustBeWritten(int column) {
  return column == kDtlIncrement || column == kDtlYIncrement || column == kDtlStemRingW || column == kDtlStemRingH ||
         column == kDtlBeta || column == kDtlGOverBetaLambda;
}

// The table as reading the file gives it back: a cell accepted in this run
// keeps the values it was accepted with; in every other cell a column taken
// by PREVIOUS or REPLACE holds what the cell before gives it, which for a
// cell not yet reached is not yet in the input copy.
using ReadBackTable = DtlProblemColumnArray<double>;

bool AcceptedInRun(int i) {
  if (DtlCellTable.InputCopy(i, kDtlStart) >= 0.0) return false;
  return CellTuningState.Outcome(i) == CellOutcome::Accepted || i == CellTuningState.ProblemIndex;
}

// A cell run in this run and left to be tuned again (it failed, was
// stopped, or is between its acceptance and its stem-ring or perturbed-gap
// run): its input row holds what its last run started from.
bool RunAndLeft(int i) {
  if (AcceptedInRun(i) || CellTuningState.RunStarted(i) == 0) return false;
  const CellOutcome outcome = CellTuningState.Outcome(i);
  return outcome == CellOutcome::Failed || outcome == CellOutcome::Stopped;
}

// True when the pair of column c (BETA and LENGTH, or the gap pair) of
// problem i is written as the run set it up: in a cell accepted in the run,
// and in one run and left to be tuned again unless the pair follows a cell
// not accepted, whose next tuning it takes.
bool PairAsRun(int i, int c) {
  if (AcceptedInRun(i)) return true;
  if (!RunAndLeft(i)) return false;
  const bool length = c == kDtlBeta || c == kDtlLength;
  return UnacceptedOrigin(i, length ? kDtlBeta : kDtlGOverBetaLambda) == 0 &&
         UnacceptedOrigin(i, length ? kDtlLength : kDtlGapLength) == 0;
}

// True when column c of problem i, taken by PREVIOUS or REPLACE, is written
// as its number, so that reading the file gives it whatever the cells
// before become: every such column of a cell accepted in the run, and the
// varied column (for the gap both members of the pair) of a cell left to be
// tuned again, unless that cell took it from a cell itself not accepted,
// whose next tuning it is to follow.
bool WrittenAsNumber(int i, int c) {
  if (i < 2 || c == kDtlStart || DtlCellTable.ValueSources(i, c) == kMarkNone) return false;
  if (AcceptedInRun(i)) return true;
  if (!RunAndLeft(i)) return false;
  const VariedDimension* varied = VariedDimensionOf(static_cast<int>(std::trunc(DtlCellTable.InputCopy(i, kDtlStart))));
  if (varied == nullptr) return false;
  const bool gap = varied->column == kDtlGapLength;
  if (c != varied->column && !(gap && c == kDtlGOverBetaLambda)) return false;
  // The ratio's source covers both members of the gap pair.
  return UnacceptedOrigin(i, gap ? kDtlGOverBetaLambda : c) == 0;
}

ReadBackTable ReadBackValues() {
  const DtlCellTableData& t = DtlCellTable;
  ReadBackTable w = t.InputCopy;
  for (int i = 2; i <= CellTuningState.ProblemCount; ++i) {
    for (int c = 1; c <= kDtlColumns; ++c)
      if (t.ValueSources(i, c) != kMarkNone && !AcceptedInRun(i) && !WrittenAsNumber(i, c))
        w(i, c) = CarriedValue(w, i, c, AcceptedInRun(i - 1));
    if (!AcceptedInRun(i) && !WrittenAsNumber(i, kDtlGapLength) && CarriesGapWithRatio(w, i))
      w(i, kDtlGapLength) = w(i - 1, kDtlGapLength);
  }
  return w;
}

// True for the member of a pair that the cell's set-up makes from the
// other in a row the run did not set up: LENGTH beside a BETA above 0, the
// gap beside a ratio of 0 to 1.
bool SettledMember(const ReadBackTable& w, int i, int c) {
  if (PairAsRun(i, c)) return false;
  if (c == kDtlLength) return w(i, kDtlBeta) > 0.0;
  if (c == kDtlGapLength) return RatioTaken(w(i, kDtlGOverBetaLambda));
  return false;
}

// The table as written: in each pair the run did not set up (every pair but
// those PairAsRun names, whose working values agree already), a LENGTH or gap
// that is written beside the BETA or ratio the cell takes (one not 0, one
// the cell takes by a word, or a number that ends a word of the row before)
// is the one the cell's set-up makes from it, so that both members of a pair
// describe the value the cell has; a gap or length left over from another
// cell, carried or as read, would not. A member that is 0 stays unwritten.
ReadBackTable SettledPairs(ReadBackTable w) {
  const DtlCellTableData& t = DtlCellTable;
  const double clight = ProblemVariables.CLIGHT;
  const auto written = [&](int i, int c) {
    if (IsUnset(w(i, c)) || !SettledMember(w, i, c)) return false;
    if (w(i, c) != 0.0) return true;
    return i > 1 && (t.ValueSources(i, c) != kMarkNone || t.ValueSources(i - 1, c) != kMarkNone);
  };
  for (int i = 1; i <= CellTuningState.ProblemCount; ++i) {
    const double f = w(i, kDtlFrequency), phase = w(i, kDtlPhaseLength);
    if (IsUnset(f) || !(f > 0.0) || !(phase > 0.0) || !(clight > 0.0) || IsUnset(w(i, kDtlLength))) continue;
    const double betaLambda = SetUpBetaLambda(clight, f, phase, w(i, kDtlBeta), w(i, kDtlLength));
    if (!std::isfinite(betaLambda) || !(betaLambda > 0.0)) continue;
    if (written(i, kDtlLength)) w(i, kDtlLength) = CellLength(betaLambda, phase);
    if (written(i, kDtlGapLength)) w(i, kDtlGapLength) = w(i, kDtlGOverBetaLambda) * betaLambda;
  }
  return w;
}

// The ratio nearest gap / beta-lambda that gives the gap back to its last
// bit; 0 when none within a few units of its last place does.
double RatioGivingGap(double gap, double betaLambda) {
  double ratio = gap / betaLambda;
  for (int k = 0; k < 4; ++k) ratio = std::nextafter(ratio, 0.0);
  for (int k = 0; k < 9; ++k, ratio = std::nextafter(ratio, 2.0))
    if (RatioTaken(ratio) && ratio * betaLambda == gap) return ratio;
  return 0.0;
}

// The pairs of each row the run set up and keeps (accepted in it, or run
// and left to be tuned again), so that reading the file gives the cell the
// gap and length it ran with: a gap the set-up or the tuning held is written
// beside a ratio that gives it back exactly, or else with a ratio of 0 (not
// written, or written as 0 to end a word), which leaves the gap; in the same
// way a cell that took its LENGTH is written with BETA 0.
ReadBackTable HeldMembers(ReadBackTable w) {
  const CellTuningStateData& s = CellTuningState;
  for (int i = 1; i <= s.ProblemCount; ++i) {
    if (!AcceptedInRun(i) && !RunAndLeft(i)) continue;
    const double f = w(i, kDtlFrequency), phase = w(i, kDtlPhaseLength);
    const double betaLambda = SetUpBetaLambda(ProblemVariables.CLIGHT, f, phase,
                                              s.LengthHeld(i) != 0 ? 0.0 : w(i, kDtlBeta), w(i, kDtlLength));
    if (s.GapHeld(i) != 0 && betaLambda > 0.0 && w(i, kDtlGapLength) > 0.0) {
      const double ratio = RatioGivingGap(w(i, kDtlGapLength), betaLambda);
      if (ratio > 0.0 || PairAsRun(i, kDtlGapLength)) w(i, kDtlGOverBetaLambda) = ratio;
    }
    if (s.LengthHeld(i) != 0 && PairAsRun(i, kDtlLength)) w(i, kDtlBeta) = 0.0;
  }
  return w;
}

// The field levels of each row the run set up: the member its set-up took
// holds the value it took, the other is 0 (not written after the first
// row): naming the one alone makes the reader clear the other, so the row
// reads back with the normalisation of its run, whatever the settings say
// then. A row that gave neither keeps both 0, as its file gave it. The
// working levels (both, as the post-processor left them) are not written.
ReadBackTable HeldFieldLevels(ReadBackTable w) {
  const CellTuningStateData& s = CellTuningState;
  for (int i = 1; i <= s.ProblemCount; ++i) {
    const int held = s.FieldLevelHeld(i);
    if (held == 0) continue;
    w(i, kDtlE0Normalization) = 0.0;
    w(i, kDtlE0TNormalization) = 0.0;
    w(i, held) = s.FieldLevel(i);
  }
  return w;
}

// True for the LENGTH or gap of a pair written as the run set it up, without
// the BETA or ratio beside it: named always, it holds.
bool HeldAlone(const ReadBackTable& w, int i, int c) {
  if (!PairAsRun(i, c)) return false;
  if (c == kDtlLength) return w(i, kDtlBeta) == 0.0 && w(i, kDtlLength) > 0.0;
  if (c == kDtlGapLength) return w(i, kDtlGOverBetaLambda) == 0.0 && w(i, kDtlGapLength) > 0.0;
  return false;
}

// A value line that keeps its source word as a comment:
// "DIAMeter              51.984            ; PREVIOUS".
std::string ValueWithSource(const std::string& name, double v, int source) {
  std::string value = Value(v);
  value = value.size() < kSourceWidth ? Fixed(value, kSourceWidth) : value + " ";
  return Keyed(name, value + "; " + (source == kMarkPrevious ? "PREVIOUS" : "REPLACE"));
}

// The line of column c in problem i by the column's write rule; empty when
// nothing is written.
std::string RuleLine(const ReadBackTable& w, int i, int c) {
  const DtlCellTableData& t = DtlCellTable;
  const double v = w(i, c);
  if (IsUnset(v)) return std::string();
  const std::string name = Fixed(SetupParameters.tpname(c), kNameWidth);
  const std::string valueLine = Keyed(name, Value(v));
  const DtlWriteRule rule = DtlColumn(c).rule;
  if (HeldAlone(w, i, c))
    return i > 1 && t.ValueSources(i, c) != kMarkNone ? ValueWithSource(name, v, t.ValueSources(i, c)) : valueLine;

  // The value that reading the file would give when the line is left out.
  const double carried = i == 1 ? DtlColumn(c).initial : w(i - 1, c);
  if (ZeroMustBeWritten(c) && v == 0.0 && carried != 0.0) return valueLine;

  if (rule == DtlWriteRule::E) return valueLine;
  if (rule == DtlWriteRule::D) return v != 0.0 ? valueLine : std::string();
  if (i == 1) return rule == DtlWriteRule::B && v == 0.0 ? std::string() : valueLine;
  if (rule == DtlWriteRule::C) return v != 0.0 ? valueLine : std::string();

  const bool changed = std::fabs(v - carried) > kChangeTolerance;
  const int source = t.ValueSources(i, c);
  if (source == kMarkNone) {
    // A number named after PREVIOUS or REPLACE ends that source: it is
    // written even when it repeats the value, else the source would go on.
    if (t.ValueSources(i - 1, c) != kMarkNone) return valueLine;
    if (!changed || (rule == DtlWriteRule::B && v == 0.0)) return std::string();
    return valueLine;
  }
  if (WrittenAsNumber(i, c)) return ValueWithSource(name, v, source);
  // A value that no longer equals what the word would take is written as
  // its number; not a settled member, which follows the member the cell
  // takes, whatever the word gives.
  if (changed && !SettledMember(w, i, c)) return valueLine;
  // A REPLACE in a problem already done is written as its number, unless
  // the number comes from a problem not accepted in this run: the next run
  // takes it again from there.
  if (source == kMarkReplace && t.InputCopy(i, kDtlStart) < 0.0 && UnacceptedOrigin(i, c) == 0) return valueLine;
  const char* word = source == kMarkPrevious ? "PREVIOUS" : "REPLACE";
  return Keyed(name, Fixed(word, kSourceWidth) + "; " + Value(v));
}

// The line of column c in problem i. Naming LENGTH or GAP_LENGTH alone makes
// the reader clear BETA or G_OVER_BETA_LAMBDA, which the tuning prefers when
// set: a non-zero one is then written as well, and the reader clears the
// other member instead.
std::string ColumnLine(const ReadBackTable& w, int i, int c) {
  std::string line = RuleLine(w, i, c);
  if (!line.empty() || i == 1 || (c != kDtlBeta && c != kDtlGOverBetaLambda)) return line;
  const double v = w(i, c);
  const int first = c == kDtlBeta ? kDtlLength : kDtlGapLength;
  if (v != 0.0 && !IsUnset(v) && !RuleLine(w, i, first).empty())
    line = Keyed(Fixed(SetupParameters.tpname(c), kNameWidth), Value(v));
  return line;
}

std::vector<std::string> FileLines() {
  const DtlCellTableData& t = DtlCellTable;
  const DtlMaterialSettingsData& m = DtlMaterialSettings;
  const int count = CellTuningState.ProblemCount;
  std::vector<std::string> lines;
  auto add = [&lines](std::string line) { lines.push_back(Trimmed(line)); };
  const ReadBackTable w = HeldFieldLevels(HeldMembers(SettledPairs(ReadBackValues())));

  add("; " + Trimmed(RunState.GeneratorName) + " control file " + Trimmed(ControlFile.RewrittenControlName));
  add("; Created " + CurrentDateTimeText());
  add("; Originating file " + Trimmed(ControlFile.ControlFileName));
  add("");
  add("Title");
  for (int k = 1; k <= t.TitleCount - 1; ++k) add(ControlFile.ControlTitleLines(k));
  add("ENDTitle");
  add("");
  add(m.RMASS <= 0.0 ? Keyed("PARTICLE", m.ParticleName) : Keyed("REST_mass", Value(m.RMASS)));
  if (std::string surface = SurfaceResistanceLine(); !surface.empty()) add(surface);
  lines.push_back(" ");
  add(Keyed("InitialEnergy", Value(m.InitialEnergy)) + "     ; Energies used in program DTLsizer");
  lines.push_back(" ");

  for (int i = 1; i <= count; ++i) {
    if (!SameText(t.ProblemPrefix(i), t.ProblemPrefix(i - 1)) || !SameText(t.GapRunPrefix(i), t.GapRunPrefix(i - 1)))
      lines.push_back(Keyed("FILEname_prefix", Trimmed(t.ProblemPrefix(i)) + "   " + Trimmed(t.GapRunPrefix(i))));
    // The reader limits a sequence number to 950; a higher one always
    // follows on from the problem before, so it is left to the reader's count.
    std::string sequence;
    if (t.SequenceNumber(i) <= kDtlHighestSequence)
      sequence = Keyed("SEQuence_number", fortran::I(t.SequenceNumber(i), 4));
    if (count > 2 && i > 1) sequence = Fixed(sequence, 30) + "; Problem " + fortran::I(i, 4);
    if (!sequence.empty()) add(sequence);
    for (int c = 1; c <= kDtlColumns; ++c)
      if (std::string line = ColumnLine(w, i, c); !line.empty()) add(line);
    add("");
    if (i == 1) {
      for (const char* line :
           {"; Start codes for DTLoscen:", "; 1 No tuning", "; 2 Adjust tank diameter",
            "; 3 Adjust drift tube diameter (not recommended)", "; 4 Adjust gap", "; 5 Adjust face angle", ""})
        add(line);
    }
  }
  add("EndFile");
  return lines;
}

void ReportWriteFailure(const std::string& name, const std::string& reason) {
  for (int k = 1; k <= 12; ++k) Messages.MessageLines(k).clear();
  SetMessageLine(1, "The updated control file could not be written:");
  SetMessageLine(2, "File: " + name);
  SetMessageLine(3, "Reason: " + reason);
  WriteMessageBlock(3);
  SetMessageText("The updated control file " + name + " could not be written: " + reason + ".");
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
}

// The rewrite this run made last, as the run left it, so that a later
// rewrite replaces only it, unchanged.
WrittenFile& LastRewrite() {
  static WrittenFile own;
  return own;
}

// How the file at the name differs from the run's own last rewrite: "" when
// it is that rewrite, unchanged; "appeared" when another file is there;
// "was changed" when the rewrite itself was changed in place.
std::string ChangeSinceOwnRewrite(const std::string& name) {
  switch (LastRewrite().ChangeAt(name)) {
    case WrittenFile::Change::kNone: return {};
    case WrittenFile::Change::kChanged: return "was changed";
    case WrittenFile::Change::kAppeared: break;
  }
  return "appeared";
}

// The name the rewrite takes: the one chosen at the start while nothing is
// at it, or while it is still the run's own earlier rewrite as the run left
// it; a file (or a directory, a link) that appeared there since, or the
// rewrite changed in place, is left, and the rewrite moves on to the next
// free name, which the run log says.
std::string RewriteName() {
  const std::string name = Trimmed(ControlFile.RewrittenControlName);
  if (NothingAt(name)) return name;
  const std::string change = ChangeSinceOwnRewrite(name);
  if (change.empty()) return name;
  std::string next;
  NextNumberedName(name, next, RunState.ControlExtension);
  WriteLogLine("The file " + name + " " + change + " during the run; the updated control file is written as " +
               next + ".");
  ControlFile.RewrittenControlName = next;
  return next;
}

// Takes the file just written at the name, with the contents the run wrote,
// as the run's own rewrite; a change made to it since is then seen.
void KeepOwnRewrite(const std::string& name, std::string written) { LastRewrite().Keep(name, std::move(written)); }

}  // namespace

bool WriteUpdatedControlFile() {
  const std::string name = RewriteName();
  FileReplacement file;
  if (!file.Open(kUpdatedControlUnit, name)) {
    ReportWriteFailure(name, file.Reason());
    return false;
  }
  std::string written;
  for (const std::string& line : FileLines()) {
    WriteUnitLine(kUpdatedControlUnit, line);
    written += line + '\n';
  }
  if (!file.Commit()) {
    ReportWriteFailure(name, file.Reason());
    return false;
  }
  KeepOwnRewrite(name, std::move(written));
  return true;
}

std::string RewrittenNumber(double value) { return Value(value); }

}  // namespace qz
