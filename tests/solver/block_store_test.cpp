// The block store: last in first out, bit for bit; where the blocks go;
// the set-up's listing and status lines; errors 508, 505 and 56.
#include "solver/block_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "resources/dialogs.h"
#include "solver/solver_data.h"
#include "tests/solver/solver_test_support.h"

namespace qz {
namespace {

// Drives TempDataStore through set-up, push and pop, and checks what it leaves in BlockStore, the
// listing, the status line and the error number. A set-up with the dimensions comes first; pushes
// then fill columns from 1 upward and pops hand them back from the last. The fixtures built on
// BlockStoreTest vary what decides between memory and disk: a configured limit, a setting, the
// machine's free memory or a failed allocation. Blocks sent to disk end the set-up with error 505
// here, as there is no scratch file to take them. The inputs are globals, so they must be in place
// before the set-up call.
const std::string kRule = "      " + std::string(64, '-');

class BlockStoreTest : public testing::SolverTest {
 protected:
  void SetUp() override {
    SolverTest::SetUp();
    // The 5011 KB kept for the program follows from this value, and the limits and free-memory
    // figures below are built on that sum; changing it moves their boundaries.
    ProblemVariables.ITOT = 20000;
  }
  // Set-up takes no data, only the block length n and the capacity m in pairs, so the vector and
  // block arguments are empty.
  void SetUpStore(int n, int m) { TempDataStore({}, {}, n, m, kStoreSetUp); }
};

TEST_F(BlockStoreTest, PairsComeBackBitForBitInReverseOrder) {
  const int n = 5, m = 4;
  SetUpStore(n, m);
  ASSERT_EQ(Messages.ErrorNumber, 0);
  std::mt19937_64 random(9);
  std::vector<std::vector<double>> vectors, blocks;
  for (int p = 0; p < m; ++p) {
    std::vector<double> v(n), b(n * n);
    // The mask clears the sign and the lowest exponent bit. The exponent can then never be all
    // ones, which rules out infinities and NaNs; a NaN would fail the comparison below even if it
    // came back intact.
    for (double& x : v) x = std::bit_cast<double>(random() & 0x7fefffffffffffffULL);
    // Same mask but with the sign bit kept, so blocks also carry negative values.
    for (double& x : b) x = std::bit_cast<double>(random() & 0xffefffffffffffffULL);
    vectors.push_back(v);
    blocks.push_back(b);
    TempDataStore(v, b, n, m, kStorePush);
  }
  for (int p = m - 1; p >= 0; --p) {
    std::vector<double> v(n), b(n * n);
    TempDataStore(v, b, n, m, kStorePop);
    EXPECT_EQ(v, vectors[p]);
    EXPECT_EQ(b, blocks[p]);
  }
  // Both counters hold the next free place, counted from 1, so 1 means an empty store.
  EXPECT_EQ(BlockStore.NextVectorColumn, 1);
  EXPECT_EQ(BlockStore.NextBlockSlot, 1);
  // Any other mode does nothing.
  std::vector<double> v(n, 1.0), b(n * n, 1.0);
  TempDataStore(v, b, n, m, 3);
  EXPECT_EQ(BlockStore.NextVectorColumn, 1);
  EXPECT_EQ(v, std::vector<double>(n, 1.0));
}

TEST_F(BlockStoreTest, SetUpWithTheSameDimensionsKeepsTheArrays) {
  SetUpStore(6, 3);
  // The raw addresses are kept because equal dimensions alone would not show that the arrays were
  // reused and not allocated again.
  const double* rrr = BlockStore.rrr.data.data();
  const double* ddd = BlockStore.ddd.data.data();
  std::vector<double> v(6, 2.0), b(36, 3.0);
  TempDataStore(v, b, 6, 3, kStorePush);
  SetUpStore(6, 3);
  EXPECT_EQ(BlockStore.rrr.data.data(), rrr);
  EXPECT_EQ(BlockStore.ddd.data.data(), ddd);
  EXPECT_EQ(BlockStore.NextVectorColumn, 1);  // emptied and cleared
  EXPECT_EQ(BlockStore.rrr(1, 1), 0.0);
  SetUpStore(7, 3);
  EXPECT_EQ(BlockStore.rrr.rows, 7);
  // A block is held as one column of n * n values, hence 49 rows for n = 7.
  EXPECT_EQ(BlockStore.ddd.rows, 49);
}

// Where the blocks go: ITOT 20000 keeps 5011 KB for the program.
struct PlaceCase {
  const char* name;
  int n, m;
  int limit;              // MAXMEMAVAILABLE
  const char* keepInRam;  // STORETEMPDATAINRAM
  // 8 * n * n * m / 1024 in whole KB: 40 and 480 give 6000, 8 and 9978 give 4989.
  std::int64_t blockKB;
  bool disk;
};

class BlockPlaceTest : public BlockStoreTest, public ::testing::WithParamInterface<PlaceCase> {};

// The blocks stay in memory while they and the program's share do not exceed the limit: 5011 +
// 4989 = 10000 still fits, 5011 + 6000 = 11011 does not. The vectors are left out of the sum; the
// 8 by 9978 case has 623 KB of them and would otherwise go over.
TEST_P(BlockPlaceTest, MemoryRuleDecides) {
  const PlaceCase& c = GetParam();
  RunSettings.MAXMEMAVAILABLE = c.limit;
  RunSettings.STORETEMPDATAINRAM = c.keepInRam;
  SetUpStore(c.n, c.m);
  EXPECT_EQ(BlockStore.OwnMemoryKB, 5011);
  EXPECT_EQ(BlockStore.BlockStoreKB, c.blockKB);
  EXPECT_EQ(BlockStore.BlocksOnDisk, c.disk ? 1 : 0);
  // The vectors stay in memory even when the blocks go to disk.
  EXPECT_TRUE(BlockStore.RrrAllocated);
  EXPECT_EQ(BlockStore.DddAllocated, !c.disk);
  // No scratch file yet: blocks bound for the disk end the set-up with 505.
  EXPECT_EQ(Messages.ErrorNumber, c.disk ? 505 : 0);
  EXPECT_EQ(BlockStore.DiskNeedKB, c.disk ? c.blockKB : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockPlaceTest,
                         ::testing::Values(PlaceCase{"OverTheLimit", 40, 480, 10000, "", 6000, true},
                                           PlaceCase{"WithinTheLimit", 8, 9978, 10000, "", 4989, false},
                                           PlaceCase{"DefaultSetsNoLimit", 40, 480, -1, "", 6000, false},
                                           PlaceCase{"ZeroSetsNoLimit", 40, 480, 0, "", 6000, false},
                                           PlaceCase{"KeptOutOfMemory", 8, 9978, 10000, "NO", 4989, true}),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

TEST_F(BlockStoreTest, LowerCaseNoInTheSettingsFileKeepsBlocksOutOfMemory) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ReadSettings opens it.
  std::ofstream("QZ.INI") << "[GLOBAL]\nSTORETEMPDATAINRAM = no\nTAPE40 = DE\n";
  RunState.TuningProgramKeyword = "DTLOSCEN";
  ReadSettings();
  ASSERT_EQ(RunSettings.STORETEMPDATAINRAM, "NO");
  // Only 125 KB of blocks, and the listing below has no lines about a shortage: the setting alone
  // sends them to disk.
  SetUpStore(40, 10);
  EXPECT_EQ(BlockStore.BlocksOnDisk, 1);
  EXPECT_FALSE(BlockStore.DddAllocated);
  EXPECT_EQ(Messages.ErrorNumber, 505);
  EXPECT_EQ(ListingLines(),
            (std::vector<std::string>{
                "", "Error 505", "Not enough memory or disk space available for the temporary data arrays.",
                "The code cannot find any valid drives.  Set the configuration parameter",
                "TAPE40 in the [Global] or [DTLoscen] section of file QZ.INI to indicate which",
                "directories to use for temporary data arrays.  Currently, the following directories", "are included: DE."}));
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].text,
            "There is not enough memory or disk space available for the temporary data arrays.  File OUTOSC.TXT has "
            "more information.");
}

TEST_F(BlockStoreTest, SetUpListsAndShowsTheMemoryUsed) {
  SetUpStore(40, 480);  // 150 KB of vectors and 6000 KB of blocks
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(BlockStore.VectorStoreKB, 150);
  EXPECT_EQ(BlockStore.MemoryUsedKB, 6150);
  EXPECT_EQ(ListingLines(), (std::vector<std::string>{kRule, "      Writing temporary data arrays to memory.",
                                                      "      Memory used:         6.150 M", kRule}));
  // The status line carries both listing lines joined into one.
  EXPECT_EQ(Trimmed(EventPoll.StatusLines(EventPoll.StatusLineIndex)),
            "Writing temporary data arrays to memory.       Memory used:         6.150 M");

  // Opening for writing empties the listing, so the next comparison sees the second set-up alone.
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
  // Sizes are cut to whole KB: the vectors take 640 bytes and count as 0, the blocks take 2560
  // bytes and count as 2. Below 1000 KB the figure is listed in K, above it in M after division by
  // 1000, as with 6150 and 6.150 M.
  SetUpStore(4, 20);  // 0 KB of vectors, 2 KB of blocks
  EXPECT_EQ(ListingLines(), (std::vector<std::string>{kRule, "      Writing temporary data arrays to memory.",
                                                      "      Memory used:         2.000 K", kRule}));
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
  SetUpStore(1, 1);  // nothing worth a KB: only the closing rule
  EXPECT_EQ(BlockStore.MemoryUsedKB, 0);
  EXPECT_EQ(ListingLines(), (std::vector<std::string>{kRule}));
}

TEST_F(BlockStoreTest, VectorArrayThatCannotBeAllocatedIsError508) {
  // The check is asked with the error number tied to an allocation, and false makes that
  // allocation fail. Refusing 508 hits the vectors and refusing 505 the blocks.
  AllocationCheck = [](int error) { return error != 508; };
  SetUpStore(300, 3000);  // 7031 KB of vectors; KB figures in 64 bits
  EXPECT_EQ(Messages.ErrorNumber, 508);
  EXPECT_FALSE(BlockStore.RrrAllocated);
  // The product is 2160000000 bytes, above the largest 32-bit signed integer, so it has to be
  // formed in 64 bits before the division.
  EXPECT_EQ(BlockStore.BlockStoreKB, std::int64_t{8} * 300 * 300 * 3000 / 1024);
  EXPECT_EQ(ListingLines(),
            (std::vector<std::string>{"", "Error 508",
                                      "Not enough memory available for a temporary data array needed to invert the.",
                                      "tridiagonal matrix.  Try to free up at least 7.031 Mby closing other "
                                      "applications."}));
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].text,
            "There is not enough memory for a temporary data array needed to invert the tridiagonal matrix  File "
            "OUTOSC.TXT has more information.");
}

// A refused block allocation is not an error in itself: the store turns to the disk, and 505 comes
// from finding no place there. The blocks need only 7 KB, so size plays no part.
TEST_F(BlockStoreTest, BlocksThatCannotBeAllocatedGoToDisk) {
  AllocationCheck = [](int error) { return error != 505; };
  SetUpStore(10, 10);
  EXPECT_EQ(BlockStore.BlocksOnDisk, 1);
  EXPECT_EQ(Messages.ErrorNumber, 505);
}

// The machine's free memory decides with the store this process already
// holds counted as available: it is reused when its dimensions are the same
// and freed before a store of other dimensions is allocated.
struct HeldStoreCase {
  const char* name;
  int n2;                   // block length of the second set-up (capacity 480)
  std::int64_t available;   // KB the query reports at the second set-up
  bool disk;
};

class HeldStoreTest : public BlockStoreTest, public ::testing::WithParamInterface<HeldStoreCase> {
 protected:
  void TearDown() override {
    // The query is a global that outlives the fixture; left in place, it would decide where the
    // blocks of later tests go.
    AvailableMemoryQuery = [] { return std::int64_t{-1}; };
    BlockStoreTest::TearDown();
  }
};

// Room for blocks is the reported memory plus the 6000 KB held, less 5011. With 6011 reported that
// is 7000, enough for the 5415 KB of length 38. With 0 reported it is 989, yet length 40 still
// passes because a store of the same dimensions is kept whatever the memory.
TEST_P(HeldStoreTest, HeldStoreCountsAsAvailable) {
  const HeldStoreCase& c = GetParam();
  AvailableMemoryQuery = [] { return std::int64_t{20000}; };
  SetUpStore(40, 480);  // 6000 KB of blocks, 5011 KB kept for the program
  ASSERT_EQ(Messages.ErrorNumber, 0);
  ASSERT_EQ(BlockStore.BlocksOnDisk, 0);
  const double* held = BlockStore.ddd.data.data();
  // Static, because a lambda without captures can read only variables of static storage duration.
  static std::int64_t available;
  available = c.available;
  AvailableMemoryQuery = [] { return available; };
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
  SetUpStore(c.n2, 480);
  EXPECT_EQ(BlockStore.BlocksOnDisk, c.disk ? 1 : 0);
  EXPECT_EQ(BlockStore.DddAllocated, !c.disk);
  EXPECT_EQ(Messages.ErrorNumber, c.disk ? 505 : 0);  // no scratch directory
  // Only equal dimensions promise the same array; for length 38 a new one is allocated.
  if (!c.disk && c.n2 == 40) {
    EXPECT_EQ(BlockStore.ddd.data.data(), held);
  }
  const std::vector<std::string> lines = ListingLines();
  if (c.disk) {
    // Why the scratch file is wanted: what the blocks need and what is left.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{
                  kRule, "      Not enough memory for the temporary data arrays: they need a scratch file.",
                  "      Needed:              9.375 M",  // 50 x 50 x 480 reals
                  "      Available:           9.000 M"}));  // 8011 + 6000 held - 5011
    // The fifth line is the blank one that opens an error report.
    EXPECT_EQ(lines[5], "Error 505");
  } else {
    EXPECT_EQ(lines[1], "      Writing temporary data arrays to memory.");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldStoreTest,
    ::testing::Values(HeldStoreCase{"SameSizeFitsWithTheHeldStore", 40, 5011 + 1000, false},
                      HeldStoreCase{"SameSizeReusedWhateverTheMemory", 40, 0, false},
                      HeldStoreCase{"OtherSizeFitsOnceTheHeldStoreIsFreed", 38, 5011 + 1000, false},
                      HeldStoreCase{"OtherSizeThatDoesNotFitGoesToDisk", 50, 5011 + 3000, true}),
    [](const ::testing::TestParamInfo<HeldStoreCase>& info) { return std::string(info.param.name); });

// An Escape seen by the event poll before a push opens the stop menu there.
class StoreStopTest : public BlockStoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(StoreStopTest, StopEndsWithError56OtherChoicesLetThePushComplete) {
  const int button = GetParam();
  SetUpStore(2, 2);
  StartTable();
  // The count is taken before the push so that lines added by the stop menu or by error 56 would
  // show. Append mode then keeps the lines already counted.
  const std::size_t listed = ListingLines().size();
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Append));
  RunState.EscapeArmed = 1;
  script->Push(platform::EventType::KeyPress, 27);
  // The answer is queued in advance, as the menu opens inside the push and waits for a button
  // there.
  script->PushButtonPress(button);
  // The poll only records the key; the menu appears at the next push, which also clears the flag.
  PollUserEvents(" ");
  EXPECT_EQ(RunState.EscapePressed, 1);

  std::vector<double> v{1.0, 2.0}, b{1.0, 2.0, 3.0, 4.0};
  TempDataStore(v, b, 2, 2, kStorePush);
  EXPECT_EQ(RunState.EscapePressed, 0);
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].id, resources::kStopMenuDialog);
  EXPECT_EQ(ListingLines().size(), listed);
  const bool stop = button == resources::kButtonStop;
  EXPECT_EQ(Messages.ErrorNumber, stop ? 56 : 0);
  // Stop abandons the push before anything is stored, so the counter stays at 1. The other two
  // choices store the pair and move it to 2.
  EXPECT_EQ(BlockStore.NextVectorColumn, stop ? 1 : 2);
  EXPECT_EQ(RfSolverState.ScanTableOpen, stop ? 0 : 1);
  EXPECT_EQ(TableEnded(), stop);
  // After Stop the table has already ended, and a second call must leave it so; after the other
  // choices this call ends it.
  EndScanTable();
  EXPECT_TRUE(TableEnded());
}

INSTANTIATE_TEST_SUITE_P(Choices, StoreStopTest,
                         ::testing::Values(resources::kButtonStop, resources::kButtonFinish, resources::kButtonCancel));

}  // namespace
}  // namespace qz
