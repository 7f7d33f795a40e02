#include "solver/block_inversion.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/settings.h"
#include "platform/platform.h"

namespace qz {

namespace {

using V2 = double __attribute__((vector_size(16)));
using V4 = double __attribute__((vector_size(32)));
using VI4 = long long __attribute__((vector_size(32)));

constexpr int kMaxGroup = 32;  // pivot steps of a group at most
constexpr int kChunk = 8;      // columns a thread takes at a time
constexpr int kRowBlock = 8;   // rows of a block of the blocked multipliers
constexpr int kRowRange = 64;  // rows the columns of a chunk take in turn

// The multipliers of a group by blocks of kRowBlock rows: in block b, step
// t's multipliers of rows kRowBlock b .. kRowBlock (b+1) - 1 lie together at
// gb[b * stride + t * kRowBlock], so that a block of rows finds the
// multipliers of all the group's steps in one short stretch of memory.
struct BlockedMultipliers {
  const double* gb;
  std::size_t stride;  // count * kRowBlock
  std::size_t Offset(int i, int t) const {
    return static_cast<std::size_t>(i / kRowBlock) * stride + static_cast<std::size_t>(t) * kRowBlock +
           static_cast<std::size_t>(i % kRowBlock);
  }
  const double* At(int i, int t) const { return gb + Offset(i, t); }
};

// The steps first..first+count-1 of the elimination, as the panel found them.
struct PivotGroup {
  int n = 0;
  int first = 0;
  int count = 0;
  bool eliminated[kMaxGroup] = {};
  int exchangeRow[kMaxGroup] = {};  // the pivot row m of step t (0-based)
  double scale[kMaxGroup] = {};     // f = 1 / pivot
  // The rows the group exchanges or scales, in order, the positions of step
  // t's own row and its exchange row among them, and the multipliers of the
  // steps at those rows (step t at sg[t * sld]).
  std::vector<int> rows;
  int ownAt[kMaxGroup] = {};
  int exchangeAt[kMaxGroup] = {};
  std::vector<double> sg;
  std::size_t sld = 0;
  std::vector<double> gb;  // the multipliers of the steps by blocks of rows
  BlockedMultipliers Blocked() const { return {gb.data(), static_cast<std::size_t>(count) * kRowBlock}; }
};

// One column to bring up to date: the group's steps from `from` on.
struct Job {
  double* column;
  int from;
};

// What a thread keeps for the columns of one chunk: the group's rows of
// each column, the column's pivot-row values x of the steps that update it
// and those steps.
struct ChunkScratch {
  std::vector<double> rows;
  double x[kChunk][kMaxGroup];
  int steps[kChunk][kMaxGroup];
  int stepCount[kChunk];
};

template <typename V>
[[gnu::always_inline]] inline void LoadV(V& v, const double* p) {
  std::memcpy(&v, p, sizeof(V));
}
template <typename V>
[[gnu::always_inline]] inline void StoreV(double* p, const V& v) {
  std::memcpy(p, &v, sizeof(V));
}

// c(i) += g_s(i) x_s for every row i, over the steps s in their order.
template <typename V>
[[gnu::always_inline]] inline void UpdateOne(double* __restrict c, BlockedMultipliers g, const int* steps,
                                             const double* x, int count, int begin, int end) {
  constexpr int w = sizeof(V) / sizeof(double);
  constexpr int r = kRowBlock;
  int i = begin;
  // Two blocks of rows at a time, then one.
  for (; i + 2 * r <= end; i += 2 * r) {
    const double* ga = g.At(i, 0);
    const double* gc = g.At(i + r, 0);
    for (int h = 0; h < r; h += 2 * w) {
      V a0, a1, a2, a3;
      LoadV(a0, c + i + h);
      LoadV(a1, c + i + h + w);
      LoadV(a2, c + i + r + h);
      LoadV(a3, c + i + r + h + w);
      for (int s = 0; s < count; ++s) {
        const std::size_t o = static_cast<std::size_t>(steps[s]) * r + static_cast<std::size_t>(h);
        const double xs = x[s];
        V g0, g1, g2, g3;
        LoadV(g0, ga + o);
        LoadV(g1, ga + o + w);
        LoadV(g2, gc + o);
        LoadV(g3, gc + o + w);
        a0 = a0 + g0 * xs;
        a1 = a1 + g1 * xs;
        a2 = a2 + g2 * xs;
        a3 = a3 + g3 * xs;
      }
      StoreV(c + i + h, a0);
      StoreV(c + i + h + w, a1);
      StoreV(c + i + r + h, a2);
      StoreV(c + i + r + h + w, a3);
    }
  }
  for (; i + r <= end; i += r) {
    const double* ga = g.At(i, 0);
    for (int h = 0; h < r; h += 2 * w) {
      V a0, a1;
      LoadV(a0, c + i + h);
      LoadV(a1, c + i + h + w);
      for (int s = 0; s < count; ++s) {
        const std::size_t o = static_cast<std::size_t>(steps[s]) * r + static_cast<std::size_t>(h);
        V g0, g1;
        LoadV(g0, ga + o);
        LoadV(g1, ga + o + w);
        a0 = a0 + g0 * x[s];
        a1 = a1 + g1 * x[s];
      }
      StoreV(c + i + h, a0);
      StoreV(c + i + h + w, a1);
    }
  }
  for (; i < end; ++i) {
    const double* gi = g.At(i, 0);
    double a = c[i];
    for (int s = 0; s < count; ++s) a = a + gi[static_cast<std::size_t>(steps[s]) * r] * x[s];
    c[i] = a;
  }
}

// The same for four columns that take the same steps, each multiplier
// loaded once for the four.
template <typename V>
[[gnu::always_inline]] inline void UpdateFour(double* const* cols, BlockedMultipliers g, const int* steps,
                                              const double* const* x, int count, int begin, int end) {
  constexpr int w = sizeof(V) / sizeof(double);
  constexpr int r = kRowBlock;
  double* __restrict c0 = cols[0];
  double* __restrict c1 = cols[1];
  double* __restrict c2 = cols[2];
  double* __restrict c3 = cols[3];
  const double* x0 = x[0];
  const double* x1 = x[1];
  const double* x2 = x[2];
  const double* x3 = x[3];
  int i = begin;
  for (; i + r <= end; i += r) {
    const double* gi = g.At(i, 0);
    for (int h = 0; h < r; h += 2 * w) {
      const int e = i + h;
      V a00, a01, a10, a11, a20, a21, a30, a31;
      LoadV(a00, c0 + e);
      LoadV(a01, c0 + e + w);
      LoadV(a10, c1 + e);
      LoadV(a11, c1 + e + w);
      LoadV(a20, c2 + e);
      LoadV(a21, c2 + e + w);
      LoadV(a30, c3 + e);
      LoadV(a31, c3 + e + w);
      for (int s = 0; s < count; ++s) {
        const double* gp = gi + static_cast<std::size_t>(steps[s]) * r + static_cast<std::size_t>(h);
        V g0, g1;
        LoadV(g0, gp);
        LoadV(g1, gp + w);
        a00 = a00 + g0 * x0[s];
        a01 = a01 + g1 * x0[s];
        a10 = a10 + g0 * x1[s];
        a11 = a11 + g1 * x1[s];
        a20 = a20 + g0 * x2[s];
        a21 = a21 + g1 * x2[s];
        a30 = a30 + g0 * x3[s];
        a31 = a31 + g1 * x3[s];
      }
      StoreV(c0 + e, a00);
      StoreV(c0 + e + w, a01);
      StoreV(c1 + e, a10);
      StoreV(c1 + e + w, a11);
      StoreV(c2 + e, a20);
      StoreV(c2 + e + w, a21);
      StoreV(c3 + e, a30);
      StoreV(c3 + e + w, a31);
    }
  }
  for (; i < end; ++i) {
    const double* gi = g.At(i, 0);
    double a0 = c0[i], a1 = c1[i], a2 = c2[i], a3 = c3[i];
    for (int s = 0; s < count; ++s) {
      const double gs = gi[static_cast<std::size_t>(steps[s]) * r];
      a0 = a0 + gs * x0[s];
      a1 = a1 + gs * x1[s];
      a2 = a2 + gs * x2[s];
      a3 = a3 + gs * x3[s];
    }
    c0[i] = a0;
    c1[i] = a1;
    c2[i] = a2;
    c3[i] = a3;
  }
}

// The group's steps from `from` on at the group's rows of up to four
// columns side by side (row u of lane l in rows[u][l]; unused lanes hold
// ones and are ignored),
// in their order: the exchange, the scaling, then, in each lane whose
// pivot-row value x is not zero, x times the multipliers. The other rows
// only take those updates: each lane's steps and x go to the scratch.
[[gnu::always_inline]] inline void StepGroupRows(const PivotGroup& p, int from, int first, int lanes, V4* rows,
                                                 ChunkScratch& c) {
  const auto nrows = p.rows.size();
  V4 xs[kMaxGroup];
  VI4 updates[kMaxGroup];
  for (int t = from; t < p.count; ++t) {
    if (!p.eliminated[t]) continue;
    const int own = p.ownAt[t];
    if (p.exchangeAt[t] != own) {
      const V4 other = rows[p.exchangeAt[t]];
      rows[p.exchangeAt[t]] = rows[own];
      rows[own] = other;
    }
    rows[own] = rows[own] * p.scale[t];
    const V4 x = rows[own];
    const VI4 update = x != 0.0;
    xs[t] = x;
    updates[t] = update;
    const double* gt = p.sg.data() + static_cast<std::size_t>(t) * p.sld;
    if ((update[0] & update[1] & update[2] & update[3]) != 0) {
      for (std::size_t u = 0; u < nrows; ++u) rows[u] = rows[u] + gt[u] * x;
    } else if ((update[0] | update[1] | update[2] | update[3]) != 0) {
      for (std::size_t u = 0; u < nrows; ++u) rows[u] = update != 0 ? rows[u] + gt[u] * x : rows[u];
    }
  }
  for (int l = 0; l < lanes; ++l) {
    const int j = first + l;
    int count = 0;
    for (int t = from; t < p.count; ++t) {
      if (!p.eliminated[t] || updates[t][l] == 0) continue;
      c.x[j][count] = xs[t][l];
      c.steps[j][count] = t;
      ++count;
    }
    c.stepCount[j] = count;
  }
}

bool SameSteps(const ChunkScratch& c, int a, int b) {
  return c.stepCount[a] == c.stepCount[b] &&
         std::equal(c.steps[a], c.steps[a] + c.stepCount[a], c.steps[b]);
}

// Brings the columns of jobs[0..count) up to date with the group: each
// column's group rows step by step, then the rest in one pass over the
// column, four columns at a time where they take the same steps.
template <typename V>
[[gnu::always_inline]] inline void UpdateChunk(const PivotGroup& p, const Job* jobs, int count, ChunkScratch& c) {
  const std::size_t nrows = p.rows.size();
  // Four lanes side by side, on the alignment of four doubles.
  const auto base = reinterpret_cast<std::uintptr_t>(c.rows.data());
  V4* const lanes4 = reinterpret_cast<V4*>((base + sizeof(V4) - 1) / sizeof(V4) * sizeof(V4));
  // Up to four consecutive columns that start at the same step share a pass.
  int lanesAt[kChunk] = {};
  for (int j = 0; j < count;) {
    int lanes = 1;
    while (lanes < 4 && j + lanes < count && jobs[j + lanes].from == jobs[j].from) ++lanes;
    V4* s = lanes4 + static_cast<std::size_t>(j) * nrows;
    const double* c0 = jobs[j].column;
    const double* c1 = lanes > 1 ? jobs[j + 1].column : nullptr;
    const double* c2 = lanes > 2 ? jobs[j + 2].column : nullptr;
    const double* c3 = lanes > 3 ? jobs[j + 3].column : nullptr;
    for (std::size_t u = 0; u < nrows; ++u) {
      const int row = p.rows[u];
      s[u] = V4{c0[row], c1 ? c1[row] : 1.0, c2 ? c2[row] : 1.0, c3 ? c3[row] : 1.0};
    }
    StepGroupRows(p, jobs[j].from, j, lanes, s, c);
    lanesAt[j] = lanes;
    j += lanes;
  }
  // Columns that take the same steps go by four; the rows in ranges short
  // enough that the range's multipliers stay in the first-level cache
  // while every column of the chunk passes.
  int units[kChunk][4];
  int unitSize[kChunk];
  int unitCount = 0;
  bool done[kChunk] = {};
  for (int j = 0; j < count; ++j) {
    if (done[j] || c.stepCount[j] == 0) continue;
    int* unit = units[unitCount];
    int found = 1;
    unit[0] = j;
    for (int k = j + 1; k < count && found < 4; ++k)
      if (!done[k] && SameSteps(c, j, k)) unit[found++] = k;
    if (found < 4) found = 1;
    for (int q = 0; q < found; ++q) done[unit[q]] = true;
    unitSize[unitCount++] = found;
  }
  const BlockedMultipliers g = p.Blocked();
  for (int begin = 0; begin < p.n; begin += kRowRange) {
    const int end = std::min(p.n, begin + kRowRange);
    for (int u = 0; u < unitCount; ++u) {
      const int j = units[u][0];
      if (unitSize[u] == 4) {
        double* cols[4];
        const double* xs[4];
        for (int q = 0; q < 4; ++q) {
          cols[q] = jobs[units[u][q]].column;
          xs[q] = c.x[units[u][q]];
        }
        UpdateFour<V>(cols, g, c.steps[j], xs, c.stepCount[j], begin, end);
      } else {
        UpdateOne<V>(jobs[j].column, g, c.steps[j], c.x[j], c.stepCount[j], begin, end);
      }
    }
  }
  // The group rows last: the pass above gave them meaningless values.
  for (int j = 0; j < count; j += lanesAt[j]) {
    const V4* s = lanes4 + static_cast<std::size_t>(j) * nrows;
    for (std::size_t u = 0; u < nrows; ++u)
      for (int l = 0; l < lanesAt[j]; ++l) jobs[j + l].column[p.rows[u]] = s[u][l];
  }
}

// One step on one column: exchange, scale, and x times the multipliers
// when the pivot-row value x is not zero.
template <typename V>
[[gnu::always_inline]] inline void ApplyStep(const PivotGroup& p, int t, double* col) {
  const int k = p.first + t;
  const int m = p.exchangeRow[t];
  if (m != k) std::swap(col[m], col[k]);
  col[k] *= p.scale[t];
  const double x = col[k];
  if (x == 0.0) return;
  UpdateOne<V>(col, p.Blocked(), &t, &x, 1, 0, p.n);
}

void UpdateChunkV2(const PivotGroup& p, const Job* jobs, int count, ChunkScratch& c) {
  UpdateChunk<V2>(p, jobs, count, c);
}
void ApplyStepV2(const PivotGroup& p, int t, double* col) { ApplyStep<V2>(p, t, col); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) void UpdateChunkV4(const PivotGroup& p, const Job* jobs, int count,
                                                    ChunkScratch& c) {
  UpdateChunk<V4>(p, jobs, count, c);
}
__attribute__((target("avx2"))) void ApplyStepV4(const PivotGroup& p, int t, double* col) {
  ApplyStep<V4>(p, t, col);
}
#endif

struct Kernels {
  void (*updateChunk)(const PivotGroup&, const Job*, int, ChunkScratch&);
  void (*applyStep)(const PivotGroup&, int, double*);
};

Kernels ChosenKernels() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && UseWidestVectors) return {UpdateChunkV4, ApplyStepV4};
#endif
  return {UpdateChunkV2, ApplyStepV2};
}

void Pause() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Threads kept between calls that share out the chunks of a list of work.
// The list is cut into one stretch per thread, the same stretches from run to
// run, so that a thread finds its columns of the last run still in its own
// cache; a thread that has finished its stretch takes chunks from the
// others', so one that the system has not scheduled in time holds nobody up.
// Each stretch hands out its chunks through one counter that also carries
// the run's number. Idle helpers spin briefly, then sleep until the next run.
class WorkerPool {
 public:
  // False when the task could not do its work.
  using Task = PoolTask;
  static constexpr int kMaxThreads = 256;

  ~WorkerPool() { StopHelpers(); }

  // Ends the helper threads; the next run starts them again.
  void StopHelpers() {
    stop_.store(true);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    stop_.store(false);
  }

  // task(context, thread, start, count) for the chunks of `chunk` items of
  // 0..total-1, on up to `threads` threads (thread 0 is this one); fewer
  // when no more can be started. False when a task failed: the chunks after
  // the failure are skipped, and the call returns only once every thread has
  // finished the chunk it took.
  bool Run(int threads, int total, int chunk, Task task, void* context) {
    threads = std::clamp(threads, 1, kMaxThreads);
    while (static_cast<int>(threads_.size()) < threads - 1 && StartHelper()) {
    }
    threads = std::min(threads, static_cast<int>(threads_.size()) + 1);
    const unsigned run = generation_.load(std::memory_order_relaxed) + 1;
    task_ = task;
    context_ = context;
    chunk_.store(chunk, std::memory_order_relaxed);
    team_.store(threads, std::memory_order_relaxed);
    helpers_.store(threads - 1, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    // Both bounds carry the run's number: a helper still scanning the slots
    // of the last run never pairs an old bound with a new one.
    const std::uint64_t label = std::uint64_t{run} << 32;
    for (int t = 0; t < threads; ++t) {
      const auto begin = static_cast<std::uint64_t>(static_cast<long long>(total) * t / threads);
      const auto end = static_cast<std::uint64_t>(static_cast<long long>(total) * (t + 1) / threads);
      slots_[t].end.store(label | end, std::memory_order_release);
      slots_[t].next.store(label | begin, std::memory_order_release);
    }
    generation_.store(run, std::memory_order_release);
    generation_.notify_all();
    Work(0, run);
    for (int spin = 0; done_.load(std::memory_order_acquire) < total; ++spin) {
      if (spin < kSpin)
        Pause();
      else
        std::this_thread::yield();
    }
    return !failed_.load(std::memory_order_acquire);
  }

 private:
  static constexpr int kSpin = 2000;

  // One more helper; false when the system cannot start it.
  bool StartHelper() {
    if (HelperThreadCheck != nullptr && !HelperThreadCheck()) return false;
    const int index = static_cast<int>(threads_.size()) + 1;
    const unsigned seen = generation_.load(std::memory_order_relaxed);
    // A helper never takes a stop signal: the program's thread alone acts on
    // them, and once it blocks them at the end of the run none is heard.
    sigset_t kept;
    platform::BlockStopSignals(&kept);
    bool started = true;
    try {
      threads_.emplace_back([this, index, seen] { Loop(index, seen); });
    } catch (const std::system_error&) {
      started = false;
    } catch (const std::bad_alloc&) {
      started = false;
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return started;
  }

  // The run's number in the high half, an item in the low half.
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> next{0};  // the next item to hand out
    std::atomic<std::uint64_t> end{0};   // one past the stretch's last item
  };

  // Takes chunks of run `run`, from the thread's own stretch first, then
  // from the others', until none is left.
  void Work(int thread, unsigned run) {
    const int team = team_.load(std::memory_order_relaxed);
    for (int k = 0; k < team; ++k) {
      Slot& slot = slots_[(thread + k) % team];
      std::uint64_t next = slot.next.load(std::memory_order_acquire);
      for (;;) {
        const int chunk = chunk_.load(std::memory_order_relaxed);
        const ChunkClaim claim = ClaimChunk(next, slot.end.load(std::memory_order_acquire), run, chunk);
        if (claim.kind == ChunkClaim::Kind::Leave) return;
        if (claim.kind == ChunkClaim::Kind::UsedUp) break;
        if (!slot.next.compare_exchange_weak(next, next + static_cast<std::uint64_t>(chunk),
                                             std::memory_order_acq_rel, std::memory_order_acquire))
          continue;
        if (!failed_.load(std::memory_order_relaxed) && !task_(context_, thread, claim.start, claim.count))
          failed_.store(true, std::memory_order_relaxed);
        done_.fetch_add(claim.count, std::memory_order_release);
        next = slot.next.load(std::memory_order_acquire);
      }
    }
  }

  void Loop(int index, unsigned seen) {
    for (;;) {
      for (int spin = 0; generation_.load(std::memory_order_acquire) == seen; ++spin) {
        if (spin < kSpin)
          Pause();
        else
          generation_.wait(seen, std::memory_order_acquire);
      }
      seen = generation_.load(std::memory_order_acquire);
      if (stop_.load()) return;
      if (index <= helpers_.load(std::memory_order_relaxed)) Work(index, seen);
    }
  }

  std::vector<std::thread> threads_;
  std::atomic<unsigned> generation_{0};
  Slot slots_[kMaxThreads];
  std::atomic<int> done_{0};
  std::atomic<int> team_{1};
  std::atomic<int> helpers_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  Task task_ = nullptr;
  void* context_ = nullptr;
  std::atomic<int> chunk_{1};
};

WorkerPool& Workers() {
  static WorkerPool pool;
  return pool;
}

}  // namespace

ChunkClaim ClaimChunk(std::uint64_t next, std::uint64_t bound, unsigned run, int chunk) {
  if (static_cast<unsigned>(next >> 32) != run || static_cast<unsigned>(bound >> 32) != run) return {};
  const int start = static_cast<int>(next & 0xffffffffu);
  const int end = static_cast<int>(bound & 0xffffffffu);
  if (start >= end) return {ChunkClaim::Kind::UsedUp};
  return {ChunkClaim::Kind::Take, start, std::min(chunk, end - start)};
}

bool RunOnSolverPool(int threads, int total, int chunk, PoolTask task, void* context) {
  return Workers().Run(threads, total, chunk, task, context);
}

void StopSolverPoolHelpers() { Workers().StopHelpers(); }

namespace {

// The inversion's state between the steps: the group, the columns to bring
// up to date and each thread's scratch.
struct Inversion {
  PivotGroup group;
  std::vector<Job> jobs;
  std::vector<ChunkScratch> scratch;
  Kernels kernels{};
};

// False when the thread's scratch could not grow to the group's rows.
bool UpdateTask(void* context, int thread, int start, int count) {
  Inversion& v = *static_cast<Inversion*>(context);
  ChunkScratch& c = v.scratch[static_cast<std::size_t>(thread)];
  const std::size_t need = kChunk * 4 * v.group.rows.size() + 4;
  if (!TryAllocate(503, [&] {
        if (c.rows.size() < need) c.rows.resize(need);
      }))
    return false;
  v.kernels.updateChunk(v.group, v.jobs.data() + start, count, c);
  return true;
}

// The group size. A block that fits in the second-level cache stays there
// through all its steps, and small groups keep the work at the group's own
// rows (step by step) small. A larger block passes through that cache once
// per group, so the group grows with it: about ten times the square root of
// how many times the block fills the cache, in fours from 8 to 32.
int GroupSize(int n) {
  static const double cache = [] {
    const long size = ::sysconf(_SC_LEVEL2_CACHE_SIZE);
    return static_cast<double>(size > 0 ? size : 512L * 1024L);
  }();
  const double fills = 8.0 * n * n / cache;
  const int size = 4 * static_cast<int>(std::lround(2.5 * std::sqrt(fills)));
  return std::clamp(size, 8, kMaxGroup);
}

int ChosenGroupSize(int n) {
  const int size = GroupSizeSetting > 0 ? std::min(GroupSizeSetting, kMaxGroup) : GroupSize(n);
  return std::min(size, std::max(n, 1));
}

// Finds the pivots of steps first..first+count-1 on their own columns, each
// column brought up to date with the group's earlier steps first. Step t's
// multipliers go to the blocked multipliers; its column ends as the
// elimination leaves it.
void FindPivots(double* bb, PivotGroup& p, const Kernels& kernels, std::int32_t* pivot) {
  const int n = p.n;
  const auto un = static_cast<std::size_t>(n);
  for (int t = 0; t < p.count; ++t) {
    const int k = p.first + t;
    double* colk = bb + static_cast<std::size_t>(k) * un;
    for (int s = 0; s < t; ++s)
      if (p.eliminated[s]) kernels.applyStep(p, s, colk);
    if (colk[k] == 0.0) {
      colk[k] = 1.0;
      pivot[k] = k + 1;
      p.eliminated[t] = false;
      continue;
    }
    int m = k;
    double largest = std::fabs(colk[k]);
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(colk[i]) > largest) {
        largest = std::fabs(colk[i]);
        m = i;
      }
    }
    pivot[k] = m + 1;
    p.eliminated[t] = true;
    p.exchangeRow[t] = m;
    if (m != k) std::swap(colk[m], colk[k]);
    const double f = 1.0 / colk[k];
    p.scale[t] = f;
    colk[k] = 1.0;
    colk[k] *= f;
    // The other rows' multipliers; their column-k elements restart from 0
    // and row k keeps f (its multiplier is 0).
    const BlockedMultipliers g = p.Blocked();
    for (int i = 0; i < n; ++i) {
      p.gb[g.Offset(i, t)] = -colk[i];
      colk[i] = 0.0;
    }
    p.gb[g.Offset(k, t)] = 0.0;
    colk[k] = f;
    if (f != 0.0) UpdateOne<V2>(colk, g, &t, &f, 1, 0, n);
  }
}

// The rows the group exchanges or scales and the multipliers there.
void CollectGroupRows(PivotGroup& p) {
  p.rows.clear();
  for (int t = 0; t < p.count; ++t) {
    if (!p.eliminated[t]) continue;
    p.rows.push_back(p.first + t);
    p.rows.push_back(p.exchangeRow[t]);
  }
  std::sort(p.rows.begin(), p.rows.end());
  p.rows.erase(std::unique(p.rows.begin(), p.rows.end()), p.rows.end());
  auto at = [&p](int row) {
    return static_cast<int>(std::lower_bound(p.rows.begin(), p.rows.end(), row) - p.rows.begin());
  };
  p.sld = p.rows.size();
  if (p.sg.size() < kMaxGroup * p.sld) p.sg.resize(kMaxGroup * p.sld);
  const BlockedMultipliers g = p.Blocked();
  for (int t = 0; t < p.count; ++t) {
    if (!p.eliminated[t]) continue;
    p.ownAt[t] = at(p.first + t);
    p.exchangeAt[t] = at(p.exchangeRow[t]);
    double* sg = p.sg.data() + static_cast<std::size_t>(t) * p.sld;
    for (std::size_t u = 0; u < p.rows.size(); ++u) sg[u] = *g.At(p.rows[u], t);
  }
}

// The inversion; throws std::bad_alloc when a work area cannot grow.
bool Invert(double* bb, double* r, std::int32_t* pivot, int n, int threads) {
  // Work areas kept from call to call: one inversion runs at a time.
  static Inversion v;
  const auto un = static_cast<std::size_t>(n);
  PivotGroup& p = v.group;
  p.n = n;
  v.kernels = ChosenKernels();
  const int size = ChosenGroupSize(n);
  // Room for the multipliers of the largest group, by blocks of rows.
  const std::size_t blocked = static_cast<std::size_t>((n + kRowBlock - 1) / kRowBlock) * kMaxGroup * kRowBlock;
  if (p.gb.size() < blocked) p.gb.resize(blocked);
  threads = std::max(1, threads);
  if (v.scratch.size() < static_cast<std::size_t>(threads)) v.scratch.resize(static_cast<std::size_t>(threads));

  for (int first = 0; first < n; first += size) {
    // A stop signal is served between the groups, where no helper works:
    // the stop path ends the run within a group's time however large the
    // block is.
    platform::StopIfSignalled();
    p.first = first;
    p.count = std::min(size, n - first);
    FindPivots(bb, p, v.kernels, pivot);
    if (std::none_of(p.eliminated, p.eliminated + p.count, [](bool e) { return e; })) continue;
    CollectGroupRows(p);
    // Every other column and the right side take all of the group's steps;
    // the group's own columns those after their own.
    v.jobs.clear();
    for (int j = 0; j < n; ++j) {
      double* col = bb + static_cast<std::size_t>(j) * un;
      if (j < first || j >= first + p.count)
        v.jobs.push_back({col, 0});
      else if (j + 1 < first + p.count)
        v.jobs.push_back({col, j - first + 1});
    }
    v.jobs.push_back({r, 0});
    const int total = static_cast<int>(v.jobs.size());
    const long long work = static_cast<long long>(total) * n * p.count;
    const int team = static_cast<int>(
        std::min({static_cast<long long>(threads), (total + kChunk - 1LL) / kChunk, work / std::max(1LL, WorkPerThread)}));
    if (team <= 1) {
      for (int start = 0; start < total; start += kChunk)
        if (!UpdateTask(&v, 0, start, std::min(kChunk, total - start))) return false;
    } else if (!Workers().Run(team, total, kChunk, UpdateTask, &v)) {
      return false;
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    const int m = pivot[k] - 1;
    if (m != k)
      std::swap_ranges(bb + static_cast<std::size_t>(m) * un, bb + static_cast<std::size_t>(m + 1) * un,
                       bb + static_cast<std::size_t>(k) * un);
  }
  return true;
}

}  // namespace

bool InvertBlock(double* bb, double* r, std::int32_t* pivot, int n, int threads) {
  try {
    return Invert(bb, r, pivot, n, threads);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

int SolverThreadCount() {
  static const int available = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  }();
  const int limit = RunSettings.SOLVERTHREADS;
  return limit > 0 ? std::min(limit, available) : available;
}

}  // namespace qz
