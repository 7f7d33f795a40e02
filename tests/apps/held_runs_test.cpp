// DTLoscen or Trellan held in the middle of a run (its mesh listing is a
// FIFO the test reads only when it wants the run to go on), ELLFORM held
// while it reads its control file (a FIFO the test writes when it wants the
// run to go on), so that something can happen beside the run at a known
// point: a file appears at the rewritten control file's name, a second run
// starts in its directory, the directory is renamed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::BlockedInPipeWrite;
using testing::DrainPipe;
using testing::Ended;
using testing::ExitCode;
using testing::ReadText;
using testing::TankWithAFifoListing;
using testing::TwoCells;
using testing::WaitFor;
using testing::WriteText;

// DTLoscen on the control file in the current directory, its mesh listing
// OUTTRE.TXT a FIFO whose read end is `reader`, stdout and stderr to the file.
pid_t StartHeld(const std::string& control, const char* streams) {
  const int out = open(streams, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = testing::StartProgram(QZ_DTLOSCEN_PATH, {control}, -1, out, out);
  close(out);
  return pid;
}

ino_t Inode(const char* name) {
  struct stat info {};
  return stat(name, &info) == 0 ? info.st_ino : 0;
}

// Lets the run go on to its end; its exit code.
int LetItEnd(pid_t pid, int reader) {
  WaitFor(
      [&] {
        DrainPipe(reader);
        return Ended(pid);
      },
      60);
  if (!Ended(pid)) kill(pid, SIGKILL);
  return ExitCode(pid);
}

// A file that appears at the rewritten control file's name while the run
// goes on, before its first rewrite or over it, is left as it is, and so is
// the run's own rewrite once a user changed it in place (the same inode: an
// editor that saves in place, `>>`): the rewrite takes the next free name,
// and the run log says so and names it at its end.
TEST(HeldRun, AFileThatAppearsOrChangesAtTheRewrittenNameIsLeft) {
  enum class Change {
    NewFileBeforeFirstRewrite,
    NewFileOverOwnRewrite,
    AppendedInPlace,
    OverwrittenInPlace,
    MadeReadOnly
  };
  const struct {
    Change change;
    const char* what;
    const char* logged;  // how the run log says it
  } cases[] = {
      {Change::NewFileBeforeFirstRewrite, "a new file before the first rewrite", "appeared"},
      {Change::NewFileOverOwnRewrite, "a new file over the run's own rewrite", "appeared"},
      {Change::AppendedInPlace, "the run's own rewrite appended to in place", "was changed"},
      {Change::OverwrittenInPlace, "the run's own rewrite overwritten in place, its size kept", "was changed"},
      {Change::MadeReadOnly, "the run's own rewrite made read-only: only its change time moves", "was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const int reader = TankWithAFifoListing("tank01.DTL");
    ASSERT_GE(reader, 0);
    const pid_t pid = StartHeld("tank01.DTL", "streams.txt");
    ASSERT_GT(pid, 0);
    if (c.change != Change::NewFileBeforeFirstRewrite) {
      // The first cell is done and rewritten; the second cell's mesh
      // listing (pages long) then holds the run before the next rewrite.
      ASSERT_TRUE(WaitFor([&] {
        if (fs::exists("tank01.DTL") && fs::exists("tank02.DTL")) return true;
        DrainPipe(reader);
        return Ended(pid);
      }));
      ASSERT_FALSE(Ended(pid)) << ReadText("streams.txt");
    }
    ASSERT_TRUE(WaitFor([&] { return BlockedInPipeWrite(pid, reader); })) << ReadText("streams.txt");
    std::string expected = "USER\n";
    if (c.change == Change::NewFileBeforeFirstRewrite || c.change == Change::NewFileOverOwnRewrite) {
      // A new file (another inode) takes the name at once.
      std::ofstream("user.DTL") << expected;
      fs::rename("user.DTL", "tank02.DTL");
    } else {
      // The run's first rewrite, the second cell still to be tuned, changed
      // under its own inode.
      const std::string first = ReadText("tank02.DTL");
      ASSERT_NE(first.find("START                 -2"), std::string::npos) << first;
      ASSERT_EQ(first.find("START                 -4"), std::string::npos) << first;
      const ino_t inode = Inode("tank02.DTL");
      ASSERT_NE(inode, 0u);
      if (c.change == Change::AppendedInPlace) {
        expected = first + "; the user's note\n";
        std::ofstream("tank02.DTL", std::ios::app) << "; the user's note\n";
      } else if (c.change == Change::OverwrittenInPlace) {
        expected = first;
        expected.replace(0, 2, ";;");
        std::fstream edit("tank02.DTL", std::ios::in | std::ios::out);
        edit << ";;";
      } else {
        expected = first;
        fs::permissions("tank02.DTL", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
      }
      ASSERT_EQ(Inode("tank02.DTL"), inode);
    }
    EXPECT_EQ(LetItEnd(pid, reader), 0) << ReadText("streams.txt");
    close(reader);
    EXPECT_EQ(ReadText("tank02.DTL"), expected);
    const std::string rewrite = ReadText("tank03.DTL");
    EXPECT_NE(rewrite.find("START                 -2"), std::string::npos) << rewrite;
    EXPECT_NE(rewrite.find("START                 -4"), std::string::npos) << rewrite;
    const std::string log = ReadText("tank01.LOG");
    EXPECT_NE(log.find(std::string("\nThe file tank02.DTL ") + c.logged +
                       " during the run; the updated control file is written as tank03.DTL.\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("\nThe updated control file is tank03.DTL.\n")) << log;
    EXPECT_FALSE(fs::exists("tank04.DTL"));
  }
}

// One run of the chain per directory: beside a DTLoscen held in the middle
// of its run, a second run in its directory (of either program, on any
// control file or input, also after the control file was saved over by a
// rename, as editors do) ends at once with 75, naming the directory and the
// run that holds it, and writes nothing; the first, held while the second
// ran, ends as it would alone, its run log whole and without a line of the
// other.
TEST(HeldRun, ASecondRunInTheDirectoryEndsWith75AndTheFirstIsUnharmed) {
  struct Case {
    const char* what;
    const char* program;
    const char* input;
    bool renameOver;  // the control file saved over by a rename first
  };
  const Case cases[] = {
      {"the same control file", QZ_DTLOSCEN_PATH, "tank01.DTL", false},
      {"another control file", QZ_DTLOSCEN_PATH, "other.DTL", false},
      {"Trellan", QZ_TRELLAN_PATH, "p.QT", false},
      {"ELLFORM", QZ_ELLFORM_PATH, "cavity9.ELL", false},
      {"the control file renamed over", QZ_DTLOSCEN_PATH, "tank01.DTL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const int reader = TankWithAFifoListing("tank01.DTL");
    ASSERT_GE(reader, 0);
    std::ofstream("other.DTL") << TwoCells();
    fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.QT", "p.QT");
    fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.SEG", "p.SEG");
    fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "cavity9.ELL");
    const pid_t first = StartHeld("tank01.DTL", "first.txt");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitFor([&] { return BlockedInPipeWrite(first, reader); })) << ReadText("first.txt");
    if (c.renameOver) {
      std::ofstream("saved.DTL") << TwoCells();
      fs::rename("saved.DTL", "tank01.DTL");
    }
    const std::string logWhileHeld = ReadText("tank01.LOG");
    const std::vector<std::string> filesWhileHeld = testing::FilesIn(dir.Path());

    const testing::ProgramRun second = testing::RunProgramIn(dir.Path(), c.program, c.input, 60);
    EXPECT_EQ(second.exitCode, 75) << second.err;
    EXPECT_NE(second.err.find("Another run holds the directory " + dir.Path().string() +
                              " (DTLoscen tank01.DTL, process " + std::to_string(first) + "): two runs there"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(testing::FilesIn(dir.Path()), filesWhileHeld);
    EXPECT_EQ(ReadText("tank01.LOG"), logWhileHeld);

    EXPECT_EQ(LetItEnd(first, reader), 0) << ReadText("first.txt") << ReadText("tank01.LOG");
    close(reader);
    const std::string log = ReadText("tank01.LOG");
    EXPECT_TRUE(log.starts_with(logWhileHeld));
    EXPECT_EQ(log.find("Starting log file:"), log.rfind("Starting log file:")) << log;
    EXPECT_EQ(log.find("Another run"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("\nThe updated control file is tank02.DTL.\n")) << log;
    EXPECT_NE(ReadText("tank02.DTL").find("START                 -4"), std::string::npos);
    EXPECT_FALSE(fs::exists("other.LOG"));
    EXPECT_FALSE(fs::exists("p.QZO"));
    EXPECT_FALSE(fs::exists("9CELL1.QB"));
  }
}

// True while the process holds an flock (the hold of a directory).
bool HoldsALock(pid_t pid) {
  const std::string locks = ReadText("/proc/locks");
  return locks.find(" FLOCK  ADVISORY  WRITE " + std::to_string(pid) + " ") != std::string::npos;
}

// ELLFORM on cavity9.ELL in the current directory, the control file a FIFO
// that the test writes (`writer`) when the run is to go on: it holds its
// directory and waits for its first line.
pid_t StartEllformHeld(int& writer, const char* streams) {
  writer = -1;
  if (mkfifo("cavity9.ELL", 0644) != 0) return -1;
  writer = open("cavity9.ELL", O_RDWR);
  const int out = open(streams, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = testing::StartProgram(QZ_ELLFORM_PATH, {"cavity9.ELL"}, -1, out, out);
  close(out);
  return pid;
}

// ELLFORM writes the mesh-generator input and the segment file a chain
// reads, and holds its directory as the chain programs do: while it runs,
// DTLoscen, Trellan and a second ELLFORM there end at once with 75, naming
// it, and write nothing; it then ends as it would alone.
TEST(HeldRun, ARunBesideARunningEllformEndsWith75) {
  TempDir dir;
  WriteText("tank01.DTL", TwoCells());
  fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.QT", "p.QT");
  fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.SEG", "p.SEG");
  fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "other.ELL");
  int writer = -1;
  const pid_t first = StartEllformHeld(writer, "first.txt");
  ASSERT_GT(first, 0);
  ASSERT_GE(writer, 0);
  // Held, and waiting for its control file's first line (where the system
  // hides the wait channel: its preference file written whole).
  ASSERT_TRUE(WaitFor([&] {
    if (Ended(first)) return true;
    const std::string channel = ReadText("/proc/" + std::to_string(first) + "/wchan");
    const std::vector<std::string> names = testing::FilesIn(dir.Path());
    return HoldsALock(first) && (channel.empty() || channel == "0"
                                     ? fs::exists("QZ95.PRF") && names.front().front() != '.'
                                     : channel.find("poll") != std::string::npos);
  })) << ReadText("first.txt");
  ASSERT_FALSE(Ended(first)) << ReadText("first.txt");
  const std::vector<std::string> files = testing::FilesIn(dir.Path());
  const struct {
    const char* program;
    const char* input;
  } seconds[] = {{QZ_DTLOSCEN_PATH, "tank01.DTL"}, {QZ_TRELLAN_PATH, "p.QT"}, {QZ_ELLFORM_PATH, "other.ELL"}};
  for (const auto& c : seconds) {
    SCOPED_TRACE(c.input);
    const testing::ProgramRun second = testing::RunProgramIn(dir.Path(), c.program, c.input, 60);
    EXPECT_EQ(second.exitCode, 75) << second.err;
    EXPECT_NE(second.err.find("Another run holds the directory " + dir.Path().string() + " (ELLFORM cavity9.ELL, process " +
                              std::to_string(first) + ")"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(testing::FilesIn(dir.Path()), files);
  }
  const std::string control = ReadText(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL");
  ASSERT_EQ(write(writer, control.data(), control.size()), static_cast<ssize_t>(control.size()));
  close(writer);
  ASSERT_TRUE(WaitFor([&] { return Ended(first); }));
  EXPECT_EQ(ExitCode(first), 0) << ReadText("first.txt");
  EXPECT_TRUE(fs::exists("9CELL1.QB"));
  EXPECT_TRUE(fs::exists("9CELL1.SEG"));
}

// The case of a user who edits the .ELL and runs ELLFORM again while
// Trellan solves its .QB: ELLFORM ends with 75 and leaves the .QB and the
// .SEG as they are, and Trellan's figures are those of a run alone.
// Trellan started on the input, its mesh generator's listing OUTTRE.TXT (in
// the directory `where`) a FIFO with a small pipe whose reader is returned:
// the run blocks there until the reader drains it. Its stdout goes to
// summary.txt, its stderr to trellan_err.txt; -1 when it cannot start.
pid_t StartTrellanHeld(const std::string& where, const std::string& input, int& reader) {
  fs::remove(where + "OUTTRE.TXT");
  reader = testing::FifoWithSmallPipe((where + "OUTTRE.TXT").c_str());
  if (reader < 0) return -1;
  const int out = open("summary.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open("trellan_err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t trellan = testing::StartProgram(QZ_TRELLAN_PATH, {input}, -1, out, err);
  close(out);
  close(err);
  return trellan;
}

TEST(HeldRun, EllformBesideARunningTrellanLeavesItsFiguresAsAlone) {
  TempDir dir;
  fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "cavity9.ELL");
  ASSERT_EQ(testing::RunProgramIn(dir.Path(), QZ_ELLFORM_PATH, "cavity9.ELL", 60).exitCode, 0);
  const testing::ProgramRun alone = testing::RunProgramIn(dir.Path(), QZ_TRELLAN_PATH, "9CELL1.QB", 120);
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  ASSERT_NE(alone.out.find("Frequency"), std::string::npos) << alone.out;
  const std::string qb = ReadText("9CELL1.QB"), seg = ReadText("9CELL1.SEG");

  int reader = -1;
  const pid_t trellan = StartTrellanHeld("", "9CELL1.QB", reader);
  ASSERT_GT(trellan, 0);
  ASSERT_TRUE(WaitFor([&] { return BlockedInPipeWrite(trellan, reader); })) << ReadText("trellan_err.txt");

  // The user's edit, saved.
  WriteText("cavity9.ELL", ReadText("cavity9.ELL") + "\n");
  const testing::ProgramRun ellform = testing::RunProgramIn(dir.Path(), QZ_ELLFORM_PATH, "cavity9.ELL", 60);
  EXPECT_EQ(ellform.exitCode, 75) << ellform.err;
  EXPECT_NE(ellform.err.find("(Trellan 9CELL1.QB, process " + std::to_string(trellan) + ")"), std::string::npos)
      << ellform.err;
  EXPECT_EQ(ReadText("9CELL1.QB"), qb);
  EXPECT_EQ(ReadText("9CELL1.SEG"), seg);

  EXPECT_EQ(LetItEnd(trellan, reader), 0) << ReadText("trellan_err.txt");
  close(reader);
  EXPECT_EQ(ReadText("summary.txt"), alone.out);
}

// A run's files land in the directory it holds: renamed during the run, with
// a new directory made at its old name, the run writes on in the renamed
// one, and the new one stays empty.
TEST(HeldRun, ARunWritesOnInItsDirectoryAfterItWasRenamed) {
  TempDir dir;
  fs::create_directory("r");
  fs::current_path("r");
  const int reader = TankWithAFifoListing("tank01.DTL");
  fs::current_path(dir.Path());
  ASSERT_GE(reader, 0);
  const pid_t pid = StartHeld("r/tank01.DTL", "streams.txt");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return BlockedInPipeWrite(pid, reader); })) << ReadText("streams.txt");
  fs::rename("r", "r.old");
  fs::create_directory("r");

  EXPECT_EQ(LetItEnd(pid, reader), 0) << ReadText("streams.txt");
  close(reader);
  EXPECT_TRUE(fs::is_empty("r")) << testing::FilesIn("r").front();
  for (const char* name : {"tank01.LOG", "tank02.DTL", "DTL1.QZO", "DTL2.QZO", "DTL2.T35", "OUTOSC.TXT"})
    EXPECT_TRUE(fs::exists(fs::path("r.old") / name)) << name;
  const std::string log = ReadText("r.old/tank01.LOG");
  EXPECT_TRUE(log.ends_with("\nThe updated control file is tank02.DTL.\n")) << log;
}

// Trellan whose directory is renamed during its run, a new one made at its
// old name: its segment file and transit-time tables are those of the
// directory it holds, and its figures those of a run left alone.
TEST(HeldRun, TrellanWhoseDirectoryIsRenamedGivesItsFiguresAsAlone) {
  TempDir dir;
  fs::create_directory("r");
  fs::copy_file(fs::path(QZ_EXAMPLES_DIR) / "cavity9.ELL", "r/cavity9.ELL");
  ASSERT_EQ(testing::RunProgramIn(dir.Path() / "r", QZ_ELLFORM_PATH, "cavity9.ELL", 60).exitCode, 0);
  const testing::ProgramRun alone = testing::RunProgramIn(dir.Path() / "r", QZ_TRELLAN_PATH, "9CELL1.QB", 120);
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  ASSERT_NE(alone.out.find("r/Q"), std::string::npos) << alone.out;

  int reader = -1;
  const pid_t trellan = StartTrellanHeld("r/", "r/9CELL1.QB", reader);
  ASSERT_GT(trellan, 0);
  ASSERT_TRUE(WaitFor([&] { return BlockedInPipeWrite(trellan, reader); })) << ReadText("trellan_err.txt");
  fs::rename("r", "r.old");
  fs::create_directory("r");

  EXPECT_EQ(LetItEnd(trellan, reader), 0) << ReadText("trellan_err.txt");
  close(reader);
  EXPECT_TRUE(fs::is_empty("r")) << testing::FilesIn("r").front();
  // The same summary but for the input's path, which names the directory as it was.
  const std::string was = (dir.Path() / "r").string() + "/";
  const auto withoutDirectory = [&was](std::string text) {
    for (std::size_t at; (at = text.find(was)) != std::string::npos;) text.erase(at, was.size());
    return text;
  };
  EXPECT_EQ(withoutDirectory(ReadText("summary.txt")), withoutDirectory(alone.out));
  EXPECT_TRUE(fs::exists("r.old/TBETA01.TBL"));
}

// The start's sweep of killed runs' temporaries leaves the file the program
// writes its own summary to, named like one.
TEST(HeldRun, TheSweepLeavesTheFileOfTheProgramsOwnOutput) {
  TempDir dir;
  fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.QT", "X.QT");
  fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.SEG", "X.SEG");
  const char* summary = ".summary.qztmp-ABCDEF";
  const int out = open(summary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open("trellan_err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t trellan = testing::StartProgram(QZ_TRELLAN_PATH, {"X.QT"}, -1, out, err);
  close(out);
  close(err);
  ASSERT_GT(trellan, 0);
  EXPECT_EQ(ExitCode(trellan), 0) << ReadText("trellan_err.txt");
  ASSERT_TRUE(fs::exists(summary));
  EXPECT_NE(ReadText(summary).find("Frequency"), std::string::npos) << ReadText(summary);
}

// A name given with ".." after a link is the file the system (and cat)
// opens there: with c/d a link to ../a/sub, d/../X from c is a/X, not c/X.
TEST(HeldRun, ANameWithDotDotAfterALinkIsTheFileTheSystemOpens) {
  TempDir dir;
  fs::create_directories("a/sub");
  fs::create_directory("c");
  fs::create_directory_symlink("../a/sub", "c/d");
  fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.QT", "a/X.QT");
  fs::copy_file(fs::path(QZ_TEST_DATA) / "post" / "pillbox.SEG", "a/X.SEG");
  WriteText("a/T.DTL", TwoCells());
  WriteText("c/X.QT", "not the input\n");
  WriteText("c/T.DTL", "not the control file\n");

  const testing::ProgramRun trellan = testing::RunProgramIn(dir.Path() / "c", QZ_TRELLAN_PATH, "d/../X.QT", 120);
  EXPECT_EQ(trellan.exitCode, 0) << trellan.err;
  EXPECT_NE(trellan.out.find("Trellan results for " + (dir.Path() / "a" / "X.QT").string()), std::string::npos)
      << trellan.out;
  EXPECT_TRUE(fs::exists("a/X.QZO"));
  EXPECT_FALSE(fs::exists("c/X.QZO"));

  const testing::ProgramRun dtloscen = testing::RunProgramIn(dir.Path() / "c", QZ_DTLOSCEN_PATH, "d/../T.DTL", 120);
  EXPECT_EQ(dtloscen.exitCode, 0) << dtloscen.err;
  EXPECT_NE(ReadText("a/T.LOG").find("Control file: " + (dir.Path() / "a" / "T.DTL").string()), std::string::npos);
  for (const char* name : {"T.LOG", "OUTTRE.TXT", "OUTOSC.TXT"}) EXPECT_FALSE(fs::exists(fs::path("c") / name)) << name;
}

}  // namespace
}  // namespace qz
