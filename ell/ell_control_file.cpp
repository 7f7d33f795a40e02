/*
 * Turns the elliptical-cell control file into a table with one row per problem. ReadEllControlFile
 * resets the tables, then takes one line at a time and hands it to ApplyGlobal for a file-wide
 * keyword or to ApplyColumn for a cell column. Column values gather in EllSetupParameters.tpvalue,
 * with their marks and flags in a ReaderState, until a START line makes CloseProblem copy them
 * into the next row of EllCellTable.InputTable. Reading ends when either handler returns false.
 * CopyInputToWorkTable belongs after the reading, as it copies the rows as they then stand.
 */
#include "ell/ell_control_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/run/errors.h"
#include "common/text/line_reader.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"

namespace qz {

EllCellTableData EllCellTable;
EllMaterialSettingsData EllMaterialSettings;
EllSetupParametersData EllSetupParameters;

namespace {

constexpr double kUnset = kUnsetReal;

// Each row holds the keyword with its minimum length, whether a problem must have a value for it,
// and the value it starts from. Row 0 is a blank so that a column number indexes the table
// directly; the order must therefore agree with the kEll column constants.
const std::array<EllColumnRow, kEllColumns + 1> kColumns = {{
    {{"", 0}, false, 0.0},
    {{"FREQUENCY", 4}, true, kUnset},
    {{"BETA", 4}, false, 0.0},
    {{"LENGTH", 6}, false, 0.0},
    {{"DIAMETER", 4}, true, kUnset},
    {{"E0_NORMALIZATION", 4}, false, 0.0},
    {{"E0T_NORMALIZATION", 5}, false, 0.0},
    {{"DOME_B", 6}, false, -1.0},
    {{"LEFT_DOME_B", 11}, true, kUnset},
    {{"RIGHT_DOME_B", 12}, true, kUnset},
    {{"DOME_A/B", 8}, false, 0.0},
    {{"LEFT_DOME_A/B", 13}, true, kUnset},
    {{"RIGHT_DOME_A/B", 14}, true, kUnset},
    {{"WALL_ANGLE", 6}, false, -1.0},
    {{"LEFT_WALL_ANGLE", 6}, true, kUnset},
    {{"RIGHT_WALL_ANGLE", 7}, true, kUnset},
    {{"EQUATOR_FLAT", 7}, false, 0.0},
    {{"LEFT_EQUATOR_FLAT", 6}, false, 0.0},
    {{"RIGHT_EQUATOR_FLAT", 7}, false, 0.0},
    {{"IRIS_FLAT", 4}, false, 0.0},
    {{"LEFT_IRIS_FLAT", 6}, false, 0.0},
    {{"RIGHT_IRIS_FLAT", 7}, false, 0.0},
    {{"RIGHT_BEAM_TUBE", 10}, false, 0.0},
    {{"IRIS_A/B", 8}, false, 0.0},
    {{"LEFT_IRIS_A/B", 13}, true, kUnset},
    {{"RIGHT_IRIS_A/B", 14}, true, kUnset},
    {{"BETASTART", 9}, false, 0.0},
    {{"BETASTOP", 8}, false, 0.0},
    {{"BETASTEP", 8}, false, 0.0},
    {{"BETATABLE", 9}, false, 0.0},
    {{"BORE_RADIUS", 4}, false, 0.0},
    {{"LEFT_BORE_RADIUS", 9}, true, kUnset},
    {{"RIGHT_BORE_RADIUS", 10}, true, kUnset},
    {{"SECOND_BEAM_TUBE", 8}, false, 0.0},
    {{"SECOND_TUBE_RADIUS", 13}, false, 0.0},
    {{"DELTA_FREQUENCY", 5}, false, 0.01},
    {{"MESH_SIZE", 4}, false, 0.0},
    {{"INCREMENT", 3}, false, 2.0},
    {{"START", 5}, false, 0.0},
}};

// The column keywords alone, for matching.
const std::array<ControlKeyword, kEllColumns> kColumnKeywords = [] {
  std::array<ControlKeyword, kEllColumns> names{};
  // Moves the names down by one, so keyword 0 is column 1. The matcher's result counts from 1 with
  // 0 for no match, which makes it the column number itself.
  for (int c = 1; c <= kEllColumns; ++c) names[static_cast<std::size_t>(c - 1)] = kColumns[static_cast<std::size_t>(c)].name;
  return names;
}();

// The file-wide keywords, tried before the columns.
enum class Global {
  FilenamePrefix,
  SequenceNumber,
  Titles,
  // Keywords that are recognised but change nothing, so that a file holding them is not reported
  // as having an unrecognized keyword.
  Ignored,
  NumberOfCells,
  FullCell,
  HalfCell,
  RestMass,
  Particle,
  Resistivity,
  RSurface,
  Superconductor,
  Temperature,
  EndFile,
};

struct GlobalRow {
  ControlKeyword name;
  Global action;
};

constexpr std::array<GlobalRow, 22> kGlobals = {{
    {{"FILENAME_PREFIX", 4}, Global::FilenamePrefix},
    {{"SEQUENCE_NUMBER", 3}, Global::SequenceNumber},
    {{"TITLES", 1}, Global::Titles},
    {{"PLOTTING", 4}, Global::Ignored},
    {{"SAVE_TAPE35", 4}, Global::Ignored},
    {{"NEWFREQUENCY", 4}, Global::Ignored},
    {{"NUMBEROFCELLS", 4}, Global::NumberOfCells},
    {{"FULLCELL", 4}, Global::FullCell},
    {{"FULLCAVITY", 4}, Global::FullCell},
    {{"FULL_CELL", 4}, Global::FullCell},
    {{"FULL_CAVITY", 4}, Global::FullCell},
    {{"HALFCELL", 4}, Global::HalfCell},
    {{"HALFCAVITY", 4}, Global::HalfCell},
    {{"HALF_CELL", 4}, Global::HalfCell},
    {{"HALF_CAVITY", 4}, Global::HalfCell},
    {{"REST_MASS", 4}, Global::RestMass},
    {{"PARTICLE", 4}, Global::Particle},
    {{"RESISTIVITY", 6}, Global::Resistivity},
    {{"R_SURFACE", 3}, Global::RSurface},
    {{"SUPERCONDUCTOR", 6}, Global::Superconductor},
    {{"TEMPERATURE", 4}, Global::Temperature},
    {{"ENDFILE", 4}, Global::EndFile},
}};

const std::array<ControlKeyword, kGlobals.size()> kGlobalKeywords = [] {
  // Keeps the order of kGlobals, since a match in this list is used to pick the action from the
  // same place in that one.
  std::array<ControlKeyword, kGlobals.size()> names{};
  for (std::size_t i = 0; i < kGlobals.size(); ++i) names[i] = kGlobals[i].name;
  return names;
}();

bool IsSymmetric(int column) {
  return std::find(kEllSymmetricColumns.begin(), kEllSymmetricColumns.end(), column) != kEllSymmetricColumns.end();
}

// Relies on the column order: a symmetric keyword at s, its LEFT_ twin at s + 1 and its RIGHT_
// twin at s + 2. CloseProblem and ApplyColumn count on the same layout.
bool IsLeftTwin(int column) { return IsSymmetric(column - 1); }

// What the reader keeps between lines.
struct ReaderState {
  std::string prefix;
  int sequence = 1;
  // Source mark of each column's latest value. It is not cleared at START, so it goes on into
  // later problems together with the value.
  IndexedArray<int, 1, kEllColumns> mark{};
  // Set once a column has a value and never cleared, so a required column has to be given before
  // the first START only.
  IndexedArray<int, 1, kEllColumns> given{};
  // Named since the last START: LENGTH, BETA, the two normalisations, the
  // symmetric keywords and their LEFT_ twins.
  IndexedArray<int, 1, kEllColumns> appeared{};
};

// The cell count of the line: a fraction cut off, a count beyond the
// integers limited to them (no outline holds so many cells, which the
// outline's check says).
int CellCount() {
  const double whole = std::trunc(NumberField(2));
  // The limits are applied before the cast because converting a double outside the range of int is
  // undefined. A count of 7.9 becomes 7, and 3e9 becomes 2147483647.
  return static_cast<int>(std::clamp(whole, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

std::string DefaultPrefix() { return Trimmed(RunState.GeneratorName).substr(0, 3); }

// The values a file-wide keyword takes; -1 where the line is not looked at
// here (the ignored keywords, the material keywords, which look themselves).
int MostValues(Global action) {
  switch (action) {
    case Global::FilenamePrefix:
    case Global::SequenceNumber:
    case Global::NumberOfCells:
      return 1;
    case Global::Titles:
    case Global::FullCell:
    case Global::HalfCell:
    case Global::EndFile:
      return 0;
    default:
      return -1;
  }
}

// Returns false when the line ends the reading.
bool ApplyGlobal(Global action, ReaderState& state) {
  if (const int most = MostValues(action); most >= 0) TakeLineWhole(most);
  EllMaterialSettingsData& m = EllMaterialSettings;
  EllCellTableData& t = EllCellTable;
  const int fields = FieldTable.FieldCount;
  switch (action) {
    case Global::FilenamePrefix:
      // A keyword without a name keeps the prefix already in force; the default comes in only when
      // that prefix is blank.
      if (fields >= 2)
        state.prefix = FileNamePrefix(2);
      else if (IsBlank(state.prefix))
        state.prefix = DefaultPrefix();
      break;
    case Global::SequenceNumber:
      state.sequence = LimitedSequenceNumber(0, 950);
      break;
    case Global::Titles:
      ReadTitleBlock(ControlFile.ControlFileName, t.EllTitleLines, t.EllTitleCount);
      break;
    case Global::Ignored:
      break;
    case Global::NumberOfCells:
      t.NumberOfCells = CellCount();
      break;
    case Global::FullCell:
      // One flag serves the whole table, so the last full or half keyword in the file decides for
      // all problems, including those already stored.
      t.FullCellFlag = 1;
      break;
    case Global::HalfCell:
      t.FullCellFlag = 0;
      break;
    case Global::RestMass:
      ApplyMaterialKeyword(MaterialKeyword::RestMass, m);
      break;
    case Global::Particle:
      ApplyMaterialKeyword(MaterialKeyword::Particle, m);
      break;
    case Global::Resistivity:
      ApplyMaterialKeyword(MaterialKeyword::Resistivity, m);
      break;
    case Global::RSurface:
      ApplyMaterialKeyword(MaterialKeyword::RSurface, m);
      break;
    case Global::Superconductor:
      ApplyMaterialKeyword(MaterialKeyword::Superconductor, m);
      break;
    case Global::Temperature:
      ApplyMaterialKeyword(MaterialKeyword::Temperature, m);
      break;
    case Global::EndFile:
      // A problem whose START line has not been read by now is not stored.
      return false;
  }
  return true;
}

// The start step; false when the table is full and reading ends.
bool CloseProblem(ReaderState& state) {
  EllCellTableData& t = EllCellTable;
  auto& tpvalue = EllSetupParameters.tpvalue;

  // Runs before the count is raised, so a refused problem leaves the table as it was. The first
  // function tells which columns are still missing, the second gives their names.
  if (!AcceptProblemStart(
          kEllColumns, [&](int c) { return EllColumn(c).required && state.given(c) == 0; },
          [](int c) { return EllSetupParameters.tpname(c); }, t.EllProblemCount, kEllMaxProblems))
    return false;

  const int p = ++t.EllProblemCount;
  // The gathered values are copied and not reset, so a column left out of the next problem
  // repeats: a DIAMETER of 200 named only in the first problem is 200 in the second as well.
  for (int c = 1; c <= kEllColumns; ++c) {
    t.InputTable(p, c) = tpvalue(c);
    t.ValueMarks(p, c) = state.mark(c);
  }
  t.FilenamePrefix(p) = state.prefix;
  // This problem takes the current number and the next one follows on, unless a SEQUENCE_NUMBER
  // line comes between.
  t.SequenceNumber(p) = state.sequence++;

  // BETA rules over LENGTH when both were named.
  if (state.appeared(kEllBeta))
    t.InputTable(p, kEllLength) = 0.0;
  else if (state.appeared(kEllLength))
    t.InputTable(p, kEllBeta) = 0.0;

  // One normalisation named alone clears the other.
  const bool e0 = state.appeared(kEllE0Normalization) != 0;
  const bool e0t = state.appeared(kEllE0TNormalization) != 0;
  // With both named, or neither, the two values stay as they are.
  if (e0 && !e0t) t.InputTable(p, kEllE0TNormalization) = 0.0;
  if (e0t && !e0) t.InputTable(p, kEllE0Normalization) = 0.0;

  // A symmetric value of -1 (never given) follows the RIGHT_ twin.
  for (int s : kEllSymmetricColumns) {
    const double right = t.InputTable(p, s + 2);
    // A symmetric keyword named in this problem has dealt with its twins already in ApplyColumn.
    if (state.appeared(s)) continue;
    if (!state.appeared(s + 1) && t.InputTable(p, s + 1) == -1.0) t.InputTable(p, s + 1) = right;
    // With DOME_B never named, LEFT_DOME_B 3 and RIGHT_DOME_B 4, DOME_B goes from -1 to 4 and the
    // left value stays 3. EQUATOR_FLAT starts from 0, so it is not filled in this way when never
    // named.
    if (t.InputTable(p, s) == -1.0) t.InputTable(p, s) = right;
  }

  // Only the record of what was named starts afresh; values, marks and given flags carry over to
  // the next problem.
  state.appeared.Fill(0);
  return true;
}

// A cell-column line; false when it ends the reading.
bool ApplyColumn(int c, ReaderState& state) {
  EllSetupParametersData& sp = EllSetupParameters;
  TakeLineWhole(1);
  const bool number = TakeColumnValue(EllCellTable.EllProblemCount, sp.tpvalue(c), state.mark(c), c == kEllMeshSize);
  // A line that leaves the column unset does not count as giving it.
  if (!IsUnset(sp.tpvalue(c))) state.given(c) = 1;

  // Comes after the value is taken, so the row being closed holds the start code of this very
  // line.
  if (c == kEllStart) return CloseProblem(state);
  if (c == kEllLength || c == kEllBeta || c == kEllE0Normalization || c == kEllE0TNormalization || IsLeftTwin(c))
    state.appeared(c) = 1;
  if (IsSymmetric(c)) {
    state.appeared(c) = 1;
    // The keyword stands for both twins: a number is theirs too (half of it
    // for the equator flat), PREVIOUS or REPLACE marks them as well.
    const bool word = !number && ValueWordMark(FieldText(2)) != kMarkNone;
    // EQUATOR_FLAT 6 gives each side 3, while DOME_B 6 gives each side 6. A LEFT_ or RIGHT_ line
    // further down replaces its own side only. With a word, the twins take the mark but keep their
    // values.
    for (int twin : {c + 1, c + 2}) {
      if (number) {
        sp.tpvalue(twin) = c == kEllEquatorFlat ? 0.5 * sp.tpvalue(c) : sp.tpvalue(c);
        state.given(twin) = 1;
      }
      if (number || word) state.mark(twin) = state.mark(c);
    }
  }
  return true;
}

}  // namespace

const EllColumnRow& EllColumn(int column) {
  // Row 0 exists but is no column, so it is refused here in builds with assertions on.
  assert(column >= 1 && column <= kEllColumns);
  return kColumns[static_cast<std::size_t>(column)];
}

void ReadEllControlFile() {
  EllCellTableData& t = EllCellTable;
  EllSetupParametersData& sp = EllSetupParameters;
  ReaderState state;

  // Just these two material settings are reset here, unlike the cell table, which is replaced
  // whole.
  EllMaterialSettings.RMASS = -2.0;
  EllMaterialSettings.ParticleName = "H+";
  state.prefix = DefaultPrefix();
  state.sequence = 1;
  // No problem, 8 cells, half cells, one (status) title line.
  t = EllCellTableData();
  // Restores every starting value, so that a second reading does not inherit columns from the
  // first.
  for (int c = 1; c <= kEllColumns; ++c) {
    sp.tpname(c) = DisplayForm(EllColumn(c).name.keyword, EllColumn(c).name.minimum);
    sp.tpvalue(c) = EllColumn(c).initial;
  }

  StartLogFile();

  for (;;) {
    ReadControlLine(ControlFile.ControlFileName);
    const std::string word = FieldTextUpper(1);
    if (int g = MatchControlKeyword(word, kGlobalKeywords); g != 0) {
      if (!ApplyGlobal(kGlobals[static_cast<std::size_t>(g - 1)].action, state)) return;
      continue;
    }
    const int c = MatchControlKeyword(word, kColumnKeywords);
    // ApplyColumn needs a column of at least 1, so this relies on the report not returning.
    if (c == 0) ReportControlLineFault(ControlLineFault::UnrecognizedKeyword);
    if (!ApplyColumn(c, state)) return;
  }
}

// Overwrites whatever the work table held; the input table stays as it was.
void CopyInputToWorkTable() { EllCellTable.WorkTable = EllCellTable.InputTable; }

}  // namespace qz
