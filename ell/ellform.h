// The main program of ELLFORM: start-up, the choice of the control file, the
// problem loop and the end of the run.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace qz {

inline constexpr int kEllPreferenceSlot = 20;

// The run's constants and the names and values of the current problem.
struct EllProblemData {
  double RadiansPerDegree = 4.0 * std::atan(1.0) / 180.0;
  int CurrentProblem = 1;         // index of the problem being built
  std::string RootName;           // output root of the current problem
  std::string MeshInputName;      // <root>.QB
  std::string SegFileName;        // <root>.SEG
  int RootPrefixLength = 4;       // characters of the prefix in the root
  int SequenceNumber = 0;
  double DesignFrequencyHz = 0.0;
  double ProblemBeta = 0.0;
  double BetaLambda = 0.0;  // cm
  int GeometryError = 0;    // 0 = no fault
  std::vector<std::string> RootsWritten;  // roots whose files this run has written
};

extern EllProblemData EllProblem;

// The output root of a problem: cells + "C" + the first 4 characters of the
// prefix (3 from 10 cells on) + the sequence number (ELL, 9, 1: 9CELL1).
std::string EllRootName(int numberOfCells, const std::string& prefix, int sequenceNumber);

// The whole program; it ends the process (exit code 0 at the normal end,
// 2 when a problem was skipped, 1 on a fault in the control file, 70 when no
// control file is chosen).
[[noreturn]] void RunEllform();

}  // namespace qz
