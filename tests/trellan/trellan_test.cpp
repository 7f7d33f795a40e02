#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/run/run_state.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/mesh_generator.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"
#include "trellan/chain_driver.h"
#include "trellan/trellan.h"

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

}  // namespace
}  // namespace qz
