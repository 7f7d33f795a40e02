// The solution registry "TAPE35.INF" in the current directory: through it the
// programs of the suite tell each other which solution files were generated
// and used last. One "key=value" line per entry; lines with other keys belong
// to other programs and are kept.
#pragma once

namespace qz {

inline constexpr const char* kSolutionRegistryName = "TAPE35.INF";

// Reads the registry into the six entries of StageFileNames (blank when not
// found); found := 1 when the file exists, else 0. Keys are matched in any
// letter case; values are kept as written.
void ReadSolutionRegistry(int& found);

// Re-reads the registry and writes it back: the six entries in their fixed
// order, then every line of another key as it was. Called at every write of
// a solution file; creates a missing registry with six empty entries.
void RecordSolutionFile();

}  // namespace qz
