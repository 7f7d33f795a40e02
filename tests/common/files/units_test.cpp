/*
 * Drives the numbered units of units.h through real files in a temporary directory: a unit is
 * opened for text or for binary records, read or written, and closed before its file is examined
 * or its number is used again. The reads report their result as a status: 0 for a line or record,
 * -1 for a regular end, -2 for a closed unit, a damaged record or a unit given up, and -3 for a
 * line that is too long. The byte limits are checked both on small files and on devices that have
 * no end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "common/files/units.h"
#include "tests/common/temp_dir.h"

namespace qz {
namespace {

TEST(Units, TextLinesStripCarriageReturnsAndBackspaceStepsBackOneLine) {
  TempDir dir;
  std::ofstream("in.txt", std::ios::binary) << "first\r\nsecond\nlast";
  ASSERT_TRUE(OpenTextUnit(1, "in.txt", UnitMode::Read));
  std::string line;
  EXPECT_EQ(ReadUnitLine(1, line), 0);
  EXPECT_EQ(line, "first");
  EXPECT_EQ(ReadUnitLine(1, line), 0);
  // Two lines have been read, so one step back makes "second" the next line again, not "first".
  BackspaceUnit(1);
  EXPECT_EQ(ReadUnitLine(1, line), 0);
  EXPECT_EQ(line, "second");
  EXPECT_EQ(ReadUnitLine(1, line), 0);
  EXPECT_EQ(line, "last");
  // The last line has no line feed and still counts as a whole line with status 0; the end is
  // reported by the read after it.
  EXPECT_EQ(ReadUnitLine(1, line), -1);
  CloseUnit(1);
  EXPECT_FALSE(UnitOpen(1));
  EXPECT_EQ(ReadUnitLine(1, line), -2);
}

TEST(Units, RecordsAreFramedByTheirLittleEndianByteCount) {
  TempDir dir;
  ASSERT_TRUE(OpenBinaryUnit(35, "r.bin", UnitMode::Write));
  RecordBuilder rec;
  // The data take 4 + 2 + 1 + 8 + 4 = 19 bytes, without padding between the fields; the text is
  // filled with blanks to its width of 4.
  rec.Int32(4730).Int16(-2).Int8(7).Real64(1.0).Text("AB", 4);
  ASSERT_TRUE(WriteRecord(35, rec.Data()));
  ASSERT_TRUE(WriteRecord(35, {}));
  CloseUnit(35);
  std::ifstream in("r.bin", std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  // The empty record still takes 8 bytes, an opening and a closing count of zero.
  ASSERT_EQ(bytes.size(), 4u + 19u + 4u + 8u);
  EXPECT_EQ(bytes[0], 19);
  // 4730 is 0x127A, so its low byte 0x7A comes first, straight after the four bytes of the count.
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
  EXPECT_EQ(ReadRecord(35, data), 0);
  // An empty record is a success without data, which differs from the end of the file that the
  // next read reports.
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(ReadRecord(35, data), -1);
  // Closing with true also deletes the file.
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
    // The limit includes its own value: the record of 3 bytes passes with 3 and is refused with 2.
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
    // The stale byte shows that a refused read empties the buffer and leaves nothing of an earlier
    // record in it.
    std::vector<std::uint8_t> data = {9};
    EXPECT_EQ(ReadRecord(35, data, c.maxLength), c.status);
    const Bytes expected = c.status == 0 ? Bytes{'a', 'b', 'c'} : Bytes{};
    EXPECT_EQ(data, expected);
    CloseUnit(35);
  }
}

// A line longer than the line buffer ends the reading of the unit, and so
// does the end of the bytes a device may give: nothing is read without end.
TEST(Units, LinesAndDevicesAreReadWithinTheirBounds) {
  TempDir dir;
  // The line end does not count towards the length, so this text followed by CR LF still fits.
  const std::string full(kUnitLineLength, 'x');
  struct Case {
    const char* name;
    std::string path;  // empty: the file of the text below
    std::string text;
    // The statuses of successive reads; after -3 the unit gives -2 and does not go on with the
    // rest of the long line or the line after it.
    std::vector<int> statuses;
  };
  const Case cases[] = {
      {"a line as long as the buffer, its CR LF and an end", "", full + "\r\nend\n", {0, 0, -1}},
      {"a line one longer, then no more", "", full + "x\nend\n", {-3, -2}},
      {"a carriage return inside a line too long", "", full + "\rx\nend\n", {-3, -2}},
      {"a line too long without its end", "", full + "xx", {-3, -2}},
      {"zeros without a line end", "/dev/zero", "", {-3, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream("in.txt", std::ios::binary) << c.text;
    ASSERT_TRUE(OpenTextUnit(1, c.path.empty() ? "in.txt" : c.path, UnitMode::Read));
    std::string line = "old";
    for (int status : c.statuses) {
      EXPECT_EQ(ReadUnitLine(1, line), status);
      if (status != 0) {
        EXPECT_EQ(line, "");
      }
    }
    CloseUnit(1);
  }
  // The old table's lines are read within 200 characters.
  std::ofstream("in.txt", std::ios::binary) << std::string(201, 'x') << "\n";
  ASSERT_TRUE(OpenTextUnit(1, "in.txt", UnitMode::Read));
  std::string line;
  // The third argument lowers the limit for this call, so 201 characters are one too many.
  EXPECT_EQ(ReadUnitLine(1, line, 200), -3);
  RewindUnit(1);
  EXPECT_EQ(ReadUnitLine(1, line), 0) << "a rewind reads the file again";
  CloseUnit(1);

  // A device of short lines ends at the limit of bytes.
  if (!std::filesystem::exists("/dev/urandom")) GTEST_SKIP();
  ASSERT_TRUE(OpenTextUnit(1, "/dev/urandom", UnitMode::Read));
  std::int64_t bytes = 0;
  int status = 0;
  while ((status = ReadUnitLine(1, line)) == 0) bytes += static_cast<std::int64_t>(line.size()) + 1;
  // Reaching the limit of bytes must not look like a regular end of the file.
  EXPECT_NE(status, -1);
  EXPECT_LE(bytes, kStreamReadLimit);
  EXPECT_GT(bytes, kStreamReadLimit - 2 * static_cast<std::int64_t>(kUnitLineLength) - 4);
  CloseUnit(1);
  // Records from a device count against the same limit.
  ASSERT_TRUE(OpenBinaryUnit(35, "/dev/zero", UnitMode::Read));
  std::vector<std::uint8_t> data;
  int records = 0;
  while (ReadRecord(35, data) == 0) ++records;
  // Zeros read as empty records of 8 bytes, two counts of 4, so the limit allows an eighth of its
  // bytes as records.
  EXPECT_EQ(records, kStreamReadLimit / 8);
  CloseUnit(35);
}

}  // namespace
}  // namespace qz
