// Registry of open files by unit number (1 stage input, 2 stage listing,
// 30 run log, 35 solution file, 36 boundary-point file, ...), so that
// "close units 1 and 2", "rewind unit 36" and "is unit 35 open" read as the
// program logic states them. Text units hold lines (LF ends, a trailing CR is
// stripped on reading); binary units hold records framed by their 32-bit
// little-endian byte count before and after.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qz {

enum class UnitMode { Read, Write, Append, ReadWrite };

// Opens a file on a unit (closing whatever the unit held). False when the file
// cannot be opened, with `error` (when given) telling why: a refusal of the
// layer (a file the run keeps, a FIFO nobody reads) or the system's errno.
// The unit is then closed.
bool OpenTextUnit(int unit, const std::string& path, UnitMode mode, std::error_code* error = nullptr);
bool OpenBinaryUnit(int unit, const std::string& path, UnitMode mode, std::error_code* error = nullptr);

// Opens a file for reading without waiting for a writer: a FIFO at its name
// with nobody writing gives no bytes instead of holding the run. A file that
// is not a regular one stays non-blocking (its reads must wait in poll,
// where a stop signal is served); `regular`, when given, tells which. Null
// (errno set) when it cannot be opened.
std::FILE* OpenForReading(const std::string& path, bool binary, bool* regular = nullptr);

// Puts a file already opened for writing on a unit (the unit takes it over).
void AdoptUnitFile(int unit, std::FILE* file, const std::string& path, bool binary);

bool UnitOpen(int unit);
// The name under which the unit was opened; empty when it is closed.
std::string UnitPath(int unit);

// The longest line a text unit gives (the line reader's line buffer), its
// line end not counted.
inline constexpr std::size_t kUnitLineLength = 8000;
// A file that is not a regular one (a device, a FIFO) gives at most this many
// bytes: what comes after is a read error, so that no endless input is read
// without end.
inline constexpr std::int64_t kStreamReadLimit = std::int64_t{4} << 20;

// Reads the next line: 0 read, -1 end of file, -2 read error or unit not open,
// -3 a line longer than maxLength. After -3, or once a file that is not a
// regular one has given kStreamReadLimit bytes, every read of the unit is -2
// until a rewind takes it back to its start. A stop signal that stops the
// run now (SIGTERM, ...) ends it here while the read waits or between lines.
int ReadUnitLine(int unit, std::string& line, std::size_t maxLength = kUnitLineLength);
// Writes one line; false when the unit is not open or the write failed.
bool WriteUnitLine(int unit, std::string_view line);
// Steps back over the line read last (one step).
void BackspaceUnit(int unit);
void RewindUnit(int unit);

// Framed records of binary units.
bool WriteRecord(int unit, const std::vector<std::uint8_t>& data);
// Reads the next record: 0 read, -1 end of file, -2 broken framing or read
// error. A byte count larger than the bytes left in the file, or than
// maxLength when one is given, is broken framing; nothing is allocated for it.
// Bytes are counted and waited for as by ReadUnitLine.
int ReadRecord(int unit, std::vector<std::uint8_t>& data, std::size_t maxLength = SIZE_MAX);

bool FlushUnit(int unit);
// The errno of the unit's first failed write since it was opened; 0 when
// none failed or the unit is not open.
int UnitWriteError(int unit);
void CloseUnit(int unit, bool deleteFile = false);
// Flushes, syncs to disk and closes the unit: 0 when every write since it was
// opened and the close succeeded, else the errno of the first failure (EIO
// when the stream failed without one). A unit not open gives EBADF.
int CloseUnitChecked(int unit);
void CloseAllUnits();
// A run that stops waits for no reader: from now on a unit written to a
// pipe or FIFO takes only what its reader takes at once, and the rest is
// dropped (its writes fail with EAGAIN), so that its close cannot block.
// The writes call it themselves once a signal stops the run, so that none
// blocks between the signal and the stop path.
void StopWaitingForReaders();

// Builds the data of one record field by field, little-endian.
class RecordBuilder {
 public:
  RecordBuilder& Real64(double value);
  RecordBuilder& Int32(std::int32_t value);
  RecordBuilder& Int16(std::int16_t value);
  RecordBuilder& Int8(std::int8_t value);
  // Text blank-padded or cut to the width.
  RecordBuilder& Text(std::string_view text, std::size_t width);
  const std::vector<std::uint8_t>& Data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

}  // namespace qz
