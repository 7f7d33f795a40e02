// Reading a mesh-generator input of about 1 MB: the title lines, one REG
// group with its constants and line regions, then PO groups (straight points
// and arcs over continuation lines, with comments) to the end of the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/run/errors.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "mesh/input/namelist_reader.h"
#include "platform/platform.h"

namespace {

std::string GenerateInput(std::size_t targetBytes) {
  std::string text =
      "Benchmark input: a long outline of straight and curved boundary points\n\n"
      "&REG KPROB=1                     ; Quazel problem\n"
      "MAT=1                            ; Material air or empty space\n"
      "FREQ=1300.000                    ; Mode frequency\n"
      "NBSUP=1,NBSLO=0,NBSRT=0,NBSLF=0  ; Boundary conditions\n"
      "LINES=1 ICYLIN=1 NORM=0 EZERO=1000000. EPSO=1.0E-6 DSLOPE=-1\n"
      "DX=0.1\n"
      "YREG=3.5,5.0,6.5,8.0,\n9.5,\nLREG=1,20,28,36,44,52,\nLMAX=60 &\n\n"
      "; Start of boundary points\n";
  // Has to hold a whole group: an arc group with its three lines takes about 120 characters. A
  // longer one would be cut by snprintf and lose its closing &.
  char line[160];
  // The size is tested before a group is added, so the text ends with a complete group and passes
  // the target by less than one group.
  for (int i = 1; text.size() < targetBytes; ++i) {
    const double x = 0.001 * i;
    const double y = 10.0 + 0.5 * (i % 7);
    // Every fifth group is an arc. For i = 10, x = 0.010 and y = 10 + 0.5 * 3 = 11.5, so X0 =
    // 0.010 and Y0 = 10.5; its X and Y are the same in all arcs.
    if (i % 5 == 0) {
      std::snprintf(line, sizeof line, "&PO NT=2,X0=%.7f,Y0=%.6f,              ; %d\n    A=1.200000,AOVRB=1.000000,\n"
                    "    X=%.7f,Y=%.6f &\n", x, y - 1.0, i, 0.5, 0.25);
    } else {
      std::snprintf(line, sizeof line, "&PO X=%.7f,Y=%.6f &                    ; %d\n", x, y, i);
    }
    text += line;
  }
  return text;
}

void BM_ReadMeshInput(benchmark::State& state) {
  qz::platform::UseScripted();
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "qz_namelist_bench.qt";
  const std::string text = GenerateInput(1 << 20);
  // Binary mode keeps the file byte for byte as long as the text, whose size gives the throughput
  // below.
  std::ofstream(path, std::ios::binary) << text;
  qz::RunState.StageName = "Trellan";
  // Set before the arrays are allocated. The REG group above lists five YREG and six LREG values,
  // within the 8 given here.
  qz::MeshGeneratorSizes = qz::MeshGeneratorSizesData{8, 8};
  qz::AllocateLineRegionArrays();
  qz::OpenTextUnit(qz::kStageInputUnit, path.string(), qz::UnitMode::Read);
  qz::NamelistReaderState.InputFileName = path.string();

  long groups = 0;
  for (auto _ : state) {
    qz::ReadTitleLines();
    int status = 0;
    qz::ReadNamelist("REG", status);
    for (;;) {
      // Zeroed before each read, because the loop ends on the first nonzero status. Only 2, the
      // end of the input, counts as a proper end; another value marks the benchmark as failed.
      status = 0;
      qz::ReadNamelist("PO", status);
      if (status != 0) break;
      ++groups;
    }
    if (qz::Messages.ErrorNumber != 0 || status != 2) state.SkipWithError("the input did not read cleanly");
  }
  benchmark::DoNotOptimize(groups);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  qz::CloseUnit(qz::kStageInputUnit);
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadMeshInput)->Unit(benchmark::kMillisecond);

}  // namespace
