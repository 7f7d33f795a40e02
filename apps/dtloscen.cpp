/*
 * Entry point of the drift-tube linac tuner: it holds the usage and failure texts and leaves the
 * tuning itself to the library. Startup receives the command line together with those texts. The
 * tuning run is then called without arguments, so main gives it nothing directly.
 */
#include "common/run/program_start.h"
#include "dtl/dtloscen.h"

namespace {

// The values bind by position: program name, usage, two descriptions of failures, a flag, and the
// text for a directory held by another run. Neighbouring strings have the same type, so exchanging
// two of them would still compile and attach each text to the wrong case. The usage is a raw
// string: line breaks and quotes stand as typed, it begins right after the opening parenthesis so
// that no blank line comes first, and a closing parenthesis directly followed by a double quote
// would end it early.
constexpr qz::ProgramUsage kUsage{"DTLoscen", R"(Usage: DTLoscen [control file]
       DTLoscen -h | --help | --version

Tunes the cells of a drift-tube linac. For each cell of the control file it
writes the mesh-generator input, runs the mesh generator, the RF field solver
and the field post-processor, and varies one dimension of the cell until the
frequency lies within the cell's tolerance.

Argument: the control file (.DTL; the extension may be left off, here and
at the prompt). Without one, the file is asked for at a terminal; without a
terminal this usage is printed on stderr and the program ends with 70.

START code of a cell: 1 one run of the chain, no tuning; 2 tune the tank
diameter, 3 the drift-tube diameter, 4 the gap, 5 the face angle; -1 to -5
a cell done, skipped. A code beyond 5 counts as 1, below -5 as -1. A cell
that takes a value by PREVIOUS or REPLACE from a cell not accepted in the
run keeps a positive START in the rewritten file (the run log says so).

MESH_SIZE (cm) of 0 or below: 0.2 times the INNER_NOSE_RADIUS.

Stop menu (at a terminal, Ctrl-C opens it at the next pause of the mesh
optimisation or the resonance search; the terminal reads whole lines, so Esc
does nothing; answer s or Enter for Stop, f Finish, c Cancel; no answer in
20 s is Cancel): its Stop abandons the cell in progress (the run log says
"Quazel programs aborted with Error 56.", 46 in the mesh optimisation) and,
unless the whole session is abandoned too, the run goes on with the next
cell and may end with 0; while cells remain it first asks "Do you wish to
abort the entire DTLoscen session?": y is Yes (130); Enter, n or no answer
in the message time is No. Its Finish in a resonance search uses the search's
last frequency as converged. A second Ctrl-C before the menu opens, or one
at the open menu, stops the whole session (130). A stop of the whole
session ends the run log with a line naming what stopped it.

Files, all beside the control file: the run log <root>.LOG; per cell the
mesh-generator input <prefix><seq>.QT, the segment file .SEG, the listing
.QZO and the solution file .T35; the stage listings OUTTRE.TXT and
OUTOSC.TXT; the control file with the tuned values under the next free
number (tank01.DTL gives tank02.DTL, tank5.DTL tank500.DTL), which the run
log's last lines name. Settings: QZ.INI.
)",
    "fault in the control file, or the run log <root>.LOG cannot be opened\n"
    "       at the start (nothing is run)",
    "at least one cell not tuned, or the run log, the rewritten control\n"
    "       file, the .RDV file or the standard output could not be written",
    true,
    "another run of DTLoscen, Trellan or ELLFORM holds the control file's\n"
    "       directory (the stage files have fixed names), or the directory a link\n"
    "       at an output's name leads to: try again later (on a file system\n"
    "       without locks the run says at its start that the directory is not\n"
    "       protected, and goes on)"};

}  // namespace

int main(int argc, char** argv) {
  qz::StartProgram(argc, argv, kUsage);
  // Main has no return statement, so coming back from this call gives status 0. A run that failed
  // must end the process with its own status before it returns.
  qz::RunDtlOscen();
}
