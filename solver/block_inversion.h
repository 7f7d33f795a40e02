// The inversion of a diagonal block of the trial solve: Gauss-Jordan
// elimination with row pivoting, applied to the right side alongside. The
// pivot steps go in groups: once a group's pivots are known, every other
// column takes the whole group's updates while it is in cache, in vector
// registers as wide as the processor has, and the columns are shared out
// among threads. Each element still receives the operations of the plain
// step-by-step elimination in the same order, so a finite result is the same
// bit for bit whatever the group size, the vector width or the thread count
// (a NaN's sign and payload bits may differ).
#pragma once

#include <cstdint>

namespace qz {

// Inverts the n x n block bb (column-major) in place with the row operations
// applied to r(0..n-1) alongside; pivot[k] receives the row (from 1) chosen
// at step k. A diagonal element that is exactly zero when its column is
// reached becomes 1 and its column is not eliminated. threads >= 1; a thread
// that cannot be started leaves the work to those there are. False when
// memory for the work areas ran out: bb and r are then left half done. A
// stop signal that came ends the run through the stop path between the
// pivot groups (platform::StopIfSignalled), while no helper thread works.
bool InvertBlock(double* bb, double* r, std::int32_t* pivot, int n, int threads);

// The threads of the trial solve: the processors this process may run on,
// limited by the SOLVERTHREADS setting when that is above 0.
int SolverThreadCount();

// The inversion the trial solve calls; tests put a reference one in its place.
inline bool (*BlockInversion)(double* bb, double* r, std::int32_t* pivot, int n, int threads) = &InvertBlock;

// False keeps the inversion on the two-wide kernel every x86-64 has; tests
// compare it with the widest one.
inline bool UseWidestVectors = true;

// Element updates of a group per thread at least: below that a helper's
// wake-up and the columns it takes over from another cache cost more than
// its share of the work saves (a 149-point block runs on one thread). Tests
// lower it so that small blocks spread over threads too.
inline long long WorkPerThread = 1LL << 18;

// Pivot steps of a group (1 to 32); 0 takes the size that suits the block
// and the second-level cache. Tests set it to reach every group size.
inline int GroupSizeSetting = 0;

// Consulted before a helper thread is started; false makes the start fail as
// a system out of threads would. Null in the programs; tests set it.
inline bool (*HelperThreadCheck)() = nullptr;

// The inversion's thread pool: task(context, thread, start, count) for the
// chunks of `chunk` items of 0..total-1 on up to `threads` threads (thread 0
// is the caller's); each item is in exactly one chunk. False when a task
// returned false; the call returns once every thread has finished its chunk.
using PoolTask = bool (*)(void* context, int thread, int start, int count);
bool RunOnSolverPool(int threads, int total, int chunk, PoolTask task, void* context);
// Ends the pool's helper threads (tests: the next run starts them anew).
void StopSolverPoolHelpers();

// The pool's hand-out of one chunk. Each thread's stretch of the items has a
// counter `next` (the next item to hand out) and a bound (one past its last
// item), both with the run's number in their high half and an item in their
// low half. What a thread of run `run` may do with the pair it loaded: leave
// (either belongs to another run: a helper late from the last run never
// pairs an old counter with a new bound), pass on to the next stretch (this
// one is used up), or take the items start .. start+count-1 by moving the
// counter on by `chunk`.
struct ChunkClaim {
  enum class Kind { Leave, UsedUp, Take };
  Kind kind = Kind::Leave;
  int start = 0;
  int count = 0;
};
ChunkClaim ClaimChunk(std::uint64_t next, std::uint64_t bound, unsigned run, int chunk);

}  // namespace qz
