// The state of the drift-tube-linac cell being tuned: the problem and run
// counters, the varied dimension and its value, the try history, the saved
// field normalisation, the current problem's files, and the dimension that
// each vary code varies.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/run/indexed.h"
#include "dtl/dtl_control_file.h"

namespace qz {

inline constexpr int kMaxTries = 10;

// What the tries of one tuning (the cell's or its ring's) show of where the
// target lies: once two tries fall on opposite sides of it, the values of the
// nearest such pair, narrowed by every later try.
struct TryBracket {
  std::vector<std::pair<double, double>> tries;  // value, frequency - target
  bool known = false;
  double below = 0.0;  // value of the bracket's end whose frequency lies below the target
  double above = 0.0;

  // Records a try: its value and its frequency less the target.
  void Add(double value, double deviation);
};

// How a problem ended in this run, as the problems that take its values by
// PREVIOUS or REPLACE need to know it.
enum class CellOutcome {
  NotRun,      // not reached
  DoneBefore,  // marked done (negative START) before the run: skipped
  Accepted,    // tuned, or run once untuned, and kept as done
  Failed,      // refused, failed, or a stem-ring or perturbed-gap run of it failed
  Stopped,     // abandoned by the user's Stop
  Dependent,   // run, but on values of a problem not accepted: left to be tuned again
};

// True for the outcomes whose values a later problem may take as final.
bool OutcomeAccepted(CellOutcome outcome);

// The problem not accepted in this run (or not reached yet) that the value
// of column c of problem i comes from by PREVIOUS or REPLACE: the problem
// before, or one further back through problems marked done before the run
// that carry the column on (a skipped problem passes on what it was given);
// 0 when the value is the problem's own or comes from an accepted problem.
int UnacceptedOrigin(int i, int c);

// The value that column c of problem i takes by PREVIOUS or REPLACE from
// problem i - 1 of `table`. A START so taken is the code the problem before
// was read with: accepting that problem negates its START, which would mark
// a problem never run as done.
double CarriedValue(const DtlProblemColumnArray<double>& table, int i, int c, bool previousAccepted);

// True when problem i of `table` (its carries made) takes the gap of the
// problem before along with a gap ratio it takes by PREVIOUS or REPLACE: the
// ratio carried gives no gap (the cell before named only its gap) and the
// problem neither carries nor names its own gap, as a word on the gap would
// carry it.
bool CarriesGapWithRatio(const DtlProblemColumnArray<double>& table, int i);

struct CellTuningStateData {
  int ProblemIndex = 0;     // 1-based index of the current problem
  int ProblemCount = 0;     // problems read, 0..100
  int RunNumber = 0;        // run of the stage chain within one tuning
  std::string VaryName;     // the varied dimension's name; blank for an untuned cell
  double VaryValue = 0.0;   // its current value, cm (degrees for the face angle)
  double BetaLambda = 0.0;  // cm
  double CellGap = 0.0;     // gap that the half-cell outline uses, cm
  double GapChange = 0.0;   // GAP_CHANGE of the perturbed-gap run, cm
  int StemRingRun = 0;      // 1 while the stem ring is tuned
  double TuningRate = 0.0;  // left by the post-processor's frequency-shift hook
  IndexedArray<double, 1, kMaxTries> TryFrequency{};
  IndexedArray<double, 1, kMaxTries> TryValue{};
  int StallCount = 0;   // slow-change events of the current tuning
  TryBracket Bracket;   // where the tries of the current tuning place the target
  int ProblemsRun = 0;  // problems whose vary code was 0 or more
  int BetaRising = 1;   // cleared when a problem's BETA is not above the one before
  IndexedArray<CellOutcome, 1, kDtlMaxProblems> Outcome{};  // of each problem in this run
  // 1 for a problem on which a run of the chain (not a stem-ring run)
  // started in this run: its input row holds what its last run started from.
  IndexedArray<int, 1, kDtlMaxProblems> RunStarted{};
  // The START each problem was read with (after its carries): what the file
  // gives a cell that was run and is left to be tuned again.
  IndexedArray<double, 1, kDtlMaxProblems> StartRead{};
  // 1 for a problem whose set-up took its LENGTH (BETA not above 0), or its
  // gap (a ratio not taken, or the gap varied): the rewrite names that
  // member alone, so that reading it back gives the cell the same numbers.
  IndexedArray<int, 1, kDtlMaxProblems> LengthHeld{};
  IndexedArray<int, 1, kDtlMaxProblems> GapHeld{};
  // The field-level column whose value each problem's set-up took (by the
  // NORMALIZATION setting when both were given), and that value in MV/m as
  // the cell gave it (0 when it gave neither); FieldLevelHeld is 0 for a
  // problem not set up in this run. The rewrite
  // names that member alone, so that reading it back normalises the cell
  // as its run did, whatever the settings then say.
  IndexedArray<int, 1, kDtlMaxProblems> FieldLevelHeld{};
  IndexedArray<double, 1, kDtlMaxProblems> FieldLevel{};
  // The field normalisation chosen for the current problem, restored after
  // every later reset of the problem constants.
  int NORM = 0;
  double EZERO = 0.0;
  double EZEROT = 0.0;
};

extern CellTuningStateData CellTuningState;

// The files and values of the current problem. The control file's own names
// are those of ControlFile (ControlFileName, ControlFullPath).
struct DtlProblemData {
  std::string RootName;       // problem prefix + sequence number
  std::string MeshInputName;  // RootName + ".QT"
  std::string SegFileName;    // RootName + ".SEG"
  double DesignFrequencyHz = 0.0;
  int GeometryError = 0;  // set by the outline, mesh-line and stem-ring routines; 0 none
  bool ControlRewriteFailed = false;  // the last rewrite of the control file failed
  bool ControlRewritten = false;      // a rewrite of the control file succeeded in this run
  // The problem not accepted in this run that a value this one takes by
  // PREVIOUS or REPLACE comes from (the one before, or one further back
  // through problems marked done before the run); 0 otherwise.
  // Such a problem is never marked done in the rewritten control file.
  int UnacceptedSource = 0;
};

extern DtlProblemData DtlProblem;

// The column that a vary code varies and the name shown for it.
struct VariedDimension {
  int code;
  int column;
  std::string_view name;
};

inline constexpr std::array<VariedDimension, 4> kVariedDimensions = {{
    {2, kDtlDiameter, "cavity diameter"},
    {3, kDtlDriftTubeDiameter, "drift-tube diameter"},
    {4, kDtlGapLength, "gap"},
    {5, kDtlFaceAngle, "face angle"},
}};

// The beta-lambda (cm) a cell's set-up takes from its frequency (MHz),
// phase length (degrees), BETA (above 1 taken as 1) and LENGTH (cm), with
// the speed of light clight (cm/s): from BETA when it is above 0, else from
// LENGTH; 0 when neither gives one. LENGTH follows from it as
// beta-lambda x phase / 180.
double SetUpBetaLambda(double clight, double frequency, double phase, double beta, double length);

// The cell length (cm) of a beta-lambda (cm) and a phase length (degrees).
double CellLength(double betaLambda, double phase);

// True for a gap ratio that gives the cell its gap (0 < ratio <= 1); any
// other leaves the gap as given.
bool RatioTaken(double ratio);

// The varied dimension of a vary code; null for the codes that vary nothing.
const VariedDimension* VariedDimensionOf(int varyCode);

}  // namespace qz
