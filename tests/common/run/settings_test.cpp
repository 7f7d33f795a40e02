/*
 * Checks how ReadSettings turns a QZ.INI file, environment variables and marker files into the
 * global RunSettings and the warning flags in Messages. The tests write small settings files into
 * a temporary current directory, call ReadSettings, and compare the stored fields with expected
 * values, mostly from tables of cases. Because the results live in globals, the fixture puts them
 * back to start values before a test, and loops over cases reset whatever a previous pass could
 * leave behind. Files and environment must be in place before ReadSettings runs, since a change
 * made afterwards shows only after another call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "common/run/errors.h"
#include "common/run/files.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using S = RunSettingsData;

// A bare name such as QZ.INI has an empty parent path, so directory creation is skipped for it.
// The temporary stream closes at the end of its statement, which puts the content on disk before
// the caller goes on to read it.
void WriteFile(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages = MessageArea();
    RunState = RunStateData();
    // This keyword selects the program's own section, so the files below use [DTLOSCEN] for
    // settings meant for this program and other names for sections it must skip.
    RunState.TuningProgramKeyword = "DTLOSCEN";
    RunSettings = RunSettingsData();
    RunSettings.MessageTime = -7;  // ReadSettings must set every default itself
    platform::SetProgramArguments({"/opt/Suite/bin/DTLoscen", "cell.dtl"});
  }
  // Runs before the fixture's members are destroyed, so units are closed while the temporary
  // directory still exists.
  void TearDown() override { CloseAllUnits(); }

  // Writes QZ.INI in the current directory and reads the settings.
  void Read(const std::string& content) {
    WriteFile("QZ.INI", content);
    ReadSettings();
  }

  // Declaration order matters: dir must come first because it changes the current directory, and C
  // then captures that directory as the absolute prefix for expected paths.
  TempDir dir;
  std::string C = fs::current_path().string();
  // These three variables start unset so that values from the developer's shell cannot steer the
  // file search or the screen mode. ScopedEnv puts the old values back after the test.
  ScopedEnv qzini{"QZINI", std::nullopt};
  ScopedEnv qzdir{"QZDIR", std::nullopt};
  ScopedEnv screen{"SCREENOUTPUT", std::nullopt};
};

TEST_F(SettingsTest, DefaultsWithoutUsableGlobalSection) {
  // An absent file and an empty one give the same defaults but differ in the recorded path, hence
  // the optional instead of a plain string.
  const std::optional<std::string> files[] = {
      std::nullopt,  // no settings file at all
      "",
      "MESSAGETIME 3\nSAVETAPE35 NO\n[DTLOSCEN]\nSAVETAPE36 YES\n",
      "[ GLOBAL ]\nMESSAGETIME 3\n",  // blanks inside the brackets: no header
  };
  for (const auto& content : files) {
    SCOPED_TRACE(content.value_or("(no file)"));
    fs::remove("QZ.INI");
    if (content) WriteFile("QZ.INI", *content);
    // Spoils the field again on each pass; otherwise the 10 stored by the previous pass would hide
    // a default that was not set.
    RunSettings.MessageTime = -7;
    ReadSettings();
    const RunSettingsData& s = RunSettings;
    EXPECT_EQ(s.MessageTime, 10);
    EXPECT_EQ(s.EXITDELAY, 500);
    EXPECT_EQ(s.INTERNALARRAYS, 500);
    EXPECT_EQ(s.TAPE35EXTENSION, "T35");
    EXPECT_EQ(s.SAVETAPE35, 1);
    EXPECT_EQ(s.SAVETAPE36, 0);
    EXPECT_EQ(s.MAXMEMAVAILABLE, -1);
    EXPECT_EQ(s.AUTOOPENAGELIMIT, 15);
    EXPECT_DOUBLE_EQ(s.CUTOFFTERM, 1e-10);
    EXPECT_DOUBLE_EQ(s.ASSUMEDBETA, -99.0);
    EXPECT_DOUBLE_EQ(s.BETATOLERANCE, 1e-5);
    EXPECT_EQ(s.THIRDNN_RF_XY, 1);
    EXPECT_EQ(s.THIRDNN_RF_RZ, 0);
    EXPECT_EQ(s.OSCENSCAN, "");
    EXPECT_EQ(s.NoScreenMode, 0);
    EXPECT_EQ(s.SettingsOpenStatus, 0);
    EXPECT_EQ(s.ProgramPath, "/opt/Suite/bin/DTLoscen");  // case kept
    // Numbers are left-justified and padded with blanks to four characters.
    EXPECT_EQ(s.IntegerTextTable(0), "0   ");
    EXPECT_EQ(s.IntegerTextTable(42), "42  ");
    EXPECT_EQ(s.IntegerTextTable(999), "999 ");
    // A file without a usable [GLOBAL] section still counts as found. One in the current directory
    // is recorded by its bare name, while the full path is absolute.
    EXPECT_EQ(s.SettingsFilePath, content ? "QZ.INI" : "");
    EXPECT_EQ(s.SettingsFileFullPath, content ? C + "/QZ.INI" : "");
  }
}

TEST_F(SettingsTest, ProgramSectionOverridesGlobalOnlyWhenASectionFollowsGlobal) {
  struct Case {
    const char* file;
    int saveTape35;
  };
  // YES gives 1, which is also the default, so the NO in [GLOBAL] is what shows whether the
  // program's section was applied. In the fourth case [ELLFORM] follows [GLOBAL], and a [DTLOSCEN]
  // standing earlier in the file then counts; in the third nothing follows, so the result stays 0.
  const Case cases[] = {
      {"[GLOBAL]\nSAVETAPE35 NO\n[DTLOSCEN]\nSAVETAPE35 YES\n", 1},
      {"[GLOBAL]\nSAVETAPE35 NO\n", 0},
      {"[DTLOSCEN]\nSAVETAPE35 YES\n[GLOBAL]\nSAVETAPE35 NO\n", 0},  // no header after [GLOBAL]
      {"[DTLOSCEN]\nSAVETAPE35 YES\n[GLOBAL]\nSAVETAPE35 NO\n[ELLFORM]\n", 1},
      {"[global] ; lower case\nsavetape35 = no\n[Other]\nSAVETAPE35 NO\n[dtloscen]\nSaveTape35=yes\n", 1},
      {"[GLOBAL]\nSAVETAPE35 NO\n[OTHER]\nSAVETAPE35 YES\n", 0},
      // The program's section ends at the next header.
      {"[GLOBAL]\n[DTLOSCEN]\nSAVETAPE35 NO\n[X]\n[DTLOSCEN]\nSAVETAPE35 YES\n", 0},
      {"\n\n[GLOBAL]\n\n  SAVETAPE35 NO ! comment\n\n", 0},
  };
  for (const Case& c : cases) {
    Read(c.file);
    EXPECT_EQ(RunSettings.SAVETAPE35, c.saveTape35) << c.file;
  }
}

TEST_F(SettingsTest, KeyValuesAndBounds) {
  Read("[GLOBAL]\n"
       "TAPE35EXTENSION t36\n"
       "THIRDNN_ELECTRIC_XY OFF\n"
       "EXITDELAY -3\n"
       "BETATOLERANCE -1\n"
       "SAVETAPE36 Y\n"
       "ARRAYUSAGE YESPLEASE\n"
       "OSCENSCAN alwaysandmore\n"
       "TAPE40 /Data/Scratch Run:/tmp/Cell.2\n"
       "NORMALIZATION\n"
       "CUTOFFTERM 2.5D-8\n"
       "MAXMEMAVAILABLE 4000\n"
       "MESSAGETIME 4\n"
       "MESSAGETIME 6\n"
       "MESSAGE 9\n"          // keys are not abbreviated
       "PLOTTITLE Whatever\n"  // accepted, nothing reads it
       "NOSUCHKEY 1\n"
       "[DTLOSCEN]\n"
       "TAPE35EXTENSION XYZ\n"
       "THIRDNN_RF_XY NO\n"
       "savetape36 .true.\n"
       "INTERPOLATENODEH false\n"
       "ASSUMEDBETA 0.5\n"
       "AUTOOPENAGELIMIT 30\n");
  const RunSettingsData& s = RunSettings;
  EXPECT_EQ(s.TAPE35EXTENSION, "T36");  // only [GLOBAL] sets it
  EXPECT_EQ(s.THIRDNN_ELECTRIC_XY, 0);
  EXPECT_EQ(s.THIRDNN_RF_XY, 1);  // ignored in the program's section
  // Negative values of EXITDELAY and BETATOLERANCE are raised to zero instead of falling back to
  // the default.
  EXPECT_EQ(s.EXITDELAY, 0);
  EXPECT_DOUBLE_EQ(s.BETATOLERANCE, 0.0);
  EXPECT_EQ(s.SAVETAPE36, 1);
  EXPECT_EQ(s.ARRAYUSAGE, 0);
  // Text is put in upper case and cut to eight characters: alwaysandmore becomes ALWAYSAN.
  EXPECT_EQ(s.OSCENSCAN, "ALWAYSAN");
  EXPECT_EQ(s.TAPE40, "/Data/Scratch");  // directories keep their case; a blank ends the value
  EXPECT_EQ(s.NORMALIZATION, "");  // a text key without a value reads as blank
  // The exponent letter D is read like E.
  EXPECT_DOUBLE_EQ(s.CUTOFFTERM, 2.5e-8);
  EXPECT_EQ(s.MAXMEMAVAILABLE, 4000);
  EXPECT_EQ(s.MessageTime, 6);  // the last line wins
  EXPECT_EQ(s.INTERPOLATENODEH, 0);
  EXPECT_DOUBLE_EQ(s.ASSUMEDBETA, 0.5);
  EXPECT_EQ(s.AUTOOPENAGELIMIT, 30);

  // Without a program section the Y leaves SAVETAPE36 at 0, so the 1 seen above came from .true.
  // in [DTLOSCEN]. EXITDELAY is stored multiplied by 100, so 2 becomes 200.
  Read("[GLOBAL]\nEXITDELAY 2\nSAVETAPE36 Y\n");
  EXPECT_EQ(RunSettings.EXITDELAY, 200);
  EXPECT_EQ(RunSettings.SAVETAPE36, 0);
}

// Integer settings that are times or counts keep to a sane range; outside
// it (or beyond 32 bits) the default stands and the run log gets a note.
TEST_F(SettingsTest, TimesAndCountsOutsideTheirRangeGiveTheDefaultWithANote) {
  struct Case {
    const char* line;
    // A pointer to member lets one loop check a different field in each case.
    int RunSettingsData::*field;
    int stored;
    bool noted;
  };
  // Limits are tested on both sides: 3600 is kept, 3601 gives the default 10 and a note. Fractions
  // are cut, so 7.9 becomes 7. EXITDELAY is checked before scaling: 1000 is stored as 100000, 1001
  // is refused. A negative EXITDELAY becomes 0 without a note.
  const Case cases[] = {
      {"MESSAGETIME 2147484", &S::MessageTime, 10, true},
      {"MESSAGETIME -1", &S::MessageTime, 10, true},
      {"MESSAGETIME 0", &S::MessageTime, 10, true},
      {"MESSAGETIME", &S::MessageTime, 10, true},
      {"MESSAGETIME 1E300", &S::MessageTime, 10, true},
      {"MESSAGETIME 2147483648", &S::MessageTime, 10, true},
      {"MESSAGETIME 1", &S::MessageTime, 1, false},
      {"MESSAGETIME 3600", &S::MessageTime, 3600, false},
      {"MESSAGETIME 3601", &S::MessageTime, 10, true},
      {"MESSAGETIME 7.9", &S::MessageTime, 7, false},
      {"EXITDELAY 1000", &S::EXITDELAY, 100000, false},
      {"EXITDELAY 1001", &S::EXITDELAY, 500, true},
      {"EXITDELAY 1E12", &S::EXITDELAY, 500, true},
      {"EXITDELAY -2147483648", &S::EXITDELAY, 0, false},
      {"INTERNALARRAYS 10000000", &S::INTERNALARRAYS, 10000000, false},
      {"INTERNALARRAYS 10000001", &S::INTERNALARRAYS, 500, true},
      {"INTERNALARRAYS 0", &S::INTERNALARRAYS, 500, true},
      {"AUTOOPENAGELIMIT 0", &S::AUTOOPENAGELIMIT, 0, false},
      {"AUTOOPENAGELIMIT -1", &S::AUTOOPENAGELIMIT, 15, true},
      {"AUTOOPENAGELIMIT 5256001", &S::AUTOOPENAGELIMIT, 15, true},
      {"MAXMEMAVAILABLE 2147483646", &S::MAXMEMAVAILABLE, 2147483646, false},  // KB, not bounded
      {"SOLVERTHREADS 1", &S::SOLVERTHREADS, 1, false},
      {"SOLVERTHREADS 1024", &S::SOLVERTHREADS, 1024, false},
      {"SOLVERTHREADS 1025", &S::SOLVERTHREADS, 0, true},
      {"SOLVERTHREADS -1", &S::SOLVERTHREADS, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Read(std::string("[GLOBAL]\n") + c.line + "\n");
    EXPECT_EQ(RunSettings.*c.field, c.stored);
    // Cases without a note follow cases with one, so the notes must start empty on each
    // ReadSettings call.
    EXPECT_EQ(RunSettings.SettingsNotes.size(), c.noted ? 1u : 0u);
  }

  // A refused value in [GLOBAL] and a good one in the program's section.
  Read("[GLOBAL]\nMESSAGETIME 2147484\n[DTLOSCEN]\nMESSAGETIME 20\n");
  // The good value from the program's section wins, yet the note about the refused [GLOBAL] value
  // stays.
  EXPECT_EQ(RunSettings.MessageTime, 20);
  EXPECT_EQ(RunSettings.SettingsNotes,
            std::vector<std::string>{"QZ.INI: MESSAGETIME 2147484 is outside 1 to 3600; the default 10 is used."});
}

TEST_F(SettingsTest, ShowWarningAndKestrinWarningSwitchWarningBoxes) {
  using Flags = IndexedArray<int, 101, 220>;
  const Flags initial = MessageArea::InitialShowFlags();
  auto all = [](int v) {
    Flags f;
    f.Fill(v);
    return f;
  };
  // Takes the flags by value, so the caller's set, such as initial, is left unchanged.
  auto with = [](Flags f, std::initializer_list<int> numbers, int v) {
    for (int n : numbers) f(n) = v;
    return f;
  };
  // The warning numbers that KESTRINWARNING switches as a group, leaving the others alone.
  const std::initializer_list<int> kestrin = {156, 157, 158, 159, 175};
  struct Case {
    const char* lines;
    Flags expected;
  };
  // A yes or no word switches all warnings, a number switches one on and a negative number
  // switches one off, applied from left to right. So NO 150 151 leaves just those two on, while
  // -110 YES ends with all on. Commas and forms like 160.0 are accepted; 99, 201, -201 and MAYBE
  // change nothing.
  const Case cases[] = {
      {"SHOWWARNING OFF\n", all(0)},
      {"SHOWWARNING NO 150 151\n", with(all(0), {150, 151}, 1)},
      {"SHOWWARNING -110 YES\n", all(1)},
      {"SHOWWARNING 201\nSHOWWARNING 99\nSHOWWARNING -201 MAYBE\n", initial},
      {"SHOWWARNING 110, -101 160.0\n", with(with(initial, {110, 160}, 1), {101}, 0)},
      {"SHOWWARNING .false.\nKESTRINWARNING ON\n", with(all(0), kestrin, 1)},
      {"KESTRINWARNING NO\n", with(initial, kestrin, 0)},
      {"SHOWWARNING YES\nKESTRINWARNING Y\n", all(1)},
  };
  for (const Case& c : cases) {
    // The flags live in Messages, not in RunSettings, so they are reset here to start each case
    // from the initial set.
    Messages = MessageArea();
    Read(std::string("[GLOBAL]\n") + c.lines);
    for (int n = 101; n <= 220; ++n)
      EXPECT_EQ(Messages.WarningShowFlags(n), c.expected(n)) << c.lines << "warning " << n;
  }
}

TEST_F(SettingsTest, ScreenOutputFromEnvironmentOrNoScreenFile) {
  struct Case {
    std::optional<std::string> value;
    bool noscreenFile;
    int expected;
  };
  // A value in SCREENOUTPUT decides before the file does: YES and even maybe give 0 although
  // noscreen.txt exists. An unset or blank variable leaves the choice to the file, whose mere
  // presence gives 128.
  const Case cases[] = {
      {"off", false, 128},  {".False.", false, 128}, {"YES", true, 0},   {"maybe", true, 0},
      {std::nullopt, true, 128}, {"  ", true, 128},  {std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    screen.Set(c.value);
    fs::remove("noscreen.txt");
    if (c.noscreenFile) WriteFile("noscreen.txt", "");
    ReadSettings();
    EXPECT_EQ(RunSettings.NoScreenMode, c.expected) << c.value.value_or("(unset)") << " " << c.noscreenFile;
  }
}

TEST_F(SettingsTest, SearchOrderOfTheSettingsFile) {
  // Each candidate file holds a different MESSAGETIME, so the value read tells which file was
  // used.
  WriteFile("conf/QZ.INI", "[GLOBAL]\nMESSAGETIME 21\n");
  WriteFile("other/custom.ini", "[GLOBAL]\nMESSAGETIME 22\n");
  WriteFile("shared/QZ.INI", "[GLOBAL]\nMESSAGETIME 23\n");
  WriteFile("work/x.ini", "[GLOBAL]\nMESSAGETIME 24\n");
  fs::create_directory("run");
  struct Case {
    std::optional<std::string> qzini, qzdir;
    bool local;
    std::string expectedPath;
    int messageTime;
  };
  // The order is current directory, QZINI, then QZDIR. QZINI may name a directory, with or without
  // a final slash, or the settings file itself. A missing or blank QZINI falls through to QZDIR,
  // and a relative path is recorded as given.
  const Case cases[] = {
      {C + "/conf", std::nullopt, false, C + "/conf/QZ.INI", 21},
      {C + "/conf/", C + "/shared", false, C + "/conf/QZ.INI", 21},
      {C + "/other/custom.ini", std::nullopt, false, C + "/other/custom.ini", 22},
      {C + "/conf", std::nullopt, true, "QZ.INI", 25},  // the current directory wins
      {C + "/missing", C + "/shared", false, C + "/shared/QZ.INI", 23},
      {"   ", C + "/shared/", false, C + "/shared/QZ.INI", 23},
      {"../work/x.ini", std::nullopt, false, "../work/x.ini", 24},
      {std::nullopt, std::nullopt, false, "", 10},
  };
  // Works from an empty directory so that no local QZ.INI is found unless a case writes one;
  // ../work/x.ini is resolved from here.
  fs::current_path("run");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedPath);
    qzini.Set(c.qzini);
    qzdir.Set(c.qzdir);
    // Removes the file left by the local case, which would otherwise win in the cases after it.
    fs::remove("QZ.INI");
    if (c.local) WriteFile("QZ.INI", "[GLOBAL]\nMESSAGETIME 25\n");
    ReadSettings();
    EXPECT_EQ(RunSettings.SettingsFilePath, c.expectedPath);
    EXPECT_EQ(RunSettings.MessageTime, c.messageTime);
  }
}

TEST_F(SettingsTest, FoundFileFillsFullPathStampAndSize) {
  WriteFile("conf/QZ.INI", "[GLOBAL]\nMESSAGETIME 5\n");
  qzdir.Set(C + "/conf");
  ReadSettings();
  std::string full, stamp;
  int size = 0;
  FileDateStamp(C + "/conf/QZ.INI", full, stamp, size);
  EXPECT_EQ(RunSettings.SettingsFileFullPath, C + "/conf/QZ.INI");
  EXPECT_EQ(RunSettings.SettingsFileStamp, stamp);
  EXPECT_EQ(RunSettings.SettingsFileStamp.size(), 24u);
  // 9 bytes for the [GLOBAL] line and 14 for MESSAGETIME 5, line ends included.
  EXPECT_EQ(RunSettings.SettingsFileSize, 23);
  EXPECT_EQ(RunSettings.SettingsOpenStatus, 0);
  EXPECT_EQ(RunSettings.MessageTime, 5);

  if (geteuid() != 0) {  // root reads any file
    chmod("conf/QZ.INI", 0);
    ReadSettings();
    EXPECT_EQ(RunSettings.SettingsFilePath, C + "/conf/QZ.INI");
    // 13 is the system's permission denied error. The file is still reported as found, but its 5
    // is not read and the default 10 returns.
    EXPECT_EQ(RunSettings.SettingsOpenStatus, 13);
    EXPECT_EQ(RunSettings.MessageTime, 10);
  }
}

TEST_F(SettingsTest, SaveSettingsToProbeLeavesNothingBehind) {
  WriteFile("keep.dat", "content");
  // Opening this link for writing would create target.dat, which is how the check at the end would
  // notice that it was followed.
  fs::create_symlink(C + "/target.dat", "Link.dat");  // dangling link
  Read("[GLOBAL]\n"
       "SAVESETTINGSTO Probe.dat\n"
       "SAVESETTINGSTO keep.dat\n"
       "SAVESETTINGSTO Link.dat\n"
       "SAVESETTINGSTO Local Directory\n");
  // Both spellings are checked because text values may be put in upper case, and a leftover under
  // either name would count.
  EXPECT_FALSE(fs::exists("Probe.dat"));
  EXPECT_FALSE(fs::exists("PROBE.DAT"));
  std::ifstream keep("keep.dat");
  std::string content;
  std::getline(keep, content);
  EXPECT_EQ(content, "content");
  EXPECT_TRUE(fs::is_symlink("Link.dat"));  // never followed, never removed
  EXPECT_FALSE(fs::exists("target.dat"));
}

}  // namespace
}  // namespace qz
