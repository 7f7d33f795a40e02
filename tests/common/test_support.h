// Shared pieces of the test fixtures: a fresh run environment with the
// scripted platform, and readers of the files a test has written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/problem/constant_listing.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/text/line_reader.h"
#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/run/preferences.h"
#include "common/problem/problem_constants.h"
#include "common/files/run_lock.h"
#include "common/run/run_log.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/run/stage_files.h"
#include "common/files/protected_files.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz::testing {

// Closes every unit, puts every run-wide area of common/ back to its start
// values and makes a fresh scripted platform active; returns that platform.
inline platform::ScriptedBackend& FreshRunEnvironment() {
  CloseAllUnits();
  ClearProtectedFiles();
  ReleaseOutputDirectory();
  platform::ScriptedBackend& script = platform::UseScripted();
  Messages = MessageArea();
  RunState = RunStateData();
  RunSettings = RunSettingsData();
  EventPoll = EventPollData();
  ControlFile = ControlFileData();
  StageFileNames = StageFileNamesData();
  PreferenceFile = PreferenceFileData();
  FieldTable = FieldTableData();
  FormattedValues = FormattedValuesData();
  LengthUnit = LengthUnitData();
  ProblemVariables = ProblemVariablesData();
  ProblemConstantTable = ProblemConstantTableData();
  FixedConstantDictionaries = FixedConstantDictionariesData();
  ExtraProblemValues = ExtraProblemValuesData();
  WorkingValues = WorkingValuesData();
  ProblemTitle = ProblemTitleData();
  MeshPointArrays = MeshPointArraysData();
  RegionTable = RegionTableData();
  BoundarySegmentList = BoundarySegmentListData();
  DrivePointList = DrivePointListData();
  StaticPointArrays = StaticPointArraysData();
  MaterialInputTables = MaterialInputTablesData();
  MaterialTables = MaterialTablesData();
  MaterialSolverArrays = MaterialSolverArraysData();
  return script;
}

// The whole file ("" when it cannot be read).
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file's lines without their line ends.
inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// True when the lines stand one after the other, whole, in the text.
inline bool HasLines(const std::string& text, const std::vector<std::string>& lines) {
  std::string block = "\n";
  for (const auto& line : lines) block += line + "\n";
  return ("\n" + text).find(block) != std::string::npos;
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Closes the listing unit and returns what was written to OUTTRE.TXT.
inline std::string Listing() {
  CloseUnit(kListingUnit);
  return ReadText("OUTTRE.TXT");
}

}  // namespace qz::testing
