#include "dtl/dtl_control_file.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/run/errors.h"
#include "common/text/line_reader.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/number_format.h"
#include "common/text/text.h"
#include "common/control/tuning_interface.h"
#include "dtl/cell_tuning_state.h"

namespace qz {

DtlCellTableData DtlCellTable;
DtlMaterialSettingsData DtlMaterialSettings;

namespace {

constexpr double kUnset = kUnsetReal;
// Beside the last digit: what the rounding of the member taken and of the
// cell's beta-lambda may add, relative to the value (numbers are written
// with 13 digits).
constexpr double kPairRelativeMargin = 1e-10;
using Rule = DtlWriteRule;

const std::array<DtlColumnRow, kDtlColumns + 1> kColumns = {{
    {{"", 0}, false, 0.0, Rule::A},
    {{"FREQUENCY", 4}, true, kUnset, Rule::A},
    {{"BETA", 4}, false, 0.0, Rule::B},
    {{"LENGTH", 6}, false, 0.0, Rule::B},
    {{"DIAMETER", 4}, true, kUnset, Rule::A},
    {{"G_OVER_BETA_LAMBDA", 8}, false, 0.0, Rule::B},
    {{"GAP_LENGTH", 5}, false, 0.0, Rule::B},
    {{"E0_NORMALIZATION", 4}, false, 0.0, Rule::C},
    {{"E0T_NORMALIZATION", 5}, false, 0.0, Rule::C},
    {{"CORNER_RADIUS", 6}, true, kUnset, Rule::A},
    {{"INNER_NOSE_RADIUS", 5}, true, kUnset, Rule::A},
    {{"OUTER_NOSE_RADIUS", 5}, true, kUnset, Rule::A},
    {{"FLAT_LENGTH", 4}, false, 0.0, Rule::A},
    {{"FACE_ANGLE", 4}, false, 0.0, Rule::A},
    {{"DRIFT_TUBE_DIAMETER", 12}, true, kUnset, Rule::A},
    {{"GAP_CHANGE", 5}, false, 0.0, Rule::A},
    {{"STEM_DIAMETER", 6}, false, 1.0, Rule::A},
    {{"STEM_COUNT", 6}, false, 1.0, Rule::A},
    {{"STEMRINGW", 9}, false, 0.0, Rule::D},
    {{"STEMRINGH", 9}, false, 0.0, Rule::D},
    {{"BORE_RADIUS", 4}, true, kUnset, Rule::A},
    {{"PHASE_LENGTH", 5}, false, 180.0, Rule::A},
    {{"DELTA_FREQUENCY", 5}, false, 0.01, Rule::A},
    {{"MESH_SIZE", 4}, false, 0.0, Rule::A},
    {{"INCREMENT", 3}, false, 2.0, Rule::B},
    {{"YINCREMENT", 4}, false, 0.0, Rule::B},
    {{"START", 5}, false, 0.0, Rule::E},
}};

const std::array<ControlKeyword, kDtlColumns> kColumnKeywords = [] {
  std::array<ControlKeyword, kDtlColumns> names{};
  for (int c = 1; c <= kDtlColumns; ++c)
    names[static_cast<std::size_t>(c - 1)] = kColumns[static_cast<std::size_t>(c)].name;
  return names;
}();

// The file-wide keywords, tried before the columns in this order.
enum class Global {
  FilenamePrefix,
  SequenceNumber,
  Titles,
  Ignored,
  Material,
  InitialEnergy,
  EndFile,
};

struct GlobalRow {
  ControlKeyword name;
  Global action;
  MaterialKeyword material = MaterialKeyword::RestMass;  // for Global::Material
};

constexpr std::array<GlobalRow, 15> kGlobals = {{
    {{"FILENAME_PREFIX", 4}, Global::FilenamePrefix},
    {{"SEQUENCE_NUMBER", 3}, Global::SequenceNumber},
    {{"TITLES", 1}, Global::Titles},
    {{"PLOTTING", 4}, Global::Ignored},
    {{"SAVE_TAPE35", 4}, Global::Ignored},
    {{"BEAD_RADIUS", 4}, Global::Ignored},
    {{"NEWFREQUENCY", 4}, Global::Ignored},
    {kMaterialKeywords[0], Global::Material, MaterialKeyword::RestMass},
    {kMaterialKeywords[1], Global::Material, MaterialKeyword::Particle},
    {kMaterialKeywords[2], Global::Material, MaterialKeyword::Resistivity},
    {kMaterialKeywords[3], Global::Material, MaterialKeyword::RSurface},
    {kMaterialKeywords[4], Global::Material, MaterialKeyword::Superconductor},
    {kMaterialKeywords[5], Global::Material, MaterialKeyword::Temperature},
    {{"INITIALENERGY", 8}, Global::InitialEnergy},
    {{"ENDFILE", 4}, Global::EndFile},
}};

const std::array<ControlKeyword, kGlobals.size()> kGlobalKeywords = [] {
  std::array<ControlKeyword, kGlobals.size()> names{};
  for (std::size_t i = 0; i < kGlobals.size(); ++i) names[i] = kGlobals[i].name;
  return names;
}();

// The exclusive pairs: naming one member alone zeroes the other; naming both
// zeroes the first, except for the field levels, which are both kept (the
// NORMALIZATION setting chooses).
struct ExclusivePair {
  int first;
  int second;
  bool bothKept;
};

constexpr std::array<ExclusivePair, 3> kExclusivePairs = {{
    {kDtlLength, kDtlBeta, false},
    {kDtlGapLength, kDtlGOverBetaLambda, false},
    {kDtlE0Normalization, kDtlE0TNormalization, true},
}};

bool IsPairColumn(int column) {
  return std::any_of(kExclusivePairs.begin(), kExclusivePairs.end(),
                     [column](const ExclusivePair& p) { return p.first == column || p.second == column; });
}

// What the reader keeps between lines.
struct ReaderState {
  std::string prefix;
  std::string gapRunPrefix;
  int sequence = 1;
  IndexedArray<int, 1, kDtlColumns> source{};
  IndexedArray<int, 1, kDtlColumns> given{};
  IndexedArray<int, 1, kDtlColumns> named{};  // pair columns named since the last START
  // Half a unit in the last digit of a column's number as the line wrote
  // it: how far the number may lie from what it stands for.
  IndexedArray<double, 1, kDtlColumns> resolution{};
};

std::string DefaultPrefix() { return Trimmed(RunState.GeneratorName).substr(0, 3); }

void TakePrefix(ReaderState& state) {
  if (FieldTable.FieldCount >= 2) {
    state.prefix = FileNamePrefix(2);
    state.gapRunPrefix = FieldTable.FieldCount >= 3 ? FileNamePrefix(3) : std::string();
    return;
  }
  if (IsBlank(state.prefix)) state.prefix = DefaultPrefix();
  SetMessageLine(1, "Warning: The FILEname_prefix is missing.  The previous");
  SetMessageLine(2, "or default value " + Trimmed(state.prefix) + " will be used.");
  WriteMessageBlock(2);
}

// The values a file-wide keyword takes; -1 where the line is not looked at
// here (the ignored keywords, the material keywords, which look themselves).
int MostValues(Global action) {
  switch (action) {
    case Global::FilenamePrefix:
      return 2;
    case Global::SequenceNumber:
    case Global::InitialEnergy:
      return 1;
    case Global::Titles:
    case Global::EndFile:
      return 0;
    case Global::Ignored:
    case Global::Material:
      break;
  }
  return -1;
}

// Returns false when the line ends the reading.
bool ApplyGlobal(const GlobalRow& row, ReaderState& state) {
  if (const int most = MostValues(row.action); most >= 0) TakeLineWhole(most);
  switch (row.action) {
    case Global::FilenamePrefix:
      TakePrefix(state);
      break;
    case Global::SequenceNumber:
      state.sequence = LimitedSequenceNumber(kDtlLowestSequence, kDtlHighestSequence);
      break;
    case Global::Titles:
      ReadTitleBlock(ControlFile.ControlFileName, ControlFile.ControlTitleLines, DtlCellTable.TitleCount);
      break;
    case Global::Ignored:
      break;
    case Global::Material:
      ApplyMaterialKeyword(row.material, DtlMaterialSettings);
      break;
    case Global::InitialEnergy:
      DtlMaterialSettings.InitialEnergy = NumberField(2);
      break;
    case Global::EndFile:
      return false;
  }
  return true;
}

// Half a unit in the last digit of a number's text ("1.43" 0.005,
// "2.5e-3" 0.00005, "143" 0.5).
double HalfUnitOfLastDigit(const std::string& text) {
  const std::size_t mark = text.find_first_of("eEdD");
  const std::string mantissa = text.substr(0, mark);
  const std::size_t point = mantissa.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  int exponent = 0;
  if (mark != std::string::npos) exponent = std::atoi(text.c_str() + mark + 1);
  return 0.5 * std::pow(10.0, exponent - decimals);
}

// The START step; false when the table is full and reading ends.
bool CloseProblem(ReaderState& state) {
  DtlCellTableData& t = DtlCellTable;
  auto& tpvalue = SetupParameters.tpvalue;

  if (!AcceptProblemStart(
          kDtlColumns, [&](int c) { return DtlColumn(c).required && state.given(c) == 0; },
          [](int c) { return SetupParameters.tpname(c); }, CellTuningState.ProblemCount, kDtlMaxProblems))
    return false;

  const int p = ++CellTuningState.ProblemCount;
  if (std::fabs(tpvalue(kDtlStart)) > 5.0) tpvalue(kDtlStart) = std::copysign(1.0, tpvalue(kDtlStart));
  state.source(kDtlGOverBetaLambda) = std::max(state.source(kDtlGOverBetaLambda), state.source(kDtlGapLength));

  for (int c = 1; c <= kDtlColumns; ++c) {
    t.InputCopy(p, c) = tpvalue(c);
    t.ValueSources(p, c) = state.source(c);
  }
  t.ProblemPrefix(p) = state.prefix;
  t.GapRunPrefix(p) = state.gapRunPrefix;
  t.SequenceNumber(p) = state.sequence++;

  // Of the length and gap pairs, a member named 0 does not hold: it clears
  // not the other member, so that BETA 0 beside LENGTH takes the length, and
  // a ratio of 0 leaves the gap.
  const auto holds = [&](const ExclusivePair& pair, int c) {
    return state.named(c) != 0 && (pair.bothKept || state.source(c) != kMarkNone || tpvalue(c) != 0.0);
  };
  for (const ExclusivePair& pair : kExclusivePairs) {
    const bool first = holds(pair, pair.first);
    const bool second = holds(pair, pair.second);
    if (first && !second) t.InputCopy(p, pair.second) = 0.0;
    if (second && (!first || !pair.bothKept)) t.InputCopy(p, pair.first) = 0.0;
  }
  for (const ExclusivePair& pair : kExclusivePairs)
    for (const int c : {pair.first, pair.second}) {
      const bool number = state.named(c) != 0 && state.source(c) == kMarkNone;
      t.PairNumber(p, c) = number ? tpvalue(c) : 0.0;
      t.PairResolution(p, c) = number ? state.resolution(c) : 0.0;
    }
  for (const ExclusivePair& pair : kExclusivePairs) {
    state.named(pair.first) = 0;
    state.named(pair.second) = 0;
  }
  return true;
}

// A cell-column line; false when it ends the reading.
bool ApplyColumn(int c, ReaderState& state) {
  auto& tpvalue = SetupParameters.tpvalue;
  TakeLineWhole(1);
  if (TakeColumnValue(CellTuningState.ProblemCount, tpvalue(c), state.source(c), c == kDtlMeshSize))
    state.resolution(c) = HalfUnitOfLastDigit(FieldText(2));
  if (!IsUnset(tpvalue(c))) state.given(c) = 1;
  if (IsPairColumn(c)) state.named(c) = 1;
  if (c == kDtlStart) return CloseProblem(state);
  return true;
}

}  // namespace

void SayDisagreeingPairs(int p) {
  const DtlCellTableData& t = DtlCellTable;
  const auto cell = [&](int c) { return t.WorkingCopy(p, c); };
  const auto named = [&](int c) { return t.PairResolution(p, c) > 0.0; };
  // taken: the member the cell uses; left: the other, named by a number that
  // is said when it lies beyond its own last digit from what the cell has.
  const auto check = [&](int taken, int left) {
    const double vt = cell(taken), vl = t.PairNumber(p, left), has = cell(left);
    const double slack = t.PairResolution(p, left) + kPairRelativeMargin * std::fabs(has);
    if (!(std::fabs(vl - has) > slack)) return;
    const std::string takenName = Trimmed(SetupParameters.tpname(taken));
    const std::string leftName = Trimmed(SetupParameters.tpname(left));
    const std::string said = "Problem " + IntegerTextTrimmed(p) + ": " + leftName + " " + Trimmed(FormatReal(vl)) +
                             " disagrees with " + takenName + " " + Trimmed(FormatReal(vt)) + ", which gives " +
                             Trimmed(FormatReal(has)) + ";";
    const std::string chosen = takenName + " is taken, " + leftName + " is left.";
    for (int k = 1; k <= 12; ++k) Messages.MessageLines(k).clear();
    SetMessageLine(1, said);
    SetMessageLine(2, chosen);
    WriteMessageBlock(2);
    WarningBox(said + " " + chosen, RunSettings.MessageTime);
  };
  // Naming both members keeps the second, BETA or the gap ratio.
  if (named(kDtlBeta) && named(kDtlLength) && cell(kDtlBeta) > 0.0) check(kDtlBeta, kDtlLength);
  if (named(kDtlGOverBetaLambda) && named(kDtlGapLength) && RatioTaken(cell(kDtlGOverBetaLambda)))
    check(kDtlGOverBetaLambda, kDtlGapLength);
}

const DtlColumnRow& DtlColumn(int column) {
  assert(column >= 1 && column <= kDtlColumns);
  return kColumns[static_cast<std::size_t>(column)];
}

void ReadControlFile() {
  SetupParametersData& sp = SetupParameters;
  ReaderState state;

  state.prefix = DefaultPrefix();
  if (sp.tpvalue.High() != kDtlColumns) sp.tpvalue.Allocate(kDtlColumns);
  if (sp.tpname.High() != kDtlColumns) sp.tpname.Allocate(kDtlColumns);
  for (int c = 1; c <= kDtlColumns; ++c) {
    sp.tpname(c) = DisplayForm(DtlColumn(c).name.keyword, DtlColumn(c).name.minimum);
    sp.tpvalue(c) = DtlColumn(c).initial;
  }
  DtlMaterialSettings.RMASS = -2.0;
  DtlMaterialSettings.ParticleName = "H+";
  DtlMaterialSettings.InitialEnergy = 2.0;
  DtlCellTable = DtlCellTableData();
  ControlFile.ControlTitleLines = IndexedArray<std::string, 1, 10>();
  CellTuningState.ProblemCount = 0;

  StartLogFile();

  for (;;) {
    ReadControlLine(ControlFile.ControlFileName);
    const std::string word = FieldTextUpper(1);
    if (int g = MatchControlKeyword(word, kGlobalKeywords); g != 0) {
      if (!ApplyGlobal(kGlobals[static_cast<std::size_t>(g - 1)], state)) return;
      continue;
    }
    const int c = MatchControlKeyword(word, kColumnKeywords);
    if (c == 0) ReportControlLineFault(ControlLineFault::UnrecognizedKeyword);
    if (!ApplyColumn(c, state)) return;
  }
}

void CopyInputToWorking() { DtlCellTable.WorkingCopy = DtlCellTable.InputCopy; }

void CopyWorkingToInput() { DtlCellTable.InputCopy = DtlCellTable.WorkingCopy; }

}  // namespace qz
