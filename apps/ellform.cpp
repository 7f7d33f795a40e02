/*
 * Entry point of the builder of elliptical-cavity input: startup with the command line and the
 * usage record, then the run, which takes no arguments. The .QB and .SEG files named in the usage
 * are the ones Trellan's chain takes up afterwards.
 */
#include "common/run/program_start.h"
#include "ell/ellform.h"

namespace {

// The mesh example follows from the rule beside it: 0.2306 cm at 0.02 times the cell length means
// a cell of 11.53 cm, so a changed factor needs a new example. The fifth value is false here,
// where DTLoscen and Trellan pass true.
constexpr qz::ProgramUsage kUsage{"ELLFORM", R"(Usage: ELLFORM [control file]
       ELLFORM -h | --help | --version

Builds the outline of one cell of a multi-cell elliptical cavity for each
problem of the control file and writes the mesh-generator input and the
post-processor's segment file for it, for a run of Trellan.

Argument: the control file (.ELL; the extension may be left off, here and
at the prompt). Without one, the file is asked for at a terminal; without a
terminal this usage is printed on stderr and the program ends with 70.

MESH_SIZE (cm) sets the mesh spacing; without it (or at 0 or below) the
spacing is 0.02 times the cell length (0.2306 cm in examples/cavity9.ELL).

BETATABLE 2 writes TransitTimeTable = 4 into the .SEG (tables of T over
beta about the electrical centre), 0 or 1 TransitTimeTable = 3 (about the
geometric centre): the tables from BETASTART to BETASTOP in steps of
BETASTEP are written either way. .VTI files come only with VOLTRINDATA YES
in QZ.INI.

Files, all beside the control file: per problem <cells>C<prefix><seq>.QB
(the mesh-generator input, half of the cavity) and .SEG (the segment file).
Settings: QZ.INI.
)",
    "fault in the control file",
    "a problem refused or its files not written, or the standard output\n"
    "       could not be written",
    false,
    "another run of DTLoscen, Trellan or ELLFORM holds the control file's\n"
    "       directory (a chain there reads the files ELLFORM writes), or the\n"
    "       directory a link at an output's name leads to: try again later (on\n"
    "       a file system without locks the run says at its start that the\n"
    "       directory is not protected, and goes on)"};

}  // namespace

int main(int argc, char** argv) {
  qz::StartProgram(argc, argv, kUsage);
  // As in DTLoscen, returning from here means status 0.
  qz::RunEllform();
}
