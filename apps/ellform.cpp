#include "common/run/program_start.h"
#include "ell/ellform.h"

namespace {

constexpr qz::ProgramUsage kUsage{"ELLFORM", R"(Usage: ELLFORM [control file]
       ELLFORM -h | --help | --version

Builds the outline of one cell of a multi-cell elliptical cavity for each
problem of the control file and writes the mesh-generator input and the
post-processor's segment file for it, for a run of Trellan.

Argument: the control file (.ELL; the extension may be left off). Without
one, the file is asked for at a terminal.

Files, all beside the control file: per problem <cells>C<prefix><seq>.QB
(the mesh-generator input, half of the cavity) and .SEG (the segment file).
Settings: QZ.INI.
)",
    "fault in the control file",
    "a problem refused or its files not written"};

}  // namespace

int main(int argc, char** argv) {
  qz::StartProgram(argc, argv, kUsage);
  qz::RunEllform();
}
