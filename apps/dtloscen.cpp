#include "common/run/program_start.h"
#include "dtl/dtloscen.h"

namespace {

constexpr qz::ProgramUsage kUsage{"DTLoscen", R"(Usage: DTLoscen [control file]
       DTLoscen -h | --help | --version

Tunes the cells of a drift-tube linac. For each cell of the control file it
writes the mesh-generator input, runs the mesh generator, the RF field solver
and the field post-processor, and varies one dimension of the cell until the
frequency lies within the cell's tolerance.

Argument: the control file (.DTL; the extension may be left off). Without
one, the file is asked for at a terminal.

Files, all beside the control file: the run log <root>.LOG; per cell the
mesh-generator input <prefix><seq>.QT, the segment file .SEG, the listing
.QZO and the solution file .T35; the stage listings OUTTRE.TXT and
OUTOSC.TXT; the control file with the tuned values under the next free
number (tank01.DTL gives tank02.DTL). Settings: QZ.INI.
)",
    "fault in the control file",
    "at least one cell not tuned, or the run log could not be written"};

}  // namespace

int main(int argc, char** argv) {
  qz::StartProgram(argc, argv, kUsage);
  qz::RunDtlOscen();
}
