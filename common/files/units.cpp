#include "common/files/units.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <array>
#include <algorithm>
#include <map>

#include "common/files/file_checks.h"
#include "common/files/protected_files.h"
#include "platform/platform.h"

namespace qz {

namespace {

struct Unit {
  std::FILE* file = nullptr;
  std::string path;
  bool binary = false;
  bool writing = false;  // opened for writing: no other output may be this file
  int runFile = 0;       // its entry among the run's files while it writes
  int writeError = 0;  // errno of the first failed write
  // Bytes a file that is not a regular one may still give; -1 for no limit.
  std::int64_t readLeft = -1;
  bool readFault = false;  // a line too long or the limit reached: no more reads
  // Offsets of the last lines read, for backspacing (a small ring).
  std::array<long, 16> lineStarts{};
  int storedStarts = 0;
  int nextStart = 0;
};

std::map<int, Unit>& Table() {
  static std::map<int, Unit> table;
  HookOutputEnd();
  return table;
}

const char* ModeText(UnitMode mode, bool binary) {
  switch (mode) {
    case UnitMode::Read: return binary ? "rb" : "r";
    case UnitMode::Write: return binary ? "wb" : "w";
    case UnitMode::Append: return binary ? "ab" : "a";
    case UnitMode::ReadWrite: return binary ? "r+b" : "r+";
  }
  return "r";
}

// Notes the file of a unit that writes among the run's files, by path and
// by device and inode: two outputs of one run are never one file.
void NoteWriting(int number, Unit& u) {
  struct stat info {};
  u.writing = true;
  if (u.runFile != 0) RemoveRunFile(u.runFile);
  u.runFile = AddRunFile(u.path, "the file " + u.path + " that the run is writing on unit " + std::to_string(number));
  if (fstat(fileno(u.file), &info) == 0) SetRunFileIdentity(u.runFile, info);
}

void ForgetWriting(Unit& u) {
  if (u.runFile != 0) RemoveRunFile(u.runFile);
  u.runFile = 0;
  u.writing = false;
}

bool Open(int unit, const std::string& path, UnitMode mode, bool binary, std::error_code* error) {
  CloseUnit(unit);
  std::FILE* file = nullptr;
  if (mode == UnitMode::Read) {
    // A FIFO at a file's name (one the run also writes) with nobody writing
    // to it reads as empty, no hang.
    if (!(file = OpenForReading(path, binary))) {
      if (error) *error = SystemError(errno);
      return false;
    }
  } else {
    // Opened without truncating, checked against the files the run keeps,
    // and only then truncated.
    const int flags = mode == UnitMode::Write    ? O_WRONLY | O_TRUNC
                      : mode == UnitMode::Append ? O_WRONLY | O_APPEND
                                                 : O_RDWR;
    const int descriptor = OpenForWriting(path, flags, error);
    if (descriptor < 0) return false;
    if (!(file = fdopen(descriptor, ModeText(mode, binary)))) {
      const int failure = errno;
      close(descriptor);
      errno = failure;
      if (error) *error = SystemError(failure);
      return false;
    }
  }
  Unit& u = Table()[unit];
  u.file = file;
  u.path = path;
  u.binary = binary;
  if (!RegularFileOn(fileno(file))) u.readLeft = kStreamReadLimit;
  if (mode != UnitMode::Read) NoteWriting(unit, u);
  return true;
}

Unit* Find(int unit) {
  auto& table = Table();
  auto it = table.find(unit);
  return it == table.end() || !it->second.file ? nullptr : &it->second;
}

void PutCount(std::uint8_t* out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
}

std::uint32_t GetCount(const std::uint8_t* in) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return n;
}

// True when the read that just failed only has to wait: the file is read
// without blocking and has nothing yet, or a signal broke the read.
bool MustWait(const Unit& u) {
  return std::ferror(u.file) && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// Waits a little for input, serving a stop signal before and after: a
// writer that never writes holds the read, but not the stop.
void AwaitInput(Unit& u) {
  std::clearerr(u.file);
  platform::StopIfSignalled();
  pollfd in{fileno(u.file), POLLIN, 0};
  poll(&in, 1, 250);
  platform::StopIfSignalled();
}

// Counts bytes against the limit of a file that is not a regular one; false
// (and no more reads) when they pass it.
bool TakeBytes(Unit& u, std::uint64_t n) {
  if (u.readLeft < 0) return true;
  if (n > static_cast<std::uint64_t>(u.readLeft)) {
    u.readFault = true;
    return false;
  }
  u.readLeft -= static_cast<std::int64_t>(n);
  return true;
}

// Reads n bytes, waiting for them as AwaitInput does; the count read (short
// at the end of the file or on an error).
std::size_t ReadBytes(Unit& u, void* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    errno = 0;
    done += std::fread(static_cast<std::uint8_t*>(data) + done, 1, n - done, u.file);
    if (done == n || !MustWait(u)) break;
    AwaitInput(u);
  }
  return done;
}

}  // namespace

std::FILE* OpenForReading(const std::string& path, bool binary, bool* regular) {
  if (regular) *regular = false;
  const int descriptor = OpenInRun(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  const bool isRegular = RegularFileOn(descriptor);
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0 && isRegular) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(descriptor, binary ? "rb" : "r");
  if (!file) {
    const int error = errno;
    close(descriptor);
    errno = error;
    return nullptr;
  }
  if (regular) *regular = isRegular;
  return file;
}

bool OpenTextUnit(int unit, const std::string& path, UnitMode mode, std::error_code* error) {
  return Open(unit, path, mode, false, error);
}
bool OpenBinaryUnit(int unit, const std::string& path, UnitMode mode, std::error_code* error) {
  return Open(unit, path, mode, true, error);
}

void AdoptUnitFile(int unit, std::FILE* file, const std::string& path, bool binary) {
  CloseUnit(unit);
  Unit& u = Table()[unit];
  u.file = file;
  u.path = path;
  u.binary = binary;
  NoteWriting(unit, u);
}

bool UnitOpen(int unit) { return Find(unit) != nullptr; }

std::string UnitPath(int unit) {
  Unit* u = Find(unit);
  return u ? u->path : std::string();
}

int ReadUnitLine(int unit, std::string& line, std::size_t maxLength) {
  line.clear();
  Unit* u = Find(unit);
  if (!u) return -2;
  platform::StopIfSignalled();
  if (u->readFault) return -2;
  const long start = std::ftell(u->file);
  // Room for one byte more than the line holds: a carriage return before
  // its end. A line that passes it is not read on: nothing grows without end.
  const std::size_t room = maxLength + 1;
  bool any = false;
  bool tooLong = false;
  for (;;) {
    errno = 0;
    const int c = getc_unlocked(u->file);
    if (c == EOF) {
      if (MustWait(*u)) {
        AwaitInput(*u);
        continue;
      }
      if (std::ferror(u->file)) return -2;
      if (!any) return -1;
      break;
    }
    any = true;
    if (c == '\n') break;
    if ((tooLong = line.size() == room)) break;
    line.push_back(static_cast<char>(c));
  }
  if (!TakeBytes(*u, line.size() + 1)) {
    line.clear();
    return -2;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (tooLong || line.size() > maxLength) {
    u->readFault = true;
    line.clear();
    return -3;
  }
  u->lineStarts[static_cast<std::size_t>(u->nextStart)] = start;
  u->nextStart = (u->nextStart + 1) % static_cast<int>(u->lineStarts.size());
  u->storedStarts = std::min(u->storedStarts + 1, static_cast<int>(u->lineStarts.size()));
  return 0;
}

bool WriteUnitLine(int unit, std::string_view line) {
  Unit* u = Find(unit);
  if (!u) return false;
  if (platform::StopNowSignal() != 0) StopWaitingForReaders();
  errno = 0;
  bool ok = line.empty() || std::fwrite(line.data(), 1, line.size(), u->file) == line.size();
  ok = std::fputc('\n', u->file) != EOF && ok;
  if (!ok && u->writeError == 0) u->writeError = errno ? errno : EIO;
  return ok;
}

void BackspaceUnit(int unit) {
  Unit* u = Find(unit);
  if (!u || u->storedStarts == 0) return;
  int size = static_cast<int>(u->lineStarts.size());
  u->nextStart = (u->nextStart + size - 1) % size;
  --u->storedStarts;
  std::fseek(u->file, u->lineStarts[static_cast<std::size_t>(u->nextStart)], SEEK_SET);
}

void RewindUnit(int unit) {
  Unit* u = Find(unit);
  if (!u) return;
  std::fflush(u->file);
  // A fault ends with the rewind only where the file can be read again.
  if (std::fseek(u->file, 0, SEEK_SET) == 0) u->readFault = false;
  std::clearerr(u->file);
  u->storedStarts = 0;
}

bool WriteRecord(int unit, const std::vector<std::uint8_t>& data) {
  Unit* u = Find(unit);
  if (!u) return false;
  if (platform::StopNowSignal() != 0) StopWaitingForReaders();
  std::uint8_t count[4];
  PutCount(count, static_cast<std::uint32_t>(data.size()));
  errno = 0;
  bool ok = std::fwrite(count, 1, 4, u->file) == 4;
  ok = ok && (data.empty() || std::fwrite(data.data(), 1, data.size(), u->file) == data.size());
  ok = ok && std::fwrite(count, 1, 4, u->file) == 4;
  if (!ok && u->writeError == 0) u->writeError = errno ? errno : EIO;
  return ok;
}

int ReadRecord(int unit, std::vector<std::uint8_t>& data, std::size_t maxLength) {
  data.clear();
  Unit* u = Find(unit);
  if (!u) return -2;
  platform::StopIfSignalled();
  if (u->readFault) return -2;
  std::uint8_t count[4];
  std::size_t got = ReadBytes(*u, count, 4);
  if (got == 0 && std::feof(u->file)) return -1;
  if (got != 4) return -2;
  const std::uint32_t n = GetCount(count);
  // The count comes from the file: a damaged one must not decide how much is
  // allocated. It must fit the caller's limit and the bytes left (the data
  // and the closing count), and the data are read in pieces, so that a file
  // that cannot be measured gets no more room than the bytes that arrive.
  if (n > maxLength || !TakeBytes(*u, std::uint64_t{n} + 8)) return -2;
  struct stat info {};
  const long position = std::ftell(u->file);
  if (fstat(fileno(u->file), &info) == 0 && S_ISREG(info.st_mode) && position >= 0 &&
      std::uint64_t{n} + 4 > static_cast<std::uint64_t>(std::max<off_t>(info.st_size - position, 0)))
    return -2;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  while (data.size() < n) {
    const std::size_t done = data.size();
    const std::size_t piece = std::min<std::size_t>(n - done, kPiece);
    data.resize(done + piece);
    if (ReadBytes(*u, data.data() + done, piece) != piece) {
      data.clear();
      return -2;
    }
  }
  if (ReadBytes(*u, count, 4) != 4 || GetCount(count) != n) {
    data.clear();
    return -2;
  }
  return 0;
}

bool FlushUnit(int unit) {
  Unit* u = Find(unit);
  return u && std::fflush(u->file) == 0;
}

int UnitWriteError(int unit) {
  Unit* u = Find(unit);
  return u ? u->writeError : 0;
}

void CloseUnit(int unit, bool deleteFile) {
  auto& table = Table();
  auto it = table.find(unit);
  if (it == table.end()) return;
  if (it->second.file) std::fclose(it->second.file);
  ForgetWriting(it->second);
  // Only a regular file is removed (never a device or a pipe at its name).
  if (deleteFile && !it->second.path.empty()) RemoveUnprotected(it->second.path, true);
  table.erase(it);
}

int CloseUnitChecked(int unit) {
  Unit* u = Find(unit);
  if (!u) return EBADF;
  const int error = CloseWrittenStream(u->file, u->writeError);
  u->file = nullptr;
  ForgetWriting(*u);
  Table().erase(unit);
  return error;
}

void StopWaitingForReaders() {
  for (auto& [number, u] : Table()) {
    if (!u.file) continue;
    const int descriptor = fileno(u.file);
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) continue;
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  }
}

void CloseAllUnits() {
  auto& table = Table();
  for (auto& [number, u] : table) {
    if (u.file) std::fclose(u.file);
    ForgetWriting(u);
  }
  table.clear();
}

RecordBuilder& RecordBuilder::Real64(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  for (int i = 0; i < 8; ++i) data_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return *this;
}

RecordBuilder& RecordBuilder::Int32(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return *this;
}

RecordBuilder& RecordBuilder::Int16(std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  data_.push_back(static_cast<std::uint8_t>(bits));
  data_.push_back(static_cast<std::uint8_t>(bits >> 8));
  return *this;
}

RecordBuilder& RecordBuilder::Int8(std::int8_t value) {
  data_.push_back(static_cast<std::uint8_t>(value));
  return *this;
}

RecordBuilder& RecordBuilder::Text(std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) data_.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
  return *this;
}

}  // namespace qz
