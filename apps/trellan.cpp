/*
 * Entry point that runs the whole solver chain once on one input and prints a summary of the mode
 * found. After startup, RunTrellan chooses the input, holds its directory, refuses output names
 * that clash, runs the cell and turns the outcome into an exit status. The stages and the summary
 * share their results through globals such as RunState, ProblemVariables and ResonanceOutcome, so
 * the process serves one run and then ends.
 */
#include "trellan/trellan.h"
#include "common/run/program_start.h"

namespace {

// The first failure text describes status 1 (kExitInputFault), the second status 2
// (kExitStageFailed); both must keep to the choices made in RunTrellan and EndOnStageError. For
// example, Error 239 in the mesh stage gives 1 when the message says that the input itself could
// not be opened, but 2 when it concerns another file such as OUTTRE.TXT.
constexpr qz::ProgramUsage kUsage{"Trellan", R"(Usage: Trellan [mesh-generator input]
       Trellan -h | --help | --version

Runs the solver chain in one go on a mesh-generator input: the mesh
generator, the RF field solver (a resonance search from the input's FREQ)
and the field post-processor, which reads the segment file <root>.SEG beside
the input. Prints the frequency and the figures of merit of the mode found
(frequency, E0, Q, T, ZTT, r/Q, stored energy, wall power, Emax). Stored
energy, wall power and r/Q are those of the part modelled: half the cavity
for an ELLFORM .QB. The figures need a segment file that lists the field
segments; without one only the frequency is printed. A search that ended at
its first trial may not have found a mode: the summary says so.

Argument: the mesh-generator input (.QT, or an ELLFORM .QB; the extension
may be left off). Without one, Trellan runs the input beside a solution file
that the suite's registry records as made in the last 15 minutes
(AUTOOPENAGELIMIT; no program of this system records one); else, at a
terminal, it asks for the input, proposing the input of its last run; the
input chosen so needs the solution file <root>.T35 of an earlier run beside
it. Without either it prints this usage on stderr and ends with 70.

The search converges on a mode near FREQ, not always the nearest: to aim it,
set FREQ a little above the wanted mode; the summary's T and the cell table
of <root>.QZO tell the modes apart. The modes move with the mesh: a start
that finds a mode at one MESH_SIZE may find another at the next. The
warnings "The particle velocity BETA = 1 calculated for cell N is an
unphysical value" of a table of T over beta that ends at beta 1 (BETASTOP 1
in the .ELL) are harmless there and change no figure.

At a terminal Ctrl-C opens the stop menu at the next pause: Stop ends the
run without figures (130); Finish in the resonance search prints the
figures of its last trial, saying that they are not of a converged mode. A
second Ctrl-C, or one at the open menu, stops the run (130), SIGTERM too
(143), and SIGHUP (129): "Trellan: stopped by SIGINT (or SIGTERM, SIGHUP)
in <stage>; no results."

Files, all beside the input: the listings OUTTRE.TXT, OUTOSC.TXT and
<root>.QZO, the solution file <root>.T35, the solution registry TAPE35.INF,
the transit-time tables the segment file asks for (TBETAnn.TBL), and with
VOLTRINDATA YES in QZ.INI the transit-time data file <root>.VTI. The
listing <root>.QZO and the solution file <root>.T35 are one pair: after a
failure or a stop both are the earlier run's or both this run's. Settings:
QZ.INI.
)",
    "fault in an existing input (mesh-generator error, or cannot be read),\n"
    "       an input that a file of the chain would write over, or a standard\n"
    "       output redirected to the input, its segment file or a file of the chain",
    "a later stage failed, a file of the mesh generator other than the input\n"
    "       (OUTTRE.TXT, TAPE36, TAPE37) could not be opened or written, the\n"
    "       resonance search did not converge, the segment file <root>.SEG is\n"
    "       missing or unusable (only the frequency is printed), or the standard\n"
    "       output could not be written",
    true,
    "another run of DTLoscen, Trellan or ELLFORM holds the input's\n"
    "       directory (the stage files have fixed names), or the directory a link\n"
    "       at an output's name leads to: try again later (on a file system\n"
    "       without locks the run says at its start that the directory is not\n"
    "       protected, and goes on)"};

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the run: RunTrellan has no parameters, and its ChooseInput looks for the
  // input's name in platform::ProgramArguments(), falling back on ResolvedInput when no name was
  // given or no such file exists.
  qz::StartProgram(argc, argv, kUsage);
  // A run that gets as far as the summary ends inside this call through platform::ExitProgram, not
  // by main's implicit 0. With a mode found but no .SEG beside the input, PrintSummary prints the
  // frequency and returns false, and the status is 2.
  qz::RunTrellan();
}
