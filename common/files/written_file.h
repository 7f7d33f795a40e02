// A file the run wrote, held as the run left it, so that before the run
// writes that name again it can tell its own file, unchanged, from a file
// that appeared at the name since (another inode, a directory, a link) or
// from its own file changed in place (an editor that saves in place, `>>`,
// chmod, a second hard link). The contents, the size, both times, the mode
// and the link count are compared: a clock too coarse to move a time on a
// change still leaves the others. The file is held open, so that its inode
// number cannot pass to a file made at the name after it was removed.
#pragma once

#include <sys/stat.h>

#include <string>

namespace qz {

class WrittenFile {
 public:
  enum class Change {
    kNone,      // the file kept, as the run left it
    kAppeared,  // another file is at the name, or nothing was kept under it
    kChanged,   // the file kept, written to or its status changed
  };

  WrittenFile() = default;
  ~WrittenFile() { Forget(); }
  WrittenFile(const WrittenFile&) = delete;
  WrittenFile& operator=(const WrittenFile&) = delete;

  // Takes the regular file now at the name (never through a link) as the
  // run's own, with the contents the run wrote; nothing is kept when it
  // cannot be opened.
  void Keep(const std::string& name, std::string contents);
  // How the file at the name differs from the one kept.
  Change ChangeAt(const std::string& name) const;
  void Forget();

 private:
  std::string name_;
  std::string contents_;
  struct stat info_ {};
  int held_ = -1;
};

}  // namespace qz
