/*
 * Writes the region records and the segment record of TAPE36, and holds back in TAPE37 the regions
 * that must come after the line regions. WriteRegion chooses the file and WriteRegionPoints writes
 * the record, while AppendTape37 later copies the held rows behind those of TAPE36.
 * RenumberNodeFile changes a node's name afterwards by copying each file and writing it again row
 * by row. The flag Tape37InUse ties these together: it is set when TAPE37 is opened and cleared
 * once the file has been appended. A failure raises the mesh file error and ends the function it
 * occurs in.
 */
#include "mesh/generator/boundary_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/files/file_replacement.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"

namespace qz {

namespace {

constexpr int kListing = 2;

void Listing(const std::string& line) {
  if (UnitOpen(kListing)) WriteUnitLine(kListing, line);
}

// Writes a line to a boundary-point file; error 239 when it fails.
bool Put(int unit, const std::string& line) {
  // Cleared first so that the reason reported below comes from this write and not from an earlier
  // call.
  errno = 0;
  if (WriteUnitLine(unit, TrimRight(line))) return true;
  BoundaryFileError(unit == kTape37Unit ? kTape37Name : kTape36Name, "written", errno);
  return false;
}

// A coordinate: below 1e-8 h it is written as zero.
double Coordinate(double value) {
  // The limit scales with the mesh size: at a MeshScale of 0.5, values under 5e-9 become zero.
  // This keeps rounding residue out of the file.
  return std::fabs(value) < 1e-8 * MeshGeneratorState.MeshScale ? 0.0 : value;
}

// The row is 1 + 6 + 6 + 1 + 17 + 1 + 17 = 49 characters long, with K at index 1 and L at index 7.
// PointRowNode and the replacement in RewriteFile rely on this layout, so a change here must be
// made there too.
std::string PointRow(int k, int l, double x, double y) {
  return " " + fortran::I(k, 6) + fortran::I(l, 6) + " " + Tape36Number(Coordinate(x), 17) + " " +
         Tape36Number(Coordinate(y), 17);
}

// The K and L fields of a point row (columns 2-7 and 8-13): a point row
// has at most 49 characters or carries the count tag.
bool PointRowNode(const std::string& line, int& k, int& l) {
  if (line.size() < 13) return false;
  // A region header also begins with two integers, the region and MAT, but it runs to at least 58
  // characters without the count tag at index 49, so it is turned down here.
  if (line.size() > 49 && line.compare(49, 7, "  count") != 0) return false;
  // Reads one field of six characters. Blank text, a lone minus sign or anything but digits makes
  // the row no point row, and with six characters at most std::stoi cannot overflow.
  auto field = [&](std::size_t from, int& value) {
    std::string text = Trimmed(line.substr(from, 6));
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    if (text.empty()) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    value = std::stoi(text);
    return true;
  };
  return line[0] == ' ' && field(1, k) && field(7, l);
}

// Rewrites one file through its copy, renaming the node (k, l). The file is
// left open on its unit for further records.
bool RewriteFile(int unit, const char* name, int copyUnit, const char* copyName, UnitMode reopen, int k, int l,
                 int kNew, int lNew) {
  // Closing first brings the buffered rows to disk, so that the copy is complete, and shows a late
  // write failure before the original is emptied.
  const int closed = CloseUnitChecked(unit);
  if (closed != 0) {
    BoundaryFileError(name, "written", closed);
    return false;
  }
  // The copy is read back at once: only a regular file can give it back.
  if (const std::error_code fault = ReadBackFault(copyName)) {
    BoundaryFileError(copyName, "opened", fault);
    return false;
  }
  // The copy has to exist before the next step, because opening the original for writing discards
  // its rows.
  if (const std::error_code failure = CopyFileReplacing(name, copyName)) {
    BoundaryFileError(name, "copied", failure);
    return false;
  }
  std::error_code error;
  // A file wanted for reading and writing is first opened for writing alone, which empties it. It
  // is then closed and opened again below in its final mode.
  if (!OpenTextUnit(unit, name, reopen == UnitMode::ReadWrite ? UnitMode::Write : reopen, &error)) {
    BoundaryFileError(name, "opened", error);
    return false;
  }
  if (reopen == UnitMode::ReadWrite) {
    // Created anew for reading and writing.
    CloseUnit(unit);
    if (!OpenTextUnit(unit, name, UnitMode::ReadWrite, &error)) {
      BoundaryFileError(name, "opened", error);
      return false;
    }
  }
  if (!OpenTextUnit(copyUnit, copyName, UnitMode::Read, &error)) {
    BoundaryFileError(copyName, "opened", error);
    return false;
  }
  std::string line;
  int status = 0;
  while ((status = ReadUnitLine(copyUnit, line)) == 0) {
    int rowK = 0, rowL = 0;
    // Only the 12 characters of K and L are exchanged. The coordinates and the count tag keep
    // their text exactly, so no digits are lost by reading and formatting them again.
    if (PointRowNode(line, rowK, rowL) && rowK == k && rowL == l)
      line.replace(1, 12, fortran::I(kNew, 6) + fortran::I(lNew, 6));
    if (!Put(unit, line)) {
      CloseUnit(copyUnit, true);
      return false;
    }
  }
  CloseUnit(copyUnit, true);
  // Reading ends with -1 at the end of the file; any other nonzero status is a failed read and
  // leaves the rewritten file short.
  if (status != -1) {
    BoundaryFileError(copyName, "read", EIO);
    return false;
  }
  return true;
}

}  // namespace

void BoundaryFileError(const std::string& name, const std::string& what, int error) {
  BoundaryFileError(name, what, SystemError(error));
}

// The text goes to the log as well as to the error itself, so both carry the same reason.
void BoundaryFileError(const std::string& name, const std::string& what, std::error_code error) {
  const std::string reason = FileErrorText(error);
  const std::string text = "The file " + name + " could not be " + what + ": " + reason + ".";
  LogFileFailure(text);
  RaiseError(kMeshFileError, {text}, text);
}

std::string Tape36Number(double value, int width) {
  return fortran::G(value, width, width == 17 ? 9 : 7, 0, 1);
}

void WriteRegion() {
  const MeshGeneratorStateData& s = MeshGeneratorState;
  const NamelistValuesData& v = NamelistValues;
  const LogicalMeshWorkData& w = LogicalMeshWork;
  const int r = v.IREG, b = v.IBOUND;
  // Once TAPE37 holds a region, later ones follow it there whatever their IBOUND, which keeps the
  // regions in input order. Line regions are the exception, as they belong in front of the held
  // ones.
  if (s.Tape37InUse == 1 && s.LineRegionMode == 0) return WriteRegionPoints(kTape37Unit, r);
  if (b != 0 && b != -1) return WriteRegionPoints(kTape36Unit, r);
  // Without line regions there is nothing to wait for, and an IBOUND of 0 or -1 goes straight to
  // TAPE36.
  if (w.XLineCount + w.YLineCount > 0 && s.DrivePointMode == 0) {
    if (r != 1) return WriteRegionPoints(kTape37Unit, r);
    const bool dirichlet = b == 0;
    Listing("");
    Listing("Region 1 includes a " + std::string(dirichlet ? "Dirichlet boundary" : "special fixed potential") +
            ".  This region will be duplicated in");
    Listing("file TAPE36 after the line regions so that line regions do not interfere with");
    Listing("the " + std::string(dirichlet ? "boundary condition" : "assigned potentials") + ".");
    // Region 1 stays first in TAPE36 and is repeated behind the line regions. The second write is
    // tried only if the first raised no error, and the flag then records the additional region.
    WriteRegionPoints(kTape36Unit, r);
    if (Messages.ErrorNumber > 0) return;
    WriteRegionPoints(kTape37Unit, r);
    MeshGeneratorState.ExtraRegionFlag = 1;
    return;
  }
  WriteRegionPoints(kTape36Unit, r);
}

void WriteRegionPoints(int unit, int region) {
  MeshGeneratorStateData& s = MeshGeneratorState;
  NamelistValuesData& v = NamelistValues;
  ProblemVariablesData& p = ProblemVariables;
  BoundaryListsData& b = BoundaryLists;
  const double conv = p.CONV;
  const int n = s.RegionListCount;
  if (unit == kTape37Unit && s.Tape37InUse == 0) {
    Listing("");
    Listing("Opening temporary file TAPE37 for all regions starting with the");
    Listing("first special fixed potential or Dirichlet boundary.  These regions");
    Listing("regions will appear at the end of file TAPE36 after the line regions.");
    // Emptied in place (a file of the user's there is refused as any
    // output is, a link followed), then opened for reading and writing. It
    // is read back: a pipe or a device there is refused, as it could not
    // give back what was written.
    if (const std::error_code fault = ReadBackFault(kTape37Name))
      return BoundaryFileError(kTape37Name, "opened", fault);
    std::error_code error;
    if (!OpenTextUnit(kTape37Unit, kTape37Name, UnitMode::Write, &error))
      return BoundaryFileError(kTape37Name, "opened", error);
    if (const int closed = CloseUnitChecked(kTape37Unit); closed != 0)
      return BoundaryFileError(kTape37Name, "written", closed);
    if (!OpenTextUnit(kTape37Unit, kTape37Name, UnitMode::ReadWrite, &error))
      return BoundaryFileError(kTape37Name, "opened", error);
    s.Tape37InUse = 1;
  }
  // The last header field is -1 for a line region or drive point and 0 for an ordinary region.
  const int listSwitch = s.LineRegionMode == 1 || s.DrivePointMode == 1 ? -1 : 0;
  Listing("");
  Listing("Region " + IntegerTextTrimmed(region) + " mesh points");
  Listing("      K     L        X                 Y");

  const std::string head = " " + fortran::I(region, 6) + fortran::I(v.MAT, 6) + " " + Tape36Number(v.CUR, 17) + " " +
                           Tape36Number(v.DEN, 17) + fortran::I(v.ITRI, 3) + fortran::I(v.IBOUND, 3) +
                           fortran::I(listSwitch, 3);
  // With a drive line the header takes three rows, and the tag "region" moves to the third. The
  // second holds the drive values, the first of them scaled by CONV, and the third the first and
  // last point of the region.
  if (!IsUnset(v.SINEDRV(1))) {
    if (!Put(unit, head)) return;
    if (!Put(unit, " " + Tape36Number(v.SINEDRV(1) * conv, 15) + Tape36Number(v.SINEDRV(2), 15))) return;
    if (!Put(unit, " " + Tape36Number(Coordinate(b.xr(1)), 15) + Tape36Number(Coordinate(b.yr(1)), 15) +
                       Tape36Number(Coordinate(b.xr(n)), 15) + Tape36Number(Coordinate(b.yr(n)), 15) + "  region"))
      return;
    // A drive line belongs to one region only.
    v.SINEDRV(1) = kUnsetReal;
  } else if (!Put(unit, head + "  region")) {
    return;
  }

  for (int q = 1; q < n; ++q) {
    // The listing shows coordinates divided by CONV, in the input's unit, while the file gets them
    // unscaled. The last point is left for after the loop because it carries the tag.
    Listing(Trimmed(PointRow(b.kr(q), b.lr(q), b.xr(q) / conv, b.yr(q) / conv)));
    if (!Put(unit, PointRow(b.kr(q), b.lr(q), b.xr(q), b.yr(q)))) return;
  }
  // The closing point takes the first point's coordinates exactly.
  const double t = s.NodeTolerance;
  // Only ends that already agree within NodeTolerance in both directions are joined; an open
  // region keeps its own last point.
  if (std::fabs(b.xr(n) - b.xr(1)) < t && std::fabs(b.yr(n) - b.yr(1)) < t) {
    b.xr(n) = b.xr(1);
    b.yr(n) = b.yr(1);
  }
  Listing(Trimmed(PointRow(b.kr(n), b.lr(n), b.xr(n) / conv, b.yr(n) / conv)));
  if (!Put(unit, PointRow(b.kr(n), b.lr(n), b.xr(n), b.yr(n)) + "  count")) return;
  if (!Put(unit, "")) return;
  // One more than the point rows is counted: a region of 5 points adds 6 to NPBOUND and raises
  // MAXPPR to at least 6.
  p.NPBOUND += n + 1;
  p.MAXPPR = std::max(p.MAXPPR, n + 1);
}

void RenumberNodeFile(int k, int l, int kNew, int lNew) {
  MeshGeneratorStateData& s = MeshGeneratorState;
  // The files come first, and the lists in memory are changed only when every file in use was
  // rewritten.
  if (!RewriteFile(kTape36Unit, kTape36Name, kTape46Unit, "TAPE46", UnitMode::Write, k, l, kNew, lNew)) return;
  if (s.Tape37InUse == 1 &&
      !RewriteFile(kTape37Unit, kTape37Name, kTape47Unit, "TAPE47", UnitMode::ReadWrite, k, l, kNew, lNew))
    return;
  BoundaryListsData& b = BoundaryLists;
  for (int g = 1; g <= s.BoundaryPointCount; ++g)
    if (b.kg(g) == k && b.lg(g) == l) {
      b.kg(g) = kNew;
      b.lg(g) = lNew;
    }
  // The current region is not in a file yet.
  for (int q = 1; q < s.SegmentStartIndex; ++q)
    if (b.kr(q) == k && b.lr(q) == l) {
      b.kr(q) = kNew;
      b.lr(q) = lNew;
    }
  // Only the end node of each segment is compared here; k1 and l1 are left alone.
  for (int seg = 1; seg <= ProblemVariables.NSEG; ++seg)
    if (b.k2(seg) == k && b.l2(seg) == l) {
      b.k2(seg) = kNew;
      b.l2(seg) = lNew;
    }
}

void AppendTape37() {
  MeshGeneratorStateData& s = MeshGeneratorState;
  if (s.Tape37InUse != 1) return;
  // What is still buffered is written before the file is read back, so that
  // a full disk shows as a failed write.
  errno = 0;
  // If errno gives no reason for the failed flush, EIO stands in, so that the message still names
  // an error.
  if (!FlushUnit(kTape37Unit)) return BoundaryFileError(kTape37Name, "written", errno ? errno : EIO);
  RewindUnit(kTape37Unit);
  std::string row;
  int status = 0;
  while ((status = ReadUnitLine(kTape37Unit, row)) == 0)
    if (!Put(kTape36Unit, row.substr(0, std::min<std::size_t>(row.size(), 120)))) return;
  if (status != -1) return BoundaryFileError(kTape37Name, "read", EIO);
  // The file is closed and the flag cleared only after all rows were copied. A later region can
  // then open TAPE37 afresh.
  CloseUnit(kTape37Unit, true);
  s.Tape37InUse = 0;
}

void WriteSegmentRecord() {
  const ProblemVariablesData& p = ProblemVariables;
  if (p.NSEG <= 0) return;
  // A row with 9999999 and the segment count introduces the list, followed by one row per segment
  // with its start and end node. The nodes are taken as they stand now, so renumbering has to come
  // first.
  if (!Put(kTape36Unit, " 9999999" + fortran::I(p.NSEG, 8) + " c")) return;
  const BoundaryListsData& b = BoundaryLists;
  for (int seg = 1; seg <= p.NSEG; ++seg)
    if (!Put(kTape36Unit, " " + fortran::I(b.k1(seg), 6) + fortran::I(b.l1(seg), 6) + fortran::I(b.k2(seg), 6) +
                              fortran::I(b.l2(seg), 6)))
      return;
}

}  // namespace qz
