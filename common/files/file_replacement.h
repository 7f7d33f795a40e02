// Safe replacement of a file a user keeps (control files, mesh-generator
// inputs, segment files, listings of results, tables, the preference file).
// The new contents go to a temporary file in the target's directory on a
// unit of the registry; only when every write, the flush, the sync and the
// close succeeded is it renamed over the target. On any failure the
// temporary file is removed and the old file stays byte for byte.
//
// An existing target that is read-only (no write permission bit, or not
// writable by this process) is not replaced: the user protected it; nor is
// a pipe or a directory. A character device (/dev/null) is written as it is,
// its writes and close checked. A link is followed, so the file it names is
// replaced and the link kept; a link that names no file yet is decided when
// the replacement opens: the new file is made where it points, as a plain
// create would. A file the run keeps (the control file, the run log, ...),
// and a target made read-only while the run went on, are refused when the
// replacement opens and again just before the rename. The new file keeps the
// old file's permission bits; a new file gets 0666 less the umask, as a
// plain create would.
//
// The temporary stays open and locked until it has taken the target's name,
// so that another run's sweep of killed runs' temporaries leaves it; the
// directory is synced after the rename, so that the new name survives a
// power loss. A commit ends one of three ways (CommitOutcome): the target
// not replaced; replaced; or replaced with its directory not synced, which
// counts as written and is said as a warning line (FileWarning).
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/files/file_error.h"

namespace qz {

struct KeptTarget;

enum class CommitOutcome {
  kNotReplaced,       // the target is as it was (or never was)
  kReplaced,          // the new file has the target's name, its directory synced
  kReplacedUnsynced,  // the new file has the name; a power loss may lose it
};

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();  // abandons a replacement still open
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens the temporary file beside the target on the unit, for writing
  // lines (text) or framed records (binary). False, with Reason() set, when
  // the target may not be replaced or the temporary file cannot be made.
  bool Open(int unit, std::string_view target, bool binary = false);
  // The same without a unit: the new contents are written to Stream().
  bool Open(std::string_view target);
  std::FILE* Stream() const { return stream_; }

  // Closes the unit and checks it, then renames the temporary file over the
  // target and syncs its directory. True when the target was replaced, its
  // directory synced or not (Outcome() tells which; a failed sync is said
  // through FileWarning and leaves its reason in Reason()). False, with
  // Reason() set, when the target was not replaced: it is then untouched and
  // the temporary file gone.
  bool Commit();
  // How the last Commit (or CommitTogether) ended.
  CommitOutcome Outcome() const { return outcome_; }

  // Closes the unit and removes the temporary file; the target is untouched.
  void Abandon();

  bool IsOpen() const { return unit_ != 0 || stream_ != nullptr; }
  int Unit() const { return unit_; }
  // The file to be replaced, as given to Open.
  const std::string& Target() const { return target_; }
  // The system's reason for the last failure ("No space left on device").
  const std::string& Reason() const { return reason_; }
  // Its code (a FileRefusal, or the system's errno); none when none failed.
  std::error_code Error() const { return error_; }

 private:
  friend bool CommitTogether(std::initializer_list<FileReplacement*> files);
  bool Start(int unit, std::string_view target, bool binary, bool stream);
  // The target as it is now: refused, a device written as it is (direct_),
  // or a file to be replaced (its mode kept, a link followed).
  bool CheckTarget();
  std::FILE* OpenDevice(const char* openMode);     // a device written as it is
  std::FILE* OpenTemporary(const char* openMode);  // the temporary beside the real target
  // Every file of a pair closed and checked, then each earlier target kept
  // under a second name; false when any is not sound.
  static bool CloseAndKeep(std::initializer_list<FileReplacement*> files, std::vector<KeptTarget>& kept);
  // A file of the pair renamed already, put back after this one's rename
  // failed; a put-back that fails is said in this one's reason.
  void PutBack(FileReplacement& done, KeptTarget& keep);
  bool Close();   // close and check the unit; keeps the temporary file
  bool Check();   // the target resolved and checked again before the rename
  bool Rename();   // the temporary file over the real target
  // The real target's directory, after the rename: the outcome set, a
  // failure said.
  void SyncDirectory();
  // A renamed target back to its kept contents (blank: none kept; a target
  // that did not exist is removed).
  bool Restore(const std::string& kept, bool existed);
  // The failure of a put-back added to the reason; a kept earlier file is
  // given a name of its own that no sweep takes.
  void NotePutBackFailed(const FileReplacement& done, const std::string& kept, bool existed);
  void Release(); // drops the lock on the temporary (or on the name it took)
  bool ResolveTarget();  // the file the target names now (a link followed)
  void Fail(std::error_code error);
  void Fail(int error);
  void Refused();  // the last refusal is the failure
  void RemoveTemporary();

  int unit_ = 0;
  std::FILE* stream_ = nullptr;
  int lock_ = -1;  // the temporary's lock, held until it has taken the name
  std::string target_;     // as given
  std::string realTarget_; // the file replaced (a link followed)
  std::string temporary_;
  std::string reason_;
  std::error_code error_;
  unsigned mode_ = 0;
  int targetToken_ = 0;  // the target among the run's files while open
  bool direct_ = false;  // a character device, written as it is
  CommitOutcome outcome_ = CommitOutcome::kNotReplaced;
};

// Replaces several files together, all or nothing: every one is closed,
// checked and its target resolved first, and only when all are sound are
// they renamed. A rename that fails after the first puts the files already
// renamed back as they were (a target that did not exist is removed again).
// An earlier file that cannot be put back is kept under a name of its own
// ("<name>.earlier", then "<name>.earlier2", ...), given in the reason.
// False when any was not replaced; the failed one's Reason() tells why.
// True when all were replaced; a directory not synced is said as by Commit.
bool CommitTogether(std::initializer_list<FileReplacement*> files);

// Copies a regular file over another through a replacement: the copy's
// target follows every rule of a replacement, and the file it replaces
// stays as it was until the copy is whole. A source that is not a regular
// file (a device, a FIFO, a directory) is refused and not read. A pending
// stop signal ends the copy (FileRefusal::kCopyStopped), its temporary
// removed. No error, else why it failed (a FileRefusal or the system's
// errno; FileErrorText tells it); `reason` holds the text.
std::error_code CopyFileReplacing(const std::string& from, const std::string& to, std::string* reason = nullptr);

// Test seam: when set, called with the target's name just before a
// replacement is closed; a non-zero return is taken as that errno from the
// writes (as a full disk would give).
extern std::function<int(std::string_view target)> FileReplacementFault;
// Test seam: when set, called with the target's name just before each
// rename of the layer (puttingBack: the rename of a pair's earlier file back
// to its name, or the removal of a new one); a non-zero return fails that
// step with that errno.
extern std::function<int(std::string_view target, bool puttingBack)> ReplacementRenameFault;

}  // namespace qz
