/*
 * Checks how the preference file QZ95.PRF is found, read, updated and replaced, and how a stored
 * file name leads back to its directory. ReadPreferences fills the global PreferenceFile, and
 * SavePreferences changes one slot there and writes the table out. The tests compare both that
 * global and the raw bytes on disk. The file is one record of 10336 bytes between two 4-byte
 * counts: four arrays of 38 integers for window geometry, then 38 names of 256 bytes. Where it
 * lies depends on QZDIR, PATH and any path remembered from an earlier read, so the fixture
 * controls all three.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "common/files/file_replacement.h"
#include "common/run/preferences.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using testing::ReadBytes;

// The path needs a directory part, which is created when absent; an existing file is replaced.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Assembles the value from its low byte up, so the check does not depend on the byte order of the
// machine. Shifting in unsigned form keeps a set top bit, as in -3 or -1, well defined.
std::int32_t Int32At(const Bytes& b, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{b[offset + i]} << (8 * i);
  return static_cast<std::int32_t>(v);
}

// Offsets in the file (after the 4-byte count) of a slot's fields.
std::size_t GeometryOffset(int array, int slot) { return 4 + (array * 38 + slot - 1) * 4; }
// Slots count from 1. The names follow 4 * 38 * 4 = 608 bytes of geometry, so slot 10 starts at 4
// + 608 + 9 * 256 = 2916.
std::size_t NameOffset(int slot) { return 4 + 4 * 38 * 4 + (slot - 1) * 256; }

std::string NameAt(const Bytes& b, int slot) {
  std::string name(b.begin() + NameOffset(slot), b.begin() + NameOffset(slot) + 256);
  // For a name of blanks alone find_last_not_of returns npos, and adding 1 wraps it to 0, which
  // gives an empty string.
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

// A preference file with distinct content in every slot; slot 7's name
// fills all 256 bytes and slot 8's ends in bytes that are not blanks.
Bytes Fixture() {
  Bytes data(4 + 10336 + 4, ' ');
  auto put = [&](std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) data[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  };
  // The same count stands before and after the data; a reader checks one against the other.
  put(0, 10336);
  put(4 + 10336, 10336);
  // The hundred thousands tell the arrays apart and the step of 37 the slots, so a value read from
  // the wrong place shows. Slot 3 of the first array holds 100000 + 111 - 5000 = 95111.
  for (int array = 0; array < 4; ++array)
    for (int slot = 1; slot <= 38; ++slot)
      put(GeometryOffset(array, slot), (array + 1) * 100000 + slot * 37 - 5000);
  for (int slot = 1; slot <= 38; ++slot) {
    const std::string name = "/data/program" + std::to_string(slot) + "/Last File.dtl";
    std::copy(name.begin(), name.end(), data.begin() + NameOffset(slot));
  }
  std::fill_n(data.begin() + NameOffset(7), 256, 'q');
  data[NameOffset(8) + 254] = 0;
  data[NameOffset(8) + 255] = 0xE9;
  return data;
}

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PreferenceFile is global, so the path and slots left by an earlier test have to go first.
    PreferenceFile = PreferenceFileData();
    PreferenceFile.PreferenceSlot = 10;
    platform::UseScripted();
    // An empty geometry stands for no main window, in which case a save leaves the slot's stored
    // geometry alone.
    platform::OpenMainWindow({}, 0);
    fs::create_directory("empty");
  }
  void TearDown() override {
    CloseAllUnits();
    // Takes back the window a test opened, so that its geometry does not reach later tests.
    platform::OpenMainWindow({}, 0);
  }

  TempDir dir;
  std::string C = fs::current_path().string();
  // With QZDIR unset and PATH reduced to an empty directory, a preference file belonging to the
  // machine's user is neither found nor overwritten.
  ScopedEnv qzdir{"QZDIR", std::nullopt};
  // Built from C, so it must be declared after it. The directory itself is created later, in
  // SetUp.
  ScopedEnv path{"PATH", C + "/empty"};
};

TEST_F(PreferencesTest, FirstSaveCreatesTheFileInQzdir) {
  // QZDIR has to work with and without a trailing slash and give the same path.
  for (std::string qz : {C + "/prefs", C + "/prefs/"}) {
    SCOPED_TRACE(qz);
    fs::remove_all("prefs");
    fs::create_directory("prefs");
    qzdir.Set(qz);
    // On the second pass the table still holds the results of the first, so this read must also
    // clear it when it finds no file.
    ReadPreferences();
    EXPECT_EQ(PreferenceFile.PreferenceFilePath, "");
    EXPECT_EQ(PreferenceFile.WindowX(10), -1);
    EXPECT_EQ(PreferenceFile.LastFile(10), "");

    platform::OpenMainWindow({12, -3, 800, 600}, 0);
    SavePreferences("cell.dtl", 10);
    EXPECT_EQ(PreferenceFile.PreferenceFilePath, C + "/prefs/QZ95.PRF");

    const Bytes b = ReadBytes(C + "/prefs/QZ95.PRF");
    ASSERT_EQ(b.size(), 10344u);
    EXPECT_EQ(Int32At(b, 0), 10336);
    EXPECT_EQ(Int32At(b, 10340), 10336);
    EXPECT_EQ(Int32At(b, GeometryOffset(0, 10)), 12);
    EXPECT_EQ(Int32At(b, GeometryOffset(1, 10)), -3);
    EXPECT_EQ(Int32At(b, GeometryOffset(2, 10)), 800);
    EXPECT_EQ(Int32At(b, GeometryOffset(3, 10)), 600);
    EXPECT_EQ(NameAt(b, 10), C + "/cell.dtl");  // a relative name is stored as its full path
    // The two neighbours and both ends of the table show that the save did not spill into other
    // slots and that unused ones are stored as -1 and blanks.
    for (int slot : {1, 9, 11, 38}) {
      EXPECT_EQ(Int32At(b, GeometryOffset(0, slot)), -1);
      EXPECT_EQ(Int32At(b, GeometryOffset(3, slot)), -1);
      EXPECT_EQ(NameAt(b, slot), "");
    }

    // Read back.
    PreferenceFile = PreferenceFileData();
    // The table was reset just before, so the values below can come from the file alone.
    ReadPreferences();
    EXPECT_EQ(PreferenceFile.PreferenceFilePath, C + "/prefs/QZ95.PRF");
    EXPECT_EQ(PreferenceFile.WindowWidth(10), 800);
    EXPECT_EQ(PreferenceFile.LastFile(10), C + "/cell.dtl");
    EXPECT_EQ(PreferenceFile.LastFile(11), "");
  }
}

TEST_F(PreferencesTest, ReadAndSaveKeepEveryOtherSlotByteForByte) {
  const Bytes fixture = Fixture();
  WriteBytes(C + "/prefs/QZ95.PRF", fixture);
  qzdir.Set(C + "/prefs");
  ReadPreferences();
  EXPECT_EQ(PreferenceFile.PreferenceFilePath, C + "/prefs/QZ95.PRF");
  // Array and slot are checked together: this is 95111 from the first array, and the next is
  // 400000 + 1406 - 5000 = 396406 from the fourth.
  EXPECT_EQ(PreferenceFile.WindowX(3), 100000 + 3 * 37 - 5000);
  EXPECT_EQ(PreferenceFile.WindowHeight(38), 400000 + 38 * 37 - 5000);
  EXPECT_EQ(PreferenceFile.LastFile(2), "/data/program2/Last File.dtl");

  // No main window known: the slot keeps its stored geometry.
  SavePreferences("/abs/Run.DTL", 10);
  Bytes b = ReadBytes(C + "/prefs/QZ95.PRF");
  ASSERT_EQ(b.size(), fixture.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Just the 256 bytes of slot 10's name may differ; its geometry must still match here.
    if (i >= NameOffset(10) && i < NameOffset(11)) continue;
    ASSERT_EQ(b[i], fixture[i]) << "byte " << i;
  }
  EXPECT_EQ(NameAt(b, 10), "/abs/Run.DTL");

  // With a window known, slot 10's four integers may change too. They lie 38 * 4 = 152 bytes
  // apart, one in each array.
  platform::OpenMainWindow({1, 2, 3, 4}, 0);
  SavePreferences("/abs/Run.DTL", 10);
  b = ReadBytes(C + "/prefs/QZ95.PRF");
  for (std::size_t i = 0; i < b.size(); ++i) {
    bool ownSlot = i >= NameOffset(10) && i < NameOffset(11);
    for (int array = 0; array < 4; ++array)
      ownSlot = ownSlot || (i >= GeometryOffset(array, 10) && i < GeometryOffset(array, 10) + 4);
    if (!ownSlot) {
      ASSERT_EQ(b[i], fixture[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(Int32At(b, GeometryOffset(0, 10)), 1);
  EXPECT_EQ(Int32At(b, GeometryOffset(3, 10)), 4);
}

TEST_F(PreferencesTest, WhereTheFileIsWritten) {
  const Bytes fixture = Fixture();
  // Found along PATH: rewritten there even when QZDIR names a directory without one.
  WriteBytes(C + "/bin/QZ95.PRF", fixture);
  fs::create_directory("prefs");
  path.Set(C + "/empty:" + C + "/bin");
  qzdir.Set(C + "/prefs");
  // The path found by this read is remembered and decides where the next save goes.
  ReadPreferences();
  EXPECT_EQ(PreferenceFile.PreferenceFilePath, C + "/bin/QZ95.PRF");
  SavePreferences("/x/a.dtl", 10);
  EXPECT_FALSE(fs::exists("prefs/QZ95.PRF"));
  EXPECT_EQ(NameAt(ReadBytes(C + "/bin/QZ95.PRF"), 10), "/x/a.dtl");

  // Not read, no QZDIR: the first preference file along PATH.
  qzdir.Set(std::nullopt);
  // Clearing the table also forgets the remembered path, so the save has to search again.
  PreferenceFile = PreferenceFileData();
  SavePreferences("/x/b.dtl", 20);
  EXPECT_EQ(PreferenceFile.PreferenceFilePath, C + "/bin/QZ95.PRF");

  // Else beside the first settings file along PATH.
  fs::remove("bin/QZ95.PRF");
  std::ofstream(C + "/empty/QZ.INI") << "[GLOBAL]\n";
  PreferenceFile = PreferenceFileData();
  SavePreferences("/x/c.dtl", 20);
  EXPECT_EQ(PreferenceFile.PreferenceFilePath, C + "/empty/QZ95.PRF");
  EXPECT_EQ(ReadBytes(C + "/empty/QZ95.PRF").size(), 10344u);

  // Nowhere to write: nothing is written.
  fs::remove("empty/QZ.INI");
  fs::remove("empty/QZ95.PRF");
  PreferenceFile = PreferenceFileData();
  SavePreferences("/x/d.dtl", 20);
  EXPECT_EQ(PreferenceFile.PreferenceFilePath, "");
  // The slot in memory is updated even though no file could be written.
  EXPECT_EQ(PreferenceFile.LastFile(20), "/x/d.dtl");
}

TEST_F(PreferencesTest, ShortOrMissingRecordLeavesEverySlotNone) {
  Bytes broken = Fixture();
  // The opening count still promises 10336 bytes, but 4996 follow it.
  broken.resize(5000);
  WriteBytes(C + "/prefs/QZ95.PRF", broken);
  qzdir.Set(C + "/prefs");
  // Set beforehand to show that a failed read resets the slots instead of leaving old values in
  // them.
  PreferenceFile.WindowX(4) = 77;
  ReadPreferences();
  EXPECT_EQ(PreferenceFile.PreferenceFilePath, "");
  EXPECT_EQ(PreferenceFile.WindowX(4), -1);
  EXPECT_EQ(PreferenceFile.LastFile(4), "");
}

TEST_F(PreferencesTest, UnreadableFileIsTakenAsMissingAndRewrittenWhole) {
  // A count of 4 GB in a 4-byte file, and a sound frame around a record
  // longer than the preference record.
  Bytes longer(4 + 20000 + 4, ' ');
  // Writes the count before and after the 20000 bytes of data. 20000 is 0x4E20, so the low byte is
  // 0x20 and the next 0x4E.
  for (std::size_t at : {std::size_t{0}, std::size_t{20004}}) {
    longer[at] = 20000 & 0xFF;
    longer[at + 1] = 20000 >> 8;
    longer[at + 2] = longer[at + 3] = 0;
  }
  for (const Bytes& broken : {Bytes{0xFF, 0xFF, 0xFF, 0xFF}, longer}) {
    WriteBytes(C + "/prefs/QZ95.PRF", broken);
    qzdir.Set(C + "/prefs");
    PreferenceFile = PreferenceFileData();
    ReadPreferences();
    EXPECT_EQ(PreferenceFile.PreferenceFilePath, "");
    EXPECT_EQ(PreferenceFile.WindowX(2), -1);
    EXPECT_EQ(PreferenceFile.LastFile(2), "");

    // As nothing was taken over from the bad file, the save writes a full record in which the
    // other slots are blank.
    SavePreferences("/w/cell.ELL", 20);
    const Bytes b = ReadBytes(C + "/prefs/QZ95.PRF");
    ASSERT_EQ(b.size(), 10344u);
    EXPECT_EQ(Int32At(b, 0), 10336);
    EXPECT_EQ(Int32At(b, 10340), 10336);
    EXPECT_EQ(NameAt(b, 20), "/w/cell.ELL");
    EXPECT_EQ(NameAt(b, 2), "");
  }
}

TEST_F(PreferencesTest, FailedSaveKeepsTheOldFileByteForByte) {
  const Bytes fixture = Fixture();
  WriteBytes(C + "/prefs/QZ95.PRF", fixture);
  qzdir.Set(C + "/prefs");
  ReadPreferences();
  // The hook answers ENOSPC whatever it is given, so the replacement fails as on a full disk.
  FileReplacementFault = [](std::string_view) { return ENOSPC; };
  SavePreferences("/abs/Run.DTL", 10);
  // The hook is global and would make saves in later tests fail too.
  FileReplacementFault = nullptr;
  EXPECT_EQ(ReadBytes(C + "/prefs/QZ95.PRF"), fixture);
  // A single entry in the directory means that no partly written file was left beside the old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(C + "/prefs"), fs::directory_iterator()), 1);
}

TEST_F(PreferencesTest, CategorySlots) {
  struct Case {
    std::optional<std::string> file, keyword;
    // Slot 35 takes the second file when one is given. RF and STATIC put the first file in 33 or
    // 34 and also in 38; RF without a second file puts it in 35 as well. NEWRF and NEWSTATIC fill
    // 36 or 37 from the second file and do nothing without one.
    std::vector<std::pair<int, std::string>> expected;  // category slots that change
  };
  const Case cases[] = {
      {std::nullopt, "RF", {{33, "/w/cell.dtl"}, {38, "/w/cell.dtl"}, {35, "/w/cell.dtl"}}},
      {"/w/cat.t35", "STATIC", {{34, "/w/cell.dtl"}, {38, "/w/cell.dtl"}, {35, "/w/cat.t35"}}},
      {std::nullopt, "NEWRF", {}},
      {"/w/cat.t35", "NEWSTATIC", {{37, "/w/cat.t35"}, {35, "/w/cat.t35"}}},
      {"/w/cat.t35", "NEWRF", {{36, "/w/cat.t35"}, {35, "/w/cat.t35"}}},
      {"/w/cat.t35", std::nullopt, {{35, "/w/cat.t35"}}},
      {"/w/cat.t35", "rf", {{35, "/w/cat.t35"}}},  // keywords compared whole
  };
  for (const Case& c : cases) {
    // Each case starts from empty slots, or names from the case before would pass for new ones.
    PreferenceFile = PreferenceFileData();
    if (c.keyword)
      SavePreferences("/w/cell.dtl", 10, c.file, *c.keyword);
    else
      SavePreferences("/w/cell.dtl", 10, c.file);
    for (int slot = 33; slot <= 38; ++slot) {
      // Stays empty for a slot the case does not list, so unexpected changes are caught as well.
      std::string expected;
      for (const auto& [s, name] : c.expected)
        if (s == slot) expected = name;
      EXPECT_EQ(PreferenceFile.LastFile(slot), expected) << c.keyword.value_or("-") << " slot " << slot;
    }
  }
}

TEST_F(PreferencesTest, ChangeToFileDirectory) {
  fs::create_directories("a/b");
  std::ofstream("a/b/cell.dtl") << "x";
  std::ofstream("a/top.dtl") << "x";
  struct Case {
    std::string name;
    // The directory ends in a slash when the name's own directory exists, but not when a parent
    // had to stand in. The file is empty if it is not found in the directory reached: top.dtl is
    // found in "a" although the name placed it in "a/x/y".
    std::string directory, file, current;
  };
  const Case cases[] = {
      {C + "/a/b/cell.dtl", C + "/a/b/", "cell.dtl", C + "/a/b"},
      {C + "/a/b/gone.dtl", C + "/a/b/", "", C + "/a/b"},
      {C + "/a/x/y/top.dtl", C + "/a", "top.dtl", C + "/a"},  // nearest existing parent
      {C + "/a/x/y/new.dtl", C + "/a", "", C + "/a"},
      {"a/b/cell.dtl", "", "", C},  // not absolute: nothing is done
      {"", "", "", C},
  };
  for (const Case& c : cases) {
    // The call may change the current directory, and the cases that do nothing expect to find C
    // there.
    fs::current_path(C);
    std::string directory = "stale", file = "stale";
    ChangeToFileDirectory(c.name, directory, file);
    EXPECT_EQ(directory, c.directory) << c.name;
    EXPECT_EQ(file, c.file) << c.name;
    EXPECT_EQ(fs::current_path().string(), c.current) << c.name;
  }
}

}  // namespace
}  // namespace qz
