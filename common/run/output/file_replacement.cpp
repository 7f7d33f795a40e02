#include "common/run/output/file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/run/output/protected_files.h"
#include "common/run/output/units.h"
#include "common/text/text.h"
#include "platform/platform.h"

namespace qz {

std::function<int(std::string_view target)> FileReplacementFault;

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Fail(int error) {
  error_ = error ? error : EIO;
  reason_ = FileErrorText(error_);
}

void FileReplacement::Refused() {
  error_ = kProtectedFileRefused;
  reason_ = LastRefusal();
}

void FileReplacement::Release() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

void FileReplacement::RemoveTemporary() {
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    MarkFinished(temporary_);
  }
  temporary_.clear();
  Release();
  if (targetToken_ != 0) RemoveRunFile(targetToken_);
  targetToken_ = 0;
}

bool FileReplacement::Open(int unit, std::string_view target, bool binary) {
  return Start(unit, target, binary, false);
}

bool FileReplacement::Open(std::string_view target) { return Start(0, target, true, true); }

bool FileReplacement::Start(int unit, std::string_view target, bool binary, bool stream) {
  Abandon();
  direct_ = false;
  reason_.clear();
  error_ = 0;
  target_ = Trimmed(target);
  realTarget_ = target_;
  if (target_.empty()) {
    Fail(ENOENT);
    return false;
  }
  const char* openMode = binary ? "wb" : "w";
  // Takes the new file's stream: on the unit, or kept here.
  const auto adopt = [&](std::FILE* file, const std::string& path) {
    if (stream) {
      stream_ = file;
    } else {
      unit_ = unit;
      AdoptUnitFile(unit, file, path, binary);
    }
  };

  // An existing target: follow a link, refuse a directory or a read-only file.
  mode_ = NewFileMode();
  struct stat info {};
  if (stat(target_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      Fail(EISDIR);
      return false;
    }
    if (RefuseRunFile(target_, target_, &info)) {
      Refused();
      return false;
    }
    // A character device (/dev/null) is written as it is, without a
    // temporary file or a truncation; its writes and close are checked.
    if (S_ISCHR(info.st_mode)) {
      const int fd = OpenForWriting(target_, O_WRONLY);
      std::FILE* file = fd < 0 ? nullptr : fdopen(fd, openMode);
      if (!file) {
        Fail(errno);
        if (fd >= 0) close(fd);
        return false;
      }
      direct_ = true;
      adopt(file, target_);
      return true;
    }
    // A device or a pipe is not a file that can be replaced: renaming over
    // it would put a plain file in the place of /dev/null.
    if (!S_ISREG(info.st_mode)) {
      Fail(S_ISFIFO(info.st_mode) ? kPipeNotReplaced : EINVAL);
      return false;
    }
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      Fail(EACCES);
      return false;
    }
    if (access(target_.c_str(), W_OK) != 0) {  // not ours to write, or a read-only file system
      Fail(errno);
      return false;
    }
    mode_ = info.st_mode & 07777;
    if (!ResolveTarget()) return false;
  } else if (RefuseRunFile(target_, target_, nullptr)) {
    Refused();
    return false;
  }

  // The temporary file lies in the target's directory, so that the rename
  // stays on one file system and is atomic; its name is one the next run
  // finds and removes if this one is killed before the rename.
  std::string temporary;
  const int fd = MakeTemporaryBeside(realTarget_, mode_, temporary);
  if (fd < 0) {
    Fail(errno);
    return false;
  }
  temporary_ = temporary;
  MarkUnfinished(temporary_);  // gone if the program ends before the rename
  // From now on no other output of the run may be the target.
  targetToken_ = AddRunFile(realTarget_, "the file " + target_ + " that the run is about to replace");
  // The lock lives on a descriptor of its own, so that it outlasts the
  // close of the stream until the rename is done.
  lock_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::FILE* file = lock_ < 0 ? nullptr : fdopen(fd, openMode);
  if (!file) {
    Fail(errno);
    close(fd);
    RemoveTemporary();
    return false;
  }
  adopt(file, temporary_);
  return true;
}

bool FileReplacement::Close() {
  int error = 0;
  if (stream_) {
    errno = 0;
    if (std::fflush(stream_) != 0) error = errno ? errno : EIO;
    if (error == 0 && std::ferror(stream_)) error = EIO;
    if (error == 0 && fsync(fileno(stream_)) != 0 && errno != EINVAL && errno != EROFS) error = errno;
    errno = 0;
    if (std::fclose(stream_) != 0 && error == 0) error = errno ? errno : EIO;
    stream_ = nullptr;
  } else if (unit_) {
    error = CloseUnitChecked(unit_);
    unit_ = 0;
  } else {
    if (reason_.empty()) Fail(EBADF);
    return false;
  }
  if (error == 0 && FileReplacementFault) error = FileReplacementFault(target_);
  if (error != 0) {
    Fail(error);
    RemoveTemporary();
    return false;
  }
  return true;
}

bool FileReplacement::ResolveTarget() {
  realTarget_ = target_;
  struct stat link {};
  if (lstat(target_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(target_.c_str(), resolved)) {
      Fail(errno);
      return false;
    }
    realTarget_ = resolved;
  }
  return true;
}

bool FileReplacement::Check() {
  if (direct_) return true;
  // The name is resolved and checked again: a link made under it while the
  // new contents were written must not carry them onto a file the run keeps.
  if (!ResolveTarget()) {
    RemoveTemporary();
    return false;
  }
  if (RefuseRunFile(target_, realTarget_, nullptr, targetToken_)) {
    Refused();
    RemoveTemporary();
    return false;
  }
  // Nor may a directory or a pipe made at the name since be replaced.
  struct stat now {};
  if (stat(realTarget_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
    Fail(S_ISDIR(now.st_mode) ? EISDIR : S_ISFIFO(now.st_mode) ? kPipeNotReplaced : EINVAL);
    RemoveTemporary();
    return false;
  }
  return true;
}

bool FileReplacement::Rename(bool sync) {
  if (direct_) {
    direct_ = false;
    return true;
  }
  if (std::rename(temporary_.c_str(), realTarget_.c_str()) != 0) {
    Fail(errno);
    RemoveTemporary();
    return false;
  }
  MarkFinished(temporary_);
  temporary_.clear();
  RemoveTemporary();  // the target's entry, and the lock
  RecordMadeFile(target_, realTarget_);
  return !sync || SyncDirectory();
}

bool FileReplacement::SyncDirectory() {
  // The new name is durable only once its directory is.
  if (const int error = SyncDirectoryOf(realTarget_); error != 0) {
    Fail(error);
    return false;
  }
  return true;
}

bool FileReplacement::Commit() { return Close() && Check() && Rename(); }

void FileReplacement::Abandon() {
  direct_ = false;
  if (unit_) CloseUnit(unit_);
  unit_ = 0;
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  RemoveTemporary();
}

namespace {

// The earlier contents of a target in a pair, kept under a second name (a
// hard link, locked against a sweep) until the pair is whole.
struct KeptTarget {
  std::string target;    // the real target
  std::string kept;      // its earlier contents' second name; blank: none
  bool existed = false;  // there was an earlier file
  int lock = -1;
};

// Gives the file at `target` a second name beside it; blank when there is
// no file there. False when it cannot be kept.
bool KeepTarget(const std::string& target, KeptTarget& keep) {
  keep.target = target;
  struct stat info {};
  if (lstat(target.c_str(), &info) != 0) return errno == ENOENT;
  keep.existed = true;
  std::string name;
  const int fd = MakeTemporaryBeside(target, 0600, name);
  if (fd < 0) return false;
  // The temporary's name now names the target's file; its lock is the
  // target's, taken through a descriptor of the target.
  unlink(name.c_str());
  close(fd);
  if (link(target.c_str(), name.c_str()) != 0) {
    // A file system without hard links: the pair is still written, but
    // this file cannot be put back after a later rename fails.
    return errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK;
  }
  keep.kept = name;
  keep.lock = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (keep.lock >= 0) flock(keep.lock, LOCK_EX | LOCK_NB);
  return true;
}

void DropKept(KeptTarget& keep) {
  if (!keep.kept.empty()) unlink(keep.kept.c_str());
  if (keep.lock >= 0) close(keep.lock);
  keep = KeptTarget();
}

}  // namespace

bool FileReplacement::Restore(const std::string& kept, bool existed) {
  if (kept.empty()) return !existed && unlink(realTarget_.c_str()) == 0;
  return std::rename(kept.c_str(), realTarget_.c_str()) == 0;
}

bool CommitTogether(std::initializer_list<FileReplacement*> files) {
  const auto abandonAll = [&files] {
    for (FileReplacement* file : files) file->Abandon();
  };
  bool sound = true;
  for (FileReplacement* file : files) sound = file->Close() && sound;
  for (FileReplacement* file : files) sound = sound && file->Check();
  // The earlier files are kept under a second name, so that a rename that
  // fails after the first can put them back.
  std::vector<KeptTarget> kept(files.size());
  std::size_t index = 0;
  for (FileReplacement* file : files) {
    if (sound && !file->direct_ && !KeepTarget(file->realTarget_, kept[index])) {
      file->Fail(errno);
      sound = false;
    }
    ++index;
  }
  if (!sound) {
    for (KeptTarget& keep : kept) DropKept(keep);  // a second name only
    abandonAll();
    return false;
  }
  // A device written as it is has no earlier file to put back and no
  // directory entry to sync.
  std::vector<bool> direct;
  for (FileReplacement* file : files) direct.push_back(file->direct_);
  index = 0;
  for (FileReplacement* file : files) {
    if (!file->Rename(false)) {
      // The files already renamed are put back as they were.
      std::size_t back = 0;
      for (FileReplacement* done : files) {
        if (back == index) break;
        // Put back, the second name is gone; else it is the earlier file's
        // only name, kept and said.
        if (!direct[back] && !done->Restore(kept[back].kept, kept[back].existed))
          file->reason_ += "; the earlier " + done->target_ + " could not be put back" +
                           (kept[back].kept.empty() ? std::string() : " and is kept as " + kept[back].kept);
        kept[back].kept.clear();
        ++back;
      }
      for (KeptTarget& keep : kept) DropKept(keep);
      abandonAll();
      return false;
    }
    ++index;
  }
  for (KeptTarget& keep : kept) DropKept(keep);
  bool synced = true;
  index = 0;
  for (FileReplacement* file : files) synced = (direct[index++] || file->SyncDirectory()) && synced;
  abandonAll();
  return synced;
}

int CopyFileReplacing(const std::string& from, const std::string& to, std::string* reason) {
  const auto failed = [reason](int error, const std::string& text) {
    if (reason) *reason = text.empty() ? FileErrorText(error) : text;
    return error;
  };
  // The source is looked at through its open descriptor: a FIFO is opened
  // without waiting for a writer, and only a regular file is read.
  const int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return failed(errno ? errno : EIO, {});
  struct stat source {};
  const int status = fstat(in, &source) != 0 ? errno : S_ISREG(source.st_mode) ? 0 : kSourceNotRegular;
  if (status != 0) {
    close(in);
    return failed(status, {});
  }
  FileReplacement copy;
  if (!copy.Open(to)) {
    close(in);
    return failed(copy.Error(), copy.Reason());
  }
  int error = 0;
  std::vector<char> piece(65536);
  for (;;) {
    if (platform::StopNowSignal() != 0) {
      error = kCopyStopped;
      break;
    }
    const ssize_t n = read(in, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    if (std::fwrite(piece.data(), 1, static_cast<std::size_t>(n), copy.Stream()) != static_cast<std::size_t>(n)) {
      error = errno ? errno : EIO;
      break;
    }
  }
  close(in);
  if (error != 0) {
    copy.Abandon();
    return failed(error, {});
  }
  if (!copy.Commit()) return failed(copy.Error(), copy.Reason());
  return 0;
}

}  // namespace qz
