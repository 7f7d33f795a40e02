#include "solver/block_store.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>

#include "common/allocation.h"
#include "common/errors.h"
#include "common/event_poll.h"
#include "common/fortran_format.h"
#include "common/number_format.h"
#include "common/problem_constants.h"
#include "common/run_state.h"
#include "common/settings.h"
#include "common/text.h"
#include "common/units.h"
#include "solver/scan_table.h"
#include "solver/solver_data.h"

namespace qz {

namespace {

const std::string kIndent(6, ' ');

void ListLine(const std::string& line) { WriteUnitLine(kListingUnit, line); }

void Rule() { ListLine(kIndent + std::string(64, '-')); }

// An amount of KB in the unit the listings show: KB up to 1000, else MB.
double AmountValue(std::int64_t kb) { return kb <= 1000 ? static_cast<double>(kb) : static_cast<double>(kb) * 0.001; }
const char* AmountUnit(std::int64_t kb) { return kb <= 1000 ? " K" : " M"; }

std::string SizeLine(const std::string& label, std::int64_t kb) {
  return kIndent + Fixed(label, 12) + fortran::F(AmountValue(kb), 14, 3) + AmountUnit(kb);
}

// The amount inside a message sentence: four significant digits and the unit.
std::string AmountText(std::int64_t kb) {
  FormatReals({AmountValue(kb)}, 1, 4);
  return Trimmed(FormattedValues.Slot[1]) + AmountUnit(kb);
}

// The user's stop key: a pending Escape opens the stop menu; Stop chosen
// there ends the stage (error 56, no listing line, no box).
bool StopChosen() {
  if (RunState.EscapePressed == 0) return false;
  RunState.EscapePressed = 0;
  EscapeMenu(ProblemVariables.ICYCLE);
  if (RunState.StopRequested == 0) return false;
  CloseScratchFile();
  EndScanTable();
  Messages.ErrorNumber = 56;
  return true;
}

void VectorStoreError() {
  RaiseError(508,
             {"Not enough memory available for a temporary data array needed to invert the.",
              "tridiagonal matrix.  Try to free up at least" + AmountText(BlockStore.VectorStoreKB) +
                  "by closing other applications."},
             "There is not enough memory for a temporary data array needed to invert the tridiagonal matrix  File "
             "OUTOSC.TXT has more information.");
}

void NoScratchDriveError() {
  const std::string program = Trimmed(RunState.TuningProgramName);
  RaiseError(505,
             {"Not enough memory or disk space available for the temporary data arrays.",
              "The code cannot find any valid drives.  Set the configuration parameter",
              "TAPE40 in the [Global] or [" + program + "] section of file QZ.INI to indicate which",
              "drives to use for temporary data arrays.  Currently, the following drives",
              "are included: " + Trimmed(RunSettings.TAPE40) + "."},
             "There is not enough memory or disk space available for the temporary data arrays.  File "
             "OUTOSC.TXT has more information.");
}

void SetUp(int n, int m) {
  BlockStoreData& s = BlockStore;
  n = std::max(n, 0);
  m = std::max(m, 0);
  s.n = n;
  s.m = m;
  s.VectorStoreKB = std::int64_t{8} * n * m / 1024;
  s.BlockStoreKB = std::int64_t{8} * n * n * m / 1024;
  s.OwnMemoryKB = std::int64_t{103} * ProblemVariables.ITOT / 1024 + 3000;

  if (!s.RrrAllocated || s.rrr.rows != n || s.rrr.columns != m) {
    s.rrr = {};
    s.RrrAllocated = false;
    if (!TryAllocate(508, [&] { s.rrr.Allocate(n, m); })) {
      VectorStoreError();
      return;
    }
    s.RrrAllocated = true;
  }

  const int limit = RunSettings.MAXMEMAVAILABLE;
  bool disk = SameText(RunSettings.STORETEMPDATAINRAM, "NO") || (limit > 0 && limit - s.OwnMemoryKB < s.BlockStoreKB);
  if (!disk && (!s.DddAllocated || s.ddd.rows != n * n || s.ddd.columns != m)) {
    s.ddd = {};
    s.DddAllocated = false;
    // A failed allocation sends the blocks to disk.
    if (TryAllocate(505, [&] { s.ddd.Allocate(n * n, m); }))
      s.DddAllocated = true;
    else
      disk = true;
  }
  if (disk) {
    s.BlocksOnDisk = 1;
    s.ddd = {};
    s.DddAllocated = false;
    s.DiskNeedKB = s.BlockStoreKB;
  } else {
    s.BlocksOnDisk = 0;
    s.DiskNeedKB = 0;
  }
  // The blocks have no scratch file to go to.
  if (s.BlocksOnDisk == 1) {
    NoScratchDriveError();
    return;
  }

  std::fill(s.rrr.data.begin(), s.rrr.data.end(), 0.0);
  s.MemoryUsedKB = s.VectorStoreKB;
  s.NextVectorColumn = 1;
  std::fill(s.ddd.data.begin(), s.ddd.data.end(), 0.0);
  s.MemoryUsedKB += s.BlockStoreKB;
  s.NextBlockSlot = 1;

  if (s.MemoryUsedKB > 0) {
    const std::string sentence = "Writing temporary data arrays to memory.";
    const std::string size = SizeLine("Memory used:", s.MemoryUsedKB);
    Rule();
    ListLine(kIndent + sentence);
    ListLine(size);
    PollUserEvents(sentence + " " + size);
  }
  Rule();
}

void Push(std::span<const double> vector, std::span<const double> block, int n) {
  BlockStoreData& s = BlockStore;
  assert(n == s.n && s.NextVectorColumn <= s.m && s.BlocksOnDisk == 0);
  const auto nn = static_cast<std::size_t>(n);
  std::copy_n(vector.begin(), nn, s.rrr.data.begin() + static_cast<std::ptrdiff_t>((s.NextVectorColumn - 1) * nn));
  ++s.NextVectorColumn;
  std::copy_n(block.begin(), nn * nn,
              s.ddd.data.begin() + static_cast<std::ptrdiff_t>((s.NextBlockSlot - 1) * nn * nn));
  ++s.NextBlockSlot;
}

void Pop(std::span<double> vector, std::span<double> block, int n) {
  BlockStoreData& s = BlockStore;
  assert(n == s.n && s.NextVectorColumn > 1 && s.NextBlockSlot > 1 && s.BlocksOnDisk == 0);
  const auto nn = static_cast<std::size_t>(n);
  --s.NextVectorColumn;
  std::copy_n(s.rrr.data.begin() + static_cast<std::ptrdiff_t>((s.NextVectorColumn - 1) * nn), nn, vector.begin());
  --s.NextBlockSlot;
  std::copy_n(s.ddd.data.begin() + static_cast<std::ptrdiff_t>((s.NextBlockSlot - 1) * nn * nn), nn * nn,
              block.begin());
}

}  // namespace

void TempDataStore(std::span<double> vector, std::span<double> block, int n, int m, int mode) {
  if (StopChosen()) return;
  switch (mode) {
    case kStoreSetUp:
      SetUp(n, m);
      break;
    case kStorePush:
      assert(vector.size() >= static_cast<std::size_t>(n) && block.size() >= static_cast<std::size_t>(n) * n);
      Push(vector, block, n);
      break;
    case kStorePop:
      assert(vector.size() >= static_cast<std::size_t>(n) && block.size() >= static_cast<std::size_t>(n) * n);
      Pop(vector, block, n);
      break;
    default:
      break;
  }
}

void CloseScratchFile() {
  if (RunState.ScratchFileOpen != 1) return;
  CloseUnit(kScratchUnit, true);
  RunState.ScratchFileOpen = 0;
}

}  // namespace qz
