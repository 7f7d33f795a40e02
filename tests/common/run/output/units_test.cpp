/*
 * Checks numbered file units in two forms: text read line by line, and binary records framed by a
 * byte count before and after the data. Files are written and inspected with plain streams, so the
 * format on disk is tested apart from the unit functions. Reads return 0 for success, -1 at the
 * end of the file and -2 for a failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "common/run/output/units.h"
#include "tests/common/temp_dir.h"

namespace qz {
namespace {

TEST(Units, TextLinesStripCarriageReturnsAndBackspaceStepsBackOneLine) {
  TempDir dir;
  // The last line has no newline and must still be returned as a line before the end is reported.
  std::ofstream("in.txt", std::ios::binary) << "first\r\nsecond\nlast";
  ASSERT_TRUE(OpenTextUnit(1, "in.txt", UnitMode::Read));
  std::string line;
  EXPECT_EQ(ReadUnitLine(1, line), 0);
  EXPECT_EQ(line, "first");
  EXPECT_EQ(ReadUnitLine(1, line), 0);
  BackspaceUnit(1);
  EXPECT_EQ(ReadUnitLine(1, line), 0);
  EXPECT_EQ(line, "second");
  EXPECT_EQ(ReadUnitLine(1, line), 0);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(ReadUnitLine(1, line), -1);
  CloseUnit(1);
  EXPECT_FALSE(UnitOpen(1));
  EXPECT_EQ(ReadUnitLine(1, line), -2);
}

TEST(Units, RecordsAreFramedByTheirLittleEndianByteCount) {
  TempDir dir;
  ASSERT_TRUE(OpenBinaryUnit(35, "r.bin", UnitMode::Write));
  RecordBuilder rec;
  // The fields take 4 + 2 + 1 + 8 + 4 = 19 bytes with no padding between them; "AB" is filled with
  // blanks to its width of 4.
  rec.Int32(4730).Int16(-2).Int8(7).Real64(1.0).Text("AB", 4);
  ASSERT_TRUE(WriteRecord(35, rec.Data()));
  ASSERT_TRUE(WriteRecord(35, {}));
  CloseUnit(35);
  std::ifstream in("r.bin", std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  // The empty record still costs 8 bytes, its two counts of zero.
  ASSERT_EQ(bytes.size(), 4u + 19u + 4u + 8u);
  EXPECT_EQ(bytes[0], 19);
  // Data starts at byte 4, after the count. 4730 is 0x127A, so 7A comes first and 12 next; -2
  // follows at byte 8 as FE FF.
  EXPECT_EQ(bytes[4], 0x7A);
  EXPECT_EQ(bytes[5], 0x12);
  EXPECT_EQ(bytes[8], 0xFE);
  EXPECT_EQ(bytes[9], 0xFF);
  EXPECT_EQ(bytes[20], 'B');
  EXPECT_EQ(bytes[22], ' ');
  EXPECT_EQ(bytes[23], 19);

  ASSERT_TRUE(OpenBinaryUnit(35, "r.bin", UnitMode::Read));
  std::vector<std::uint8_t> data;
  EXPECT_EQ(ReadRecord(35, data), 0);
  EXPECT_EQ(data.size(), 19u);
  // An empty record is a success with no data, not the end of the file.
  EXPECT_EQ(ReadRecord(35, data), 0);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(ReadRecord(35, data), -1);
  // The second argument has the file deleted on closing.
  CloseUnit(35, true);
  EXPECT_FALSE(std::filesystem::exists("r.bin"));
}

TEST(Units, RecordCountsFromTheFileAreCheckedBeforeAnythingIsAllocated) {
  TempDir dir;
  using Bytes = std::vector<std::uint8_t>;
  const Bytes good = {3, 0, 0, 0, 'a', 'b', 'c', 3, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes file;
    // Inclusive limit: the 3-byte record is refused at 2 and accepted at 3.
    std::size_t maxLength;
    int status;
  };
  const Case cases[] = {
      {"count of 4 GB in a 4-byte file", {0xFF, 0xFF, 0xFF, 0xFF}, SIZE_MAX, -2},
      {"count beyond the bytes left", {100, 0, 0, 0, 'a', 'b', 'c', 'd', 100, 0, 0, 0}, SIZE_MAX, -2},
      {"data whole, closing count cut", {3, 0, 0, 0, 'a', 'b', 'c', 3, 0}, SIZE_MAX, -2},
      {"closing count differs", {3, 0, 0, 0, 'a', 'b', 'c', 4, 0, 0, 0}, SIZE_MAX, -2},
      {"longer than the caller takes", good, 2, -2},
      {"as long as the caller takes", good, 3, 0},
      {"empty file", {}, SIZE_MAX, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream("r.bin", std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), c.file.size());
    ASSERT_TRUE(OpenBinaryUnit(35, "r.bin", UnitMode::Read));
    // The old content must be gone even when the read fails.
    std::vector<std::uint8_t> data = {9};
    EXPECT_EQ(ReadRecord(35, data, c.maxLength), c.status);
    const Bytes expected = c.status == 0 ? Bytes{'a', 'b', 'c'} : Bytes{};
    EXPECT_EQ(data, expected);
    CloseUnit(35);
  }
}

}  // namespace
}  // namespace qz
