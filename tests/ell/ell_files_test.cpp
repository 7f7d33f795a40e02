// The two files of a problem (.QB, .SEG): their values, a whole pair compared
// with fixtures, the boxes of a problem's end, and the real program on the
// example cavity.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "common/files/file_replacement.h"
#include "ell/ell_writers.h"
#include "tests/ell/ell_test_support.h"

namespace qz {
namespace {

using testing::BuildableProblem;
using testing::DataFile;
using testing::ExampleFile;
using testing::HasLines;
using testing::ReadText;
using testing::RunEllformProgram;
using testing::WriteText;

// Fixture for the tests of the pair of files one problem produces: a test writes a control text,
// runs ELLFORM on it, mostly inside the test process, then reads the pair back by its root name
// and looks at the message boxes that the script recorded. The output files are named without a
// directory, so these tests depend on the working directory being the fixture's own. Tests that
// loop over cases call SetUp and TearDown by hand for each case, on top of the calls gtest makes,
// so both must bear being called twice in a row.
class EllFilesTest : public testing::EllTest {
 protected:
  // Returns the program's own result: in these tests 0 means the problem was written and 2 that it
  // was skipped.
  int Run(const std::string& control) {
    WriteText(dir.Path() / "cav.ELL", control);
    return RunInProcess({"cav.ELL"});
  }
};

// True when a line of the text reads "<setting>" up to its comment.
bool HasSetting(const std::string& text, const std::string& setting) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Without a semicolon find gives npos and substr keeps the whole line. "DX=0.2   ; size" is
    // cut to "DX=0.2   ", and the trim below leaves "DX=0.2".
    std::string value = line.substr(0, line.find(';', 1));
    // On a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the line
    // becomes empty. Leading blanks stay, so an indented setting does not match.
    value.erase(value.find_last_not_of(' ') + 1);
    if (value == setting) return true;
  }
  return false;
}

const std::string kCellHeading =
    ";    Zstart       Zcenter      Zstop       Phase  (Phase is optional; default is PLCELL)";

TEST_F(EllFilesTest, ValuesOfTheTwoFiles) {
  // One control text and what must be found in its two files. An empty list checks nothing, so
  // each case names just the lines it is about.
  struct Case {
    const char* name;
    std::string control;
    std::string root;
    std::vector<std::string> qbSettings;
    std::vector<std::string> segSettings;
    std::vector<std::string> segBlock;
    std::vector<std::string> qbAbsent = {};  // settings that must not be written
    double betaTable = -1.0;            // BETATABLE left in the working table (-1: not checked)
  };
  // The lengths cover half the cavity. Nine cells of 10 give 45: a half cell from 0 to 5, then
  // four whole cells; eight give 40, four whole cells with no half one. The mesh size follows as
  // 0.02 times LENGTH, so 10 gives DX=0.2 and 20 gives DX=0.4 even when MESH_SIZE 0 is asked for.
  // BETATABLE is brought into the range 0 to 2: 3.7 is stored as 2 and -1 as 0.
  const Case cases[] = {
      {"9 cells of LENGTH 10",
       BuildableProblem("", "LENGTH 10"),
       "9CELL1",
       {"DX=0.2"},
       {"CavityLength = 45"},
       {"CellData", kCellHeading, "    0.0000000    0.0000000    5.0000000   90.0000000",
        "    5.0000000   10.0000000   15.0000000  180.0000000", "   15.0000000   20.0000000   25.0000000  180.0000000",
        "   25.0000000   30.0000000   35.0000000  180.0000000", "   35.0000000   40.0000000   45.0000000  180.0000000",
        "EndData"}},
      {"8 cells of LENGTH 10",
       BuildableProblem("NUMBEROFCELLS 8\n", "LENGTH 10"),
       "8CELL1",
       {},
       {"CavityLength = 40"},
       {"CellData", kCellHeading, "    0.0000000    5.0000000   10.0000000  180.0000000",
        "   10.0000000   15.0000000   20.0000000  180.0000000", "   20.0000000   25.0000000   30.0000000  180.0000000",
        "   30.0000000   35.0000000   40.0000000  180.0000000", "EndData"}},
      {"MESH_SIZE 0 and LENGTH 20", BuildableProblem("MESH_SIZE 0\nIRIS_FLAT 4\n", "LENGTH 20"), "9CELL1", {"DX=0.4"}, {}, {}},
      {"BETA 0.15 without beta-table columns",
       BuildableProblem("FREQUENCY 200\n", "BETA 0.15"),
       "9CELL1",
       {"BETAD=0.15"},
       {"ParticleVelocity = 0.15", "StartingBeta = 0.01", "EndingBeta = 0.35", "BetaIncrement = 0.01",
        "TransitTimeTable = 3"},
       {},
       {"IBETA=1", "IBETA=2", "BETA1=0.0", "BETA2=0.0", "DBETA=0.0"}},
      {"BETA 0.9", BuildableProblem("", "BETA 0.9"), "9CELL1", {}, {"StartingBeta = 0.7", "EndingBeta = 0.99"}, {}},
      {"BETATABLE 3.7",
       BuildableProblem("BETATABLE 3.7\nBETASTART 0.8\n"),
       "9CELL1",
       {"IBETA=2", "BETA1=0.8", "BETA2=0.0", "DBETA=0.0"},
       {"TransitTimeTable = 4", "StartingBeta = 0.8"},
       {},
       {},
       2.0},
      {"BETATABLE -1", BuildableProblem("BETATABLE -1\n"), "9CELL1", {}, {"TransitTimeTable = 3"}, {}, {"IBETA=1"}, 0.0},
      {"an outline of 30 points",
       BuildableProblem(),
       "9CELL1",
       {},
       {},
       {"FieldSegments", "   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20",
        "  21  22  23  24  25  26  27  28  29  30  31  32", "EndData"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest sets the fixture up once per test, not per case, so each case asks for its own fresh
    // start.
    SetUp();
    // A failed ASSERT leaves the whole test, so the cases after it do not run; the checks further
    // down are EXPECTs and let the loop go on.
    ASSERT_EQ(Run(c.control), 0);
    const std::string qb = ReadText(c.root + ".QB");
    const std::string seg = ReadText(c.root + ".SEG");
    for (const auto& s : c.qbSettings) EXPECT_TRUE(HasSetting(qb, s)) << s;
    for (const auto& s : c.qbAbsent) EXPECT_FALSE(HasSetting(qb, s)) << s;
    for (const auto& s : c.segSettings) EXPECT_TRUE(HasSetting(seg, s)) << s;
    if (!c.segBlock.empty()) {
      EXPECT_TRUE(HasLines(seg, c.segBlock)) << seg;
    }
    // The value is read before TearDown, while the table still holds what this run left in it.
    // Exact comparison is fine because 0 and 2 have exact double values.
    if (c.betaTable >= 0.0) {
      EXPECT_EQ(EllCellTable.WorkTable(1, kEllBetaTable), c.betaTable);
    }
    TearDown();
  }
}

// The files are compared as whole texts, so a change of spacing, number format or wording in the
// writers needs the fixtures changed with it.
TEST_F(EllFilesTest, BothFilesOfASmallCavityAsExpected) {
  std::filesystem::copy_file(DataFile("fourcell.ELL"), dir.Path() / "fourcell.ELL");
  ASSERT_EQ(RunInProcess({"fourcell.ELL"}), 0);
  EXPECT_EQ(ReadText("4CFIX1.QB"), ReadText(DataFile("4CFIX1.QB")));
  EXPECT_EQ(ReadText("4CFIX1.SEG"), ReadText(DataFile("4CFIX1.SEG")));
  // The problem's variables are global and keep their values after the run, which lets the test
  // look at them here.
  EXPECT_EQ(ProblemVariables.FREQ, 1300.0);
}

// The column counts from 1: 9 characters and 24 blanks put the comment at column 34. At least two
// blanks separate it from the text, so 31 characters still reach column 34, while 33 push the
// comment to column 36.
TEST_F(EllFilesTest, CommentsStartAtTheirColumnButNeverOnTheText) {
  const std::string text33(33, 'x');
  EXPECT_EQ(WithComment("FREQ=1300", "; Mode", 34), "FREQ=1300" + std::string(24, ' ') + "; Mode");
  EXPECT_EQ(WithComment(std::string(31, 'x'), "; c", 34), std::string(31, 'x') + "  ; c");
  EXPECT_EQ(WithComment(text33, "; c", 34), text33 + "  ; c");
  EXPECT_EQ(WithComment(text33 + "yyyyyy", "; 7", 50), text33 + "yyyyyy" + std::string(10, ' ') + "; 7");
}

TEST_F(EllFilesTest, EndOfAProblemBoxes) {
  // Two problems with one root: the second one's files replace the first's, after a warning.
  ASSERT_EQ(Run(BuildableProblem("START 0\nSEQUENCE_NUMBER 1\n")), 0);
  // The order matters: first problem done, warning, second problem done. The warning thus comes
  // before the box that reports the replaced files.
  ASSERT_EQ(script->shown.size(), 3u);
  const std::string done =
      "Brevet input file 9CELL1.QB has been created.  File 9CELL1.SEG contains settings for QZO plus comments on how "
      "to modify them.";
  EXPECT_EQ(script->shown[0].title, "Problem 9CELL1 done.");
  EXPECT_EQ(script->shown[0].text, done);
  EXPECT_EQ(script->shown[1].title, "Warning");
  EXPECT_EQ(script->shown[1].text,
            "Problem 9CELL1 has the same root name as an earlier problem of this run.  Its files 9CELL1.QB and "
            "9CELL1.SEG replace those of the earlier problem.");
  EXPECT_EQ(script->shown[2].title, "Problem 9CELL1 done.");

  // No box in no-screen mode; the files are written all the same.
  SetUp();
  // Removing the pair first makes the checks below prove that this run wrote it. A file that is
  // not there is no error for remove.
  std::filesystem::remove("9CELL1.QB");
  std::filesystem::remove("9CELL1.SEG");
  // An empty file is enough: its being there turns the boxes off, whatever it holds.
  WriteText("noscreen.txt", "");
  ASSERT_EQ(Run(BuildableProblem()), 0);
  EXPECT_TRUE(script->shown.empty());
  EXPECT_TRUE(std::filesystem::exists("9CELL1.QB"));
  EXPECT_TRUE(std::filesystem::exists("9CELL1.SEG"));
}

TEST_F(EllFilesTest, FilesThatCannotBeWrittenAreReportedAndTheOldOnesKept) {
  // Each case starts from an older pair of files; the problem's new pair
  // replaces it whole or not at all.
  struct Case {
    const char* name;
    // Runs after the old pair and the control file are written, because it spoils what is already
    // there.
    std::function<void()> setUp;
    std::string file;    // named in the box
    int error;           // the system's reason
  };
  // The fault hook is asked with a file name and returns the errno to fail with, or 0 to go on.
  // Failures of the .SEG matter most, since the .QB before it had no trouble and must still keep
  // its old text. A rename needs write permission on the directory, not on the file it replaces,
  // so the EACCES for a read-only .SEG has to come from a check of that file itself.
  const Case cases[] = {
      {"the .QB is a directory",
       [] {
         // The old file has to go first, since a directory cannot be made under a name already in
         // use.
         std::filesystem::remove("9CELL1.QB");
         std::filesystem::create_directory("9CELL1.QB");
       },
       "9CELL1.QB", EISDIR},
      {"the .SEG runs out of space",
       [] { FileReplacementFault = [](std::string_view f) { return f == "9CELL1.SEG" ? ENOSPC : 0; }; },
       "9CELL1.SEG", ENOSPC},
      {"the .QB fails at its close",
       [] { FileReplacementFault = [](std::string_view f) { return f == "9CELL1.QB" ? EIO : 0; }; }, "9CELL1.QB",
       EIO},
      {"the old .SEG is read-only", [] { chmod("9CELL1.SEG", 0444); }, "9CELL1.SEG", EACCES},
      {"the directory is read-only", [] { chmod(".", 0555); }, "9CELL1.QB", EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The case is recognised by its text, so a new name in the table must be repeated here.
    if (std::string(c.name) == "the directory is read-only" && geteuid() == 0) continue;  // root writes anyway
    WriteText("9CELL1.QB", "old mesh input\n");
    WriteText("9CELL1.SEG", "old segment file\n");
    WriteText("cav.ELL", BuildableProblem());
    c.setUp();
    // This name is global, so it is emptied to keep one from an earlier run out of this one.
    ControlFile.ControlFileName.clear();
    EXPECT_EQ(RunInProcess({"cav.ELL"}), 2);
    // The hook is global and the directory may be read-only, so both are put right before the
    // ASSERT below can leave the test. Otherwise later tests would inherit the fault, and the
    // files could not be removed.
    FileReplacementFault = nullptr;
    chmod(".", 0755);
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Error");
    EXPECT_EQ(script->shown[0].text, "File " + c.file + " could not be created or written: " +
                                         std::strerror(c.error) + ".  Problem 9CELL1 is skipped.");
    // In the EISDIR case the old .QB was replaced by a directory, so there is no old text to
    // compare. The .SEG is checked in each case.
    if (c.error != EISDIR) {
      EXPECT_EQ(ReadText("9CELL1.QB"), "old mesh input\n");
    }
    EXPECT_EQ(ReadText("9CELL1.SEG"), "old segment file\n");
    // Nothing else is left: no temporary file.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename());
    // The set must match exactly, and this file is not part of the question. Erasing a name that
    // is not in the set does nothing.
    names.erase("QZ95.PRF");
    EXPECT_EQ(names, (std::set<std::string>{"9CELL1.QB", "9CELL1.SEG", "cav.ELL"}));
    // The name may belong to a file or a directory here, and remove_all takes both. The read-only
    // .SEG can go too, since removal depends on the directory's permission.
    std::filesystem::remove_all("9CELL1.QB");
    std::filesystem::remove("9CELL1.SEG");
    TearDown();
  }
}

// A .SEG whose rename fails after the .QB's puts the .QB back: no .QB where
// there was none; where the earlier .QB cannot be put back either, it is
// kept as 9CELL1.QB.earlier, said, and the next run leaves it.
TEST_F(EllFilesTest, APairFailingAtItsSecondRenameIsPutBack) {
  for (const bool putBackFails : {false, true}) {
    SCOPED_TRACE(putBackFails ? "the put-back fails" : "no earlier .QB");
    SetUp();
    if (putBackFails) WriteText("9CELL1.QB", "old mesh input\n");
    WriteText("9CELL1.SEG", "old segment file\n");
    WriteText("cav.ELL", BuildableProblem());
    // The forward rename of the .SEG fails in both passes, after that of the .QB has gone through.
    // In the second pass each put-back fails as well. The && parts bind before the ||, and the
    // whole condition then chooses between EIO and 0.
    ReplacementRenameFault = [putBackFails](std::string_view target, bool puttingBack) {
      return (target == "9CELL1.SEG" && !puttingBack) || (putBackFails && puttingBack) ? EIO : 0;
    };
    ControlFile.ControlFileName.clear();
    EXPECT_EQ(RunInProcess({"cav.ELL"}), 2);
    ReplacementRenameFault = nullptr;
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_NE(script->shown[0].text.find("9CELL1.SEG"), std::string::npos) << script->shown[0].text;
    EXPECT_EQ(ReadText("9CELL1.SEG"), "old segment file\n");
    if (!putBackFails) {
      // Removed again, and so not named: the box speaks of the .SEG alone.
      EXPECT_FALSE(std::filesystem::exists("9CELL1.QB"));
      EXPECT_EQ(script->shown[0].text.find("9CELL1.QB"), std::string::npos) << script->shown[0].text;
    } else {
      EXPECT_NE(script->shown[0].text.find("kept as 9CELL1.QB.earlier"), std::string::npos) << script->shown[0].text;
      EXPECT_EQ(ReadText("9CELL1.QB.earlier"), "old mesh input\n");
      // The next run writes the pair and leaves the kept copy.
      script->shown.clear();
      ControlFile.ControlFileName.clear();
      EXPECT_EQ(RunInProcess({"cav.ELL"}), 0);
      EXPECT_EQ(ReadText("9CELL1.QB.earlier"), "old mesh input\n");
      EXPECT_TRUE(ReadText("9CELL1.SEG").starts_with("; ELLFORM produced SEG file"));
    }
    TearDown();
  }
}

// The real program on a small file system of its own (in a user and mount
// namespace, where one can be made) that is full or read-only.
TEST_F(EllFilesTest, FullOrReadOnlyFileSystemKeepsTheOldFiles) {
  struct Case {
    const char* name;
    const char* spoil;  // shell lines run in the filled file system
    int error;
  };
  // The file system holds 64 KiB and dd tries to write 128, so it fills up; its failure is
  // expected and ignored. A failed remount ends the script with 99 instead, before any result is
  // recorded.
  const Case cases[] = {
      {"full disk", "dd if=/dev/zero of=fill bs=1024 count=128 2>/dev/null || true", ENOSPC},
      {"read-only file system", "mount -o remount,bind,ro \"$D/m\" || exit 99", EROFS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run;
    const std::string D = run.Path().string();
    // "seed" holds the starting files, "m" is the mount point, and "out" receives the results,
    // because the mount is gone once the namespace ends. Standard error and the exit code also go
    // outside "m", where they can be written even when it is full or read-only.
    for (const char* sub : {"seed", "m", "out"}) std::filesystem::create_directory(run.Path() / sub);
    WriteText(run.Path() / "seed/9CELL1.QB", "old mesh input\n");
    WriteText(run.Path() / "seed/9CELL1.SEG", "old segment file\n");
    WriteText(run.Path() / "seed/cav.ELL", BuildableProblem());
    // Everything the test looks at is copied out inside the namespace.
    WriteText(run.Path() / "run.sh",
              "D='" + D + "'\n"
              "mount -t tmpfs -o size=64k tmpfs \"$D/m\" || exit 99\n"
              "cp \"$D\"/seed/* \"$D/m/\" && cd \"$D/m\" || exit 99\n" +
                  c.spoil +
                  "\n"
                  "rc=0\n"
                  "env -i HOME=\"$D\" QZDIR=\"$D\" QZINI=\"$D\" PATH=\"$D\" '" QZ_ELLFORM_PATH
                  "' cav.ELL </dev/null 2>\"$D/stderr.out\" || rc=$?\n"
                  "rm -f fill\n"
                  "cp -a . \"$D/out/\"\n"
                  "echo $rc >\"$D/rc\"\n");
    // unshare -r makes the caller root within the new namespace, which mounting needs, and -m
    // keeps the mounts from being seen outside it.
    const int status = std::system(("PATH=/usr/sbin:/usr/bin:/sbin:/bin unshare -rm sh '" + D + "/run.sh' >/dev/null 2>&1").c_str());
    // The script writes "rc" last, so without it the setup did not get through and nothing can be
    // judged. The skip leaves the whole test, not just this case.
    if (!std::filesystem::exists(run.Path() / "rc")) GTEST_SKIP() << "no file system of its own here: " << status;
    EXPECT_EQ(ReadText(run.Path() / "rc"), "2\n");
    EXPECT_NE(ReadText(run.Path() / "stderr.out")
                  .find("File 9CELL1.QB could not be created or written: " + std::string(std::strerror(c.error)) +
                        ".  Problem 9CELL1 is skipped."),
              std::string::npos)
        << ReadText(run.Path() / "stderr.out");
    EXPECT_EQ(ReadText(run.Path() / "out/9CELL1.QB"), "old mesh input\n");
    EXPECT_EQ(ReadText(run.Path() / "out/9CELL1.SEG"), "old segment file\n");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(run.Path() / "out"))
      names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"9CELL1.QB", "9CELL1.SEG", "cav.ELL"}));
  }
}

TEST_F(EllFilesTest, ExampleCavityRunsEndToEnd) {
  for (bool noScreen : {false, true}) {
    SCOPED_TRACE(noScreen ? "no-screen mode" : "screen");
    // A new directory for each pass, so the files of the first cannot satisfy the checks of the
    // second.
    TempDir run;
    std::filesystem::copy_file(ExampleFile("cavity9.ELL"), run.Path() / "cavity9.ELL");
    // Runs the built program as a user would. Its boxes arrive as text on standard error, the
    // title in brackets, and SCREENOUTPUT=NO must leave that stream empty while the files and the
    // exit code stay the same.
    const testing::ProgramResult result =
        RunEllformProgram(run.Path(), {"cavity9.ELL"}, noScreen ? std::vector<std::string>{"SCREENOUTPUT=NO"}
                                                                : std::vector<std::string>{});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(ReadText(run.Path() / "9CELL1.QB").find("&REG KPROB=1"), std::string::npos);
    EXPECT_NE(ReadText(run.Path() / "9CELL1.SEG").find("FieldSegments"), std::string::npos);
    if (noScreen)
      EXPECT_EQ(result.errorText, "");
    else
      EXPECT_EQ(result.errorText,
                "\n[Problem 9CELL1 done.]\nBrevet input file 9CELL1.QB has been created.  File 9CELL1.SEG contains "
                "settings for QZO plus comments on how to modify them.\n");
  }
}

}  // namespace
}  // namespace qz
