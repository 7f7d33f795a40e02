#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/files/file_replacement.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/mesh_generator.h"
#include "post/post_stage.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"
#include "trellan/chain_driver.h"
#include "trellan/trellan.h"
#include "trellan/trellan_summary.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

class TrellanTest : public ::testing::Test {
 protected:
  void SetUp() override { script = &testing::FreshRunEnvironment(); }
  platform::ScriptedBackend* script = nullptr;
  TempDir dir;
};

// Trellan's one run has no next run and no next problem: the stop menu of
// its resonance search says what Finish and Stop do there.
TEST_F(TrellanTest, StopMenuSpeaksOfTheOneRun) {
  StartTrellan();
  EXPECT_EQ(RunState.TuningMode, 1);
  RunState.StageName = "Oscen";
  EscapeMenu(3);
  EXPECT_EQ(script->shown.back().text,
            "Choose Finish to end the resonance search after this cycle and go on to the post-processor. "
            "Choose Stop to end Trellan now without results. (If you make no selection, the program will "
            "continue after 20 seconds.");
}

// Error 239 is a fault of the input when the mesh generator could not open
// its input, and a failed output when it could not open a file it writes:
// the stage says which, beside the number.
TEST_F(TrellanTest, MeshGeneratorSaysWhetherTheFileItCouldNotOpenWasItsInput) {
  StartOneGoRun("Trellan", "TRELLAN");
  RunMeshGenerator((dir.Path() / "missing.QT").string());
  EXPECT_EQ(Messages.ErrorNumber, kMeshFileError);
  EXPECT_EQ(MeshGeneratorState.InputNotOpened, 1);

  testing::FreshRunEnvironment();
  StartOneGoRun("Trellan", "TRELLAN");
  fs::copy_file(fs::path(QZ_TEST_DATA) / "post/pillbox.QT", dir.Path() / "p.QT");
  fs::create_directory(dir.Path() / "OUTTRE.TXT");
  EXPECT_EQ(RunCell((dir.Path() / "p.QT").string()), kMeshFileError);
  EXPECT_EQ(MeshGeneratorState.InputNotOpened, 0);
}

// The listing (.QZO) and the solution file (.T35) of a chain are one pair:
// a listing that cannot be written whole (a full disk at its close) keeps
// the new solution file from its name too, and both stay the earlier run's;
// the next whole run replaces both.
TEST_F(TrellanTest, AListingThatCannotBeWrittenKeepsTheEarlierSolutionFile) {
  const fs::path input = dir.Path() / "p.QT";
  const std::string pillbox = testing::ReadText(fs::path(QZ_TEST_DATA) / "post/pillbox.QT");
  fs::copy_file(fs::path(QZ_TEST_DATA) / "post/pillbox.SEG", dir.Path() / "p.SEG");
  const auto runFrom = [&](const std::string& start) {
    testing::FreshRunEnvironment();
    StartTrellan();
    std::string text = pillbox;
    text.replace(text.find("FREQ=1147.4253"), 14, "FREQ=" + start);
    testing::WriteText(input, text);
    return RunCell(input.string());
  };
  ASSERT_EQ(runFrom("1147.4253"), 0);
  const std::string listing = testing::ReadText(dir.Path() / "p.QZO");
  const std::string solution = testing::ReadText(dir.Path() / "p.T35");

  // A stop notice says whose pair lies beside the input once it is this
  // run's, and only then.
  const auto stopNotice = [] {
    ::testing::internal::CaptureStderr();
    StopNoticeHook(SIGTERM);
    return ::testing::internal::GetCapturedStderr();
  };
  const std::string thisRuns = "the listing and solution file beside the input are this run's, both of the search "
                               "that found 1147.";
  FileReplacementFault = [](std::string_view target) { return target.ends_with("p.QZO") ? ENOSPC : 0; };
  EXPECT_EQ(runFrom("1150"), 639);
  FileReplacementFault = nullptr;
  EXPECT_FALSE(PostListingWritten());
  EXPECT_TRUE(testing::ReadText(dir.Path() / "p.QZO") == listing);
  EXPECT_TRUE(testing::ReadText(dir.Path() / "p.T35") == solution);
  EXPECT_EQ(stopNotice().find("this run's"), std::string::npos);

  ASSERT_EQ(runFrom("1150"), 0);
  EXPECT_TRUE(PostListingWritten());
  EXPECT_FALSE(testing::ReadText(dir.Path() / "p.QZO") == listing);
  EXPECT_FALSE(testing::ReadText(dir.Path() / "p.T35") == solution);
  const std::string notice = stopNotice();
  EXPECT_NE(notice.find("Trellan: stopped by SIGTERM in QZO; no results.\nTrellan: " + thisRuns), std::string::npos)
      << notice;
}

// A search that ends at its first trial, or on a last step larger than the
// default EPSIK accepts, is searched again from the frequency it found until
// a search settles, at most 4 times; the verdict says a mode only for a
// first-trial step below a hundredth of EPSIK, never looser than at the
// default EPSIK, or for the frequency found again. The
// searches are scripted: start, field solved, frequency found, cycles,
// converged (1000 MHz: a relative k^2 step of 1e-5 is 0.005 MHz).
TEST_F(TrellanTest, SearchesAgainUntilSettledAndSayWhatTheyFound) {
  const SearchRecord firstTrial{1000.0, 1000.0, 1000.005, 1, true};  // step 1e-5: not negligible at any EPSIK
  const SearchRecord atMode{1000.005, 1000.005, 1000.00500004, 1, true};  // step 8e-11
  const struct {
    const char* what;
    double epsik;
    SearchRecord first;
    std::vector<SearchRecord> again;  // each search again, in turn; the last repeats
    std::size_t searches;
    const char* verdict;  // the line after the searches' path
  } cases[] = {
      {"a step below a hundredth of EPSIK", 1e-4, {1000.0, 1000.0, 1000.0000004, 1, true}, {}, 1,
       "The resonance search ended at its first trial, under 0.000001 MHz from its start, less than a hundredth of its "
       "tolerance (EPSIK): a mode.\n"},
      {"a loose EPSIK does not loosen the bound", 1e-2, firstTrial, {atMode}, 2,
       "The last search ended at its first trial, under 0.000001 MHz from its start, less than a hundredth of the "
       "default tolerance (EPSIK 1E-04; the input's is looser): a mode.\n"},
      {"four searches again, none settled", 1e-2, firstTrial, {{1000.005, 1000.005, 1000.01, 1, true}}, 5,
       "The last search too ended at its first trial, 0.005000 MHz from its start, more than a hundredth of the "
       "default tolerance (EPSIK 1E-04; the input's is looser): the frequency may not be a mode.\n"},
      {"the search again ended by the user", 1e-4, firstTrial, {{1000.005, 1001.0, 1001.2, 3, false}}, 2,
       "The last search did not converge: 1000.005 MHz is not confirmed as a mode.\n"},
      {"found again in several cycles", 1e-4, firstTrial, {{1000.005, 1000.00501, 1000.00502, 4, true}}, 2,
       "The last search found it again, in 4 cycles: a mode.\n"},
      {"found again within a loose EPSIK only", 1e-2, firstTrial, {{1000.005, 1001.0, 1001.0, 4, true}}, 2,
       "The last search went on to another frequency, in 4 cycles: 1000.005 MHz is no mode.\n"},
      // A loose EPSIK ends a search of several cycles on a step (2e-4) that
      // the default one would not accept: searched again like a first trial.
      {"several cycles ending on a large step", 1e-2, {1000.0, 999.9, 1000.0, 3, true},
       {{1000.0, 1000.00001, 1000.00002, 2, true}}, 2,
       "The resonance search ended with a last step of 0.100000 MHz, more than the default tolerance (EPSIK 1E-04; "
       "the input's is looser): Trellan searched again from the frequency found (1000 -> 1000 -> 1000.00002 MHz).\n"
       "The last search found it again, in 2 cycles: a mode.\n"},
      {"several cycles, none settled", 1e-2, {1000.0, 999.9, 1000.0, 3, true}, {{1000.0, 999.9, 1000.0, 3, true}}, 5,
       "The last search too ended with a last step of 0.100000 MHz, more than the default tolerance (EPSIK 1E-04; the "
       "input's is looser): the frequency may not be a mode.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProblemVariables.EPSIK = c.epsik;
    std::deque<SearchRecord> script(c.again.begin(), c.again.end());
    std::vector<double> starts;
    const std::vector<SearchRecord> searches = SearchUntilSettled(c.first, [&](double start) {
      starts.push_back(start);
      SearchRecord next = script.front();
      if (script.size() > 1) script.pop_front();
      next.Start = start;
      return next;
    });
    ASSERT_EQ(searches.size(), c.searches);
    // Each search again starts where the one before it ended.
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], searches[i].Found);
    const std::string verdict = SearchVerdict(searches);
    EXPECT_NE(verdict.find(c.verdict), std::string::npos) << verdict;
    EXPECT_EQ(verdict.find(": a mode.") != std::string::npos, std::string(c.verdict).find(": a mode.") != std::string::npos)
        << verdict;
  }
  // One search of several cycles with its last step within the default
  // EPSIK needs no verdict (ProblemVariables.EPSIK is still 1e-2 here).
  EXPECT_EQ(SearchVerdict({{1000.0, 1000.0, 1000.04, 5, true}}), "");
}

}  // namespace
}  // namespace qz
