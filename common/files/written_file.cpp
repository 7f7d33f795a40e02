/*
 * Keeps a record of one written file and later tells whether the name still leads to it unchanged.
 * Keep stores an open descriptor, the file's status and the caller's contents; ChangeAt checks
 * identity first, then status, and rereads the bytes through that descriptor only when all else
 * agrees. Forget empties the record, and Keep starts with it, so one object holds one file at a
 * time.
 */
#include "common/files/written_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/files/file_checks.h"

namespace qz {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The whole file behind the descriptor, from its start; false when it
// cannot be read.
bool ReadHeld(int held, std::string& contents) {
  contents.clear();
  char buffer[8192];
  // Reading at an explicit offset leaves the descriptor's own position alone, so each call starts
  // at byte 0.
  for (off_t at = 0;;) {
    const ssize_t got = pread(held, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    contents.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

}  // namespace

void WrittenFile::Keep(const std::string& name, std::string contents) {
  Forget();
  // O_NONBLOCK keeps a FIFO at the name from holding the open; the regular-file test then rejects
  // it.
  const int held = OpenInRun(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (held < 0) return;
  if (fstat(held, &info_) != 0 || !S_ISREG(info_.st_mode)) {
    close(held);
    info_ = {};
    return;
  }
  name_ = name;
  contents_ = std::move(contents);
  held_ = held;
}

WrittenFile::Change WrittenFile::ChangeAt(const std::string& name) const {
  struct stat now {};
  if (name != name_ || held_ < 0 || StatInRun(name, now, false) != 0 || !S_ISREG(now.st_mode) ||
      now.st_dev != info_.st_dev || now.st_ino != info_.st_ino)
    return Change::kAppeared;
  std::string contents;
  if (now.st_size != info_.st_size || now.st_mode != info_.st_mode || now.st_nlink != info_.st_nlink ||
      !SameTime(now.st_mtim, info_.st_mtim) || !SameTime(now.st_ctim, info_.st_ctim) || !ReadHeld(held_, contents) ||
      contents != contents_)
    return Change::kChanged;
  return Change::kNone;
}

void WrittenFile::Forget() {
  if (held_ >= 0) close(held_);
  held_ = -1;
  name_.clear();
  contents_.clear();
  info_ = {};
}

}  // namespace qz
