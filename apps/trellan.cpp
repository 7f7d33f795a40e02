#include "apps/chain_driver.h"
#include "common/run/program_start.h"

namespace {

constexpr qz::ProgramUsage kUsage{"Trellan", R"(Usage: Trellan [mesh-generator input]
       Trellan -h | --help | --version

Runs the solver chain in one go on a mesh-generator input: the mesh
generator, the RF field solver (a resonance search from the input's FREQ)
and the field post-processor, which reads the segment file <root>.SEG beside
the input. Prints the frequency and the figures of merit of the mode found.

Argument: the mesh-generator input (.QT, or an ELLFORM .QB; the extension
may be left off). Without one, the input is looked for as a stage started
on its own does: the suite's recent solution file, else a file prompt at a
terminal; either needs the solution file <root>.T35 of an earlier run
beside the input.

Files, all beside the input: the listings OUTTRE.TXT, OUTOSC.TXT and
<root>.QZO, and the solution file <root>.T35. Settings: QZ.INI.
)",
    "fault in the input (the mesh generator's error, or it cannot be read)",
    "a later stage failed, or the resonance search did not converge"};

}  // namespace

int main(int argc, char** argv) {
  qz::StartProgram(argc, argv, kUsage);
  qz::RunTrellan();
}
