// Shared pieces of the drift-tube-linac tests: a fresh run environment of the
// tuning program in a temporary directory with the scripted platform, the
// control-file reader and the updated control file run in process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/control/control_materials.h"
#include "common/run/preferences.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/control/tuning_interface.h"
#include "dtl/cell_tuning_state.h"
#include "dtl/dtl_control_file.h"
#include "dtl/updated_control_file.h"
#include "platform/platform.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"
#include "tests/dtl/fresh_dtl.h"

namespace qz::testing {

inline constexpr int kDtlPreferenceSlot = 10;

inline std::filesystem::path DtlDataFile(const std::string& name) {
  return std::filesystem::path(QZ_TEST_DATA) / "dtl" / name;
}

// Every required column of a first problem.
inline const std::string kRequiredLines =
    "FREQUENCY 201.25\n"
    "DIAMETER 52.61\n"
    "CORNER_RADIUS 0.5\n"
    "INNER_NOSE_RADIUS 0.25\n"
    "OUTER_NOSE_RADIUS 0.5\n"
    "DRIFT_TUBE_DIAMETER 16\n"
    "BORE_RADIUS 0.75\n";

// A control file of one problem with the extra lines before its START.
inline std::string OneProblem(const std::string& extra = "", const std::string& start = "START 2\n") {
  return kRequiredLines + "BETA 0.04\n" + extra + start + "ENDFILE\n";
}

// The run-wide areas reset, the tuning program's names, the scripted
// platform and a temporary current directory.
class DtlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = &FreshRunEnvironment();
    FreshDtlOscen();
    RunState.RunAllStages = 1;
    RunState.TuningMode = 1;
  }
  void TearDown() override { CloseAllUnits(); }

  // Writes the text under the name and reads it. The exit code when reading
  // ended the program, else -1.
  int Read(const std::string& text, const std::string& name = "tank1.DTL") {
    WriteText(dir.Path() / name, text);
    return ReadFile(name);
  }

  int ReadFile(const std::string& name) {
    DtlMaterialSettings = DtlMaterialSettingsData();
    ControlFile.ControlFileName = name;
    try {
      ReadControlFile();
    } catch (const platform::ProgramExit& exit) {
      return exit.code;
    }
    return -1;
  }

  // What the main program does before a run: the material settings into the
  // problem variables, the working copy from the input copy.
  void PrepareRun() {
    CopyMaterialSettings(DtlMaterialSettings);
    CopyInputToWorking();
  }

  // Reads the text, writes the updated control file and returns its lines.
  std::vector<std::string> Rewrite(const std::string& text) {
    EXPECT_EQ(Read(text), -1);
    PrepareRun();
    EXPECT_TRUE(WriteUpdatedControlFile());
    return ReadLines(ControlFile.RewrittenControlName);
  }

  std::string RunLog() const { return ReadText(ControlFile.RunLogPath); }

  TempDir dir;
  ScopedEnv qzdir{"QZDIR", dir.Path().string()};
  ScopedEnv qzini{"QZINI", dir.Path().string()};
  ScopedEnv path{"PATH", dir.Path().string()};
  ScopedEnv screen{"SCREENOUTPUT", std::nullopt};
  platform::ScriptedBackend* script = nullptr;
};
}  // namespace qz::testing
