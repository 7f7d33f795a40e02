/*
 * Evens out the mesh by sweeping repeatedly over a list of nodes and moving each one in the shared
 * coordinate arrays. The list is built once, before the first sweep, from the region marks and the
 * ordered point list, so the points must be classified by then. Two records, one per coordinate,
 * gather sums during a sweep; these yield the residual that can end the loop and the contraction
 * that adjusts the next factor.
 */
#include "mesh/completion/mesh_optimisation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/files/units.h"
#include "mesh/completion/mesh_completion_data.h"
#include "mesh/completion/point_classes.h"
#include "platform/platform.h"

namespace qz {

namespace {

constexpr int kMaxSweeps = 400;
constexpr int kPollInterval = 10;
// What Finish does in the stop menu of the optimisation.
constexpr std::string_view kFinishOptimisationText =
    "Choose Finish if you think the mesh is well enough optimized to proceed with the resonance search (Oscen).";

void Listing(const std::string& line) { WriteUnitLine(kListingUnit, line); }

// The estimates of one coordinate.
struct Relaxation {
  double rho = 0.0;       // over-relaxation factor
  double eta = 1.0;       // this sweep's move size over the previous sweep's
  double residual = 1.0;  // relative residual of the last sweep
  double previousMoves = 0.0;  // sum of squared moves of the previous sweep
  double sum = 0.0;            // sum of the new coordinates of the last sweep
  double moves = 0.0;          // this sweep: sum of squared moves
  double spread = 0.0;         // this sweep: sum of squared deviations from the last mean

  // A zero divisor leaves the former value: after the first sweep previousMoves is still 0, so eta
  // stays 1. The sums are of squares, so moves falling from 4 to 1 give eta 0.5.
  void EndSweep() {
    if (spread != 0.0) residual = std::sqrt(moves / spread);
    if (previousMoves != 0.0) eta = std::sqrt(moves / previousMoves);
    previousMoves = moves;
  }
  std::string Columns() const {
    return fortran::ES(residual, 13, 3) + fortran::F(eta, 9, 4) + fortran::F(rho, 9, 4) + " ";
  }
};

std::string CycleText(int cycle, const Relaxation& x, const Relaxation& y) {
  return "Cycle " + IntegerTextTrimmed(cycle) + " Residual =" + fortran::ES(std::max(x.residual, y.residual), 9, 2);
}

// The points this call moves, in scan order: the interior and freed points,
// and a lone drive point whose triangles all lie inside the problem.
std::vector<std::int32_t> MovablePoints() {
  const MeshCompletionWorkData& w = MeshCompletionWork;
  const ProblemVariablesData& p = ProblemVariables;
  int drive = 0;
  if (p.KPROB == 1 && p.NSPL == 1 && p.NPINP >= 1) {
    // Classification puts special points last, so with exactly one of them the final entry of
    // irlax is the drive point. A drive of 0 matches no node.
    drive = MeshPointArrays.irlax(p.NPINP);
    if (!SurroundedByMaterial(drive)) drive = 0;
  }
  std::vector<std::int32_t> points;
  for (int l = 1; l <= p.LMAX; ++l)
    for (int k = 1; k <= p.KMAX; ++k) {
      const int i = NodeIndex(k, l);
      // Every triangle kind is smoothed with equal weights.
      if (w.kregl(i) != 0 || i == drive) points.push_back(i);
    }
  return points;
}

void NoInteriorPointError() {
  const std::string a = "There are no interior points in the mesh.  Check the Trellan input file",
                    b = "to be sure at least one region is closed.";
  RaiseError(457, {a, b}, a + " " + b);
}

void Finish(const std::string& line, const std::string& status) {
  Listing(line);
  platform::StatusBar(1, status);
  PollUserEvents(" ");
}

}  // namespace

double ReestimateRelaxation(double rho, double eta, double omegam) {
  // With rho 1, eta 0.64 and omegam 0, lambda is 0.64 / 0.8 = 0.8 and the new factor 2 / (1 + 0.6)
  // = 1.25.
  const double lambda = (rho + eta - 1.0) / (rho * std::sqrt(eta));
  // Written as a negation so that NaN, which 0 / 0 gives when rho is 1 and eta 0, also keeps the
  // old factor.
  if (!(std::fabs(lambda) < 1.0)) return rho;
  const double next = 2.0 / (1.0 + std::sqrt(1.0 - lambda * lambda)) + omegam;
  return next < 2.0 ? next : rho;
}

void OptimizeMeshSor() {
  ProblemVariablesData& p = ProblemVariables;
  MeshPointArraysData& m = MeshPointArrays;
  if (p.NPONTS == 0) {
    NoInteriorPointError();
    return;
  }
  Listing("Optimizing mesh by successive over relaxation...");
  platform::StatusBar(1, "Optimizing mesh...");
  platform::StatusBar(2, "");
  PollUserEvents(" ");
  Listing(std::string(10, ' ') + "-------X coordinate--------     -------Y coordinate--------");
  Listing("Cycle      Residual     ETA      RHO       Residual     ETA      RHO");
  Listing("");

  Relaxation x, y;
  x.rho = y.rho = p.RHOXY;
  p.LCYCLE = 0;
  // A Finish request left from before would otherwise end the loop after one sweep.
  RunState.FinishRequested = 0;
  RunState.EscapeArmed = 1;
  const std::vector<std::int32_t> points = MovablePoints();
  const int imax = p.IMAX;
  const double count = p.NPONTS;
  const int irmax = std::max(p.IRMAX, 1);
  IndexedVector<double>& xx = m.xx;
  IndexedVector<double>& yy = m.yy;

  for (;;) {
    // This sweep's mean is unknown until it ends, so deviations are taken from the previous one;
    // in the first sweep the mean is 0.
    const double meanX = x.sum / count, meanY = y.sum / count;
    x.sum = y.sum = x.moves = y.moves = x.spread = y.spread = 0.0;
    const double rhoX = x.rho, rhoY = y.rho;
    for (const std::int32_t i : points) {
      // The two neighbours in an adjoining row have K - 1 and K on even rows, K and K + 1 on odd
      // ones. With IMAX 10, node 24 (row 2) uses 33 and 34 above, node 14 (row 1) uses 24 and 25.
      const int shift = ((i - 1) / imax) % 2;
      const int up = i + imax + shift, down = i - imax + shift;
      const double sx = xx(i - 1) + xx(i + 1) + xx(up - 1) + xx(up) + xx(down - 1) + xx(down);
      const double sy = yy(i - 1) + yy(i + 1) + yy(up - 1) + yy(up) + yy(down - 1) + yy(down);
      const double x0 = xx(i), y0 = yy(i);
      // A factor of 1 lands on the neighbours' mean, a larger one beyond it: from 0 towards a mean
      // of 2, factor 1.5 gives 3.
      const double x1 = x0 + rhoX * (sx / 6.0 - x0), y1 = y0 + rhoY * (sy / 6.0 - y0);
      x.sum += x1;
      x.moves += (x1 - x0) * (x1 - x0);
      x.spread += (x1 - meanX) * (x1 - meanX);
      xx(i) = x1;
      y.sum += y1;
      y.moves += (y1 - y0) * (y1 - y0);
      y.spread += (y1 - meanY) * (y1 - meanY);
      yy(i) = y1;
    }
    x.EndSweep();
    y.EndSweep();
    ++p.LCYCLE;
    Listing(fortran::I(p.LCYCLE, 6) + x.Columns() + y.Columns());

    if (p.LCYCLE % kPollInterval == 0) {
      platform::StatusBar(2, CycleText(p.LCYCLE, x, y));
      PollUserEvents(" ");
    }
    if (RunState.EscapePressed != 0) {
      RunState.EscapePressed = 0;
      EscapeMenu(p.LCYCLE, kFinishOptimisationText);
      // Stop leaves at once with the points as they stand; a Finish request waits for the test at
      // the loop's end.
      if (RunState.StopRequested != 0) {
        RunState.EscapeArmed = 0;
        Messages.ErrorNumber = kStoppedInMeshOptimisation;
        return;
      }
    }
    if (p.LCYCLE % irmax == 0) {
      x.rho = ReestimateRelaxation(x.rho, x.eta, p.OMEGAM);
      y.rho = ReestimateRelaxation(y.rho, y.eta, p.OMEGAM);
    }
    // Tested before the sweep limit, so a mesh that converges in sweep 400 is reported as
    // converged.
    if (x.residual < p.EPSO && y.residual < p.EPSO) {
      Finish("Iteration converged.", "Iteration converged.");
      break;
    }
    if (p.LCYCLE >= kMaxSweeps) {
      Finish("Iteration stopped at the maximum number of cycles.", "Stopped at maximum cycle.");
      break;
    }
    if (RunState.FinishRequested != 0) {
      Finish("Iteration stopped after cycle " + IntegerTextTrimmed(p.LCYCLE) + " at user request.",
             "Stopped at user request.");
      break;
    }
  }
  RunState.EscapeArmed = 0;
  // The loop shows the cycle only every tenth sweep, so the last one is shown here.
  platform::StatusBar(2, CycleText(p.LCYCLE, x, y));
  PollUserEvents(" ");
}

}  // namespace qz
