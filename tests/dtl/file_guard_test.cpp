// Links to the control file made while DTLoscen runs (as from another
// shell), between two runs of a cell: the real chain runs in process and a
// hook of the test makes the link just before a run starts. The control file
// stays byte for byte, the refusal names both files, and no message claims
// the control file kept unless it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/dtl/scripted_chain.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

struct LinkPlan {
  int problem = 0;
  int run = 0;
  std::string name;  // made a symbolic link to tank.DTL
  bool made = false;
};
LinkPlan plan;

// The real chain, after the link when its run comes.
void LinkingChain(const std::string& meshInputName) {
  if (!plan.made && CellTuningState.ProblemIndex == plan.problem && CellTuningState.RunNumber >= plan.run) {
    fs::remove(plan.name);
    fs::create_symlink("tank.DTL", plan.name);
    plan.made = true;
  }
  RunWholeChain(meshInputName);
}

class FileGuardTest : public testing::ScriptedChainTest {
 protected:
  void SetUp() override {
    ScriptedChainTest::SetUp();
    DtlRunChain = &LinkingChain;
  }
  std::string Shown() const {
    std::string all;
    for (const platform::Dialog& d : script->shown) all += d.text + "\n";
    return all;
  }
};

TEST_F(FileGuardTest, ALinkMadeWhileTheRunGoesOnNeverLetsAFileOverTheControlFile) {
  struct Case {
    LinkPlan link;
    std::string refusal;  // in a box: the file refused and what it is
  };
  const std::string control = ReadText(testing::DtlDataFile("two_cells.DTL"));
  const Case cases[] = {
      // The solver's listing, between the first and the second run of cell 1.
      {{1, 2, "OUTOSC.TXT"}, "OUTOSC.TXT is the control file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.name);
    TearDown();
    for (const auto& entry : fs::directory_iterator(dir.Path())) fs::remove_all(entry.path());
    SetUp();
    plan = c.link;
    const int code = RunProgram(control);
    EXPECT_TRUE(plan.made);
    EXPECT_EQ(ReadText(dir.Path() / "tank.DTL"), control);
    EXPECT_EQ(code, 2);
    const std::string shown = Shown();
    const std::string full = fs::absolute("tank.DTL").string();
    EXPECT_NE(shown.find(c.refusal + full + ", which the run does not write over"), std::string::npos) << shown;
    // Kept it is; the early check of a later cell may say so, nothing else.
    for (std::size_t at = shown.find("is kept"); at != std::string::npos; at = shown.find("is kept", at + 1))
      EXPECT_EQ(shown.compare(at - 17, 24, "The control file is kept"), 0) << shown;
  }
}

// A link to the control file made at the rewritten control file's name
// during the run is a file that appeared there: it is left, and the rewrite
// takes the next free name.
TEST_F(FileGuardTest, ALinkMadeAtTheRewrittenNameIsLeftAndTheNextNameTaken) {
  const std::string control = ReadText(testing::DtlDataFile("two_cells.DTL"));
  plan = {2, 1, "tank00.DTL"};
  EXPECT_EQ(RunProgram(control), 0) << Shown();
  EXPECT_TRUE(plan.made);
  EXPECT_EQ(ReadText(dir.Path() / "tank.DTL"), control);
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "tank00.DTL"));
  EXPECT_NE(ReadText(dir.Path() / "tank01.DTL").find("; DTLoscen control file tank01.DTL"), std::string::npos);
}

}  // namespace
}  // namespace qz
