#include "common/files/file_replacement.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/files/protected_files.h"
#include "common/files/run_lock.h"
#include "common/files/units.h"
#include "tests/common/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Only the files the test made are left: no temporary file behind.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileReplacementTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FileReplacementFault = nullptr;
    FileLockCall = ::flock;
    ReplacementRenameFault = nullptr;
    ClearProtectedFiles();
    CloseAllUnits();
  }
  TempDir dir;
};

TEST_F(FileReplacementTest, ReplacesWholeAndKeepsPermissions) {
  Write("a.QB", "old\n");
  chmod("a.QB", 0640);
  FileReplacement file;
  ASSERT_TRUE(file.Open(20, "a.QB"));
  WriteUnitLine(20, "new line");
  EXPECT_EQ(Contents("a.QB"), "old\n");  // nothing visible before the commit
  ASSERT_TRUE(file.Commit()) << file.Reason();
  EXPECT_EQ(Contents("a.QB"), "new line\n");
  struct stat info {};
  stat("a.QB", &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.QB"});
  EXPECT_FALSE(UnitOpen(20));
}

TEST_F(FileReplacementTest, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  Write("a.QB", "old contents\n");
  FileReplacementFault = [](std::string_view) { return ENOSPC; };
  FileReplacement file;
  ASSERT_TRUE(file.Open(20, "a.QB"));
  WriteUnitLine(20, "new");
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.Reason(), std::strerror(ENOSPC));
  EXPECT_EQ(Contents("a.QB"), "old contents\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.QB"});
}

TEST_F(FileReplacementTest, RefusesReadOnlyFileAndDirectory) {
  Write("a.SEG", "kept\n");
  chmod("a.SEG", 0444);
  fs::create_directory("d.QB");
  FileReplacement file;
  EXPECT_FALSE(file.Open(21, "a.SEG"));
  EXPECT_EQ(file.Reason(), std::strerror(EACCES));
  EXPECT_FALSE(file.Open(21, "d.QB"));
  EXPECT_EQ(file.Reason(), std::strerror(EISDIR));
  // A link to a pipe: the pipe stays a pipe.
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  fs::create_symlink("pipe", "p.SEG");
  EXPECT_FALSE(file.Open(21, "p.SEG"));
  EXPECT_EQ(file.Reason(), FileErrorText(FileRefusal::kPipeNotReplaced));
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_EQ(Contents("a.SEG"), "kept\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.SEG", "d.QB", "p.SEG", "pipe"}));
}

TEST_F(FileReplacementTest, PairIsReplacedTogetherOrNotAtAll) {
  Write("a.QB", "old qb\n");
  Write("a.SEG", "old seg\n");
  for (bool failSecond : {true, false}) {
    FileReplacementFault = [failSecond](std::string_view target) {
      return failSecond && target == "a.SEG" ? EIO : 0;
    };
    FileReplacement qb, seg;
    ASSERT_TRUE(qb.Open(20, "a.QB"));
    ASSERT_TRUE(seg.Open(21, "a.SEG"));
    WriteUnitLine(20, "new qb");
    WriteUnitLine(21, "new seg");
    EXPECT_EQ(CommitTogether({&qb, &seg}), !failSecond);
    EXPECT_EQ(Contents("a.QB"), failSecond ? "old qb\n" : "new qb\n");
    EXPECT_EQ(Contents("a.SEG"), failSecond ? "old seg\n" : "new seg\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.QB", "a.SEG"}));
  }
}

// A rename that fails after the first of a pair puts the first file back:
// its earlier contents, or no file where there was none.
TEST_F(FileReplacementTest, PairFailingAfterItsFirstRenameIsPutBack) {
  for (const bool firstExisted : {true, false}) {
    SCOPED_TRACE(firstExisted ? "a.QB existed" : "a.QB did not exist");
    fs::remove("a.QB");
    if (firstExisted) Write("a.QB", "old qb\n");
    ReplacementRenameFault = [](std::string_view target, bool puttingBack) {
      return target == "b.SEG" && !puttingBack ? EIO : 0;
    };
    FileReplacement qb, seg;
    ASSERT_TRUE(qb.Open(20, "a.QB"));
    ASSERT_TRUE(seg.Open(21, "b.SEG"));
    WriteUnitLine(20, "new qb");
    WriteUnitLine(21, "new seg");
    EXPECT_FALSE(CommitTogether({&qb, &seg}));
    EXPECT_EQ(seg.Reason(), std::strerror(EIO));
    EXPECT_EQ(qb.Outcome(), CommitOutcome::kNotReplaced);
    EXPECT_EQ(fs::exists("a.QB"), firstExisted);
    if (firstExisted) {
      EXPECT_EQ(Contents("a.QB"), "old qb\n");
    }
    EXPECT_EQ(Names(), firstExisted ? std::vector<std::string>{"a.QB"} : std::vector<std::string>{});
  }
}

// Runs `body` in a process of a user without privileges (root reads any
// file), the current directory given to that user: its exit code.
int AsUnprivilegedUser(const std::function<int()>& body) {
  if (geteuid() != 0) return body();
  constexpr uid_t kNobody = 65534;
  if (chown(".", kNobody, kNobody) != 0) return 98;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 97;
}

// The earlier file of a pair is kept without being read: one its owner may
// write but not read (0200) is replaced with the pair, and put back as it
// was when the pair's second rename fails.
TEST_F(FileReplacementTest, AnEarlierFileThatMayNotBeReadIsKeptAndPutBack) {
  for (const bool secondFails : {false, true}) {
    SCOPED_TRACE(secondFails ? "the second rename fails" : "the pair is written");
    fs::remove_all("w");
    fs::create_directory("w");
    fs::current_path("w");
    const int code = AsUnprivilegedUser([secondFails] {
      Write("a.QB", "old qb\n");
      if (chmod("a.QB", 0200) != 0) return 10;
      if (secondFails)
        ReplacementRenameFault = [](std::string_view target, bool puttingBack) {
          return target == "b.SEG" && !puttingBack ? EIO : 0;
        };
      FileReplacement qb, seg;
      if (!qb.Open(20, "a.QB") || !seg.Open(21, "b.SEG")) return 11;
      WriteUnitLine(20, "new qb");
      WriteUnitLine(21, "new seg");
      const bool written = CommitTogether({&qb, &seg});
      if (written == secondFails) return 12;
      return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Contents("a.QB"), secondFails ? "old qb\n" : "new qb\n");
    EXPECT_EQ(fs::status("a.QB").permissions(), fs::perms::owner_write);
    const std::vector<std::string> left =
        secondFails ? std::vector<std::string>{"a.QB"} : std::vector<std::string>{"a.QB", "b.SEG"};
    EXPECT_EQ(Names(), left);
    fs::current_path("..");
  }
}

// An earlier file that cannot be put back is kept under a name of its own,
// given in the reason, that the next run's sweep and replacement leave.
TEST_F(FileReplacementTest, AnEarlierFileNotPutBackIsKeptUnderItsOwnName) {
  Write("a.QB", "old qb\n");
  Write("a.QB.earlier", "an older keep\n");
  ReplacementRenameFault = [](std::string_view target, bool puttingBack) {
    return (target == "b.SEG" && !puttingBack) || (target == "a.QB" && puttingBack) ? EIO : 0;
  };
  FileReplacement qb, seg;
  ASSERT_TRUE(qb.Open(20, "a.QB"));
  ASSERT_TRUE(seg.Open(21, "b.SEG"));
  WriteUnitLine(20, "new qb");
  WriteUnitLine(21, "new seg");
  EXPECT_FALSE(CommitTogether({&qb, &seg}));
  ReplacementRenameFault = nullptr;
  EXPECT_NE(seg.Reason().find("the earlier a.QB could not be put back and is kept as a.QB.earlier2"),
            std::string::npos)
      << seg.Reason();
  EXPECT_EQ(Contents("a.QB.earlier2"), "old qb\n");
  EXPECT_EQ(Contents("a.QB.earlier"), "an older keep\n");

  SweepKilledTemporaries("");
  FileReplacement again;
  ASSERT_TRUE(again.Open(20, "a.QB"));
  WriteUnitLine(20, "newer qb");
  ASSERT_TRUE(again.Commit()) << again.Reason();
  EXPECT_EQ(Contents("a.QB.earlier2"), "old qb\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.QB", "a.QB.earlier", "a.QB.earlier2"}));
}

// A kept earlier file whose second name is gone when it is to be put back
// (taken by a sweep once the other process that held its lock ended) is
// said lost, and no name that keeps nothing is given.
TEST_F(FileReplacementTest, AnEarlierFileWhoseSecondNameWasTakenIsNotSaidKept) {
  Write("a.QB", "old qb\n");
  ReplacementRenameFault = [](std::string_view target, bool puttingBack) {
    if (target != "b.SEG" || puttingBack) return 0;
    for (const std::string& name : Names())
      if (name.starts_with(".a.QB.qzkept-")) fs::remove(name);
    return EIO;
  };
  FileReplacement qb, seg;
  ASSERT_TRUE(qb.Open(20, "a.QB"));
  ASSERT_TRUE(seg.Open(21, "b.SEG"));
  WriteUnitLine(20, "new qb");
  WriteUnitLine(21, "new seg");
  EXPECT_FALSE(CommitTogether({&qb, &seg}));
  EXPECT_NE(seg.Reason().find("the earlier a.QB could not be put back"), std::string::npos) << seg.Reason();
  EXPECT_EQ(seg.Reason().find("kept as"), std::string::npos) << seg.Reason();
  EXPECT_EQ(Names(), std::vector<std::string>{"a.QB"});
}

// The earlier file of a pair is kept under a second name that is locked
// before it is named: a sweep of killed runs' temporaries at the moment the
// name appears leaves it, and the put-back finds it. Put back, the
// directory is synced. Where it can be neither put back nor given a name of
// its own, it stays under its second name, which no later sweep takes; a
// killed run's second name of a file still at its name is swept.
TEST_F(FileReplacementTest, AKeptEarlierFileIsNeverLeftWhereASweepTakesIt) {
  struct Seams {
    ~Seams() {
      TemporaryMadeHook = nullptr;
      DirectorySyncFault = nullptr;
    }
  } seams;
  static std::vector<std::string> synced;
  DirectorySyncFault = [](std::string_view directory) {
    synced.emplace_back(directory);
    return 0;
  };
  for (const bool ownNameFree : {true, false}) {
    SCOPED_TRACE(ownNameFree ? "put back" : "neither put back nor given its own name");
    for (const std::string& name : Names()) fs::remove(name);
    Write("a.QB", "old qb\n");
    if (!ownNameFree)
      for (int n = 1; n <= 99; ++n) Write("a.QB.earlier" + (n == 1 ? std::string() : std::to_string(n)), "taken\n");
    ReplacementRenameFault = [ownNameFree](std::string_view target, bool puttingBack) {
      return (target == "b.SEG" && !puttingBack) || (!ownNameFree && puttingBack) ? EIO : 0;
    };
    synced.clear();
    FileReplacement qb, seg;
    ASSERT_TRUE(qb.Open(20, "a.QB"));
    ASSERT_TRUE(seg.Open(21, "b.SEG"));
    WriteUnitLine(20, "new qb");
    WriteUnitLine(21, "new seg");
    TemporaryMadeHook = [](const std::string&) { SweepKilledTemporaries(""); };
    EXPECT_FALSE(CommitTogether({&qb, &seg}));
    TemporaryMadeHook = nullptr;
    ReplacementRenameFault = nullptr;
    if (ownNameFree) {
      EXPECT_EQ(Contents("a.QB"), "old qb\n");
      EXPECT_EQ(synced, std::vector<std::string>{"."});
      EXPECT_EQ(Names(), std::vector<std::string>{"a.QB"});
      continue;
    }
    const std::string said = "could not be put back and is kept as ";
    const std::size_t at = seg.Reason().find(said + ".a.QB.qzkept-");
    ASSERT_NE(at, std::string::npos) << seg.Reason();
    const std::string kept = seg.Reason().substr(at + said.size(), 19);
    EXPECT_EQ(Contents("a.QB"), "new qb\n");
    SweepKilledTemporaries("");
    EXPECT_EQ(Contents(kept), "old qb\n");
  }
  for (const std::string& name : Names()) fs::remove(name);
  Write("a.QB", "a\n");
  ASSERT_EQ(link("a.QB", ".a.QB.qzkept-abcdef"), 0);
  Write(".b.QB.qzkept-abcdef", "the only copy\n");
  SweepKilledTemporaries("");
  EXPECT_EQ(Names(), (std::vector<std::string>{".b.QB.qzkept-abcdef", "a.QB"}));
}

// The new name is made durable: the target's directory is synced after the
// rename, a single file's and a pair's. A failed sync leaves the file
// written (the commit says so) and says that a power loss may undo it.
TEST_F(FileReplacementTest, TheDirectoryIsSyncedAfterTheRename) {
  fs::create_directory("sub");
  std::vector<std::string> synced;
  int answer = 0;
  DirectorySyncFault = [&](std::string_view directory) {
    synced.emplace_back(directory);
    // The rename is done when the directory is synced.
    EXPECT_TRUE(fs::exists("sub/a.QB"));
    return answer;
  };
  static std::vector<std::string> warnings;
  FileWarningHook = [](std::string_view line) { warnings.emplace_back(line); };
  for (const bool pair : {false, true}) {
    for (const int fault : {0, EIO}) {
      SCOPED_TRACE(std::string(pair ? "pair" : "single") + (fault ? ", sync fails" : ""));
      answer = fault;
      synced.clear();
      warnings.clear();
      FileReplacement file, second;
      ASSERT_TRUE(file.Open(20, "sub/a.QB"));
      WriteUnitLine(20, "new");
      if (pair) {
        ASSERT_TRUE(second.Open(21, "b.SEG"));
        WriteUnitLine(21, "new seg");
      }
      EXPECT_TRUE(pair ? CommitTogether({&file, &second}) : file.Commit());
      EXPECT_EQ(Contents("sub/a.QB"), "new\n");
      EXPECT_EQ(synced, pair ? (std::vector<std::string>{"sub", "."}) : std::vector<std::string>{"sub"});
      EXPECT_EQ(file.Outcome(), fault ? CommitOutcome::kReplacedUnsynced : CommitOutcome::kReplaced);
      if (fault != 0) {
        EXPECT_EQ(file.Reason(), std::strerror(EIO));
        ASSERT_EQ(warnings.size(), pair ? 2u : 1u);
        EXPECT_EQ(warnings[0], "Warning: sub/a.QB was written, but its directory could not be synced (" +
                                   std::string(std::strerror(EIO)) + "): it may not survive a power loss.");
      } else {
        EXPECT_TRUE(warnings.empty());
      }
    }
  }
  DirectorySyncFault = nullptr;
  FileWarningHook = nullptr;
}

// A target made read-only while the run went on, itself or through a link
// made at its name since, is kept: refused just before the rename.
TEST_F(FileReplacementTest, ATargetMadeReadOnlyDuringTheRunIsKept) {
  for (const bool throughALink : {false, true}) {
    SCOPED_TRACE(throughALink ? "a link made mid-run" : "the target itself");
    Write("a.T35", "old\n");
    Write("mine.T35", "mine\n");
    FileReplacement file;
    ASSERT_TRUE(file.Open(20, "a.T35"));
    WriteUnitLine(20, "new");
    if (throughALink) {
      chmod("mine.T35", 0444);
      fs::remove("a.T35");
      fs::create_symlink("mine.T35", "a.T35");
    } else {
      chmod("a.T35", 0444);
    }
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.Error(), std::errc::permission_denied);
    EXPECT_EQ(file.Outcome(), CommitOutcome::kNotReplaced);
    EXPECT_EQ(Contents("a.T35"), throughALink ? "mine\n" : "old\n");
    EXPECT_EQ(Contents("mine.T35"), "mine\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.T35", "mine.T35"}));
    fs::remove("a.T35");
    chmod("mine.T35", 0644);
  }
}

// A link that names no file yet is decided at open: the new file is made
// where it points, as a plain create would; a link into a directory that is
// not there is refused at once.
TEST_F(FileReplacementTest, ADanglingLinkIsWrittenWhereItPoints) {
  fs::create_directory("elsewhere");
  fs::create_symlink("elsewhere/a.SEG", "a.SEG");
  FileReplacement file;
  ASSERT_TRUE(file.Open(20, "a.SEG")) << file.Reason();
  WriteUnitLine(20, "new");
  ASSERT_TRUE(file.Commit()) << file.Reason();
  EXPECT_TRUE(fs::is_symlink("a.SEG"));
  EXPECT_EQ(Contents("elsewhere/a.SEG"), "new\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.SEG", "elsewhere"}));

  fs::create_symlink("missing/b.SEG", "b.SEG");
  FileReplacement refused;
  EXPECT_FALSE(refused.Open(21, "b.SEG"));
  EXPECT_EQ(refused.Error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists("missing"));
}

// A run's start removes every temporary a killed run left in its directory,
// whatever its target, and leaves one a live run holds.
TEST_F(FileReplacementTest, TheSweepAtTheStartTakesEveryKilledRunsTemporary) {
  Write(".9CELL1.T35.qztmp-a1b2c3", "killed\n");
  Write(".OUTTRE.TXT.qztmp-zzzzzz", "killed\n");
  Write("9CELL1.qztmp-a1b2c3", "not a temporary's name\n");
  Write(".held.T35.qztmp-xxxxxx", "live\n");
  const int held = open(".held.T35.qztmp-xxxxxx", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  SweepKilledTemporaries("");
  close(held);
  EXPECT_EQ(Names(), (std::vector<std::string>{".held.T35.qztmp-xxxxxx", "9CELL1.qztmp-a1b2c3"}));
}

// Another run's sweep of killed runs' temporaries, meeting one that is
// whole and about to take its name, leaves it: it is locked until renamed.
TEST_F(FileReplacementTest, ASweepLeavesATemporaryAboutToBeRenamed) {
  Write("a.T35", "old\n");
  FileReplacementFault = [](std::string_view) {
    std::string other;  // another run's temporary: made after a sweep
    const int fd = MakeTemporaryBeside("a.T35", 0600, other);
    EXPECT_GE(fd, 0);
    unlink(other.c_str());
    close(fd);
    return 0;
  };
  FileReplacement file;
  ASSERT_TRUE(file.Open(20, "a.T35"));
  WriteUnitLine(20, "new");
  ASSERT_TRUE(file.Commit()) << file.Reason();
  EXPECT_EQ(Contents("a.T35"), "new\n");
}

// A temporary that another run's sweep holds locked for an instant, as it
// removes it, is given up and another made.
TEST_F(FileReplacementTest, ATemporaryLockedForAnInstantIsMadeAgain) {
  static int held = -1;
  TemporaryMadeHook = [](const std::string& temporary) {
    if (held < 0) {
      held = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
      flock(held, LOCK_EX | LOCK_NB);
    }
  };
  FileReplacement file;
  const bool opened = file.Open(20, "a.QB");
  TemporaryMadeHook = nullptr;
  ASSERT_TRUE(opened) << file.Reason();
  close(held);
  held = -1;
  WriteUnitLine(20, "new");
  ASSERT_TRUE(file.Commit()) << file.Reason();
  EXPECT_EQ(Names(), std::vector<std::string>{"a.QB"});
}

// Without file locks (ENOLCK) a replacement is still written, unlocked;
// a killed run's temporary is left, as it cannot be told from a live run's.
TEST_F(FileReplacementTest, WithoutFileLocksAReplacementIsWrittenAndNothingIsSwept) {
  Write("a.QB", "old\n");
  Write(".a.QB.qztmp-KILLED", "half\n");
  FileLockCall = [](int, int) {
    errno = ENOLCK;
    return -1;
  };
  FileReplacement file;
  ASSERT_TRUE(file.Open(20, "a.QB")) << file.Reason();
  WriteUnitLine(20, "new");
  ASSERT_TRUE(file.Commit()) << file.Reason();
  EXPECT_EQ(Contents("a.QB"), "new\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{".a.QB.qztmp-KILLED", "a.QB"}));
}

// The end of a run closes every unit first and then removes what the run
// left unfinished, whichever was used first: a replacement's temporary and
// a scratch file still open on their units go.
TEST_F(FileReplacementTest, TheEndClosesTheUnitsThenRemovesWhatIsUnfinished) {
  FileReplacement table;
  ASSERT_TRUE(table.Open(20, "a.TBL"));
  WriteUnitLine(20, "row");
  ASSERT_TRUE(OpenTextUnit(36, "TAPE36", UnitMode::Write));
  MarkUnfinished("TAPE36");
  EndOutput();
  EXPECT_FALSE(UnitOpen(20));
  EXPECT_FALSE(UnitOpen(36));
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

TEST_F(FileReplacementTest, LinkIsFollowedAndKept) {
  fs::create_directory("real");
  Write("real/a.QB", "old\n");
  fs::create_symlink("real/a.QB", "link.QB");
  FileReplacement file;
  ASSERT_TRUE(file.Open(20, "link.QB"));
  WriteUnitLine(20, "new");
  ASSERT_TRUE(file.Commit());
  EXPECT_TRUE(fs::is_symlink("link.QB"));
  EXPECT_EQ(Contents("real/a.QB"), "new\n");
}

TEST_F(FileReplacementTest, AbandonOnDestructionLeavesNothing) {
  {
    FileReplacement file;
    ASSERT_TRUE(file.Open(20, "new.QB"));
    WriteUnitLine(20, "never kept");
  }
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(UnitOpen(20));
}


// A file the run keeps is never written, whatever name or link reaches it and
// whenever the link is made: every way of writing is refused before a byte
// changes, and the refusal names both files.
TEST_F(FileReplacementTest, ProtectedFileIsRefusedByEveryWayOfWriting) {
  const std::string control = "START 1\n";
  struct Case {
    const char* what;
    std::function<bool()> write;  // false: refused
  };
  const Case cases[] = {
      {"replacement of a hard link", [] {
         FileReplacement file;
         return file.Open(20, "hard.TXT");
       }},
      {"replacement of a symbolic link", [] {
         FileReplacement file;
         return file.Open(20, "soft.TXT");
       }},
      {"link made before the rename", [] {
         FileReplacement file;
         if (!file.Open(20, "late.TXT")) return true;
         WriteUnitLine(20, "listing");
         fs::create_symlink("tank.DTL", "late.TXT");
         return file.Commit();
       }},
      {"listing unit", [] { return OpenTextUnit(2, "hard.TXT", UnitMode::Write); }},
      {"appending unit", [] { return OpenTextUnit(2, "soft.TXT", UnitMode::Append); }},
      {"read-write unit", [] { return OpenBinaryUnit(35, "hard.TXT", UnitMode::ReadWrite); }},
      {"copy", [] { return !CopyFileReplacing("other.TXT", "soft.TXT"); }},
      {"removal", [] { return RemoveUnprotected("tank.DTL"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    Write("tank.DTL", control);
    Write("other.TXT", "other\n");
    fs::create_hard_link("tank.DTL", "hard.TXT");
    fs::create_symlink("tank.DTL", "soft.TXT");
    ClearProtectedFiles();
    ProtectFile("tank.DTL", "control file");
    EXPECT_FALSE(c.write());
    CloseAllUnits();
    EXPECT_EQ(Contents("tank.DTL"), control);
    EXPECT_NE(LastRefusal().find(" is the control file " + fs::absolute("tank.DTL").string()), std::string::npos)
        << LastRefusal();
    EXPECT_EQ(FileRefusalCount(), 1);
    // No temporary file is left behind.
    for (const std::string& name : Names()) EXPECT_NE(name.front(), '.') << name;
  }
}

// Two outputs of one run are never one file: a unit that writes refuses the
// file another unit is writing, the run log under a solution file's name
// among them.
TEST_F(FileReplacementTest, TwoOutputsOfOneRunAreNeverOneFile) {
  ASSERT_TRUE(OpenTextUnit(30, "DTL1.LOG", UnitMode::Write));
  WriteUnitLine(30, "log line");
  FlushUnit(30);
  fs::create_symlink("DTL1.LOG", "DTL1.T35");
  EXPECT_FALSE(OpenBinaryUnit(35, "DTL1.T35", UnitMode::Write));
  EXPECT_NE(LastRefusal().find("DTL1.T35 is the file DTL1.LOG that the run is writing on unit 30"), std::string::npos)
      << LastRefusal();
  CloseUnit(30);
  EXPECT_EQ(Contents("DTL1.LOG"), "log line\n");
  // Once that unit is closed, the file may be written again.
  EXPECT_TRUE(OpenBinaryUnit(35, "DTL1.T35", UnitMode::Write));
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

class OutputRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearProtectedFiles(); }
  void TearDown() override {
    CloseAllUnits();
    ClearProtectedFiles();
  }
  TempDir dir;
};

// A refused open reads as the refusal, naming the file the run keeps; a
// real failure reads as the system's reason. A caller that reads only errno
// finds a system value with a true text (never a number of the layer's own).
TEST_F(OutputRegistryTest, ARefusalReadsAsTheFileKeptAndAFailureAsTheSystemsReason) {
  Write("tank.DTL", "control\n");
  ProtectFile("tank.DTL", "control file");
  std::error_code refused;
  errno = 0;
  ASSERT_FALSE(OpenTextUnit(2, "tank.DTL", UnitMode::Write, &refused));
  EXPECT_EQ(errno, EPERM);
  EXPECT_TRUE(IsRefusal(refused));
  EXPECT_EQ(refused, FileRefusal::kProtectedFile);
  EXPECT_EQ(FileErrorText(refused),
            "tank.DTL is the control file " + fs::absolute("tank.DTL").string() + ", which the run does not write over");
  std::error_code failed;
  ASSERT_FALSE(OpenTextUnit(2, "no-such-directory/OUTOSC.TXT", UnitMode::Write, &failed));
  EXPECT_FALSE(IsRefusal(failed));
  EXPECT_EQ(failed, std::errc::no_such_file_or_directory);
  EXPECT_EQ(FileErrorText(failed), std::strerror(ENOENT));
  EXPECT_EQ(Contents("tank.DTL"), "control\n");
  // Every refusal of the layer has its own text and a system value beside it.
  const std::pair<FileRefusal, int> refusals[] = {
      {FileRefusal::kProtectedFile, EPERM},     {FileRefusal::kPipeWithoutReader, ENXIO},
      {FileRefusal::kPipeNotReplaced, EINVAL},  {FileRefusal::kSourceNotRegular, EINVAL},
      {FileRefusal::kCopyStopped, EINTR},       {FileRefusal::kNotReadBack, EINVAL}};
  for (const auto& [refusal, near] : refusals) {
    SCOPED_TRACE(static_cast<int>(refusal));
    const std::error_code code = refusal;
    EXPECT_EQ(NearestErrno(code), near);
    EXPECT_EQ(FileErrorText(code).find("Unknown error"), std::string::npos);
    EXPECT_NE(FileErrorText(code), std::strerror(near));
  }
}

// A control file replaced during the run by a rename, as editors save, is
// still the control file: compared by its path at the time of the check too.
TEST_F(OutputRegistryTest, AControlFileReplacedByARenameStaysProtected) {
  Write("tank.DTL", "old\n");
  ProtectFile("tank.DTL", "control file");
  Write("tank.DTL.new", "new\n");
  fs::rename("tank.DTL.new", "tank.DTL");
  std::error_code refused;
  EXPECT_FALSE(OpenTextUnit(2, "tank.DTL", UnitMode::Write, &refused));
  EXPECT_TRUE(IsRefusal(refused));
  fs::create_symlink("tank.DTL", "OUTOSC.TXT");
  FileReplacement file;
  EXPECT_FALSE(file.Open(9, "OUTOSC.TXT"));
  // The output as given, and the file it would overwrite.
  EXPECT_EQ(file.Reason(), "OUTOSC.TXT is the control file " + fs::absolute("tank.DTL").string() +
                               ", which the run does not write over");
  EXPECT_EQ(Contents("tank.DTL"), "new\n");
}

// The target a replacement will be renamed onto is a file of the run: no
// other output may open it, replace it or be renamed onto it, and it is free
// again once the replacement is done.
TEST_F(OutputRegistryTest, AReplacementsTargetIsNoOtherOutputsFile) {
  Write("a.QZO", "earlier\n");
  FileReplacement solution;
  ASSERT_TRUE(solution.Open(35, "a.QZO", true));
  FileReplacement listing;
  EXPECT_FALSE(listing.Open(9, "a.QZO"));
  EXPECT_NE(listing.Reason().find("a.QZO is the file a.QZO that the run is about to replace"), std::string::npos)
      << listing.Reason();
  std::error_code refused;
  EXPECT_FALSE(OpenTextUnit(2, "a.QZO", UnitMode::Write, &refused));
  EXPECT_TRUE(IsRefusal(refused));
  EXPECT_FALSE(RemoveUnprotected("a.QZO"));
  EXPECT_EQ(Contents("a.QZO"), "earlier\n");
  // A new target, not there yet, is held by its path.
  FileReplacement fresh;
  ASSERT_TRUE(fresh.Open(10, "b.TXT"));
  EXPECT_FALSE(OpenTextUnit(2, "b.TXT", UnitMode::Write));
  fresh.Abandon();
  EXPECT_TRUE(OpenTextUnit(2, "b.TXT", UnitMode::Write));
  CloseUnit(2);
  ASSERT_TRUE(solution.Commit());
  EXPECT_TRUE(listing.Open(9, "a.QZO"));
  listing.Abandon();
}

// A temporary left by a killed run (no process holds it) is removed by the
// next replacement of that file; another kind of file is left alone.
TEST_F(OutputRegistryTest, AKilledRunsTemporaryIsRemovedByTheNextRun) {
  Write(".a.T35.qztmp-AbC123", "left by a killed run\n");
  Write(".a.T35.other", "not ours\n");
  FileReplacement file;
  ASSERT_TRUE(file.Open(35, "a.T35", true));
  EXPECT_FALSE(fs::exists(".a.T35.qztmp-AbC123"));
  EXPECT_TRUE(fs::exists(".a.T35.other"));
  // The live one is held: the sweep of the same target's temporaries that
  // another run makes before it replaces a.T35 leaves it.
  const std::string live = UnitPath(35);
  std::string other;
  const int descriptor = MakeTemporaryBeside("a.T35", 0644, other);
  ASSERT_GE(descriptor, 0);
  EXPECT_TRUE(fs::exists(live));
  close(descriptor);
  fs::remove(other);
  file.Abandon();
}

// A copy (OscenScan.OLD, TAPE46) is written beside its target and renamed
// when whole; a read-only target is refused and kept.
TEST_F(OutputRegistryTest, ACopyNeverWritesOverItsTargetInPlace) {
  Write("from", "new\n");
  Write("to", "earlier\n");
  fs::create_hard_link("to", "other-name");
  EXPECT_FALSE(CopyFileReplacing("from", "to"));
  EXPECT_EQ(Contents("to"), "new\n");
  EXPECT_EQ(Contents("other-name"), "earlier\n");  // replaced, not written in place
  fs::permissions("to", fs::perms::owner_read);
  EXPECT_EQ(CopyFileReplacing("from", "to"), std::errc::permission_denied);
  EXPECT_EQ(Contents("to"), "new\n");
  for (const std::string& name : Names()) EXPECT_EQ(name.find(".qztmp-"), std::string::npos) << name;
}

// Only a regular file is copied: a device or a pipe is refused at once, not
// read (no copy waits on a FIFO or grows from /dev/zero), and the target
// stays.
TEST_F(OutputRegistryTest, ACopysSourceIsARegularFile) {
  Write("to", "earlier\n");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  for (const char* source : {"/dev/zero", "fifo", "."}) {
    SCOPED_TRACE(source);
    std::string reason;
    EXPECT_EQ(CopyFileReplacing(source, "to", &reason), FileRefusal::kSourceNotRegular);
    EXPECT_EQ(reason, FileErrorText(FileRefusal::kSourceNotRegular));
    EXPECT_EQ(Contents("to"), "earlier\n");
  }
}

// A removal never takes a directory and says when it fails.
TEST_F(OutputRegistryTest, ARemovalTakesNoDirectoryAndReportsAFailure) {
  fs::create_directory("empty");
  errno = 0;
  EXPECT_FALSE(RemoveUnprotected("empty"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs::exists("empty"));
  EXPECT_TRUE(RemoveUnprotected("never-there"));
  fs::create_symlink("target", "link");
  EXPECT_TRUE(RemoveUnprotected("link", true));  // regular files only: the link stays
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_TRUE(RemoveUnprotected("link"));
  EXPECT_FALSE(fs::is_symlink("link"));
}

}  // namespace
}  // namespace qz
