// The binary solution file: record layout and framing, names, the registry
// update, and the failures that must never leave a file reported as written.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/problem/solution_file.h"
#include "common/problem/solution_registry.h"
#include "common/run/stage_files.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using testing::ReadBytes;

// Least significant byte first. The top byte is widened to unsigned before the shift, because as
// an int a value of 128 or more would run into the sign bit. Nothing checks the range: at + 3 must
// lie inside the buffer.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

double Real(const Bytes& b, std::size_t at) {
  std::uint64_t bits = 0;
  // Goes from the highest byte down, so byte 0 ends up lowest. The bits are then copied into the
  // double, since reading them through a cast pointer would be undefined.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[at + i];
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

// Returns the full width, with any padding blanks still in place.
std::string Text(const Bytes& b, std::size_t at, std::size_t width) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + width));
}

// Walks a file record by record: a count, that many bytes and the count again.
std::vector<Bytes> ReadRecords(const fs::path& path) {
  const Bytes file = ReadBytes(path);
  std::vector<Bytes> records;
  std::size_t pos = 0;
  while (pos < file.size()) {
    EXPECT_LE(pos + 4, file.size()) << "truncated count at byte " << pos;
    // EXPECT_LE notes the failure but carries on, so this break is what keeps a truncated file
    // from being read past its end. The same pairing guards the record body below.
    if (pos + 4 > file.size()) break;
    const std::uint32_t n = Le32(file, pos);
    EXPECT_LE(pos + 8 + n, file.size()) << "record " << records.size() + 1 << " runs past the end";
    if (pos + 8 + n > file.size()) break;
    EXPECT_EQ(Le32(file, pos + 4 + n), n) << "trailing count of record " << records.size() + 1;
    records.emplace_back(file.begin() + static_cast<long>(pos + 4), file.begin() + static_cast<long>(pos + 4 + n));
    // The two counts take four bytes each and are not part of n.
    pos += 8 + n;
  }
  return records;
}

// Counts that shape a solution file. kprob is 1 for RF and 0 for static, nspl is the number of
// drive points, and nwmax matters in static problems alone.
struct Problem {
  const char* name;
  int kprob, nreg, nseg, npbound, itot, nspl, nwmax;
};

// The record lengths that the counts of a problem call for.
std::vector<std::size_t> ExpectedLengths(const Problem& p) {
  // Bytes per element follow from the arrays: 12 for a region (a 4-byte mat and an 8-byte den,
  // with region 0 included), 8 for a segment's two ends, 4 for a boundary point, 16 for a
  // coordinate pair and 12 for the packed data of a point. With six points the last three records
  // take 96, 72 and 48 bytes.
  std::vector<std::size_t> n = {4730, 800, 12u * (p.nreg + 1), 8u * p.nseg + 4u * p.npbound,
                                16u * p.itot, 12u * p.itot, 8u * p.itot};
  if (p.kprob == 0) {
    n.push_back(4u * p.itot);
    if (p.nwmax > 0) n.push_back(8u * p.nwmax);
  }
  // A single drive point gets no record of its own. From two on, each takes 12 bytes: a 4-byte
  // point number and an 8-byte value.
  if (p.kprob == 1 && p.nspl >= 2) n.push_back(12u * p.nspl);
  return n;
}

class SolutionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps a pointer to the scripted backend for reading the status texts later; the fixture does
    // not own that object.
    script = &testing::FreshRunEnvironment();
    RunState.GeneratorName = "DTLoscen";
    // The solution file takes its base name, CELL0001, from this path, yet the tests find it in
    // the current directory, not in /data/cells.
    StageFileNames.InputFilePath = "/data/cells/CELL0001.QT";
    StageFileNames.InputFileStamp = " 3-04-2025  10:15:02";
    StageFileNames.InputFileSize = 2317;
    StageFileNames.ProblemKindText = "DTL";
    ProblemTitle.TitleLineCount = 1;
    ProblemTitle.TitleLines(1) = "Cell 1";
  }
  // Runs after a failed test too, so a unit left open cannot carry over into the next one.
  void TearDown() override { CloseAllUnits(); }

  // Fills the counts and arrays of a problem with values that tell the
  // elements apart.
  static void SetProblem(const Problem& p) {
    ProblemVariablesData& v = ProblemVariables;
    v.KPROB = p.kprob;
    v.NREG = p.nreg;
    v.NSEG = p.nseg;
    v.NPBOUND = p.npbound;
    v.ITOT = p.itot;
    v.NSPL = p.nspl;
    v.NWMAX = p.nwmax;
    RegionTable.mat.Allocate(p.nreg);
    RegionTable.den.Allocate(p.nreg);
    // Regions count from 0, so an array allocated for nreg regions is filled at nreg + 1
    // positions.
    for (int k = 0; k <= p.nreg; ++k) {
      RegionTable.mat(k) = 10 + k;
      RegionTable.den(k) = 0.5 * k;
    }
    BoundarySegmentList.nbends.Allocate(2, p.nseg);
    for (int s = 1; s <= p.nseg; ++s) {
      // Segment s runs from position 2s - 1 to 2s, so segment 2 covers 3 and 4.
      BoundarySegmentList.nbends(1, s) = 2 * s - 1;
      BoundarySegmentList.nbends(2, s) = 2 * s;
    }
    BoundarySegmentList.irowbound.Allocate(p.npbound);
    for (int b = 1; b <= p.npbound; ++b) BoundarySegmentList.irowbound(b) = 100 + b;
    MeshPointArraysData& m = MeshPointArrays;
    for (auto* a : {&m.xx, &m.yy, &m.avector}) a->Allocate(p.itot);
    for (auto* a : {&m.iregup, &m.iregdn, &m.kfilt}) a->Allocate(p.itot);
    m.kscat.Allocate(p.itot);
    m.ngo.Allocate(p.itot);
    m.irlax.Allocate(p.itot);
    StaticPointArrays.irlaxp.Allocate(p.itot);
    for (int i = 1; i <= p.itot; ++i) {
      m.xx(i) = i;
      m.yy(i) = -i;
      m.avector(i) = 0.25 * i;
      m.irlax(i) = 1000 + i;
      m.iregup(i) = static_cast<std::int16_t>(i);
      // Negative numbers here and values above 255 in kfilt make a wrong sign, width or byte order
      // visible in the raw bytes.
      m.iregdn(i) = static_cast<std::int16_t>(-i);
      m.kfilt(i) = static_cast<std::int16_t>(300 + i);
      m.kscat(i) = static_cast<std::int8_t>(i);
      m.ngo(i) = static_cast<std::int8_t>(-1);
      StaticPointArrays.irlaxp(i) = 2000 + i;
    }
    StaticPointArrays.jndex.Allocate(p.nwmax);
    StaticPointArrays.jup.Allocate(p.nwmax);
    // Static cases have nspl 0; at least one element is still allocated for the drive point
    // arrays.
    const int drives = std::max(p.nspl, 1);
    DrivePointList.nbdrive.Allocate(drives);
    DrivePointList.avecini.Allocate(drives);
    for (int i = 1; i <= drives; ++i) {
      DrivePointList.nbdrive(i) = 40 + i;
      DrivePointList.avecini(i) = 1.5 * i;
    }
  }

  TempDir dir;
  platform::ScriptedBackend* script = nullptr;
};

TEST_F(SolutionFileTest, RecordLengthsFollowTheCountsOfTheProblem) {
  const Problem problems[] = {
      {"RF, three regions, two drive points", 1, 3, 2, 5, 6, 2, 0},
      {"RF, one drive point, no boundary segments", 1, 1, 0, 0, 4, 1, 0},
      {"static without NWMAX", 0, 2, 1, 3, 5, 0, 0},
      {"static with NWMAX", 0, 2, 1, 3, 5, 0, 3},
  };
  for (const Problem& p : problems) {
    SCOPED_TRACE(p.name);
    SetProblem(p);
    // WriteTape35 creates the file with the mesh records, WriteSolutionHeader appends the solution
    // block, and the bytes are read back once FinishSolutionFile has returned true.
    WriteTape35();
    WriteSolutionHeader();
    ASSERT_TRUE(FinishSolutionFile());
    ASSERT_EQ(Messages.ErrorNumber, 0);

    const Bytes file = ReadBytes("CELL0001.T35");
    ASSERT_GE(file.size(), 4u);
    // 0x127A is 4730, the length of the header record, stored with its low byte first.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x7A, 0x12, 0x00, 0x00}));

    std::vector<std::size_t> expected = ExpectedLengths(p);
    for (std::size_t n : {4730u, 800u, 8u * p.itot}) expected.push_back(n);  // the solution block
    std::vector<std::size_t> lengths;
    for (const Bytes& r : ReadRecords("CELL0001.T35")) lengths.push_back(r.size());
    EXPECT_EQ(lengths, expected);
  }
}

TEST_F(SolutionFileTest, RecordsCarryTheConstantsTextsAndArraysInOrder) {
  SetProblem({"", 1, 3, 2, 5, 6, 2, 0});
  ProblemVariables.ICCC = 0;
  // Leftover text that is no valid record. If any of it survived, the walk through the records
  // would fail.
  std::ofstream("CELL0001.T35") << "an older file of the same name";
  WriteTape35();
  // Changed between the two headers, so slot 105 must read 1 in the first record and 4 in the
  // block header, record 9 of the file.
  ProblemVariables.LAST35 = 4;  // as the post-processor leaves it
  WriteSolutionHeader();
  ASSERT_TRUE(FinishSolutionFile());

  const fs::path cwd = fs::current_path();
  EXPECT_EQ(StageFileNames.SolutionFileName, "CELL0001.T35");
  EXPECT_EQ(StageFileNames.SolutionFileShortName, "CELL0001.T35");
  EXPECT_EQ(StageFileNames.SolutionFilePath, (cwd / "CELL0001.T35").string());
  EXPECT_EQ(StageFileNames.SolutionFileDirectory, cwd.string());
  EXPECT_EQ(StageFileNames.SolutionFileExists, 1);
  ASSERT_FALSE(script->statusTexts.empty());
  EXPECT_EQ(script->statusTexts.front(), "Writing solution file CELL0001.T35...");
  EXPECT_TRUE(fs::exists(kSolutionRegistryName));

  const std::vector<Bytes> r = ReadRecords("CELL0001.T35");
  // Seven records that each problem has, one for the two drive points and three for the solution
  // block.
  ASSERT_EQ(r.size(), 11u);
  auto slotInteger = [](const Bytes& header, int slot) {
    // A slot takes 26 bytes, with its integer after an 8-byte real. Slot 105 therefore has its
    // integer at 104 * 26 + 8 = 2712.
    return static_cast<std::int32_t>(Le32(header, static_cast<std::size_t>(slot - 1) * 26 + 8));
  };
  // Header: the mesh stage's mark and real arithmetic, then the texts.
  EXPECT_EQ(slotInteger(r[0], 105), 1);
  EXPECT_EQ(slotInteger(r[0], 103), 1);
  EXPECT_EQ(slotInteger(r[0], 109), 6);
  // The texts start behind 139 slots, at byte 3614. The input file size at offset 1112 is their
  // last field: 3614 + 1112 + 4 = 4730, the whole record.
  const std::size_t texts = 139 * 26;
  EXPECT_EQ(Le32(r[0], texts), 1u);
  EXPECT_EQ(Text(r[0], texts + 4, 6), "Cell 1");
  EXPECT_EQ(Text(r[0], texts + 804, 8), "DTLoscen");
  EXPECT_EQ(Text(r[0], texts + 812, 20), "DTL" + std::string(17, ' '));
  EXPECT_EQ(Text(r[0], texts + 832, 23), "/data/cells/CELL0001.QT");
  EXPECT_EQ(Le32(r[0], texts + 1112), 2317u);
  // Regions 0..3: mat, den.
  EXPECT_EQ(Le32(r[2], 36), 13u);
  // Region 3 starts at 3 * 12 = 36; its den, 0.5 * 3, follows the four bytes of mat.
  EXPECT_EQ(Real(r[2], 40), 1.5);
  // Segments, then the boundary points.
  EXPECT_EQ(Le32(r[3], 8), 3u);
  // The two segments fill the first 16 bytes, so the first boundary point, 101, comes next.
  EXPECT_EQ(Le32(r[3], 16), 101u);
  // Coordinates and point data of point 2.
  EXPECT_EQ(Real(r[4], 16), 2.0);
  EXPECT_EQ(Real(r[4], 24), -2.0);
  // Point 2 in order: irlax 1002 (0x03EA) in four bytes, iregup 2, iregdn -2 and kfilt 302
  // (0x012E) in two bytes each, then kscat 2 and ngo -1 in one byte each.
  EXPECT_EQ(Bytes(r[5].begin() + 12, r[5].begin() + 24),
            (Bytes{0xEA, 0x03, 0, 0, 0x02, 0x00, 0xFE, 0xFF, 0x2E, 0x01, 0x02, 0xFF}));
  EXPECT_EQ(Real(r[6], 8), 0.5);
  // Drive points: the point numbers, then their values.
  EXPECT_EQ(Le32(r[7], 4), 42u);
  // The record holds all point numbers first: two of them take 8 bytes, so the second value, 1.5 *
  // 2, lies at 16.
  EXPECT_EQ(Real(r[7], 16), 3.0);
  // The block header carries the constants as they were when it was written.
  EXPECT_EQ(slotInteger(r[8], 105), 4);
}

TEST_F(SolutionFileTest, NeverReplacesTheStageInputOrTheSegmentFile) {
  struct Case {
    const char* extension;
    const char* protectedFile;
    bool openAsInput;
  };
  // With extension QT the solution file would get the name of the input that is open on its unit.
  // With SEG it would get that of the segment file, which no unit holds open, so looking at open
  // units alone would not protect it.
  for (const Case& c : {Case{"QT", "CELL0001.QT", true}, Case{"SEG", "CELL0001.SEG", false}}) {
    SCOPED_TRACE(c.extension);
    // The error of the first case would otherwise still be there and could pass for one raised by
    // the second.
    Messages = MessageArea();
    SetProblem({"", 1, 1, 0, 0, 2, 1, 0});
    std::ofstream(c.protectedFile) << "keep me\n";
    StageFileNames.InputFilePath = (fs::current_path() / "CELL0001.QT").string();
    if (c.openAsInput) {
      ASSERT_TRUE(OpenTextUnit(kStageInputUnit, "CELL0001.QT", UnitMode::Read));
    }
    // This setting replaces the usual T35 and so steers the output name onto the protected file.
    RunSettings.TAPE35EXTENSION = c.extension;

    WriteTape35();

    EXPECT_EQ(Messages.ErrorNumber, kSolutionFileError);
    EXPECT_NE(Messages.MessageText.find(c.protectedFile), std::string::npos) << Messages.MessageText;
    EXPECT_FALSE(UnitOpen(kSolutionUnit));
    EXPECT_EQ(StageFileNames.SolutionFileExists, 0);
    std::ifstream in(c.protectedFile);
    std::string line;
    std::getline(in, line);
    // The content is compared, not just the file's presence, since opening for writing could
    // already have emptied it.
    EXPECT_EQ(line, "keep me");
    CloseUnit(kStageInputUnit);
  }
}

TEST_F(SolutionFileTest, AFileThatCannotBeCreatedIsAnErrorNamingIt) {
  SetProblem({"", 1, 1, 0, 0, 2, 1, 0});
  fs::current_path("/proc");  // a directory in which nobody can create files
  WriteTape35();
  // Returns to the test directory before the checks, so that nothing after this line works inside
  // /proc.
  fs::current_path(dir.Path());

  EXPECT_EQ(Messages.ErrorNumber, kSolutionFileError);
  EXPECT_NE(Messages.MessageText.find("/proc/CELL0001.T35"), std::string::npos) << Messages.MessageText;
  EXPECT_NE(Messages.MessageText.find("could not be created"), std::string::npos);
  EXPECT_FALSE(UnitOpen(kSolutionUnit));
  EXPECT_EQ(StageFileNames.SolutionFileExists, 0);
}

TEST_F(SolutionFileTest, AWriteThatFailsLeavesNoFileAndNamesIt) {
  // With 400 points the coordinate record alone needs 6400 bytes. The records before it, counts
  // included, come to 4738 + 808 + 32 + 8 = 5586, so the limit of 6000 is first passed in the
  // coordinates.
  SetProblem({"", 1, 1, 0, 0, 400, 1, 0});
  // Files may grow to 6000 bytes: the registry, the header and the extra
  // values fit, the coordinates do not.
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit returns an error; by default the signal would end
  // the whole test program.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Lowers the soft limit alone. An unprivileged process may raise that again up to the hard
  // limit, but could not undo a lowered hard limit.
  small.rlim_cur = 6000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  WriteTape35();
  // Put back before any check runs, because the limit holds for all files this process writes, a
  // redirected test log included.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);

  EXPECT_EQ(Messages.ErrorNumber, kSolutionFileError);
  EXPECT_NE(Messages.MessageText.find((fs::current_path() / "CELL0001.T35").string()), std::string::npos)
      << Messages.MessageText;
  EXPECT_NE(Messages.MessageText.find("could not be written"), std::string::npos);
  EXPECT_FALSE(UnitOpen(kSolutionUnit));
  // The part that did fit must be removed as well: a shortened file could be taken for a finished
  // solution.
  EXPECT_FALSE(fs::exists("CELL0001.T35"));
  EXPECT_EQ(StageFileNames.SolutionFileExists, 0);

  // A block for a file that is not open is a failure too, not a silent no-op.
  Messages = MessageArea();
  WriteSolutionHeader();
  EXPECT_EQ(Messages.ErrorNumber, kSolutionFileError);
  EXPECT_NE(Messages.MessageText.find("CELL0001.T35"), std::string::npos);
}

}  // namespace
}  // namespace qz
