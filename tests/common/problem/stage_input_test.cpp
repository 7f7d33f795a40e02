// How a stage finds its files: the segment file beside the solution file,
// the command line of a stage run on its own, file ages, and the conversion
// of solution files of the older format.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/run/preferences.h"
#include "common/run/program_start.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/problem/stage_input.h"
#include "common/files/units.h"
#include "platform/platform.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::ReadBytes;

// Writes in binary mode so that record bytes reach the disk unchanged. An existing file is
// replaced, and the stream closes on return, so the code under test sees the complete file.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the unit's next line, which is the first one only because the tests call this right after
// the unit was opened. The content shows which file the unit is attached to.
std::string FirstLine(int unit) {
  std::string line;
  ReadUnitLine(unit, line);
  return line;
}

class StageInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fresh environment comes first, since the program name set next is part of the state it
    // prepares. That name reappears in the text of error 237.
    script = &testing::FreshRunEnvironment();
    RunState.TuningProgramName = "DTLoscen";
    // The program arguments outlive a single test, so they are saved here and put back in
    // TearDown. Otherwise one test's command line would reach the next.
    savedArguments = platform::ProgramArguments();
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the units are closed before the
    // temporary directory object goes.
    CloseAllUnits();
    platform::SetProgramArguments(savedArguments);
  }
  // The exit code with which the resolution ended the program; -1 when it
  // returned instead.
  static int ResolveUntilTheEnd() {
    // Under the scripted platform the end of the program arrives as a ProgramExit exception. Any
    // other exception passes through and fails the test.
    try {
      ResolveInputFile();
    } catch (const platform::ProgramExit& end) {
      return end.code;
    }
    return -1;
  }
  // The post-processor's settings for its input.
  static void PostProcessorInput() {
    // The extension takes the place of the solution file's, so CELL0001.T35 leads to CELL0001.SEG.
    // SEGDATA is the fallback when that file is missing.
    RunState.StageInputExtension = "SEG";
    StageFileNames.StageInputUnit = kStageInputUnit;
    StageFileNames.DefaultStageInputName = "SEGDATA";
  }

  TempDir dir;
  platform::ScriptedBackend* script = nullptr;
  std::vector<std::string> savedArguments;
};

TEST_F(StageInputTest, PostFileNamesTakesTheSegmentFileBesideTheSolutionFileElseSegdataElseNothing) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // created beside the solution file
    bool elsewhere;                  // the current directory is another one
    // Doubles as the expected first line, because each file is created with its own name as its
    // content.
    const char* shortName;           // blank: nothing is opened
  };
  const Case cases[] = {
      {"own segment file first", {"CELL0001.SEG", "SEGDATA"}, false, "CELL0001.SEG"},
      {"then SEGDATA", {"SEGDATA"}, false, "SEGDATA"},
      {"SEGDATA opened from where it was found", {"SEGDATA"}, true, "SEGDATA"},
      {"neither", {}, false, ""},
  };
  const fs::path w = dir.Path() / "w";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every case from an empty directory, so that a SEGDATA left by the case before cannot
    // be found. The loop's last line has already moved the current directory out of it.
    fs::remove_all(w);
    fs::create_directories(w / "elsewhere");
    for (const char* f : c.files) std::ofstream(w / f) << f << "\n";
    fs::current_path(c.elsewhere ? w / "elsewhere" : w);
    StageFileNames = StageFileNamesData();
    // A leftover path from an earlier resolution. The case that finds nothing expects it to be
    // cleared to blank, not merely left alone.
    StageFileNames.StageInputPath = "stale";
    StageFileNames.SolutionFilePath = (w / "CELL0001.T35").string();
    StageFileNames.SolutionFileDirectory = w.string();
    PostProcessorInput();

    PostFileNames();

    const StageFileNamesData& f = StageFileNames;
    if (*c.shortName) {
      EXPECT_EQ(f.StageInputShortName, c.shortName);
      EXPECT_EQ(f.StageInputPath, (w / c.shortName).string());
      EXPECT_EQ(f.StageInputDirectory, w.string());
      EXPECT_EQ(f.StageInputExists, 1);
      EXPECT_EQ(RunState.CurrentInputUnit, kStageInputUnit);
      EXPECT_EQ(FirstLine(kStageInputUnit), c.shortName);
    } else {
      EXPECT_EQ(f.StageInputShortName, "");
      EXPECT_EQ(f.StageInputPath, "");
      EXPECT_EQ(f.StageInputExists, 0);
      EXPECT_FALSE(UnitOpen(kStageInputUnit));
    }
    CloseUnit(kStageInputUnit);
    fs::current_path(dir.Path());
  }
}

TEST_F(StageInputTest, FileAgeCountsMinutesAcrossYearsAndLeapDays) {
  struct Case {
    int from[5];
    int to[5];
    std::int64_t minutes;
  };
  // The pairs cover a year's end, 29 February in a leap year (two days from 28 February to 1 March
  // 2024), its absence in 2023 (one day), and 2000, a century year that does have the day: 31 + 29
  // + 1 = 61 days.
  const Case cases[] = {
      {{2023, 12, 31, 23, 50}, {2024, 1, 1, 0, 5}, 15},
      {{2024, 2, 28, 12, 0}, {2024, 3, 1, 12, 0}, 2 * 1440},
      {{2023, 2, 28, 12, 0}, {2023, 3, 1, 12, 0}, 1440},
      {{1999, 12, 31, 0, 0}, {2000, 3, 1, 0, 0}, (31 + 29 + 1) * 1440},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinutesSinceEpoch(c.to[0], c.to[1], c.to[2], c.to[3], c.to[4]) -
                  MinutesSinceEpoch(c.from[0], c.from[1], c.from[2], c.from[3], c.from[4]),
              c.minutes);
  }
  // The differences above would hold with any constant offset, so this pins the origin itself.
  EXPECT_EQ(MinutesSinceEpoch(1970, 1, 1, 0, 0), 0);

  // A file stamped two hours ago, and one that does not exist.
  std::ofstream("old.T35") << "x";
  const std::time_t then = std::time(nullptr) - 2 * 3600;
  // The two entries are the access and the modification time; both are set to the same moment.
  const timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "old.T35", times, 0), 0);
  int age = 0;
  FileAgeMinutes("old.T35", age);
  // The age is in whole minutes and the clock runs on between stamping and asking, so 120 is
  // allowed one minute either way.
  EXPECT_GE(age, 119);
  EXPECT_LE(age, 121);
  // The variable still holds about 120 here. A missing file must overwrite it with a huge age, so
  // that it counts as very old and not as new.
  FileAgeMinutes("missing.T35", age);
  EXPECT_GT(age, 1000000);
}

// Old-format records: a leading code, the data, a trailing code.
Bytes OldRecord(const Bytes& data, std::uint8_t lastTrailerByteDelta = 0) {
  Bytes out;
  const std::uint32_t length = static_cast<std::uint32_t>(data.size());
  // n is the number of extra bytes in the leading code, and it is also stored in the code's low
  // bits. Up to 63 data bytes fit the one-byte form: 10 bytes give 40, or 0x28. With 100 bytes the
  // code is 401, or 0x191, written low byte first as 0x91 0x01.
  const int n = length * 4 < 256 ? 0 : 1;
  const std::uint32_t code = length * 4 + static_cast<std::uint32_t>(n);
  out.push_back(static_cast<std::uint8_t>(code));
  if (n == 1) out.push_back(static_cast<std::uint8_t>(code >> 8));
  out.insert(out.end(), data.begin(), data.end());
  // The trailing code also counts the leading code's extra byte. For 10 data bytes it is (10 + 1)
  // * 4 = 44, or 0x2C. A span of 62 gives 252, the largest that fits one byte, so a 63-byte record
  // has a one-byte leading code but a two-byte trailing one.
  const std::uint32_t span = static_cast<std::uint32_t>(n) + length;
  if (span <= 62) {
    out.push_back(static_cast<std::uint8_t>((span + 1) * 4 + lastTrailerByteDelta));
  } else {
    // The two-byte form is written high byte first, the reverse of the leading code. For 100 data
    // bytes the span is 101 and t is 102 * 4 + 1 = 409, or 0x199, giving 0x01 0x99. Two bytes
    // suffice up to 16381 data bytes; longer records would be cut off.
    const std::uint32_t t = (span + 1) * 4 + 1;
    out.push_back(static_cast<std::uint8_t>(t >> 8));
    out.push_back(static_cast<std::uint8_t>(t + lastTrailerByteDelta));
  }
  return out;
}

TEST_F(StageInputTest, OldFormatRecordsConvertToTheNewFraming) {
  // Ten bytes use one-byte codes and a hundred use two-byte codes, so both forms go through the
  // conversion.
  Bytes ten(10);
  for (std::size_t i = 0; i < ten.size(); ++i) ten[i] = static_cast<std::uint8_t>(i + 1);
  const Bytes hundred(100, 0x5A);
  Bytes file = {0xFD};
  const Bytes first = OldRecord(ten);
  EXPECT_EQ(first.front(), 0x28);
  EXPECT_EQ(first.back(), 0x2C);
  file.insert(file.end(), first.begin(), first.end());
  const Bytes second = OldRecord(hundred);
  file.insert(file.end(), second.begin(), second.end());
  WriteBytes("CELL0001.T35", file);

  ConvertSolutionFile("CELL0001.T35");

  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_FALSE(fs::exists(kConversionTemporaryName));
  const Bytes converted = ReadBytes("CELL0001.T35");
  // Each record now has a four-byte length before and after its data. The sum leaves no room for
  // the 0xFD byte that began the old file.
  ASSERT_EQ(converted.size(), 4u + 10 + 4 + 4 + 100 + 4);
  EXPECT_EQ(Bytes(converted.begin(), converted.begin() + 18),
            (Bytes{10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 0, 0, 0}));
  // Reading the result back through the unit shows that the program's own reader accepts the new
  // framing, and that -1 follows directly after the second record.
  ASSERT_TRUE(OpenBinaryUnit(kSolutionUnit, "CELL0001.T35", UnitMode::Read));
  std::vector<std::uint8_t> record;
  EXPECT_EQ(ReadRecord(kSolutionUnit, record), 0);
  EXPECT_EQ(ReadRecord(kSolutionUnit, record), 0);
  EXPECT_EQ(record, hundred);
  EXPECT_EQ(ReadRecord(kSolutionUnit, record), -1);
}

TEST_F(StageInputTest, ABadTrailerIsError237AndLeavesTheFileAsItWas) {
  Bytes file = {0xFD};
  const Bytes good = OldRecord(Bytes(10, 1));
  // Adding 4 to the last byte raises the coded length by one, because lengths are stored times
  // four: 409 becomes 413. The bad record comes second, so the conversion has already dealt with a
  // good one when it fails.
  const Bytes bad = OldRecord(Bytes(100, 2), 4);  // says one byte more than the record holds
  file.insert(file.end(), good.begin(), good.end());
  file.insert(file.end(), bad.begin(), bad.end());
  WriteBytes("CELL0001.T35", file);
  StageFileNames.SolutionFilePath = (dir.Path() / "CELL0001.T35").string();
  StageFileNames.SolutionFileShortName = "CELL0001.T35";
  script->PushButtonPress(1);  // OK: browse for another file

  int browse = 0;
  CheckSolutionVersion(browse);

  EXPECT_EQ(browse, 1);
  // The box shows 237, but after OK the number left behind is 1, together with the browse flag.
  EXPECT_EQ(Messages.ErrorNumber, 1);
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "CELL0001.T35");
  // rfind with position 0 can match only at the start, so this checks how the text begins and
  // leaves the rest open.
  EXPECT_EQ(script->shown[0].text.rfind("Error 237\n\nThis solution file was written by Torvel Quazel\n"
                                        "version 6.  DTLoscen was unable to convert it to",
                                        0),
            0u)
      << script->shown[0].text;
  EXPECT_FALSE(fs::exists(kConversionTemporaryName));
  EXPECT_EQ(ReadBytes("CELL0001.T35"), file);
}

TEST_F(StageInputTest, TheCommandLineNamesTheSolutionFileTheStageInputAndANumber) {
  fs::create_directories("run");
  std::ofstream("run/CELL0001.T35") << "x";
  std::ofstream("run/cell0001.qt") << "x";
  const std::string run = (dir.Path() / "run").string();
  RunState.StageInputExtension = "QT";
  // The second name is relative and the current directory changes to run during the parse.
  // Resolved after that change, it would point to run/run/cell0001.
  platform::SetProgramArguments(std::vector<std::string>{"prog", "12", run + "/CELL0001.T35", "run/cell0001"});

  ParseStageCommandLine(0);

  const StageFileNamesData& f = StageFileNames;
  EXPECT_EQ(f.CommandLineNumber, 12);
  EXPECT_EQ(f.StartDirectory, dir.Path().string());
  EXPECT_EQ(f.SolutionFilePath, run + "/CELL0001.T35");
  EXPECT_EQ(f.SolutionFileShortName, "CELL0001.T35");
  EXPECT_EQ(f.SolutionFileDirectory, run);
  EXPECT_EQ(f.SolutionFileExists, 1);
  // Without an extension the stage input's is added, in the case the file
  // has; a relative name belongs to the directory it was given in.
  EXPECT_EQ(f.StageInputPath, run + "/cell0001.qt");
  EXPECT_EQ(f.StageInputShortName, "cell0001.qt");
  EXPECT_EQ(f.StageInputDirectory, run);
  EXPECT_EQ(f.StageInputExists, 1);
  // The directory of the first absolute name that exists becomes current.
  EXPECT_EQ(f.LastChangedDirectory, run);
  EXPECT_EQ(fs::current_path().string(), run);
}

TEST_F(StageInputTest, AStageRunOnItsOwnOpensTheNamedSolutionFileAndItsSegmentFile) {
  std::ofstream("CELL0001.T35") << "\x7A\x12";
  std::ofstream("CELL0001.SEG") << "segment\n";
  PostProcessorInput();
  platform::SetProgramArguments(std::vector<std::string>{"prog", "CELL0001.T35"});

  // One call goes from the command line to the opened solution file and on to the segment file
  // beside it, with no box shown.
  ResolveInputFile();

  EXPECT_EQ(Messages.ErrorNumber, 0);
  EXPECT_TRUE(script->shown.empty());
  EXPECT_EQ(StageFileNames.SolutionFileName, (dir.Path() / "CELL0001.T35").string());
  EXPECT_TRUE(UnitOpen(kSolutionUnit));
  EXPECT_EQ(StageFileNames.StageInputPath, (dir.Path() / "CELL0001.SEG").string());
  EXPECT_EQ(FirstLine(kStageInputUnit), "segment");
}

TEST_F(StageInputTest, AMissingNamedSolutionFileIsError200AndCancelEndsTheProgram) {
  PostProcessorInput();
  platform::SetProgramArguments(std::vector<std::string>{"prog", "GONE.T35"});
  // Queued beforehand, because the box takes its answer from the script while ResolveInputFile is
  // still running.
  script->PushButtonPress(2);  // Cancel

  EXPECT_EQ(ResolveUntilTheEnd(), kExitNoControlFile);
  EXPECT_EQ(Messages.ErrorNumber, 200);
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "GONE.T35");
  EXPECT_EQ(script->shown[0].text,
            "Error 200\n\nThis file does not exist or may be in use by\nanother application.  Press Cancel to "
            "quit.\nOr, press OK to browse for a file to open.");
}

// A number is what a 32-bit integer holds; beyond that range it is a word,
// and as a stage input that does not exist it is the command line's error 201.
TEST_F(StageInputTest, ANumberBeyond32BitsOnTheCommandLineIsAWordReportedAsError201) {
  RunState.StageInputExtension = "QT";
  struct Case {
    std::vector<std::string> arguments;
    int number;
    const char* inputShortName;
  };
  // A number's fraction is cut toward zero, so 2147483647.5 still fits and -2.5 gives -2. Where no
  // number was given, -1 is expected, also right after a case that set 7, so each parse must start
  // afresh. The lowest value is written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {{"prog", "1E300", "7"}, 7, "1E300.QT"},
      {{"prog", "-1E300"}, -1, "-1E300.QT"},
      {{"prog", "2147483648"}, -1, "2147483648.QT"},
      {{"prog", "-2147483649"}, -1, "-2147483649.QT"},
      {{"prog", "2147483647.5"}, 2147483647, ""},
      {{"prog", "-2147483648"}, -2147483647 - 1, ""},
      {{"prog", "-2.5"}, -2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    platform::SetProgramArguments(c.arguments);
    ParseStageCommandLine(0);
    EXPECT_EQ(StageFileNames.CommandLineNumber, c.number);
    EXPECT_EQ(StageFileNames.StageInputShortName, c.inputShortName);
    EXPECT_EQ(StageFileNames.StageInputExists, 0);
  }

  // Changes the extension from QT to SEG, which is why the same word is now reported as 1E300.SEG.
  PostProcessorInput();
  platform::SetProgramArguments(std::vector<std::string>{"prog", "1E300"});
  script->PushButtonPress(2);  // Cancel
  EXPECT_EQ(ResolveUntilTheEnd(), kExitNoControlFile);
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "1E300.SEG");
  EXPECT_EQ(script->shown[0].text.rfind("Error 201\n\nThis file does not exist", 0), 0u);
}

// A name chosen at the prompt without its extension is completed as on the
// command line; an input found so without its solution file is refused as
// chosen there, not as requested on the command line.
TEST_F(StageInputTest, APromptedNameIsCompletedAndItsRefusalSaysWhereItWasChosen) {
  RunState.StageInputExtension = "QT";
  StageFileNames.StageInputUnit = kStageInputUnit;
  // The extension in force is QT but the file present is cell.QB, so completing the typed name has
  // to try more than the configured extension.
  std::ofstream(dir.Path() / "cell.QB") << "input\n";
  platform::SetProgramArguments(std::vector<std::string>{"prog"});
  script->fileAnswers = {"cell"};
  // Answers the refusal box. The file prompt takes its answer from fileAnswers instead and is not
  // counted among the boxes shown.
  script->PushButtonPress(2);  // Cancel
  EXPECT_EQ(ResolveUntilTheEnd(), kExitNoControlFile);
  EXPECT_EQ(Messages.ErrorNumber, 203);
  ASSERT_EQ(script->shown.size(), 1u);
  EXPECT_EQ(script->shown[0].title, "cell.QB");
  EXPECT_EQ(script->shown[0].text.rfind("Error 203\n\nThis file entered in the browse dialog window has been\nfound", 0),
            0u)
      << script->shown[0].text;
}

}  // namespace
}  // namespace qz
