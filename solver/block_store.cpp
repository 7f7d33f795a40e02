#include "solver/block_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/files/protected_files.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "solver/scan_table.h"
#include "solver/scratch_drive.h"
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
  Messages.ErrorNumber = kStoppedInElimination;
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

// Error 509: the scratch file could not be created, written or read. The
// stage ends; no field is built from blocks that were lost.
void ScratchFileError(const std::string& verb, int error) {
  const std::string directory = ScratchFileState.ScratchDirectory;
  const std::string reason = std::strerror(error != 0 ? error : EIO);
  CloseScratchFile();
  RaiseError(509,
             {"The scratch file for temporary data in directory " + directory + " could not be " + verb + ":",
              reason + "."},
             "The scratch file for temporary data in directory " + directory + " could not be " + verb + ": " +
                 reason + ".  File OUTOSC.TXT has more information.");
}

// Moves count bytes at a 64-bit offset, completing short transfers and
// retrying interrupted ones; 0 or the errno of the failure (EIO at an
// unexpected end of file).
template <typename Transfer, typename Buffer>
int TransferAll(Transfer transfer, int fd, Buffer* data, std::size_t count, std::int64_t offset) {
  auto* bytes = reinterpret_cast<std::conditional_t<std::is_const_v<Buffer>, const char*, char*>>(data);
  while (count > 0) {
    const ssize_t done = transfer(fd, bytes, count, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    if (done == 0) return EIO;
    bytes += done;
    count -= static_cast<std::size_t>(done);
    offset += done;
  }
  return 0;
}

// The record layout of the scratch file: records of at most 32767 bytes,
// a block in RecordsPerBlock consecutive records.
void ComputeRecordLayout(BlockStoreData& s) {
  const std::int64_t blockBytes = std::int64_t{8} * s.n * s.n;
  std::int64_t d = 1;
  std::int64_t bytes = blockBytes;
  while (bytes >= 32768) {
    d *= 2;
    bytes = blockBytes / d;
  }
  s.RecordBytes = static_cast<int>(bytes);
  s.RealsPerRecord = s.RecordBytes / 8;
  std::int64_t records = d;
  while (std::int64_t{s.RealsPerRecord} * records < std::int64_t{s.n} * s.n) ++records;
  s.RecordsPerBlock = static_cast<int>(records);
}

// Creates the scratch file in the chosen directory, private to this user
// and this process, and unlinks it at once: nothing outlives the process.
bool CreateScratchFile() {
  ScratchFileStateData& f = ScratchFileState;
  const int fd = MakeUnnamedScratch(f.ScratchFilePath, ScratchCreate);
  if (fd < 0) {
    ScratchFileError("created", errno);
    return false;
  }
  f.Descriptor = fd;
  RunState.ScratchFileOpen = 1;
  CloseScratchFileHook = &CloseScratchFile;
  return true;
}

void NoScratchDriveError() {
  const std::string program = Trimmed(RunState.TuningProgramName);
  RaiseError(505,
             {"Not enough memory or disk space available for the temporary data arrays.",
              "The code cannot find any valid drives.  Set the configuration parameter",
              "TAPE40 in the [Global] or [" + program + "] section of file QZ.INI to indicate which",
              "directories to use for temporary data arrays.  Currently, the following directories",
              "are included: " + Trimmed(RunSettings.TAPE40) + "."},
             "There is not enough memory or disk space available for the temporary data arrays.  File "
             "OUTOSC.TXT has more information.");
}

void ShortOfSpaceError() {
  const BlockStoreData& s = BlockStore;
  const std::string program = Trimmed(RunState.TuningProgramName);
  const std::string directory = ScratchFileState.ScratchDirectory;
  RaiseError(506,
             {"Not enough memory or disk space available for the temporary data arrays.",
              "Free up at least" + AmountText(s.DiskNeedKB - ScratchFileState.ScratchDriveFreeKB) +
                  " in directory " + directory + " or provide at least" + AmountText(s.DiskNeedKB),
              "in another directory.  Use the TAPE40 configuration parameter in the [Global]",
              "or [" + program + "] section of file QZ.INI to indicate which directories to use for",
              "temporary data arrays.  " + program + " currently searches the following directories: " +
                  Trimmed(RunSettings.TAPE40) + "."},
             "There is not enough memory or disk space available for the temporary data arrays.  File "
             "OUTOSC.TXT has more information.");
}

// The blocks do not fit in the memory available: how much they need and how
// much there is, so that the user sees why a scratch directory is wanted.
void MemoryShortLines(std::int64_t needKB, std::int64_t roomKB) {
  Rule();
  ListLine(kIndent + "Not enough memory for the temporary data arrays: they need a scratch file.");
  ListLine(SizeLine("Needed:", needKB));
  if (roomKB >= 0) ListLine(SizeLine("Available:", roomKB));
}

// A block store of up to gigabytes is cleared or first filled in pieces of
// this many values (64 MB), serving a stop signal between them: a stop
// waits for one piece, not for the whole store.
constexpr std::size_t kPiece = std::size_t{1} << 23;

void ClearHeldBlocks(std::vector<double>& blocks) {
  for (std::size_t at = 0; at < blocks.size(); at += kPiece) {
    platform::StopIfSignalled();
    const std::size_t end = std::min(blocks.size(), at + kPiece);
    std::fill(blocks.begin() + static_cast<std::ptrdiff_t>(at), blocks.begin() + static_cast<std::ptrdiff_t>(end), 0.0);
  }
}

// The fill of a new store touches every page, which takes seconds on a
// large mesh.
void AllocateBlocks(IndexedMatrix<double>& blocks, int rows, int columns) {
  const std::size_t size = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  blocks.data.reserve(size);
  while (blocks.data.size() < size) {
    platform::StopIfSignalled();
    blocks.data.resize(std::min(size, blocks.data.size() + kPiece), 0.0);
  }
  blocks.rows = rows;
  blocks.columns = columns;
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
  // A store of the same dimensions already held is used again as it is.
  const bool held = s.DddAllocated && s.ddd.rows == n * n && s.ddd.columns == m;
  // Under overcommit a block store larger than the memory left does not fail
  // to allocate: its zero fill calls the out-of-memory killer instead. The
  // store this process holds is freed before the new one is allocated, so
  // its size counts as available.
  bool memoryShort = false;
  std::int64_t roomKB = -1;  // what the blocks may take; -1 when unknown
  if (!disk && !held) {
    const std::int64_t available = AvailableMemoryQuery();
    if (available >= 0) {
      const std::int64_t heldKB = s.DddAllocated ? static_cast<std::int64_t>(s.ddd.data.size() * 8 / 1024) : 0;
      roomKB = std::max<std::int64_t>(0, available + heldKB - s.OwnMemoryKB);
      memoryShort = s.BlockStoreKB > roomKB;
    }
  }
  if (!disk && !held && !memoryShort) {
    s.ddd = {};
    s.DddAllocated = false;
    // A failed allocation sends the blocks to disk.
    if (TryAllocate(505, [&] { AllocateBlocks(s.ddd, n * n, m); }))
      s.DddAllocated = true;
    else
      memoryShort = true;
  }
  if (memoryShort) {
    disk = true;
    MemoryShortLines(s.BlockStoreKB, roomKB);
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
  CloseScratchFile();
  if (s.BlocksOnDisk == 1 && ScratchFileState.ScratchDirectory.empty()) {
    NoScratchDriveError();
    return;
  }
  if (s.DiskNeedKB > ScratchFileState.ScratchDriveFreeKB) {
    ShortOfSpaceError();
    return;
  }

  std::fill(s.rrr.data.begin(), s.rrr.data.end(), 0.0);
  s.MemoryUsedKB = s.VectorStoreKB;
  s.NextVectorColumn = 1;
  if (s.BlocksOnDisk == 1) {
    ComputeRecordLayout(s);
    if (!CreateScratchFile()) return;
    const std::string sentence = "Creating file " + ScratchFileState.ScratchFilePath + " for temporary data storage.";
    const double kb = static_cast<double>(s.RealsPerRecord) * s.RecordsPerBlock * 8.0 * s.m / 1024.0;
    const std::string size = kIndent + Fixed("File length:", 12) + fortran::F(kb <= 1000.0 ? kb : kb * 0.001, 14, 3) +
                             (kb <= 1000.0 ? " K" : " M");
    Rule();
    ListLine(kIndent + sentence);
    ListLine(size);
    PollUserEvents(sentence + " " + size);
  } else {
    ClearHeldBlocks(s.ddd.data);
    s.MemoryUsedKB += s.BlockStoreKB;
  }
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

// Writes or reads the block at record slot (from 1) in the record layout.
template <typename Buffer, typename Transfer>
int TransferBlock(Transfer transfer, Buffer* block, int slot) {
  const BlockStoreData& s = BlockStore;
  const int fd = ScratchFileState.Descriptor;
  const std::int64_t first = std::int64_t{slot - 1} * s.RecordBytes;
  const std::size_t reals = static_cast<std::size_t>(s.n) * static_cast<std::size_t>(s.n);
  // Records without padding: the block lies in the file as in memory.
  if (s.RecordBytes == 8 * s.RealsPerRecord) return TransferAll(transfer, fd, block, reals * 8, first);
  for (int j = 0; j < s.RecordsPerBlock; ++j) {
    const std::size_t from = static_cast<std::size_t>(j) * static_cast<std::size_t>(s.RealsPerRecord);
    if (from >= reals) break;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(s.RealsPerRecord), reals - from);
    const int error = TransferAll(transfer, fd, block + from, count * 8, first + std::int64_t{j} * s.RecordBytes);
    if (error != 0) return error;
  }
  return 0;
}

void Push(std::span<const double> vector, std::span<const double> block, int n) {
  BlockStoreData& s = BlockStore;
  assert(n == s.n && s.NextVectorColumn <= s.m);
  const auto nn = static_cast<std::size_t>(n);
  std::copy_n(vector.begin(), nn, s.rrr.data.begin() + static_cast<std::ptrdiff_t>((s.NextVectorColumn - 1) * nn));
  ++s.NextVectorColumn;
  if (s.BlocksOnDisk == 1) {
    const int error = TransferBlock(ScratchWrite, block.data(), s.NextBlockSlot);
    if (error != 0) {
      ScratchFileError("written", error);
      return;
    }
    s.NextBlockSlot += s.RecordsPerBlock;
    return;
  }
  std::copy_n(block.begin(), nn * nn,
              s.ddd.data.begin() + static_cast<std::ptrdiff_t>((s.NextBlockSlot - 1) * nn * nn));
  ++s.NextBlockSlot;
}

void Pop(std::span<double> vector, std::span<double> block, int n) {
  BlockStoreData& s = BlockStore;
  assert(n == s.n && s.NextVectorColumn > 1 && s.NextBlockSlot > 1);
  const auto nn = static_cast<std::size_t>(n);
  --s.NextVectorColumn;
  std::copy_n(s.rrr.data.begin() + static_cast<std::ptrdiff_t>((s.NextVectorColumn - 1) * nn), nn, vector.begin());
  if (s.BlocksOnDisk == 1) {
    s.NextBlockSlot -= s.RecordsPerBlock;
    const int error = TransferBlock(ScratchRead, block.data(), s.NextBlockSlot);
    if (error != 0) ScratchFileError("read", error);
    return;
  }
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

// The file was unlinked when it was created: closing the descriptor deletes
// it, and no path is ever removed (the name may be another file's by now).
void CloseScratchFile() {
  if (ScratchFileState.Descriptor >= 0) ::close(ScratchFileState.Descriptor);
  ScratchFileState.Descriptor = -1;
  RunState.ScratchFileOpen = 0;
}

}  // namespace qz
