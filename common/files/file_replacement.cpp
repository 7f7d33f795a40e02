#include "common/files/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/files/file_checks.h"
#include "common/files/protected_files.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz {

std::function<int(std::string_view target)> FileReplacementFault;
std::function<int(std::string_view target, bool puttingBack)> ReplacementRenameFault;
namespace {

// The errno the rename seam gives for a step; 0 without one.
int RenameFault(const std::string& target, bool puttingBack) {
  return ReplacementRenameFault ? ReplacementRenameFault(target, puttingBack) : 0;
}

// A name given as a blank-padded text field: its trailing blanks never count.
std::string NameOf(std::string_view field) {
  const std::size_t end = field.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1));
}

}  // namespace

// The earlier contents of a target in a pair, kept under a second name (a
// hard link, locked against a sweep) until the pair is whole.
struct KeptTarget {
  std::string target;    // the real target
  std::string kept;      // its earlier contents' second name; blank: none
  bool existed = false;  // there was an earlier file
  int lock = -1;
};

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Fail(std::error_code error) {
  error_ = error ? error : SystemError(EIO);
  reason_ = FileErrorText(error_);
}

void FileReplacement::Fail(int error) { Fail(SystemError(error)); }

void FileReplacement::Refused() {
  error_ = FileRefusal::kProtectedFile;
  reason_ = LastRefusal();
}

void FileReplacement::Release() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

void FileReplacement::RemoveTemporary() {
  if (!temporary_.empty()) {
    UnlinkInRun(temporary_);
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
  error_.clear();
  target_ = NameOf(target);
  realTarget_ = target_;
  if (target_.empty()) {
    Fail(ENOENT);
    return false;
  }
  mode_ = NewFileMode();
  if (!CheckTarget()) return false;
  const char* openMode = binary ? "wb" : "w";
  std::FILE* file = direct_ ? OpenDevice(openMode) : OpenTemporary(openMode);
  if (!file) return false;
  // The new file's stream: on the unit, or kept here.
  if (stream) {
    stream_ = file;
  } else {
    unit_ = unit;
    AdoptUnitFile(unit, file, direct_ ? target_ : temporary_, binary);
  }
  return true;
}

bool FileReplacement::CheckTarget() {
  struct stat info {};
  if (StatInRun(target_, info) != 0) {
    // Nothing at the name, or a link that names nothing yet: the new file
    // is made where the link points, as a plain create would.
    if (!ResolveTarget()) return false;
    if (RefuseRunFile(target_, realTarget_, nullptr)) {
      Refused();
      return false;
    }
    return true;
  }
  // An existing target: refuse a directory or a read-only file, follow a link.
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
    direct_ = true;
    return true;
  }
  // A device or a pipe is not a file that can be replaced: renaming over
  // it would put a plain file in the place of /dev/null.
  if (const std::error_code error = NotRegularFault(info, SystemError(EINVAL))) {
    Fail(error);
    return false;
  }
  if (const int error = WriteRefusal(target_, info); error != 0) {
    Fail(error);
    return false;
  }
  mode_ = info.st_mode & 07777;
  return ResolveTarget();
}

std::FILE* FileReplacement::OpenDevice(const char* openMode) {
  std::error_code error;
  const int fd = OpenForWriting(target_, O_WRONLY, &error);
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, openMode);
  if (!file) {
    Fail(fd < 0 ? error : SystemError(errno));
    if (fd >= 0) close(fd);
    direct_ = false;
  }
  return file;
}

std::FILE* FileReplacement::OpenTemporary(const char* openMode) {
  // The temporary file lies in the target's directory, so that the rename
  // stays on one file system and is atomic; its name is one the next run
  // finds and removes if this one is killed before the rename.
  std::string temporary;
  const int fd = MakeTemporaryBeside(realTarget_, mode_, temporary);
  if (fd < 0) {
    Fail(errno);
    return nullptr;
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
  }
  return file;
}

bool FileReplacement::Close() {
  int error = 0;
  if (stream_) {
    error = CloseWrittenStream(stream_);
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
  if (StatInRun(target_, link, false) == 0 && S_ISLNK(link.st_mode)) {
    if (const int error = FollowLinks(target_, realTarget_); error != 0) {
      realTarget_ = target_;
      Fail(error);
      return false;
    }
    if (RefuseLinkedOutput(target_, realTarget_)) {
      Refused();
      return false;
    }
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
  // Nor may a directory or a pipe made at the name since be replaced, nor
  // a file made read-only since: the user protected it while the run went on.
  struct stat now {};
  if (StatInRun(realTarget_, now) == 0) {
    std::error_code error = NotRegularFault(now, SystemError(EINVAL));
    if (!error) error = SystemError(WriteRefusal(realTarget_, now));
    if (error) {
      Fail(error);
      RemoveTemporary();
      return false;
    }
  }
  return true;
}

bool FileReplacement::Rename() {
  outcome_ = CommitOutcome::kReplaced;
  if (direct_) return true;
  const int fault = RenameFault(target_, false);
  if (fault != 0 || RenameInRun(temporary_, realTarget_) != 0) {
    outcome_ = CommitOutcome::kNotReplaced;
    Fail(fault != 0 ? fault : errno);
    RemoveTemporary();
    return false;
  }
  MarkFinished(temporary_);
  temporary_.clear();
  RemoveTemporary();  // the target's entry, and the lock
  RecordMadeFile(target_, realTarget_);
  return true;
}

void FileReplacement::SyncDirectory() {
  if (direct_ || outcome_ != CommitOutcome::kReplaced) return;
  // The new name is durable only once its directory is: a failed sync
  // leaves the file written, and says that a power loss may undo it.
  if (const int error = SyncDirectoryOf(realTarget_); error != 0) {
    Fail(error);
    outcome_ = CommitOutcome::kReplacedUnsynced;
    FileWarning("Warning: " + target_ + " was written, but its directory could not be synced (" + reason_ +
                "): it may not survive a power loss.");
  }
}

bool FileReplacement::Commit() {
  outcome_ = CommitOutcome::kNotReplaced;
  if (!(Close() && Check() && Rename())) return false;
  SyncDirectory();
  direct_ = false;
  return true;
}

void FileReplacement::Abandon() {
  direct_ = false;
  if (unit_) CloseUnit(unit_);
  unit_ = 0;
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  RemoveTemporary();
}

namespace {

// Gives the file at `target` a second name beside it, locked before it is
// named; blank when there is no file there. False when it cannot be kept.
bool KeepTarget(const std::string& target, KeptTarget& keep) {
  keep.target = target;
  struct stat info {};
  if (StatInRun(target, info, false) != 0) return errno == ENOENT;
  keep.existed = true;
  keep.lock = KeepSecondName(target, keep.kept);
  if (keep.lock < 0) {
    // A file system without hard links: the pair is still written, but
    // this file cannot be put back after a later rename fails.
    return errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK;
  }
  return true;
}

void DropKept(KeptTarget& keep) {
  if (!keep.kept.empty()) UnlinkInRun(keep.kept);
  if (keep.lock >= 0) close(keep.lock);
  keep = KeptTarget();
}

}  // namespace

bool FileReplacement::Restore(const std::string& kept, bool existed) {
  if (const int fault = RenameFault(target_, true); fault != 0) {
    errno = fault;
    return false;
  }
  if (kept.empty()) return !existed && UnlinkInRun(realTarget_) == 0;
  return RenameInRun(kept, realTarget_) == 0;
}

namespace {

// Gives a kept earlier file a name of its own beside its target, one that
// writes over nothing: the name given, or blank when none could be made (it
// keeps its second name, which no sweep takes once it is its only name).
std::string KeepUnderOwnName(const std::string& kept, const std::string& target) {
  for (int n = 1; n <= 99; ++n) {
    const std::string name = target + ".earlier" + (n == 1 ? std::string() : std::to_string(n));
    if (LinkInRun(kept, name) == 0) {
      UnlinkInRun(kept);
      return name;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

}  // namespace

void FileReplacement::NotePutBackFailed(const FileReplacement& done, const std::string& kept, bool existed) {
  if (!existed) {
    reason_ += "; the new " + done.target_ + " could not be removed again";
    return;
  }
  reason_ += "; the earlier " + done.target_ + " could not be put back";
  // A second name that a sweep took (its lock held by another process that
  // ended) keeps nothing: none is named.
  if (kept.empty() || NothingAt(kept)) return;
  const std::string name = KeepUnderOwnName(kept, done.realTarget_);
  reason_ += " and is kept as " + (name.empty() ? kept : name);
}

void FileReplacement::PutBack(FileReplacement& done, KeptTarget& keep) {
  // Put back, the second name is gone; else it is the earlier file's only
  // name, kept under one of its own and said.
  if (!done.direct_) {
    if (!done.Restore(keep.kept, keep.existed)) {
      NotePutBackFailed(done, keep.kept, keep.existed);
    } else if (const int error = SyncDirectoryOf(done.realTarget_); error != 0) {
      // Put back, but a power loss may still bring the new file back.
      FileWarning("Warning: " + done.target_ + " was put back as it was, but its directory could not be synced (" +
                  FileErrorText(error) + "): a power loss may undo it.");
    }
  }
  done.outcome_ = CommitOutcome::kNotReplaced;
  keep.kept.clear();
}

bool FileReplacement::CloseAndKeep(std::initializer_list<FileReplacement*> files, std::vector<KeptTarget>& kept) {
  bool sound = true;
  for (FileReplacement* file : files) sound = file->Close() && sound;
  for (FileReplacement* file : files) sound = sound && file->Check();
  // The earlier files are kept under a second name, so that a rename that
  // fails after the first can put them back. A device written as it is has
  // no earlier file to put back.
  std::size_t index = 0;
  for (FileReplacement* file : files) {
    if (sound && !file->direct_ && !KeepTarget(file->realTarget_, kept[index])) {
      file->Fail(errno);
      sound = false;
    }
    ++index;
  }
  return sound;
}

bool CommitTogether(std::initializer_list<FileReplacement*> files) {
  const auto finish = [&files](std::vector<KeptTarget>& kept, bool replaced) {
    for (KeptTarget& keep : kept) DropKept(keep);
    if (replaced)
      for (FileReplacement* file : files) file->SyncDirectory();
    for (FileReplacement* file : files) file->Abandon();
    return replaced;
  };
  for (FileReplacement* file : files) file->outcome_ = CommitOutcome::kNotReplaced;
  std::vector<KeptTarget> kept(files.size());
  if (!FileReplacement::CloseAndKeep(files, kept)) return finish(kept, false);
  std::size_t renamed = 0;
  while (renamed < files.size() && files.begin()[renamed]->Rename()) ++renamed;
  if (renamed == files.size()) return finish(kept, true);
  // The files already renamed are put back as they were.
  FileReplacement& failed = *files.begin()[renamed];
  for (std::size_t back = 0; back < renamed; ++back) failed.PutBack(*files.begin()[back], kept[back]);
  return finish(kept, false);
}

std::error_code CopyFileReplacing(const std::string& from, const std::string& to, std::string* reason) {
  const auto failed = [reason](std::error_code error, const std::string& text) {
    if (reason) *reason = text.empty() ? FileErrorText(error) : text;
    return error;
  };
  // The source is looked at through its open descriptor: a FIFO is opened
  // without waiting for a writer, and only a regular file is read.
  const int in = OpenInRun(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return failed(SystemError(errno ? errno : EIO), {});
  if (!RegularFileOn(in)) {
    close(in);
    return failed(FileRefusal::kSourceNotRegular, {});
  }
  FileReplacement copy;
  if (!copy.Open(to)) {
    close(in);
    return failed(copy.Error(), copy.Reason());
  }
  std::error_code error;
  std::vector<char> piece(65536);
  for (;;) {
    if (platform::StopNowSignal() != 0) {
      error = FileRefusal::kCopyStopped;
      break;
    }
    const ssize_t n = read(in, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = SystemError(errno);
    if (n <= 0) break;
    if (std::fwrite(piece.data(), 1, static_cast<std::size_t>(n), copy.Stream()) != static_cast<std::size_t>(n)) {
      error = SystemError(errno ? errno : EIO);
      break;
    }
  }
  close(in);
  if (error) {
    copy.Abandon();
    return failed(error, {});
  }
  if (!copy.Commit()) return failed(copy.Error(), copy.Reason());
  return {};
}

}  // namespace qz
