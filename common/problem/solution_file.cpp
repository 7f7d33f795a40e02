#include "common/problem/solution_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/files/file_replacement.h"
#include "common/run/files.h"
#include "common/problem/mesh_arrays.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/problem/solution_registry.h"
#include "common/run/stage_files.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "platform/platform.h"

namespace qz {

namespace {

constexpr std::size_t kNameLength = 256;
// The post-processor reads its segment file "<base>.SEG" from beside the
// solution file.
constexpr const char* kSegmentExtension = "SEG";

std::string Shown(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

// The system's text for an errno value; -1: the file is not open.
std::string Reason(int error) {
  if (error < 0) return "the file is not open";
  return error != 0 ? FileErrorText(error) : std::string("write failed");
}

void ReportFailure(const std::string& path, const std::string& what, const std::string& reason) {
  LogFileFailure("The solution file " + path + " " + what + ": " + reason + ".");
  RaiseError(kSolutionFileError,
             {"The solution file " + what + ":", "File: " + path, "Reason: " + reason},
             "The solution file " + path + " " + what + ": " + reason + ".");
}

// The new solution file, built under a temporary name beside its target
// until the chain has written its field.
FileReplacement& NewSolutionFile() {
  static FileReplacement file;
  return file;
}

// True from a failure of the new solution file to the end of its chain:
// the listing of that chain keeps its earlier file too.
bool newFileFailed = false;

// Closes the file after a failed write; a new file that is not whole is
// dropped, and the earlier file of that name stays as it was.
void WriteFailed(int error) {
  StageFileNamesData& f = StageFileNames;
  std::string path = Trimmed(f.SolutionFilePath);
  if (path.empty()) path = UnitPath(kSolutionUnit);
  if (NewSolutionFile().IsOpen()) {
    NewSolutionFile().Abandon();
    f.SolutionFileExists = 0;
    newFileFailed = true;
  } else {
    // A file opened again by a later stage run on its own: written in place.
    CloseUnit(kSolutionUnit, false);
  }
  ReportFailure(path, "could not be written", Reason(error));
}

// Writes one record and pushes it to the file, so that a full disk shows here.
bool PutRecord(const std::vector<std::uint8_t>& data) {
  errno = 0;
  if (WriteRecord(kSolutionUnit, data) && FlushUnit(kSolutionUnit)) return true;
  const int error = errno;
  WriteFailed(UnitOpen(kSolutionUnit) ? error : -1);
  return false;
}

// The files that a solution file must never replace: the mesh-generator
// input, whatever is open as stage input, and the segment file.
std::string ProtectedFileMatching(const std::string& candidate, const std::string& bareName) {
  const StageFileNamesData& f = StageFileNames;
  const std::string kept[] = {f.InputFilePath, UnitPath(kStageInputUnit), f.StageInputPath,
                              bareName + "." + kSegmentExtension};
  for (const std::string& k : kept)
    if (SameFileOnDisk(candidate, k)) return Trimmed(k);
  return {};
}

std::vector<std::uint8_t> HeaderRecord() {
  const ProblemConstantTableData& t = ProblemConstantTable;
  const StageFileNamesData& f = StageFileNames;
  RecordBuilder r;
  for (int i = 1; i <= kConstantSlots; ++i)
    r.Real64(t.ConstantReal(i)).Int32(t.ConstantInteger(i)).Text(t.ActiveConstantDictionary(i), kConstantEntryWidth);
  r.Int32(ProblemTitle.TitleLineCount);
  for (int l = 1; l <= 10; ++l) r.Text(ProblemTitle.TitleLines(l), 80);
  r.Text(RunState.GeneratorName, 8)
      .Text(f.ProblemKindText, 20)
      .Text(f.InputFilePath, kNameLength)
      .Text(f.InputFileStamp, 24)
      .Int32(f.InputFileSize);
  return r.Data();
}

std::vector<std::uint8_t> ExtraValuesRecord() {
  RecordBuilder r;
  for (int i = 1; i <= kExtraValueSlots; ++i) r.Real64(ExtraProblemValues(i));
  return r.Data();
}

std::vector<std::uint8_t> FieldRecord(int itot) {
  RecordBuilder r;
  for (int i = 1; i <= itot; ++i) r.Real64(MeshPointArrays.avector(i));
  return r.Data();
}

// Records 3 to 9 of the mesh.
bool WriteMeshRecords() {
  const ProblemVariablesData& v = ProblemVariables;
  const MeshPointArraysData& m = MeshPointArrays;
  {
    RecordBuilder r;
    for (int k = 0; k <= v.NREG; ++k) r.Int32(RegionTable.mat(k)).Real64(RegionTable.den(k));
    if (!PutRecord(r.Data())) return false;
  }
  {
    const BoundarySegmentListData& b = BoundarySegmentList;
    RecordBuilder r;
    for (int s = 1; s <= v.NSEG; ++s) r.Int32(b.nbends(1, s)).Int32(b.nbends(2, s));
    for (int p = 1; p <= v.NPBOUND; ++p) r.Int32(b.irowbound(p));
    if (!PutRecord(r.Data())) return false;
  }
  {
    RecordBuilder r;
    for (int i = 1; i <= v.ITOT; ++i) r.Real64(m.xx(i)).Real64(m.yy(i));
    if (!PutRecord(r.Data())) return false;
  }
  {
    RecordBuilder r;
    for (int i = 1; i <= v.ITOT; ++i)
      r.Int32(m.irlax(i)).Int16(m.iregup(i)).Int16(m.iregdn(i)).Int16(m.kfilt(i)).Int8(m.kscat(i)).Int8(m.ngo(i));
    if (!PutRecord(r.Data())) return false;
  }
  if (!PutRecord(FieldRecord(v.ITOT))) return false;
  if (v.KPROB == 0) {
    const StaticPointArraysData& s = StaticPointArrays;
    RecordBuilder r;
    for (int i = 1; i <= v.ITOT; ++i) r.Int32(s.irlaxp(i));
    if (!PutRecord(r.Data())) return false;
    if (v.NWMAX > 0) {
      RecordBuilder w;
      for (int j = 1; j <= v.NWMAX; ++j) w.Int32(s.jndex(j)).Int32(s.jup(j));
      if (!PutRecord(w.Data())) return false;
    }
  }
  if (v.KPROB == 1 && v.NSPL >= 2) {
    const DrivePointListData& d = DrivePointList;
    RecordBuilder r;
    for (int i = 1; i <= v.NSPL; ++i) r.Int32(d.nbdrive(i));
    for (int i = 1; i <= v.NSPL; ++i) r.Real64(d.avecini(i));
    if (!PutRecord(r.Data())) return false;
  }
  return true;
}

void ShowWriting(const std::string& name) {
  platform::StatusBar(1, "Writing solution file " + Trimmed(name) + "...");
  platform::StatusBar(2, "");
  PollUserEvents("");
}

}  // namespace

void WriteTape35() {
  StageFileNamesData& f = StageFileNames;
  ProblemVariablesData& v = ProblemVariables;

  int rootLength = 0;
  const std::string bareName = SplitExtension(f.InputFilePath, rootLength, RunState.ControlExtension);
  if (bareName.size() >= kNameLength)
    f.SolutionFileName = bareName.substr(0, kNameLength);
  else
    f.SolutionFileName = bareName + "." + Trimmed(RunSettings.TAPE35EXTENSION);

  ShowWriting(f.SolutionFileName);

  v.LAST35 = 1;
  if (v.ICCC != 2) v.ICCC = 1;

  const std::string name = Trimmed(f.SolutionFileName);
  std::string fullPath;
  RelativePath(fullPath, {}, name);
  NewSolutionFile().Abandon();
  newFileFailed = false;
  if (const std::string kept = ProtectedFileMatching(name, bareName); !kept.empty()) {
    // A refusal, as every other output of the run that would write over a
    // file the run reads.
    f.SolutionFileExists = 0;
    RecordRefusal(name, "the input file " + Shown(kept));
    ReportFailure(name, "would replace the input file " + Shown(kept),
                  "choose another TAPE35EXTENSION in the settings file");
    return;
  }
  // The earlier file of the name stays until the new one is whole.
  if (!NewSolutionFile().Open(kSolutionUnit, name, true)) {
    f.SolutionFileExists = 0;
    ReportFailure(fullPath, "could not be created", NewSolutionFile().Reason());
    return;
  }

  f.SolutionFileShortName = name;
  f.SolutionFilePath = fullPath;
  f.SolutionFileExists = 1;
  const std::size_t d = fullPath.size() - name.size();
  if (d >= 1) {
    std::string directory = fullPath.substr(0, d);
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    f.SolutionFileDirectory = directory;
  }
  int status = 0;
  CheckDirectory(f.SolutionFileDirectory, status);

  RecordSolutionFile();

  PackProblemConstants();
  if (!PutRecord(HeaderRecord())) return;
  if (!PutRecord(ExtraValuesRecord())) return;
  WriteMeshRecords();
}

void WriteSolutionHeader() {
  ShowWriting(StageFileNames.SolutionFileShortName);
  PackProblemConstants();
  if (!PutRecord(HeaderRecord())) return;
  if (!PutRecord(ExtraValuesRecord())) return;
  if (!PutRecord(FieldRecord(ProblemVariables.ITOT))) return;
  // A new file is recorded when it takes its name.
  if (!NewSolutionFile().IsOpen()) RecordSolutionFile();
}

bool SolutionFilePending() { return NewSolutionFile().IsOpen(); }

namespace {
std::string madeSolutionFile;  // the last solution file this run made (full path)
}  // namespace

bool FinishSolutionFile() {
  FileReplacement& file = NewSolutionFile();
  if (!file.IsOpen()) return true;
  if (file.Commit()) {
    madeSolutionFile = Shown(file.Target());
    return true;
  }
  StageFileNames.SolutionFileExists = 0;
  newFileFailed = true;
  ReportFailure(Trimmed(StageFileNames.SolutionFilePath), "could not be written", file.Reason());
  return false;
}

void CommitWithSolutionFile(FileReplacement& listing, bool& committed) {
  committed = false;
  FileReplacement& file = NewSolutionFile();
  if (newFileFailed) {
    listing.Abandon();
    return;
  }
  if (!file.IsOpen()) {
    committed = listing.Commit();
    return;
  }
  if (CommitTogether({&file, &listing})) {
    committed = true;
    madeSolutionFile = Shown(file.Target());
    RecordSolutionFile();
    return;
  }
  StageFileNames.SolutionFileExists = 0;
  newFileFailed = true;
  // The listing's failure is its stage's to report.
  if (file.Error()) ReportFailure(Trimmed(StageFileNames.SolutionFilePath), "could not be written", file.Reason());
}

void NoteSolutionFileMade(const std::string& path) { madeSolutionFile = Shown(path); }

void RemoveMadeSolutionFile() {
  if (madeSolutionFile.empty()) return;
  // Only a regular file at the name: a user's link (to /dev/null, to a file
  // elsewhere) and what it names are left as they are.
  RemoveUnprotected(madeSolutionFile, true);
  madeSolutionFile.clear();
}

void DropSolutionFile() {
  newFileFailed = false;
  if (!NewSolutionFile().IsOpen()) return;
  NewSolutionFile().Abandon();
  StageFileNames.SolutionFileExists = 0;
}

bool WriteSolutionRecord(const std::vector<std::uint8_t>& data) { return PutRecord(data); }

}  // namespace qz
