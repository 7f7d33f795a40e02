// The binary solution file of one problem, "<input base>.<TAPE35EXTENSION>"
// in the current directory, on unit 35. Records are framed by their 32-bit
// little-endian byte count before and after; inside a record the values
// follow each other without gaps: 64-bit reals, 32-, 16- and 8-bit integers
// (all little-endian) and blank-padded texts.
//
// The mesh records, in order:
//   1 header: per constant slot 1..139 real, integer, 14-character entry;
//     title line count, ten 80-character title lines, generator name (8),
//     problem kind (20), input path (256), input stamp (24), input size: 4730 bytes
//   2 the 100 extra problem values                          800 bytes
//   3 regions 0..NREG: mat (int32), den (real)              12 (NREG + 1)
//   4 nbends(1..2, 1..NSEG), irowbound(1..NPBOUND), int32   8 NSEG + 4 NPBOUND
//   5 xx, yy per point                                      16 ITOT
//   6 irlax (32), iregup, iregdn, kfilt (16), kscat, ngo (8) 12 ITOT
//   7 avector                                               8 ITOT
//   8a static problems: irlaxp (int32)                      4 ITOT
//   8b static problems with NWMAX > 0: jndex, jup per j      8 NWMAX
//   9 RF problems with NSPL >= 2: nbdrive (int32), then avecini  12 NSPL
// A solution block appended later holds a header (layout of record 1), the
// extra values and avector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

class FileReplacement;

// Error set when the solution file cannot be created or written.
inline constexpr int kSolutionFileError = 238;

// Creates the solution file (replacing an older one of the same name), fills
// the solution-file names of StageFileNames, updates the registry and writes
// the mesh records; unit 35 stays open after them. A file that cannot be
// created or written, or whose name is that of the stage input or the
// segment file, sets ErrorNumber 238 with a message naming the file (the
// latter also as a refusal); a new file left incomplete by a failed write is
// removed and the earlier one kept.
void WriteTape35();

// Appends one solution block to the open solution file (a new file is
// recorded in the registry when it takes its name, an old one at once). A
// failed write sets ErrorNumber 238 and closes the file.
void WriteSolutionHeader();

// Appends one record to the open solution file (for the writers of the
// later records); false, with ErrorNumber 238 set and the file closed, when
// the write fails.
bool WriteSolutionRecord(const std::vector<std::uint8_t>& data);

// The new solution file is built under a temporary name beside its target
// (the earlier file of the name stays as it was) and takes its name when the
// chain has written its field: FinishSolutionFile renames it (false, with
// ErrorNumber 238 and a message, when the close or the rename failed);
// DropSolutionFile removes it, leaving the earlier file. A program that ends
// or is killed before either leaves the earlier file too.
bool SolutionFilePending();
bool FinishSolutionFile();
void DropSolutionFile();
// The post-processor's listing and the new solution file of its chain are
// one pair: both take their names together, or neither does and the earlier
// files of both names stay. A new solution file that failed in this chain
// leaves the listing's earlier file too; without a new solution file the
// listing is committed alone. `committed` is set the moment the listing has
// taken its name, before the registry of solution files is updated (a stop
// may be served there), so that the caller knows whose pair lies beside the
// input whatever comes after. A failure of the solution file is reported
// here (error 238); one of the listing (its Error() set) is the caller's to
// report.
void CommitWithSolutionFile(FileReplacement& listing, bool& committed);
// Removes the solution file this run made last (SAVETAPE35 off), and no
// other: a file the run refused to write over is never removed.
void RemoveMadeSolutionFile();
// Notes a solution file made whole by the chain (FinishSolutionFile does;
// a stand-in for the chain calls it itself).
void NoteSolutionFileMade(const std::string& path);

}  // namespace qz
