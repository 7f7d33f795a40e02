// The RF solver stage on the pillbox builder: its listing, its memory
// figures, the allocations it keeps between runs, its refusals before any
// solve, and the blocks on disk giving bit for bit the answer of memory.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/errors.h"
#include "common/problem/material_tables.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/control/tuning_interface.h"
#include "common/files/units.h"
#include "resources/dialogs.h"
#include "solver/block_store.h"
#include "solver/mesh_neighbours.h"
#include "solver/rf_stage.h"
#include "solver/scratch_drive.h"
#include "tests/solver/solver_test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Matches a substring within a single line; text wrapped over two listing lines is not found.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}
// Returns the first matching line, or null when there is none. The pointer refers into the
// caller's vector and lasts only as long as that vector is unchanged.
const std::string* LineWith(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return &l;
  return nullptr;
}

// Runs the whole stage through RunRfSolver on a mesh made in memory and judges it by the global
// results, the error number and the lines of OUTOSC.TXT. SetUp and Build supply the state the
// stage starts from. Since a run changes FREQ, MAXCY and the field, a test that runs the stage
// again calls Build first.
class RfStageTest : public testing::SolverTest {
 protected:
  void SetUp() override {
    SolverTest::SetUp();
    // The stage creates the listing itself, so the unit is released before it runs.
    CloseUnit(kListingUnit);
    // The convergence test later looks at entry 65 of this dictionary, so each test starts from
    // the initial one.
    ProblemConstantTable.ActiveConstantDictionary = InitialRfConstantDictionary();
    StageFileNames.SolutionFileName = "PILLBOX.T35";
    StageFileNames.SolutionFileShortName = "PILLBOX.T35";
    AvailableMemoryQuery = [] { return std::int64_t{-1}; };
    Build(0.5);
  }
  // The hooks are global function pointers that tests replace, so the platform versions go back
  // before the next test. The scratch file is closed here too, in case a test ended with it open.
  void TearDown() override {
    AvailableMemoryQuery = &platform::AvailableMemoryKB;
    DirectoryKindQuery = &platform::QueryDirectoryKind;
    DirectoryFreeQuery = &platform::DirectoryFreeKB;
    ScratchWrite = &::pwrite;
    CloseScratchFile();
    SolverTest::TearDown();
  }
  // The pillbox as the mesh stages leave it, FREQ 5 % below the mode.
  void Build(double h, int maxcy = -1) {
    testing::Pillbox box;
    box.h = h;
    testing::BuildPillbox(box);
    ProblemVariablesData& pv = ProblemVariables;
    // BuildPillbox leaves both material constants unset; the values of vacuum are filled in after
    // it, because it recreates the tables.
    MaterialTables.epsmt(1) = {1.0, 0.0};
    MaterialTables.fmumt(1) = {1.0, 0.0};
    // The default of -1 stands for a cycle limit that was not given, which the stage turns into
    // 19.
    pv.MAXCY = maxcy;
    pv.EPSIK = 1e-6;
    pv.DSTOLER = 0.02;
    pv.NSTEP = 0;
    const double k0 = testing::kBesselZero01 / box.radius;
    mode = testing::FrequencyOfK2(k0 * k0);
    // For the 10 cm radius the mode lies at about 1147.43 MHz, so the search starts near 1090.05
    // MHz and has a real distance to cover.
    pv.FREQ = 0.95 * mode;
    TuningTarget = {mode, 1.0};
  }
  // Closes the listing before reading it back, so that lines still buffered are included. The
  // error number is left for the caller to check.
  std::vector<std::string> Run() {
    RunRfSolver();
    CloseUnit(kListingUnit);
    return testing::ReadLines("OUTOSC.TXT");
  }
  // The analytic frequency in MHz, set by Build and used as the yardstick for the start and final
  // values.
  double mode = 0.0;
};

TEST_F(RfStageTest, ConvergesAndListsItsWork) {
  const std::vector<std::string> lines = Run();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(ResonanceOutcome.Converged, 1);
  EXPECT_EQ(ProblemVariables.MAXCY, 19);
  // The solver finds the resonance of the mesh, not the analytic one, so the tolerance has to
  // cover the discretisation error at h = 0.5.
  EXPECT_NEAR(ProblemVariables.FREQ / mode, 1.0, 2e-3);
  EXPECT_LT(std::fabs(ProblemVariables.DSLOPE + 1.0), 0.01);
  EXPECT_EQ(RunState.StageNumber, 3);
  for (const char* text : {"Program Oscen", "Starting from file PILLBOX.T35.", "Program file: ", "No QZ.INI file found.",
                           "Memory used for PILLBOX.T35 arrays:", "Memory used for other Oscen arrays:",
                           "Writing temporary data arrays to memory.", "Solution converged", "Initial frequency =",
                           "Elapsed time  ="})
    EXPECT_TRUE(Contains(lines, text)) << text;
  EXPECT_FALSE(Contains(lines, "Warning 202"));
  // Lines A and B end in column 70.
  const std::string* a = LineWith(lines, "Kmax =");
  const std::string* b = LineWith(lines, "Total number of mesh points =");
  // Both pointers are dereferenced below, so a missing line must end the test here.
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_EQ(a->size(), 70u);
  EXPECT_EQ(b->size(), 70u);
  EXPECT_NE(a->find("k^2 ="), std::string::npos);
  EXPECT_NE(b->find("freq ="), std::string::npos);
  // FREQ is now listed as a result of this stage.
  EXPECT_EQ(ListLevel(ProblemConstantTable.ActiveConstantDictionary(65)), 3);
  EXPECT_EQ(EntryMarker(ProblemConstantTable.ActiveConstantDictionary(65)), ' ');
  EXPECT_EQ(RunState.ScratchFileOpen, 0);
}

TEST_F(RfStageTest, MemoryFigures) {
  // The mesh arrays count 36 bytes per point: 30000 points give 1080000 bytes.
  EXPECT_EQ(MeshArrayBytes(30000), 1080000);
  EXPECT_EQ(SolverArrayBytes(30000, 100, 1), 1845300);
  EXPECT_EQ(MeshArrayBytes(1000), 36000);
  const std::vector<std::string> lines = Run();
  const std::string* first = LineWith(lines, "Memory used for PILLBOX.T35 arrays:");
  ASSERT_NE(first, nullptr);
  const int itot = ProblemVariables.ITOT;  // 13 x 23 = 299 points
  char expected[32];
  // One K is 1000 bytes here, so 299 points give 36 * 299 * 0.001 = 10.764 K, right-aligned in 12
  // columns.
  std::snprintf(expected, sizeof expected, "%12.3f K", 36.0 * itot * 0.001);
  // The comparison runs from the colon to the end of the line, so both the padding and the absence
  // of trailing text are checked.
  EXPECT_EQ(first->substr(first->find(':') + 1), expected);
}

TEST_F(RfStageTest, NoSearchWithMaxcyZero) {
  Build(0.5, 0);
  // A copy of the field from before the run; with no search the stage must not alter one value of
  // it.
  const std::vector<double> before = MeshPointArrays.avector.data;
  const std::vector<std::string> lines = Run();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(MeshPointArrays.avector.data, before);
  EXPECT_NEAR(ProblemVariables.FREQ, 0.95 * mode, 1e-9 * mode);
  EXPECT_FALSE(Contains(lines, "Solution converged"));
  EXPECT_FALSE(Contains(lines, "Elapsed time"));
  // The stage still lists the problem constants although it skips the search.
  EXPECT_TRUE(Contains(lines, "FREQ"));
}

TEST_F(RfStageTest, MaxcyBelowMinusOneCountsAsNotGiven) {
  Build(0.5, -5);
  Run();
  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(ProblemVariables.MAXCY, 19);
  // The history needs one place more than the cycle limit, hence at least 20 for MAXCY 19.
  EXPECT_GE(RootFinderHistory.Size, 20);
}

TEST_F(RfStageTest, ArraysAreKeptOrReallocatedBySize) {
  Run();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  SolverWorkArraysData& w = SolverWorkArrays;
  // Data addresses tell whether storage was kept: an unchanged address after a second run means
  // that the array was reused.
  const double* wt = w.wt.data.data();
  const double* dd = w.dd.data.data();
  const double* rr = w.rr.data.data();
  const double* xk = RootFinderHistory.xk.data.data();
  Build(0.5);
  Run();
  EXPECT_EQ(w.wt.data.data(), wt);
  EXPECT_EQ(w.dd.data.data(), dd);
  EXPECT_EQ(w.rr.data.data(), rr);
  EXPECT_EQ(RootFinderHistory.xk.data.data(), xk);
  // A smaller mesh: wt and the n x n blocks anew, the longer vectors kept.
  const int n = w.BlockArraysN;
  // Doubling the spacing gives 6 x 11 points instead of 11 x 21, so the block length falls from 11
  // to 6 and ITOT from 299 to 8 * 13 = 104.
  Build(1.0);
  Run();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_EQ(w.WtPoints, ProblemVariables.ITOT);
  EXPECT_LT(w.BlockArraysN, n);
  // The vectors keep their recorded length of 11, since a longer vector can serve the shorter
  // blocks.
  EXPECT_EQ(w.VectorArraysN, n);
  EXPECT_EQ(w.rr.data.data(), rr);
  EXPECT_EQ(RootFinderHistory.xk.data.data(), xk);
}

TEST_F(RfStageTest, SettingsFileFoundButNotRead) {
  RunSettings.SettingsFileFullPath = "/etc/QZ.INI";
  RunSettings.SettingsFileStamp = "Thu Dec 17 08:00:00 2026";
  for (const int status : {EACCES, EIO}) {
    // Dialogs from the previous status would otherwise be counted in this pass.
    script->shown.clear();
    RunSettings.SettingsOpenStatus = status;
    Build(0.5);
    const std::vector<std::string> lines = Run();
    EXPECT_TRUE(Contains(lines, "QZ.INI file: /etc/QZ.INI Thu Dec 17"));
    EXPECT_TRUE(Contains(lines, "Warning 202"));
    EXPECT_TRUE(Contains(lines, "DTLoscen failed to read above QZ.INI file.  It may in use by another program."));
    const bool box = std::any_of(script->shown.begin(), script->shown.end(), [](const platform::Dialog& d) {
      return d.text.find("failed to read the QZ.INI file") != std::string::npos;
    });
    // Both failures put the warning in the listing, but only a denied permission also shows a
    // message box.
    EXPECT_EQ(box, status == EACCES) << status;
  }
}

TEST_F(RfStageTest, UnusableDrivePointIsRefusedBeforeAnySolve) {
  struct Case {
    const char* name;
    // Spoils the finished mesh, so it has to run after Build and before the stage.
    void (*spoil)();
  };
  const Case cases[] = {
      {"all six triangles outside",
       [] {
         // The six triangles that meet at the point are stored as the upper or lower triangle of
         // several points. All six regions are cleared, which leaves the drive point without any
         // material around it.
         const int i = ProblemVariables.NDRI;
         const PointNeighbours nb = NeighboursOf(i, ProblemVariables.IMAX);
         MeshPointArraysData& mp = MeshPointArrays;
         mp.iregup(i) = mp.iregdn(nb(2)) = mp.iregup(i - 1) = mp.iregdn(i - 1) = mp.iregup(nb(4)) = mp.iregdn(i) = 0;
       }},
      {"on the axis", [] { ProblemVariables.NDRI = testing::PointIndex(3, 1); }},
      {"in the guard ring", [] { ProblemVariables.NDRI = testing::PointIndex(0, 5); }},
      {"beyond the mesh", [] { ProblemVariables.NDRI = ProblemVariables.ITOT + 5; }},
  };
  for (const Case& c : cases) {
    Build(0.5);
    c.spoil();
    const std::vector<std::string> lines = Run();
    // All four cases share one error number, including the index past ITOT that must be refused
    // before it is used to read the arrays.
    EXPECT_EQ(Messages.ErrorNumber, 513) << c.name;
    EXPECT_TRUE(Contains(lines, "The drive point weighting factor is zero. Run Trellan after specifying")) << c.name;
    EXPECT_FALSE(Contains(lines, "Start cycle")) << c.name;
    // No scan table may appear either, which shows that the refusal comes before the search sets
    // up its output.
    EXPECT_FALSE(fs::exists("OscenScan.TBL")) << c.name;
  }
}

TEST_F(RfStageTest, StartFrequencyMustBeGivenAndPositive) {
  // An unset, a zero and a negative frequency each have their own error number.
  const std::pair<double, int> cases[] = {{kUnsetReal, 510}, {0.0, 511}, {-100.0, 512}};
  for (const auto& [freq, number] : cases) {
    Build(0.5);
    // Build sets a valid start frequency, so the bad one must be stored after it.
    ProblemVariables.FREQ = freq;
    const std::vector<std::string> lines = Run();
    EXPECT_EQ(Messages.ErrorNumber, number);
    EXPECT_TRUE(Contains(lines, std::string(ErrorCatalogue(number))));
    EXPECT_FALSE(Contains(lines, "Start cycle"));
  }
}

TEST_F(RfStageTest, AllocationFailures) {
  // Static, because the hook is a plain function pointer and its lambda cannot capture a local
  // variable.
  static int failing = 0;
  AllocationCheck = [](int number) { return number != failing; };
  const std::pair<int, const char*> cases[] = {
      {502, "Not enough memory for the weighting factor arrays with 299 mesh points."},
      {503, "Not enough memory for the tridiagonal submatrices of dimension 11x11."},
      {504, "Not enough memory for root-finder arrays with MAXCY = 19."},
  };
  for (const auto& [number, line] : cases) {
    // Arrays of fitting size are kept between runs, so they must be dropped here or the allocation
    // meant to fail would not be attempted.
    testing::ResetSolverData();
    Build(0.5);
    failing = number;
    const std::vector<std::string> lines = Run();
    EXPECT_EQ(Messages.ErrorNumber, number);
    EXPECT_TRUE(Contains(lines, line)) << number;
    EXPECT_TRUE(Contains(lines, "Free up more memory and then")) << number;
  }
}

TEST_F(RfStageTest, ListingThatCannotBeCreatedEndsTheStage) {
  fs::remove("OUTOSC.TXT");
  // A directory of the same name blocks the creation of the file whatever the user's permissions
  // are.
  fs::create_directory("OUTOSC.TXT");
  // Run is not used, since there is no listing to read back; the message has to be found in the
  // dialog.
  RunRfSolver();
  EXPECT_EQ(Messages.ErrorNumber, 509);
  ASSERT_FALSE(script->shown.empty());
  EXPECT_NE(script->shown.back().text.find("listing OUTOSC.TXT: Is a directory."), std::string::npos)
      << script->shown.back().text;
}

// --- The scratch file -------------------------------------------------------

TEST(ScratchFileStem, FollowsTheCurrentDirectory) {
  // Slashes and dots are dropped, and a short result is used whole, as in PROJCAVA. The last path
  // leaves 16 characters, of which the first two and the last six remain. The root directory has
  // no characters left and gets a fixed name.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "ROOT"}, {"/RUNS", "RUNS"}, {"/PROJ/CAV.A", "PROJCAVA"}, {"/data/dtl.run/cell12", "dacell12"}};
  for (const auto& [directory, stem] : cases) EXPECT_EQ(ScratchFileStem(directory), stem) << directory;
}

// Repeats the stage set-up with the temporary blocks forced to disk, in a directory of the test's
// own. Some tests run the full stage; others call ChooseTempDrive and TempDataStore directly, in
// that order.
class ScratchStageTest : public RfStageTest {
 protected:
  void SetUp() override {
    RfStageTest::SetUp();
    fs::create_directory("scratch");
    // The absolute path is kept because the tests compare it with the directory printed in the
    // listing.
    scratch = fs::absolute("scratch").string();
    RunSettings.STORETEMPDATAINRAM = "NO";
    RunSettings.TAPE40 = scratch;
  }
  std::string scratch;
};

TEST_F(ScratchStageTest, RecordLayout) {
  struct Case {
    int n, records, bytes;
  };
  // The sizes straddle a change of layout: a block of 63 x 63 doubles takes 31752 bytes in one
  // record, while 64 x 64 takes 32768 bytes in two records of 16384.
  for (const Case c : {Case{63, 1, 31752}, Case{64, 2, 16384}, Case{65, 3, 16900}}) {
    ChooseTempDrive();
    ProblemVariables.ITOT = 100;
    std::vector<double> v(static_cast<std::size_t>(c.n)), block(static_cast<std::size_t>(c.n) * c.n);
    TempDataStore(v, block, c.n, 2, kStoreSetUp);
    ASSERT_EQ(Messages.ErrorNumber, 0);
    EXPECT_EQ(BlockStore.RecordsPerBlock, c.records) << c.n;
    EXPECT_EQ(BlockStore.RecordBytes, c.bytes) << c.n;
    // Two blocks round the disk come back bit for bit, newest first.
    for (int b = 1; b <= 2; ++b) {
      // The values depend on both the block number and the position, so a swapped block or a
      // shifted record would show up.
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(1.0 + b * 1e4 + static_cast<double>(i));
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = b + 0.5 * static_cast<double>(i);
      TempDataStore(v, block, c.n, 2, kStorePush);
    }
    // The store works as a stack, so the blocks are popped in the reverse order of the pushes.
    for (int b = 2; b >= 1; --b) {
      TempDataStore(v, block, c.n, 2, kStorePop);
      ASSERT_EQ(Messages.ErrorNumber, 0);
      bool same = true;
      // The same expression on the same arguments gives the same double, so exact equality is the
      // right test here.
      for (std::size_t i = 0; i < block.size(); ++i) same = same && block[i] == std::sin(1.0 + b * 1e4 + static_cast<double>(i));
      EXPECT_TRUE(same) << c.n << " block " << b;
      EXPECT_EQ(v[1], b + 0.5);
    }
    // Closes this size's file so that the next pass sets up the store anew.
    CloseScratchFile();
  }
}

TEST_F(ScratchStageTest, DiskGivesTheAnswerOfMemoryBitForBit) {
  // Replaces the NO from SetUp for the first run, whose frequency and field become the reference.
  RunSettings.STORETEMPDATAINRAM = "";
  Run();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  const double freq = ProblemVariables.FREQ;
  const std::vector<double> field = MeshPointArrays.avector.data;

  // Drops the arrays and the store of the first run. It also resets the scratch hooks, so the
  // watching write function has to be installed after this call.
  testing::ResetSolverData();
  Build(0.5);
  RunSettings.STORETEMPDATAINRAM = "NO";
  // Watch the directory during every push.
  static std::string watched;
  // Static for the sake of the captureless hook, and therefore set to zero again below in case the
  // test is repeated in one process.
  static int pushes = 0, filesSeen = 0;
  watched = scratch;
  pushes = filesSeen = 0;
  ScratchWrite = [](int fd, const void* data, std::size_t count, off_t offset) {
    ++pushes;
    // The directory should look empty even while blocks are being written, because the open file
    // no longer has a name in it.
    if (!fs::is_empty(watched)) ++filesSeen;
    return ::pwrite(fd, data, count, offset);
  };
  const std::vector<std::string> lines = Run();
  ASSERT_EQ(Messages.ErrorNumber, 0);
  // Exact equality is intended: the place of storage must not change a single bit of the result.
  EXPECT_EQ(ProblemVariables.FREQ, freq);
  EXPECT_EQ(MeshPointArrays.avector.data, field);
  // Without at least one write the count of files seen would be zero for the wrong reason.
  EXPECT_GT(pushes, 0);
  EXPECT_EQ(filesSeen, 0);
  EXPECT_TRUE(fs::is_empty(scratch));
  EXPECT_EQ(RunState.ScratchFileOpen, 0);
  EXPECT_EQ(ScratchFileState.Descriptor, -1);
  const std::string* creating = LineWith(lines, "      Creating file " + scratch + "/");
  ASSERT_NE(creating, nullptr);
  EXPECT_NE(creating->find(".40."), std::string::npos);
  EXPECT_TRUE(Contains(lines, "File length:"));
}

TEST_F(ScratchStageTest, StopDuringAPushClosesTheFile) {
  static platform::ScriptedBackend* backend = nullptr;
  backend = script;
  static int pushes = 0;
  pushes = 0;
  // The second push finds Escape pressed and the user chooses Stop.
  ScratchWrite = [](int fd, const void* data, std::size_t count, off_t offset) {
    // The key press and the button are queued during the first write, when the scratch file is
    // already open, so the stop has something to close.
    if (++pushes == 1) {
      backend->Push(platform::EventType::KeyPress, 27);
      backend->PushButtonPress(resources::kButtonStop);
    }
    return ::pwrite(fd, data, count, offset);
  };
  Run();
  // The stop is reported as error 56, and both the open flag and the descriptor must be back at
  // their closed values.
  EXPECT_EQ(Messages.ErrorNumber, 56);
  EXPECT_EQ(RunState.ScratchFileOpen, 0);
  EXPECT_EQ(ScratchFileState.Descriptor, -1);
}

TEST_F(ScratchStageTest, NoDirectoryOrTooLittleSpace) {
  RunSettings.TAPE40 = "";
  std::vector<std::string> lines = Run();
  EXPECT_EQ(Messages.ErrorNumber, 505);
  EXPECT_TRUE(Contains(lines, "The code cannot find any valid drives.  Set the configuration parameter"));

  // Blocks of less than 1 KB still need a place.
  ChooseTempDrive();
  // Two blocks of 4 x 4 doubles make 256 bytes, which rounds down to 0 KB in the size kept by the
  // store.
  std::vector<double> v(4), block(16);
  TempDataStore(v, block, 4, 2, kStoreSetUp);
  EXPECT_EQ(BlockStore.BlockStoreKB, 0);
  EXPECT_EQ(Messages.ErrorNumber, 505);

  // 1500 KB needed, 700 free.
  RunSettings.TAPE40 = scratch;
  DirectoryFreeQuery = [](const std::string&) { return std::int64_t{700}; };
  // Clears the number left by the cases above, so that 506 can only come from the set-up below.
  Messages.ErrorNumber = 0;
  // The store is called without the stage here, so the test has to open the listing that receives
  // the message.
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
  ChooseTempDrive();
  std::vector<double> v2(192), block2(192 * 192);
  TempDataStore(v2, block2, 192, 5, kStoreSetUp);  // 8 * 192^2 * 5 / 1024 = 1440 KB
  EXPECT_EQ(Messages.ErrorNumber, 506);
  CloseUnit(kListingUnit);
  lines = testing::ReadLines("OUTOSC.TXT");
  const std::string* line = LineWith(lines, "Free up at least");
  ASSERT_NE(line, nullptr);
  // The shortfall is 1440 - 700 = 740 K, and the total of 1440 K is printed as 1.44 M.
  EXPECT_NE(line->find(" 740 K in directory " + scratch + " or provide at least 1.44 M"), std::string::npos) << *line;
}

TEST_F(ScratchStageTest, DirectoryChoice) {
  fs::create_directory("second");
  const std::string second = fs::absolute("second").string();
  static std::string small;
  small = scratch;
  // The second directory reports more free space and must win although it comes later in the list.
  DirectoryFreeQuery = [](const std::string& d) { return std::int64_t{d == small ? 100 : 200}; };
  ASSERT_TRUE(OpenTextUnit(kListingUnit, "OUTOSC.TXT", UnitMode::Write));
  RunSettings.TAPE40 = scratch + ":" + second;
  ChooseTempDrive();
  EXPECT_EQ(ScratchFileState.ScratchDirectory, second);
  EXPECT_EQ(ScratchFileState.ScratchDriveFreeKB, 200);
  // With equal space the first directory in the list is kept.
  DirectoryFreeQuery = [](const std::string&) { return std::int64_t{200}; };
  ChooseTempDrive();
  EXPECT_EQ(ScratchFileState.ScratchDirectory, scratch);

  // A memory file system and a missing directory are warned about and skipped.
  DirectoryKindQuery = [](const std::string& d) {
    // Only the existing directory is presented as a memory file system; the other name goes to the
    // real query, which finds nothing there.
    return d == small ? platform::DirectoryKind::Memory : platform::QueryDirectoryKind(d);
  };
  RunSettings.TAPE40 = scratch + ":cd";
  ChooseTempDrive();
  // With both entries rejected no directory is chosen, and each rejection has its own warning in
  // the listing.
  EXPECT_TRUE(ScratchFileState.ScratchDirectory.empty());
  CloseUnit(kListingUnit);
  const std::vector<std::string> lines = testing::ReadLines("OUTOSC.TXT");
  EXPECT_TRUE(Contains(lines, "Directory " + scratch + " is of type RAMDISK.  Program DTLoscen can use only fixed disks for"));
  EXPECT_TRUE(Contains(lines, "Directory cd is of type NONEXISTENT."));
  EXPECT_TRUE(Contains(lines, "temporary storage.  Please remove directory cd from the TAPE40 string in QZ.INI."));
}

TEST_F(ScratchStageTest, BlocksGoToDiskWhenMemoryIsShort) {
  RunSettings.STORETEMPDATAINRAM = "";
  AvailableMemoryQuery = [] { return std::int64_t{3000}; };  // less than the program's own allowance
  const std::vector<std::string> lines = Run();
  // Too little memory is not an error: the stage turns to the disk and still completes.
  ASSERT_EQ(Messages.ErrorNumber, 0);
  EXPECT_TRUE(Contains(lines, "Creating file "));
}

TEST_F(ScratchStageTest, FailedWriteEndsTheStage) {
  // Imitates a full disk by failing each write with ENOSPC, as pwrite would report it.
  ScratchWrite = [](int, const void*, std::size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  const std::vector<std::string> lines = Run();
  EXPECT_EQ(Messages.ErrorNumber, 509);
  EXPECT_TRUE(Contains(lines, "The scratch file for temporary data in directory " + scratch + " could not be written:"));
  EXPECT_FALSE(Contains(lines, "Solution converged"));
  // The failed write must also release the file, not just stop the search.
  EXPECT_EQ(RunState.ScratchFileOpen, 0);
  EXPECT_EQ(ScratchFileState.Descriptor, -1);
}

}  // namespace
}  // namespace qz
