#include "solver/trial_solve.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "platform/platform.h"
#include "solver/block_inversion.h"
#include "solver/block_store.h"
#include "solver/rf_stage.h"
#include "solver/solver_data.h"

namespace qz {

namespace {

// A neighbour of a block point in the next or the previous block: its
// position q there, the coefficient j of the edge and the band column c.
struct Link {
  int q;
  int j;
  int c;
};

struct Links {
  Link link[3];
  int count = 0;
  void Add(int q, int j, int c) { link[count++] = {q, j, c}; }
};

// Block b, point k: row blocks take row L = b, column K = k; column blocks
// column K = b, row L = k.
struct BlockLayout {
  bool rows;
  int imax;
  int Point(int b, int k) const { return rows ? b * imax + k + 1 : k * imax + b + 1; }
  // Coefficients of the previous and the next point of the same block.
  int PreviousCoefficient(int k) const { return rows ? 3 : (k % 2 == 0 ? 5 : 4); }
  int NextCoefficient(int k) const { return rows ? 6 : (k % 2 == 0 ? 1 : 2); }
  // Neighbours of point k of block b in block b+1.
  Links Forward(int b, int k) const {
    Links l;
    if (rows) {
      if (b % 2 == 0) {
        l.Add(k - 1, 2, 1);
        l.Add(k, 1, 2);
      } else {
        l.Add(k, 2, 2);
        l.Add(k + 1, 1, 3);
      }
    } else if (k % 2 == 0) {
      l.Add(k, 6, 2);
    } else {
      l.Add(k - 1, 5, 1);
      l.Add(k, 6, 2);
      l.Add(k + 1, 1, 3);
    }
    return l;
  }
  // Neighbours of point k of block b+1 in block b.
  Links Back(int b, int k) const {
    Links l;
    if (rows) {
      if ((b + 1) % 2 == 0) {
        l.Add(k - 1, 4, 1);
        l.Add(k, 5, 2);
      } else {
        l.Add(k, 4, 2);
        l.Add(k + 1, 5, 3);
      }
    } else {
      l.Add(k, 3, 2);
      if (k % 2 == 0) {
        l.Add(k - 1, 4, 1);
        l.Add(k + 1, 2, 3);
      }
    }
    return l;
  }
};

// dd = bb * U, U(m, m-2+c) = cc(m, c): column j of dd takes column j of bb
// times cc(j, 2), then column j+1 times cc(j+1, 1), then column j-1 times
// cc(j-1, 3). 0-based.
void CouplingProduct(const double* __restrict bb, const double* __restrict cc, double* __restrict dd, int n) {
  const auto un = static_cast<std::size_t>(n);
  const double* c1 = cc;
  const double* c2 = cc + un;
  const double* c3 = cc + 2 * un;
  for (std::size_t j = 0; j < un; ++j) {
    double* __restrict d = dd + j * un;
    const double* b = bb + j * un;
    const double w2 = c2[j];
    for (std::size_t i = 0; i < un; ++i) d[i] = b[i] * w2;
    if (j + 1 < un && c1[j + 1] != 0.0) {
      const double* b1 = bb + (j + 1) * un;
      const double w = c1[j + 1];
      for (std::size_t i = 0; i < un; ++i) d[i] += b1[i] * w;
    }
    if (j > 0 && c3[j - 1] != 0.0) {
      const double* b3 = bb + (j - 1) * un;
      const double w = c3[j - 1];
      for (std::size_t i = 0; i < un; ++i) d[i] += b3[i] * w;
    }
  }
}

// bb(k, j) = -(sum over c of cc(k, c) dd(k-2+c, j)): the next block's
// diagonal block before its own equations are added. 0-based.
void NextDiagonalStart(const double* __restrict cc, const double* __restrict dd, double* __restrict bb, int n) {
  const auto un = static_cast<std::size_t>(n);
  const double* c1 = cc;
  const double* c2 = cc + un;
  const double* c3 = cc + 2 * un;
  for (std::size_t j = 0; j < un; ++j) {
    const double* d = dd + j * un;
    double* __restrict b = bb + j * un;
    for (std::size_t k = 0; k < un; ++k) {
      double s = 0.0;
      if (k > 0) s += c1[k] * d[k - 1];
      s += c2[k] * d[k];
      if (k + 1 < un) s += c3[k] * d[k + 1];
      b[k] = -s;
    }
  }
}

// "Writing record" / "Reading record", the block and the count in W columns.
void ShowProgress(std::string& text, const char* word, const fortran::EditDescriptor& format, int b, int count) {
  text.assign(word);
  text += " record";
  fortran::AppendFormatted(text, format, b);
  text += " of";
  fortran::AppendFormatted(text, format, count);
  platform::StatusBar(2, text);
  PollUserEvents(" ");
}

}  // namespace

void SolveTrialK2() {
  const auto start = std::chrono::steady_clock::now();
  const ProblemVariablesData& pv = ProblemVariables;
  MeshPointArraysData& mp = MeshPointArrays;
  SolverWorkArraysData& w = SolverWorkArrays;
  const int n = RfSolverState.BlockLength;
  const int count = RfSolverState.BlockCount;
  assert(n == std::min(pv.KMAX, pv.LMAX) && count == std::max(pv.KMAX, pv.LMAX));
  assert(w.BlockArraysN == n && w.VectorArraysN >= n && w.RowPivotN >= n);
  const BlockLayout layout{pv.KMAX <= pv.LMAX, pv.IMAX};
  const auto un = static_cast<std::size_t>(n);
  const int threads = SolverThreadCount();

  PointWeights& wt = w.wt;
  const IndexedVector<std::int8_t>& kscat = mp.kscat;
  IndexedVector<double>& a = mp.avector;
  double* bb = w.bb.data.data();
  double* dd = w.dd.data.data();
  double* cc = w.cc.data.data();
  double* rr0 = w.rr.data.data();
  double* as0 = w.as.data.data();
  double* ra0 = w.ra.data.data();
  // The vectors and the matrices indexed from 1.
  auto rr = [rr0](int k) -> double& { return rr0[k - 1]; };
  auto as = [as0](int k) -> double& { return as0[k - 1]; };
  auto ra = [ra0](int k) -> double& { return ra0[k - 1]; };
  auto B = [&](int i, int j) -> double& {
    return bb[static_cast<std::size_t>(j - 1) * un + static_cast<std::size_t>(i - 1)];
  };
  auto C = [&](int k, int c) -> double& {
    return cc[static_cast<std::size_t>(c - 1) * un + static_cast<std::size_t>(k - 1)];
  };
  const std::span<double> rrSpan(w.rr.data.data(), un);
  const std::span<double> ddSpan(w.dd.data);

  std::fill(as0, as0 + n, 0.0);
  std::fill(ra0, ra0 + n, 0.0);
  std::fill(w.bb.data.begin(), w.bb.data.end(), 0.0);

  const int width = static_cast<int>(std::log10(count + 0.1)) + 2;
  const fortran::EditDescriptor format = *fortran::ParseFormat("(i" + std::to_string(width) + ")");
  static std::string progress;
  progress.reserve(64);

  for (int b = 1; b <= count; ++b) {
    // The block's own equations.
    for (int k = 1; k <= n; ++k) {
      const int i = layout.Point(b, k);
      if (kscat(i) != 0) {
        rr(k) = a(i);
        continue;
      }
      B(k, k) += wt(0, i);
      if (k > 1) {
        const int q = layout.Point(b, k - 1);
        const int j = layout.PreviousCoefficient(k);
        if (kscat(q) == 0)
          B(k, k - 1) -= wt(j, i);
        else
          ra(k) += wt(j, i) * a(q);
      }
      if (k < n) {
        const int q = layout.Point(b, k + 1);
        const int j = layout.NextCoefficient(k);
        if (kscat(q) == 0)
          B(k, k + 1) -= wt(j, i);
        else
          ra(k) += wt(j, i) * a(q);
      }
      rr(k) = ra(k) - as(k);
    }

    // Coupling U to the next block; every band column is cleared first.
    if (b < count) {
      std::fill(w.cc.data.begin(), w.cc.data.end(), 0.0);
      for (int k = 1; k <= n; ++k) {
        const int i = layout.Point(b, k);
        if (kscat(i) != 0) continue;
        const Links links = layout.Forward(b, k);
        for (int l = 0; l < links.count; ++l) {
          const Link& link = links.link[l];
          if (link.q < 1 || link.q > n) continue;
          const int q = layout.Point(b + 1, link.q);
          if (kscat(q) == 0)
            C(k, link.c) = -wt(link.j, i);
          else
            rr(k) += wt(link.j, i) * a(q);
        }
      }
    }

    if (!BlockInversion(bb, rr0, w.nirow.data.data(), n, threads)) {
      BlockArraysMemoryError(n);
      return;
    }

    if (b < count) {
      CouplingProduct(bb, cc, dd, n);
      // Coupling L of block b+1 back to block b, and what block b leaves on it.
      for (int k = 1; k <= n; ++k) {
        const int i = layout.Point(b + 1, k);
        ra(k) = 0.0;
        C(k, 1) = 0.0;
        C(k, 2) = 0.0;
        C(k, 3) = 0.0;
        if (kscat(i) != 0) continue;
        const Links links = layout.Back(b, k);
        for (int l = 0; l < links.count; ++l) {
          const Link& link = links.link[l];
          if (link.q < 1 || link.q > n) continue;
          const int q = layout.Point(b, link.q);
          if (kscat(q) == 0)
            C(k, link.c) = -wt(link.j, i);
          else
            ra(k) += wt(link.j, i) * a(q);
        }
      }
      for (int k = 1; k <= n; ++k) {
        double s = 0.0;
        if (k > 1) s += C(k, 1) * rr(k - 1);
        s += C(k, 2) * rr(k);
        if (k < n) s += C(k, 3) * rr(k + 1);
        as(k) = s;
      }
      NextDiagonalStart(cc, dd, bb, n);

      ShowProgress(progress, "Writing", format, b, count);
      TempDataStore(rrSpan, ddSpan, n, count - 1, kStorePush);
      if (Messages.ErrorNumber > 0) return;
    }
  }
  for (int k = 1; k <= n; ++k) a(layout.Point(count, k)) = rr(k);

  for (int b = count - 1; b >= 1; --b) {
    ShowProgress(progress, "Reading", format, b, count);
    std::copy(rr0, rr0 + n, ra0);
    TempDataStore(rrSpan, ddSpan, n, count - 1, kStorePop);
    if (Messages.ErrorNumber > 0) return;
    // as = dd ra, summed over j in order, column by column.
    std::fill(as0, as0 + n, 0.0);
    for (int j = 1; j <= n; ++j) {
      const double x = ra(j);
      const double* d = dd + static_cast<std::size_t>(j - 1) * un;
      for (std::size_t k = 0; k < un; ++k) as0[k] += d[k] * x;
    }
    for (int k = 1; k <= n; ++k) {
      rr(k) = rr(k) - as(k);
      a(layout.Point(b, k)) = rr(k);
    }
  }

  RfSolverState.SolutionTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace qz
