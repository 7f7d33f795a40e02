// The whole mesh completion on fixture boundary-point files: the run-wide
// values a tuning program sets before the chain (the smoothing settings, 26
// setup parameters, the input's name), the solution file read back record
// by record, and the checks that hold for every completed mesh.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/stage_files.h"
#include "common/control/tuning_interface.h"
#include "common/problem/solution_file.h"
#include "common/run/stage_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion.h"
#include "tests/mesh/completion/mesh_completion_support.h"

namespace qz::testing {

using Bytes = std::vector<std::uint8_t>;

// The records of a file of framed records (count, bytes, count).
// A solution file still being built is read under its temporary name (it
// takes its name when the chain has written its field).
inline std::vector<Bytes> ReadRecords(const std::filesystem::path& path) {
  std::filesystem::path read = path;
  if (SolutionFilePending() && std::filesystem::path(Trimmed(StageFileNames.SolutionFileShortName)) == path) {
    FlushUnit(kSolutionUnit);
    read = UnitPath(kSolutionUnit);
  }
  const Bytes file = ReadBytes(read);
  std::vector<Bytes> records;
  std::size_t pos = 0;
  while (pos + 4 <= file.size()) {
    std::uint32_t n = 0;
    std::memcpy(&n, file.data() + pos, 4);
    if (pos + 8 + n > file.size()) {
      ADD_FAILURE() << "record " << records.size() + 1 << " runs past the end";
      break;
    }
    records.emplace_back(file.begin() + static_cast<long>(pos + 4), file.begin() + static_cast<long>(pos + 4 + n));
    pos += 8 + n;
  }
  EXPECT_EQ(pos, file.size());
  return records;
}

inline double RealAt(const Bytes& b, std::size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// Signed area of a closed outline (shoelace).
inline double OutlineArea(const std::vector<Tape36Point>& points) {
  double twice = 0.0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    twice += points[i].x * points[i + 1].y - points[i + 1].x * points[i].y;
  return 0.5 * twice;
}

class MeshFinishTest : public MeshCompletionTest {
 protected:
  static constexpr int kSetupCount = 26;

  // The fixture files and the values the stage driver and the tuning
  // program leave, without running the stage.
  static void PrepareWhole(const std::vector<Tape36Region>& regions, const std::vector<Tape36Segment>& segments,
                           int itot = 338) {
    WriteTape36(regions, segments);
    Prepare(regions, static_cast<int>(segments.size()), itot);
    ProblemVariablesData& p = ProblemVariables;
    p.RHOXY = 1.6;
    p.OMEGAM = 0.001;
    p.IRMAX = 25;
    p.EPSO = 1.0e-6;
    p.INFODATA = kSetupCount;
    SetupParameters.tpvalue.Allocate(kSetupCount);
    SetupParameters.tpname.Allocate(kSetupCount);
    for (int i = 1; i <= kSetupCount; ++i) {
      SetupParameters.tpvalue(i) = 1.5 * i;
      SetupParameters.tpname(i) = "PARAMETER " + std::to_string(i);
    }
    StageFileNames.InputFilePath = "PILLBOX.QT";
    RunState.GeneratorName = "DTLoscen";
  }
  // The whole stage; returns ErrorNumber.
  static int Complete(const std::vector<Tape36Region>& regions, const std::vector<Tape36Segment>& segments,
                      int itot = 338) {
    PrepareWhole(regions, segments, itot);
    CompleteMesh();
    return Messages.ErrorNumber;
  }

  // What holds for every completed mesh: the class counts add up, the drive
  // point (when there is one) ends irlax, the region areas add up to the total, which is the
  // outline's area, and without bad triangles every region triangle is
  // positive.
  static void ExpectConsistent(double outlineArea) {
    const ProblemVariablesData& p = ProblemVariables;
    EXPECT_EQ(p.NPINP, p.NAIR + p.NINTER + p.NFE + p.NBND + p.NSPL);
    if (RunState.RfStageEnabled == 1) {
      EXPECT_EQ(MeshPointArrays.irlax(p.NPINP), p.NDRI);
    }
    double regions = 0.0;
    for (int r = 0; r <= p.NREG; ++r) regions += MeshCompletionWork.area(r);
    EXPECT_NEAR(regions, p.XYAREA * p.CONV * p.CONV, 1e-9);
    // (TAPE36 carries nine significant digits.)
    EXPECT_NEAR(p.XYAREA * p.CONV * p.CONV, outlineArea, 1e-7);
    if (p.NEGAT == 0)
      for (int r = 1; r <= p.NREG; ++r)
        if (RegionTable.mat(r) != 0) {
          EXPECT_GT(Triangles(r).smallest, 0.0) << "region " << r;
        }
  }

  // Listing lines starting with the prefix.
  static int CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }
  // Rows of the smoothing table (a cycle number in six columns).
  static int SweepRows(const std::vector<std::string>& lines) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.size() == 70 && l.substr(0, 6).find_first_not_of(' ') != std::string::npos &&
             std::isdigit(static_cast<unsigned char>(l[5]));
    }));
  }
};

}  // namespace qz::testing
