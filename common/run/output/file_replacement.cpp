#include "common/run/output/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/run/output/protected_files.h"
#include "common/text/text.h"
#include "common/run/output/units.h"

namespace qz {

std::function<int(std::string_view target)> FileReplacementFault;

namespace {

// The umask, read without changing it for longer than the call.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Fail(int error) { reason_ = FileErrorText(error ? error : EIO); }

void FileReplacement::RemoveTemporary() {
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    MarkFinished(temporary_);
  }
  temporary_.clear();
  if (targetToken_ != 0) RemoveRunFile(targetToken_);
  targetToken_ = 0;
}

bool FileReplacement::Open(int unit, std::string_view target, bool binary) {
  Abandon();
  direct_ = false;
  reason_.clear();
  target_ = Trimmed(target);
  realTarget_ = target_;
  if (target_.empty()) {
    Fail(ENOENT);
    return false;
  }

  // An existing target: follow a link, refuse a directory or a read-only file.
  mode_ = 0666 & ~CurrentUmask();
  struct stat info {};
  if (stat(target_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      Fail(EISDIR);
      return false;
    }
    if (RefuseRunFile(target_, target_, &info)) {
      reason_ = LastRefusal();
      return false;
    }
    // A character device (/dev/null) is written as it is, without a
    // temporary file or a truncation; its writes and close are checked.
    if (S_ISCHR(info.st_mode)) {
      const int fd = OpenForWriting(target_, O_WRONLY);
      std::FILE* file = fd < 0 ? nullptr : fdopen(fd, binary ? "wb" : "w");
      if (!file) {
        Fail(errno);
        if (fd >= 0) close(fd);
        return false;
      }
      direct_ = true;
      unit_ = unit;
      AdoptUnitFile(unit, file, target_, binary);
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
    reason_ = LastRefusal();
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
  std::FILE* file = fdopen(fd, binary ? "wb" : "w");
  if (!file) {
    Fail(errno);
    close(fd);
    RemoveTemporary();
    return false;
  }
  unit_ = unit;
  AdoptUnitFile(unit, file, temporary_, binary);
  return true;
}

bool FileReplacement::Close() {
  if (!unit_) {
    if (reason_.empty()) Fail(EBADF);
    return false;
  }
  int error = CloseUnitChecked(unit_);
  unit_ = 0;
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

bool FileReplacement::Rename() {
  if (direct_) {
    direct_ = false;
    return true;
  }
  // The name is resolved and checked again: a link made under it while the
  // new contents were written must not carry them onto a file the run keeps.
  if (!ResolveTarget()) {
    RemoveTemporary();
    return false;
  }
  if (RefuseRunFile(target_, realTarget_, nullptr, targetToken_)) {
    reason_ = LastRefusal();
    RemoveTemporary();
    return false;
  }
  if (std::rename(temporary_.c_str(), realTarget_.c_str()) != 0) {
    Fail(errno);
    RemoveTemporary();
    return false;
  }
  MarkFinished(temporary_);
  temporary_.clear();
  RemoveTemporary();  // the target's entry
  RecordMadeFile(target_, realTarget_);
  return true;
}

bool FileReplacement::Commit() { return Close() && Rename(); }

void FileReplacement::Abandon() {
  direct_ = false;
  if (unit_) CloseUnit(unit_);
  unit_ = 0;
  RemoveTemporary();
}

bool CommitTogether(std::initializer_list<FileReplacement*> files) {
  bool sound = true;
  for (FileReplacement* file : files) sound = file->Close() && sound;
  if (!sound) {
    for (FileReplacement* file : files) file->Abandon();
    return false;
  }
  bool renamed = true;
  for (FileReplacement* file : files) renamed = renamed && file->Rename();
  for (FileReplacement* file : files) file->Abandon();
  return renamed;
}

}  // namespace qz
