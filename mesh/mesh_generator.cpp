/*
 * Runs the mesh stage from the input file to the finished mesh and, in a one-go run, the solver
 * and post-processor after it. The input is read in several passes: sizes and material counts come
 * first, arrays are allocated from them, and then the regions are read and their points collected.
 * The steps share global blocks such as NamelistValues, ProblemVariables and MeshGeneratorState
 * instead of passing arguments, so their order matters. A failing step sets Messages.ErrorNumber
 * or returns false, and the stage returns at once. RunMeshGenerator surrounds the stage and
 * settles the solution and boundary-point files whichever way it ended.
 */
#include "mesh/mesh_generator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run/allocation.h"
#include "common/run/code_family_header.h"
#include "common/run/errors.h"
#include "common/run/event_poll.h"
#include "common/run/files.h"
#include "common/text/fortran_format.h"
#include "common/problem/material_tables.h"
#include "common/problem/mesh_arrays.h"
#include "common/text/number_format.h"
#include "common/run/preferences.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/problem/solution_file.h"
#include "common/run/stage_files.h"
#include "common/problem/stage_input.h"
#include "common/files/protected_files.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/generator/add_line_regions.h"
#include "mesh/generator/boundary_completion.h"
#include "mesh/generator/boundary_file.h"
#include "mesh/generator/boundary_points.h"
#include "mesh/generator/line_crossings.h"
#include "mesh/generator/line_regions.h"
#include "mesh/generator/logical_points.h"
#include "mesh/generator/logical_paths.h"
#include "mesh/generator/material_input.h"
#include "mesh/input/material_tables.h"
#include "mesh/completion/mesh_completion.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/generator/mesh_setup.h"
#include "mesh/input/namelist_reader.h"
#include "mesh/input/prescan.h"
#include "mesh/generator/single_points.h"
#include "mesh/stage_chain.h"
#include "mesh/generator/variable_kind_check.h"
#include "platform/platform.h"

namespace qz {

// The mesh completion takes over from the first half; the DTLoscen program
// adds the RF solver and the post-processor.
StageChainData StageChain{&CompleteMesh};

namespace {

constexpr const char* kListingName = "OUTTRE.TXT";

std::string Int(int n) { return IntegerTextTrimmed(n); }
void Listing(const std::string& line) { WriteUnitLine(kListingUnit, line); }

// The input's name without its directory, as the boxes name it.
std::string InputShortName() {
  // While InputFilePath is blank the path of the open input unit stands in, so that a message can
  // still name a file.
  const std::string path = Trimmed(StageFileNames.InputFilePath);
  const std::string name = path.empty() ? UnitPath(kStageInputUnit) : path;
  return std::filesystem::path(name).filename().string();
}

// Error 239: a file of the stage that cannot be opened.
void FileError(const std::string& name, std::error_code error) {
  const std::string text = "The file " + name + " could not be opened: " + FileErrorText(error) + ".";
  LogFileFailure(text);
  RaiseError(kMeshFileError, {text}, text);
}

// On failure the error has already been logged and raised when this returns false, so callers just
// leave.
bool OpenText(int unit, const std::string& name, UnitMode mode) {
  std::error_code error;
  if (OpenTextUnit(unit, name, mode, &error)) return true;
  FileError(name, error);
  return false;
}

// ---- Messages of the region pass ---------------------------------------

void ObsoleteWarning(int number, const std::string& name, const std::vector<std::string>& more,
                     const std::string& moreBox) {
  // The listing gets separate lines, with those of more added at the end; the box gets one running
  // text. moreBox therefore has to bring its own punctuation, starting with a period.
  std::vector<std::string> lines = {"REG namelist variable " + name + " is obsolete.  Please remove it from the input file."};
  lines.insert(lines.end(), more.begin(), more.end());
  RaiseWarning(number, lines,
               "REG namelist variable " + name + " is obsolete.  Please remove it from input file " + InputShortName() +
                   moreBox);
}

// A variable counts as given when it no longer holds the value PresetRegValues stored before the
// read, so an explicit IREG = -1 draws no warning. RegionPass has to call this before it stores
// its own number in IREG and NREG; afterwards both would look as if the input had set them.
void ObsoleteVariables() {
  const NamelistValuesData& v = NamelistValues;
  const ProblemVariablesData& p = ProblemVariables;
  if (v.NDRIVE != kNotGivenInteger)
    ObsoleteWarning(111, "NDRIVE", {"Use XDRI,YDRI in the first REG namelist to specify the drive point."},
                    ".  Use XDRI and YDRI in the first REG namelist to specify the drive point.");
  const std::vector<std::string> counting = {"Trellan counts the regions and numbers them sequentially according",
                                             "to their occurrence in the Trellan input file."};
  const std::string countingBox =
      ". Trellan counts the regions and numbers them sequentially according to their occurrence in the Trellan "
      "input file.";
  if (v.IREG != -1) ObsoleteWarning(112, "IREG", counting, countingBox);
  if (p.NREG != -1) ObsoleteWarning(113, "NREG", counting, countingBox);
  struct Dropped {
    int number;
    // Index into DroppedNameGiven. It does not follow the order of the warning numbers: warning
    // 114 belongs to slot 4, warning 117 to slot 1.
    int field;
    const char* name;
    const char* line1;
    const char* line2;
    const char* box;
  };
  static const Dropped kDropped[] = {
      {114, 4, "NPEG", "Postprocessor QZO determines the number of segments from the",
       "FieldSegment list in the QZO input file.",
       ".  Postprocessor QZO determines the number of segments from the FieldSegment list in the QZO input file."},
      {115, 2, "NCELL", "Postprocessor QZO determines the number of cells from the CellData", "table in the QZO input file.",
       ".  Postprocessor QZO determines the number of cells from the CellData table in the QZO input file."},
      {116, 3, "NSTEM", "Postprocessor QZO determines the number of stems from the StemData", "table in the QZO input file.",
       ".  Postprocessor QZO determines the number of stems from the StemData table in the QZO input file."},
      {117, 1, "NRESIST", "Postprocessor QZO determines the number of segments with unique",
       "resistivity from the ResitanceSegments table in the QZO input file.",
       ".  Postprocessor QZO determines the number of segments with unique resistivity from the ResitanceSegments "
       "table in the QZO input file."},
  };
  for (const Dropped& d : kDropped)
    if (v.DroppedNameGiven(d.field) == 1) ObsoleteWarning(d.number, d.name, {d.line1, d.line2}, d.box);
  // Values and names are matched by position, and the position also gives the warning number: XMIN
  // is 118, XMAX 119, YMIN 120 and YMAX 121. Both arrays have to keep this order.
  const double extents[] = {p.XMING, p.XMAXG, p.YMING, p.YMAXG};
  const char* names[] = {"XMIN", "XMAX", "YMIN", "YMAX"};
  for (int i = 0; i < 4; ++i)
    if (!IsUnset(extents[i]))
      ObsoleteWarning(118 + i, names[i],
                      {"Trellan determines the problem boundaries by examining region 1 boundary",
                       "points, which must define a closed area large enough for all other regions."},
                      ".  Trellan determines the problem boundaries by examining region 1 boundary points, which must "
                      "define a closed area large enough for all other regions.");
}

// Reports only; the caller has already replaced the factor by 2.0.
void ScaleFactorWarning(int number, const std::string& axis, const std::string& logical) {
  RaiseWarning(number,
               {"The region scale factor R" + axis + " cannot be zero or negative.  If",
                "needed for " + logical + "REG settings, Trellan will use the default of 2.0."},
               "The region scale factor R" + axis + " cannot be zero or negative.  If needed for " + logical +
                   "REG settings, Trellan will use the default value R" + axis + " = 2.0.");
}

// An error whose box stays up five times as long.
void LongError(int number, const std::vector<std::string>& lines, const std::string& box) {
  // The display time is a shared setting, so it is changed just for this call: a time of 10
  // becomes 50 and then 10 again. Without the restore, later messages would stay up longer too,
  // and a second call would multiply the longer time.
  const int saved = RunSettings.MessageTime;
  RunSettings.MessageTime = 5 * saved;
  RaiseError(number, lines, box);
  RunSettings.MessageTime = saved;
}

// ---- Region data in the listing ------------------------------------------

// label = value, and a note from column 27 or two blanks after the value.
void DataLine(const std::string& label, const std::string& value, const std::string& note = "") {
  // The label field and the equals sign with its blanks take 13 characters. A value of one
  // character makes 14, which is filled to 26 so that the note starts in column 27. A value of 15
  // characters makes 28, and the note then follows after two blanks, in column 31.
  std::string line = Fixed(label, 10) + "=  " + value;
  if (!note.empty()) {
    line.resize(std::max<std::size_t>(line.size() + 2, 26), ' ');
    line += note;
  }
  Listing(line);
}

std::string Real(double value) { return FormatReal(value); }
// Lengths are kept in centimetres, and CONV is the number of centimetres in the user's unit: with
// CONV = 2.54 a stored 5.08 is listed as 2.
std::string User(double cm) { return FormatReal(cm / ProblemVariables.CONV); }

// ---- The steps -----------------------------------------------------------

void PresetRegValues() {
  // Has to run before each read of a REG namelist, so that a variable the namelist leaves out does
  // not keep the value of the region before. Variables that are not preset here, among them DX,
  // DY, RX and RY, are left as they are.
  NamelistValuesData& v = NamelistValues;
  v.IREG = -1;
  ProblemVariables.NREG = -1;
  v.DroppedNameGiven.Fill(0);
  ProblemVariablesData& p = ProblemVariables;
  p.XMING = p.XMAXG = p.YMING = p.YMAXG = kUnsetReal;
  v.NDRIVE = kNotGivenInteger;
  v.MAT = 1;
  v.MTID = 0;
  v.MSHAPE = kNotGivenInteger;
  v.ITRI = kNotGivenInteger;
  // Lies outside the accepted range of -1 to 1, so ListRegionData recognises a missing entry and
  // replaces it by 1.
  v.IBOUND = -2;
  v.CUR = 0.0;
  v.DEN = 0.0;
  v.SINEDRV(1) = kUnsetReal;
  v.STACKING = kUnsetReal;
}

// The constants of the REG namelist just read into the table and back into
// the variables. A KPROB it gives decides the map of both steps.
void ApplyRegConstants() {
  const NamelistConstantValuesData& n = NamelistConstantValues;
  // KPROB has to be in place before the packing, because it decides which variable each slot
  // stands for. Packing first fills the table with the current values, so a slot the namelist does
  // not give comes back unchanged from the unpacking below.
  if (n.ConstantInteger(1) != kNotGivenInteger) ProblemVariables.KPROB = n.ConstantInteger(1);
  PackProblemConstants();
  ProblemConstantTableData& t = ProblemConstantTable;
  for (int i = 1; i <= kConstantSlots; ++i) {
    if (!IsUnset(n.ConstantReal(i))) t.ConstantReal(i) = n.ConstantReal(i);
    if (n.ConstantInteger(i) != kNotGivenInteger) t.ConstantInteger(i) = n.ConstantInteger(i);
  }
  UnpackProblemConstants();
  UnpackExtraValues();
}

// Step 8 outside tuning mode: the material counts and the problem kind.
bool MaterialAndKindPrepass() {
  // Makes two passes over the input. The first looks through the MT namelists for the highest
  // table number, the second through the REG namelists for the highest MAT and for a single, valid
  // KPROB. The material tables are allocated afterwards from these counts, so the counts are only
  // raised here, not lowered.
  ProblemVariablesData& p = ProblemVariables;
  // Two more than the number of MT namelists is the least count; a higher MTID raises it. Three
  // namelists with MTID 4, 5 and 9 start at 5 and end at 9, so the highest table number given lies
  // within the count.
  p.MaterialTableCount = MeshGeneratorSizes.MtNamelistCount + 2;
  ReadTitleLines();
  if (Messages.ErrorNumber > 0) return false;
  // ReadNamelist reports 0 for a namelist it has read, 1 when it met another group, 2 at the end
  // of the input and 3 for a fault. Turning 1 into -1 keeps the loop running past the other group,
  // while 2 ends it.
  for (int status = 0; status <= 0;) {
    // Cleared before each read, so that an MT namelist without MTID does not count the number of
    // the one before it again.
    NamelistValues.MaterialMTID = 0;
    ReadNamelist("MT", status);
    if (Messages.ErrorNumber > 0 || status == 3) return false;
    if (status == 0) p.MaterialTableCount = std::max(p.MaterialTableCount, NamelistValues.MaterialMTID);
    if (status == 1) status = -1;
  }
  ReadTitleLines();
  if (Messages.ErrorNumber > 0) return false;
  const std::string file = InputShortName();
  // Stands for "no KPROB seen yet". The first value found replaces it and must be 0 or 1; if it is
  // still -1 after the last REG namelist, error 146 follows.
  p.KPROB = -1;
  RegionPassState.RegGroupCount = 0;
  for (int status = 0; status <= 0;) {
    PresetRegValues();
    ReadNamelist("REG", status);
    if (Messages.ErrorNumber > 0 || status == 3) return false;
    if (status == 1) {
      status = -1;
      continue;
    }
    if (status != 0) break;
    ++RegionPassState.RegGroupCount;
    // The largest MAT of the input becomes the upper limit that RegionPass checks against. The
    // stage starts the count at 4, so an input using materials 1 and 2 still has four.
    p.MaterialCount = std::max(p.MaterialCount, NamelistValues.MAT);
    const int kind = NamelistConstantValues.ConstantInteger(1);
    if (kind == kNotGivenInteger) continue;
    // A namelist without KPROB has been skipped above. Repeating the same value in later namelists
    // is accepted; only a different one is an error.
    if (p.KPROB == -1) {
      p.KPROB = kind;
      if (kind < 0 || kind > 1) {
        RaiseError(144,
                   {"The input file contains an invalid entry for variable KPROB.  Please",
                    "specify the problem type in the first REG namelist.  Set KPROB = 0 for",
                    "a Torvel or Kesdra problem, or set KPROB = 1 for a Quazel problem.", "No other values are allowed."},
                   "File " + file + " contains an invalid entry for variable KPROB.  Please specify the problem type "
                   "in the first REG namelist.  Set KPROB = 0 for a Torvel or Kesdra problem, or set KPROB = 1 for a "
                   "Quazel problem.  No other values are allowed.");
        return false;
      }
    } else if (kind != p.KPROB) {
      RaiseError(145,
                 {"The input file contains different settings for variable KPROB, which may cause",
                  "errors in this and other codes.  Please use only one setting in the first REG",
                  "namelist.  Set KPROB = 0 for a Torvel or Kesdra problem, or set KPROB = 1",
                  "for a Quazel problem.  No other values are allowed."},
                 "File " + file + " contains different settings for variable KPROB, which may cause errors in this "
                 "and other codes.  Please use only one setting in the first REG namelist.  Set KPROB = 0 for a "
                 "Torvel or Kesdra problem, or set KPROB = 1 for a Quazel problem.  No other values are allowed.");
      return false;
    }
  }
  if (p.KPROB == -1) {
    const std::string text =
        "The problem type must be specified by variable KPROB in the first REG namelist.  Set KPROB = 0 for a "
        "Torvel or Kesdra problem, or set KPROB = 1 for a Quazel problem.  No other values are allowed.";
    RaiseError(146,
               {"The problem type must be specified by variable KPROB in the first",
                "REG namelist.  Set KPROB = 0 for a Torvel or Kesdra problem, or",
                "set KPROB = 1 for a Quazel problem.  No other values are allowed."},
               text);
    return false;
  }
  return true;
}

// Step 10: the problem constants and the mesh generator's per-problem state.
void ResetProblem() {
  // The table is emptied before the regions are read, so that constants of a problem run earlier
  // in the same process cannot show up in this one.
  ProblemConstantTableData& t = ProblemConstantTable;
  for (int i = 1; i <= kConstantSlots; ++i) {
    t.ConstantReal(i) = kUnsetReal;
    t.ConstantInteger(i) = -1;
  }
  ProblemVariablesData& p = ProblemVariables;
  // The arc tangent of 1 is a quarter of pi.
  p.PI = 4.0 * std::atan(1.0);
  p.CLIGHT = 2.99792458e10;
  p.FMU0 = 4e-7 * p.PI;
  // This is 1 / (mu0 * c squared) in SI units, about 8.854e-12. The number is the square of
  // 2.99792458e8 m/s, while CLIGHT above holds the same speed in cm/s; the two must not be
  // exchanged.
  p.EPS0 = 1.0 / (p.FMU0 * 8.987551787368176e16);
  p.ASCALE = 4e-8 * p.PI * p.CLIGHT;
  MeshGeneratorStateData& s = MeshGeneratorState;
  s.HalfPi = 0.5 * p.PI;
  s.ThreeHalfPi = 1.5 * p.PI;
  s.TwoPi = 2.0 * p.PI;
  s.FiveHalfPi = 2.5 * p.PI;
  s.ThreePi = 3.0 * p.PI;
  // Unset marks a point or field value the input has not given. FirstRegionSettings and
  // StaticReferencePoints test for it before they use BDES, XBZERO, YBZERO, XAZERO or YAZERO, so
  // zero remains a usable coordinate.
  p.XDRI = p.YDRI = p.XAZERO = p.YAZERO = p.XBZERO = p.YBZERO = p.BDES = kUnsetReal;
  RunState.StageNumber = 1;
  ResetMeshGeneratorProblem();
}

// Step 12: the title in the main window and the listing.
void ShowTitle() {
  ProblemTitleData& title = ProblemTitle;
  if (SameText(title.TitleLines(1), "No description"))
    title.TitleLines(1) = std::string("No description") +
                          (ProblemVariables.KPROB == 0 ? " provided for Torvel problem" : " provided for Quazel problem");
  PollUserEvents("Problem description:");
  for (int i = 1; i <= title.TitleLineCount; ++i) PollUserEvents(title.TitleLines(i));
  PollUserEvents("Problem file " + Trimmed(StageFileNames.InputFilePath) + " " + StageFileNames.InputFileStamp);
  std::string& first = title.TitleLines(1);
  // Removes leading blanks for the listing, after the main window has shown the line as it was.
  // For a blank title the search returns npos, which the minimum turns into the length of the
  // line, leaving it empty.
  first.erase(0, std::min(first.find_first_not_of(' '), first.size()));
  Listing("");
  Listing("Problem description:");
  for (int i = 1; i <= title.TitleLineCount; ++i) Listing(Trimmed(title.TitleLines(i)));
}

// Step A10: the region's values in the listing.
void ListRegionData() {
  // Besides listing the values, this corrects ITRI, IBOUND and IPDIAG in place. It has to run
  // before FirstRegionSettings, which chooses DY by ITRI, and before ReadRegionPoints, which
  // stores ITRI and IBOUND for the region.
  NamelistValuesData& v = NamelistValues;
  ProblemVariablesData& p = ProblemVariables;
  Listing("");
  Listing("Region data:");
  DataLine("IREG", Int(v.IREG));
  DataLine("MAT", Int(v.MAT));
  DataLine("CUR", Real(v.CUR));
  DataLine("DEN", Real(v.DEN));
  // Missing and invalid entries become right triangles for a cylindrical electrostatic problem
  // (XJFACT = 0, ICYLIN = 1) and equal weight triangles for the others. The value then lies
  // between 0 and 2, as the index into kTriangles requires.
  if (v.ITRI < 0 || v.ITRI > 2) v.ITRI = p.XJFACT == 0.0 && p.ICYLIN == 1 ? 2 : 0;
  static const char* kTriangles[] = {"[equal weight triangles]", "[isosceles triangles]", "[right triangles]"};
  DataLine("ITRI", Int(v.ITRI), kTriangles[v.ITRI]);
  if (v.IBOUND < -1 || v.IBOUND > 1) v.IBOUND = 1;
  // Remembers that at least one region has a special fixed potential; a later region with another
  // IBOUND does not clear it here.
  if (v.IBOUND == -1) MeshGeneratorState.SpecialPotentialGiven = 1;
  static const char* kBoundaries[] = {"special fixed potential", "[Dirichlet boundary]", "[Neumann boundary]"};
  // The names start at IBOUND = -1, hence the shift by one: -1 takes entry 0 and 1 takes entry 2.
  DataLine("IBOUND", Int(v.IBOUND), kBoundaries[v.IBOUND + 1]);
  // The diagnostics of CompleteBoundaryFile are printed for IPDIAG above 0, so an entry of -1 has
  // to become 1 to switch them on.
  v.IPDIAG = std::abs(v.IPDIAG);
  DataLine("IPDIAG", Int(v.IPDIAG),
           v.IPDIAG == 0 ? "[no extra Trellan diagnostics]" : "[print extra Trellan diagnostics]");
}

// Steps B and C: extents, DY and the problem-wide checks of the first region.
bool FirstRegionSettings() {
  // Called once, while the first region is processed. It needs the line regions that
  // SetLineRegions has set up and the ITRI that ListRegionData has corrected.
  NamelistValuesData& v = NamelistValues;
  ProblemVariablesData& p = ProblemVariables;
  const LogicalMeshWorkData& w = LogicalMeshWork;
  const MeshGeneratorStateData& s = MeshGeneratorState;
  DataLine("DX", User(v.DX));
  DataLine("XMIN", User(s.XMIN));
  for (int i = 1; i <= w.XLineCount; ++i) DataLine("XREG(" + Int(i) + ")", User(w.xreg(i)));
  DataLine("XMAX", User(s.XMAX));
  std::string note;
  // Zero and negative spacings are replaced; a positive DY is kept and listed without a note. For
  // DX = 1 the three cases give 1.2, 1 and about 0.866, the last being the height of an
  // equilateral triangle with sides DX.
  if (!(v.DY > 0.0)) {
    if (p.KPROB == 0 && p.XJFACT == 0.0 && p.ICYLIN == 1 && v.ITRI != 2) {
      v.DY = 1.2 * v.DX;
      note = "[=1.2*DX]";
    } else if (v.ITRI == 2) {
      v.DY = v.DX;
      note = "[=DX]";
    } else {
      v.DY = v.DX * 0.5 * std::sqrt(3.0);
      note = "[=DX*sin(60)]";
    }
  }
  DataLine("DY", User(v.DY), note);
  DataLine("YMIN", User(s.YMIN));
  for (int j = 1; j <= w.YLineCount; ++j) DataLine("YREG(" + Int(j) + ")", User(w.yreg(j)));
  DataLine("YMAX", User(s.YMAX));

  if (p.KPROB == 0) {
    // An electrostatic problem falls back on constant permittivity, a magnet problem on infinite
    // permeability. A missing MODE takes the fallback silently; one outside -2 to 0 takes it with
    // a warning.
    const int fallback = p.XJFACT == 0.0 ? -1 : -2;
    if (p.MODE == kNotGivenInteger) {
      p.MODE = fallback;
    } else if (p.MODE < -2 || p.MODE > 0) {
      // Kept as text before MODE is overwritten, because the warning quotes both the given and the
      // assumed value.
      const std::string given = Int(p.MODE);
      p.MODE = fallback;
      RaiseWarning(109,
                   {"The permeability code (MODE = " + given + ") is not valid. Allowed values are:",
                    "MODE = -2: Infinite permeability (magnet problems only)",
                    "MODE = -1: Constant permeability or permittivity",
                    "MODE =  0: Permeabilities from internal or user-supplied tables", "",
                    "This problem assumes MODE = " + Int(p.MODE) + "."},
                   "The permeability code (MODE =" + given + ") is not valid.  Default setting used as described in "
                   "file OUTTRE.TXT.");
    }
    // The fallback for XJFACT = 0 is -1, so a -2 found here came from the input.
    if (p.XJFACT == 0.0 && p.MODE == -2) {
      RaiseWarning(110,
                   {"The setting MODE = -2 is not allowed for electrostatic problems",
                    "because it implies the unphysical case of zero permittivity."},
                   "The setting MODE = -2 is not allowed for electrostatic problems as it implies the unphysical "
                   "case of zero permittivity.");
      p.MODE = -1;
    }
  }
  if (p.XJFACT != 0.0 && p.XJFACT != p.XJFEND && p.XJSTEPS > 0) {
    // A negative product means opposite signs: going from -1 to 1 in two equal steps would pass
    // through 0, and XJFACT = 0 is how the code recognises an electrostatic problem.
    if (p.XJFACT * p.XJFEND < 0.0) {
      LongError(128,
                {"The settings for XJFACT and XJFEND cannot have opposite sign, otherwise",
                 "the current multiplier might be zero for one of the calculations, which",
                 "would signal an electrostatic problem."},
                "The settings for XJFACT and XJFEND cannot have opposite sign, otherwise the current multiplier "
                "might be zero for one of the calculations, which would signal an electrostatic problem.");
      return false;
    }
    // Scaling to a field value applies when all three are given, and it would adjust the same
    // XJFACT that the series varies. With one of them missing there is no conflict.
    if (!IsUnset(p.BDES) && !IsUnset(p.XBZERO) && !IsUnset(p.YBZERO)) {
      LongError(129,
                {"The settings for XJFACT, XJFEND, and XJSTEPS define a series of",
                 "calculations with different current multipliers.  However, entries",
                 "for BDES, XBZERO, and YBZERO request that XJFACT be adjusted for",
                 "a particular field value.  These options are incompatible with one",
                 "another.  Please omit either the two variables XJFEND and XJSTEPS",
                 "or the three variables BDES, XBZERO, and YBZERO and restart Trellan."},
                "The settings for XJFACT, XJFEND, and XJSTEPS define a series of calculations with different "
                "current multipliers.  However, entries for BDES, XBZERO, and YBZERO request that XJFACT be adjusted "
                "for a particular field value.  These options are incompatible with one another.  Please omit "
                "either the two variables XJFEND and XJSTEPS or the three variables BDES, XBZERO, and YBZERO and "
                "restart Trellan.");
      return false;
    }
  }
  WriteMeshLineTable();
  if (Messages.ErrorNumber > 0) return false;
  SetMeshTolerances();
  return true;
}

// Step D: advice for cylindrical electrostatic problems without right triangles.
void CylindricalElectrostaticAdvice() {
  const ProblemVariablesData& p = ProblemVariables;
  const LogicalMeshWorkData& w = LogicalMeshWork;
  // ListRegionData has put ITRI = 2 where the input gave nothing valid, so another value at this
  // point is the user's own choice.
  if (!(p.KPROB == 0 && p.ICYLIN == 1 && p.XJFACT == 0.0 && NamelistValues.ITRI != 2)) return;
  RaiseWarning(124,
               {"You have overridden the default setting of ITRI=2 (which selects",
                "right triangles) for cylindrical electrostatic problems.  The",
                "accuracy of the solution may be severely degraded."},
               "You have overridden the default setting of ITRI=2, which selects right triangles for cylindrical "
               "electrostatic problems.  The accuracy of the solution may be severely degraded.  File OUTTRE.TXT "
               "may contain additional information.");
  const double h = WorkingValues.W(20);
  auto user = [](double cm) { return Trimmed(FormatReal(cm / ProblemVariables.CONV)); };
  if (w.dxt(1) > h) {
    Listing("");
    Listing("For ITRI=0 or ITRI=1, the radial mesh spacing of" + user(w.dxt(1)) + " at X=0 is too");
    Listing("large for accurate solutions in Torvel or Kesdra.  A mesh spacing less");
    Listing("than the smallest Y spacing of " + Trimmed(FormatReal(p.DYMIN)) + " at this point will keep field");
    Listing("errors smaller than about 1/2% for most problems.  Making the X spacing finer");
    Listing("than this (relative to the Y spacing) will not significantly improve accuracy");
    Listing("near the symmetry axis.");
  }
  for (int i = 1; i <= w.XLineCount; ++i) {
    // The spacing that starts at line i is kept in slot i + 1, except after the last line: that
    // one is in the slot behind the full capacity, not behind the lines in use. With 3 lines and a
    // capacity of 10, i = 3 reads slot 11.
    const double spacing = i == w.XLineCount ? w.dxt(MeshGeneratorSizes.XLineCapacity + 1) : w.dxt(i + 1);
    // The permitted spacing is the geometric mean of h and the distance from the axis, so it
    // widens outwards: h = 0.1 at X = 10 allows 1, at X = 2.5 only 0.5.
    const double limit = std::sqrt(h * w.xreg(i));
    if (spacing > limit) {
      Listing("");
      Listing("For ITRI=0 or ITRI=1, the radial mesh spacing of" + user(spacing) + " in region" + Int(i));
      Listing("starting at X =" + user(w.xreg(i)) + " is too large for accurate solutions in Torvel");
      Listing("or Kesdra.  A mesh spacing no larger than" + user(limit) + " at this point will");
      Listing("keep field errors smaller than about 1/4% for most problems.");
    }
  }
}

// Per-region arrays grow, keeping their contents, when a region number
// exceeds their length.
bool EnsureRegionCapacity(int region) {
  RegionInputArraysData& r = RegionInputArrays;
  if (region <= r.curi.High()) return true;
  // At least doubling keeps the copying rare. From a length of 20, region 21 leads to 40, while
  // region 50 leads to 50.
  const int n = std::max(region, 2 * r.curi.High());
  // The new arrays are built apart from the old ones, so a failed allocation leaves the stored
  // regions untouched. An array added to this structure has to be allocated and copied here as
  // well, or its contents are lost in the move below.
  RegionInputArraysData grown;
  const bool ok = TryAllocate(302, [&] {
    grown.curi.Allocate(n, kUnsetReal);
    grown.deni.Allocate(n, kUnsetReal);
    grown.sinedrvi.Allocate(2, n, kUnsetReal);
    for (auto* a : {&grown.mati, &grown.itrii, &grown.iboundi}) a->Allocate(n, 0);
  });
  if (!ok) {
    const std::string program = Trimmed(RunState.TuningProgramName);
    RaiseError(302, {"Not enough memory for boundary-point arrays.  Free up more memory and then restart " + program + "."},
               "There is not enough memory available for the boundary-point arrays.  Free up more memory and then "
               "restart " + program + ".");
    return false;
  }
  const int old = r.curi.High();
  // Copies the old entries; those beyond the old length keep the values they were allocated with.
  for (int i = 1; i <= old; ++i) {
    grown.curi(i) = r.curi(i);
    grown.deni(i) = r.deni(i);
    grown.sinedrvi(1, i) = r.sinedrvi(1, i);
    grown.sinedrvi(2, i) = r.sinedrvi(2, i);
    grown.mati(i) = r.mati(i);
    grown.itrii(i) = r.itrii(i);
    grown.iboundi(i) = r.iboundi(i);
  }
  r = std::move(grown);
  MeshGeneratorSizes.RegionCapacity = n;
  return true;
}

// Step E: the boundary points of the current region. False when the stage ends.
bool ReadRegionPoints() {
  // Reads PO namelists into the working lists until the region closes, a REG namelist follows or
  // the input ends. Afterwards the region's values and points are copied to the lists that hold
  // all regions, because the next region reuses NamelistValues and the working lists.
  MeshGeneratorStateData& s = MeshGeneratorState;
  const MeshGeneratorSizesData& z = MeshGeneratorSizes;
  int status = 0;
  while (status < 1) {
    PresetPointValues();
    ReadNamelist("PO", status);
    if (Messages.ErrorNumber > 0 || status == 3) return false;
    if (status == 2) {
      // This flag also ends the loop in RegionPass; the points read so far are still processed
      // below.
      s.EndOfInputFlag = 1;
      break;
    }
    if (status == 1) {
      const std::string group = Trimmed(NamelistReaderState.FoundGroupName);
      // The header of the next region ends this one. MT groups are counted and passed over, and
      // other groups between the points are passed over too.
      if (group == "REG") break;
      if (group == "MT") ++s.MtGroupCount;
      status = -1;
      continue;
    }
    // Only counted here, so that the whole input draws one warning in CompleteBoundaryFile instead
    // of one for each point.
    if (NamelistValues.NEW != kNotGivenInteger) ++s.NewEntryCount;
    s.RegionPointTotal = s.RegionPointCount + 1;
    s.RegionPointCount = s.RegionPointTotal;
    // Tested before the point is read: with maxinput = 100 the 101st point stops the stage. The
    // error number is set first because CheckBoundaryCapacity is called without arguments.
    if (s.RegionPointTotal > z.maxinput) {
      Messages.ErrorNumber = 320;
      CheckBoundaryCapacity();
      return false;
    }
    ReadBoundaryPoint(1);
    if (Messages.ErrorNumber != 0) return false;
    // Back on its first point the region is closed: PO groups that follow
    // make a new region without a REG namelist of its own.
    if (RegionClosedAtPoint()) break;
  }
  Listing("");
  const int region = NamelistValues.IREG;
  if (s.RegionPointCount == 0) {
    const std::string text = "There are no PO namelist entries for region " + Int(region) + ".";
    RaiseError(351, {text}, text);
    return false;
  }
  // Checking the crossings can add points to the region, so the copying below has to wait for it
  // and runs to RegionPointTotal.
  CheckLineCrossings();
  if (Messages.ErrorNumber > 0) return false;
  // The region number is the index of the assignments that follow, so the arrays have to reach
  // that far first.
  if (!EnsureRegionCapacity(region)) return false;
  const NamelistValuesData& v = NamelistValues;
  RegionInputArraysData& r = RegionInputArrays;
  r.curi(region) = v.CUR;
  r.deni(region) = v.DEN;
  r.sinedrvi(1, region) = v.SINEDRV(1);
  r.sinedrvi(2, region) = v.SINEDRV(2);
  r.mati(region) = v.MAT;
  r.itrii(region) = v.ITRI;
  r.iboundi(region) = v.IBOUND;
  FixedPointListData& f = FixedPointList;
  for (int i = 1; i <= s.RegionPointTotal; ++i) {  // the crossings included
    // The points of all regions are stored one after another, with iregno telling them apart. If
    // region 1 has 5 points, the first one of region 2 becomes entry 6.
    ++s.FixedPointCount;
    if (s.FixedPointCount > z.maxinput) {
      Messages.ErrorNumber = 321;
      CheckBoundaryCapacity();
      return false;
    }
    const int e = s.FixedPointCount;
    f.x0i(e) = f.xz2s(i);
    f.y0i(e) = f.yz2s(i);
    f.xi(e) = f.x2s(i);
    f.yi(e) = f.y2s(i);
    f.aaai(e) = f.a2s(i);
    f.bbbi(e) = f.b2s(i);
    f.kki(e) = f.k2s(i);
    f.lli(e) = f.l2s(i);
    f.nti(e) = f.nts(i);
    f.iregno(e) = region;
  }
  return true;
}

// Step F1, F2: the reference points of static problems.
bool StaticReferencePoints() {
  const ProblemVariablesData& p = ProblemVariables;
  const MeshGeneratorStateData& s = MeshGeneratorState;
  if (p.KPROB != 0) return true;
  // The box includes the margin added in RegionPass, so a point on the boundary, or off it by no
  // more than the margin, still counts as inside.
  const ProblemBoxData& box = s.ProblemBox;
  auto outside = [&](double x, double y) { return x < box.Xmin || x > box.Xmax || y < box.Ymin || y > box.Ymax; };
  auto lines = [&](const std::string& first, const char* xn, const char* yn, double x, double y) {
    const double conv = p.CONV;
    auto row = [](const std::string& a, double va, const std::string& b, double vb) {
      return a + " =" + fortran::E(va, 16, 7) + "   " + b + " =" + fortran::E(vb, 16, 7);
    };
    return std::vector<std::string>{first, row("  XMIN", s.XMIN / conv, "  YMIN", s.YMIN / conv),
                                    row("  XMAX", s.XMAX / conv, "  YMAX", s.YMAX / conv), row(xn, x, yn, y)};
  };
  if (!IsUnset(p.XBZERO) && !IsUnset(p.YBZERO)) {
    // The test and the placement work with W30 and W31, while the message prints XBZERO and YBZERO
    // as given, beside extents converted back to the user's unit.
    const double x = WorkingValues.W(30), y = WorkingValues.W(31);
    if (outside(x, y)) {
      RaiseError(354, lines("The point for scaling the field is outside the problem boundary.", "XBZERO", "YBZERO",
                            p.XBZERO, p.YBZERO),
                 "The point XBZERO,YBZERO for scaling the field is outside the problem boundary.  File OUTTRE.TXT has "
                 "more details.");
      return false;
    }
    BoundaryListsData& b = BoundaryLists;
    b.xr(1) = x;
    b.yr(1) = y;
    b.kr(1) = b.lr(1) = -1;
    // The placement may move the point onto an earlier one: W30, W31 follow.
    AssignLogicalPoint(WorkingValues.W(30), WorkingValues.W(31), b.kr(1), b.lr(1));
    if (Messages.ErrorNumber > 0) return false;
    ProblemVariables.KBZERO = b.kr(1);
    ProblemVariables.LBZERO = b.lr(1);
    // Turns the logical coordinates, counted from 0, into a position counted from 1 in rows of
    // IMAX points: K = 3, L = 2 and IMAX = 10 give 24.
    const long n = static_cast<long>(p.LBZERO) * p.IMAX + p.KBZERO + 1;
    // A position outside the mesh arrays is not stored, which keeps the two assignments within
    // bounds.
    if (n >= 1 && n <= p.ITOT) {
      LogicalMeshPoints.xxa(static_cast<int>(n)) = WorkingValues.W(30);
      LogicalMeshPoints.yya(static_cast<int>(n)) = WorkingValues.W(31);
    }
  }
  // This point is only tested against the box; unlike the scaling point it is not placed on the
  // mesh here.
  if (!IsUnset(p.XAZERO) && !IsUnset(p.YAZERO) && outside(WorkingValues.W(44), WorkingValues.W(45))) {
    RaiseError(355, lines("The point at which A = 0 for the harmonic analysis is outside the problem boundary.",
                          "XAZERO", "YAZERO", p.XAZERO, p.YAZERO),
               "The point XAZERO,YAZERO at which A = 0 for the harmonic analysis is outside the problem boundary.  "
               "File OUTTRE.TXT has more details.");
    return false;
  }
  return true;
}

// Step 15: one pass per region. False when the stage ends.
bool RegionPass() {
  // Each turn handles one region: it finds the REG namelist, checks and stores the values,
  // prepares the mesh on the first turn and then reads the points. The turns end when either this
  // loop or ReadRegionPoints meets the end of the input; the steps that need all regions follow
  // after that.
  MeshGeneratorStateData& s = MeshGeneratorState;
  ProblemVariablesData& p = ProblemVariables;
  NamelistValuesData& v = NamelistValues;
  RegionPassState.RegGroupCount = 0;
  while (s.EndOfInputFlag == 0) {
    // A. The next REG namelist. The input may end here, after a region that
    // closed on its first point: the last region's values then stay.
    const NamelistValuesData lastRegion = v;
    const int lastCount = p.NREG;
    int status = 0;
    for (;;) {
      PresetRegValues();
      ReadNamelist("REG", status);
      if (Messages.ErrorNumber > 0 || status == 3) return false;
      if (status != 1) break;
      const std::string group = Trimmed(NamelistReaderState.FoundGroupName);
      // MT and POA groups may stand between two regions and are passed over. Without the second
      // test they would be taken for the start of a region.
      if (group == "MT") ++s.MtGroupCount;
      if (group != "MT" && group != "POA") break;  // a region without a REG namelist of its own
      status = -1;
    }
    if (status == 2) {
      v = lastRegion;
      p.NREG = lastCount;
      s.EndOfInputFlag = 1;
      break;
    }
    if (status == 0)
      ++RegionPassState.RegGroupCount;
    else
      NamelistConstantValues = NamelistConstantValuesData();  // no namelist: no constants of its own
    // Applied at each region, so a constant given in a later REG namelist takes effect from that
    // region on.
    ApplyRegConstants();
    ObsoleteVariables();
    ++s.RegionCount;
    // Regions are numbered in the order of their appearance, whatever the input gave for IREG or
    // NREG.
    v.IREG = s.RegionCount;
    p.NREG = s.RegionCount;
    // Corrected before SetLineRegions runs, so that it does not meet a zero or negative factor.
    if (v.RX <= 0.0) {
      v.RX = 2.0;
      ScaleFactorWarning(122, "X", "K");
    }
    if (v.RY <= 0.0) {
      v.RY = 2.0;
      ScaleFactorWarning(123, "Y", "L");
    }
    if (p.NREG == 1) {
      SetLineRegions();
      if (Messages.ErrorNumber > 0) return false;
    }
    // MAT is the index into the material tables filled below, so it has to be checked first.
    if (v.MAT < 0 || v.MAT > p.MaterialCount) {
      const std::string address(kSupportAddress);
      RaiseError(121,
                 {"The material number MAT = " + Int(v.MAT) + " is outside the range determined by Trellan.",
                  "Please report this error and send the input file to " + address + "."},
                 "The material number MAT = " + Int(v.MAT) + " is outside the range determined by Trellan.  Please "
                 "report this error and send the input file to " + address + ".");
      return false;
    }
    MaterialInputTablesData& m = MaterialInputTables;
    if (p.KPROB == 0) {
      if (v.MTID > p.MaterialTableCount) {
        const std::string address(kSupportAddress);
        RaiseError(122,
                   {"The material table ID number MTID = " + Int(v.MTID) + " is outside the range determined by Trellan.",
                    "Please report this error and send the input file to " + address + "."},
                   "The material table ID number MTID = " + Int(v.MTID) + " is outside the range determined by "
                   "Trellan.  Please report this error and send the input file to " + address + ".");
        return false;
      }
      // Numbers below zero can be valid, which is why the lower limit is a variable rather than 0.
      if (v.MTID < p.LowestMaterialTableNumber) {
        const std::string text = "The material table ID number MTID = " + Int(v.MTID) +
                                 " is outside the valid range of " + Int(p.LowestMaterialTableNumber) + " to " +
                                 Int(p.MaterialTableCount) + ".";
        RaiseError(123, {text}, text);
        return false;
      }
      if (v.MTID == -2 || v.MTID == -3) s.InternalIronTableUsed = 1;
      // The region's own STACKING comes first, then the problem-wide STACK, then 1.0: with STACK =
      // 0.95 and no STACKING the entry is 0.95. The tables go by material, so a later region with
      // the same MAT replaces what an earlier one stored.
      m.stacksu(v.MAT) = !IsUnset(v.STACKING) ? v.STACKING : !IsUnset(p.STACK) ? p.STACK : 1.0;
      m.mattblsu(v.MAT) = v.MTID;
      // An entry outside -1 to 2, or none, is replaced. Material 1 and below get -1, as does every
      // material when MODE is -2; otherwise MODE itself is taken, so MODE = 0 with MAT = 2 gives
      // 0.
      if (v.MSHAPE < -1 || v.MSHAPE > 2) v.MSHAPE = p.MODE == -2 || v.MAT <= 1 ? -1 : p.MODE;
      m.mshapesu(v.MAT) = v.MSHAPE;
    } else {
      // Here the material number serves directly as its table number; MTID is not used.
      m.mattblsu(v.MAT) = v.MAT;
    }
    if (p.IPERM == -1 && (v.CUR != 0.0 || v.DEN != 0.0)) p.IPERM = 0;
    ListRegionData();

    if (s.FirstRegionDone == 0) {
      // The order matters: the settings fix the spacings and tolerances, the arrays follow, and
      // the lattice is laid last because it needs both. The error number is tested after each
      // allocation, so that no step works on arrays that are not there.
      if (!FirstRegionSettings()) return false;
      CylindricalElectrostaticAdvice();
      AllocateFixedPointArrays();
      if (Messages.ErrorNumber > 0) return false;
      AllocateBoundaryLists();
      if (Messages.ErrorNumber > 0) return false;
      AllocateMeshPointArrays();
      if (Messages.ErrorNumber > 0) return false;
      LayInitialLattice();
    }

    CloseLineRegionTables();
    const std::string reading = "Reading region" + fortran::I(v.IREG, 3) + "...";
    platform::StatusBar(1, reading);
    PollUserEvents(" ");
    Listing("");
    Listing("Region " + Int(v.IREG) + " boundary points from the PO namelist:");
    Listing("  Point  NT    X0          Y0          X           Y           R          THETA        A           B");
    // Widened by the margin on all sides, so that round-off does not put a boundary point outside.
    s.ProblemBox = {s.XMIN - s.BoxMargin, s.XMAX + s.BoxMargin, s.YMIN - s.BoxMargin, s.YMAX + s.BoxMargin};
    FixedPointListData& f = FixedPointList;
    // The working lists are shared by all regions. Clearing them keeps the points of a longer
    // region from lingering behind those of a shorter one.
    for (auto* a : {&f.xz2s, &f.yz2s, &f.x2s, &f.y2s, &f.a2s, &f.b2s})
      std::fill(a->data.begin(), a->data.end(), kUnsetReal);
    for (auto* a : {&f.nts, &f.k2s, &f.l2s}) std::fill(a->data.begin(), a->data.end(), 0);
    s.RegionPointCount = 0;
    s.RegionPointTotal = 0;
    if (!ReadRegionPoints()) return false;
  }

  // F. End of the input.
  if (!StaticReferencePoints()) return false;
  // Works on the paths of all regions, so it has to wait until the loop above has read the last
  // one.
  FindLogicalPaths();
  if (Messages.ErrorNumber > 0) return false;
  AddLineRegions();
  return Messages.ErrorNumber <= 0;
}

// The shared arrays of the solver chain (error 307).
bool AllocateChainArrays() {
  // The arrays are only enlarged, never shrunk: with 20 segments allocated, a problem with 15
  // keeps the longer array. Old contents can therefore remain, which is why all four arrays are
  // filled with zeros at the end.
  const ProblemVariablesData& p = ProblemVariables;
  ArraySizeBlockData& a = ArraySizeBlock;
  BoundarySegmentListData& b = BoundarySegmentList;
  RegionTableData& r = RegionTable;
  // A negative count is treated as none, since it cannot be a length.
  const int segments = std::max(p.NSEG, 0), points = std::max(p.NPBOUND, 0), regions = std::max(p.NREG, 0);
  const bool ok = TryAllocate(307, [&] {
    if (b.nbends.data.empty() || segments > a.SegmentsAllocated) {
      b.nbends.Allocate(2, segments);
      // Recorded after the allocation has returned, so the size does not run ahead of the array.
      a.SegmentsAllocated = segments;
    }
    if (b.irowbound.data.empty() || points > a.BoundaryPointsAllocated) {
      b.irowbound.Allocate(points);
      a.BoundaryPointsAllocated = points;
    }
    // One size covers both arrays, so mat and den have to be allocated together.
    if (r.mat.data.empty() || regions > a.RegionsAllocated) {
      r.mat.Allocate(regions);
      r.den.Allocate(regions);
      a.RegionsAllocated = regions;
    }
  });
  if (!ok) {
    Messages.ErrorNumber = 307;
    // The listing line depends on an open listing, but the box appears in either case.
    if (UnitOpen(kListingUnit)) {
      Listing("Error" + fortran::I(307, 4));
      Listing("Not enough memory to start the mesh optimization.");
    }
    SetMessageText("There is not enough memory available to start the mesh optimization.");
    ErrorBox(Messages.MessageText, RunSettings.MessageTime);
    return false;
  }
  std::fill(b.nbends.data.begin(), b.nbends.data.end(), 0);
  std::fill(b.irowbound.data.begin(), b.irowbound.data.end(), 0);
  std::fill(r.mat.data.begin(), r.mat.data.end(), 0);
  std::fill(r.den.data.begin(), r.den.data.end(), 0.0);
  return true;
}

// Step 17: TAPE36 completed and closed; the material input; the chain's
// shared arrays. False when the stage ends.
bool CompleteBoundaryFile() {
  MeshGeneratorStateData& s = MeshGeneratorState;
  ProblemVariablesData& p = ProblemVariables;
  const NamelistValuesData& v = NamelistValues;
  AppendTape37();
  if (Messages.ErrorNumber > 0) return false;
  ReadSinglePoints();
  if (Messages.ErrorNumber > 0) return false;
  // A single point held for TAPE37 after step 1 has appended it.
  AppendTape37();
  if (Messages.ErrorNumber > 0) return false;
  CheckProblemVariables();
  WriteSegmentRecord();
  if (Messages.ErrorNumber > 0) return false;
  // Buffered output may fail only when the file is closed, so the result of the close is checked:
  // the mesh completion reads this file back and would otherwise work on an incomplete one.
  if (const int closed = CloseUnitChecked(kTape36Unit); closed != 0) {
    BoundaryFileError(kTape36Name, "written", closed);
    return false;
  }
  if (s.NewEntryCount > 0)
    RaiseWarning(125, {"PO namelist variable NEW is obsolete.  Please remove it from the input file."},
                 "PO namelist variable NEW is obsolete.  Please remove it from input file " + InputShortName() + ".");
  if (RunSettings.ARRAYUSAGE == 1 || v.IPDIAG > 0) {
    // At least 1, because it is a divisor in the lines below.
    const int mxlog = std::max(MeshGeneratorSizes.mxlog, 1);
    Listing("MXLOG  =" + fortran::I(mxlog, 8));
    // The usage is a whole percentage, rounded down: 500 points with MXLOG = 1000 give 50000 /
    // 2000 = 25. The 64-bit constants keep the product from overflowing at large counts.
    Listing("NPOTOT =" + fortran::I(s.BoundaryPointCount, 8) + "  NPOTOT/2*MXLOG =" +
            fortran::I(100LL * s.BoundaryPointCount / (2LL * mxlog), 4) + "%");
    Listing("MAXPPR =" + fortran::I(p.MAXPPR, 8) + "  MAXPPR/MXLOG   =" + fortran::I(100LL * p.MAXPPR / mxlog, 4) + "%");
    if (v.IPDIAG > 0) {
      Listing("");
      Listing("Global arrays:");
      Listing("    N       K      L          X              Y");
      const BoundaryListsData& b = BoundaryLists;
      for (int n = 1; n <= s.BoundaryPointCount; ++n)
        Listing(fortran::I(n, 6) + fortran::I(b.kg(n), 8) + fortran::I(b.lg(n), 7) +
                fortran::E(b.xg(n) / p.CONV, 13, 5) + fortran::E(b.yg(n) / p.CONV, 13, 5));
    }
  }
  // The added region has to be counted before AllocateChainArrays takes its lengths from NREG.
  if (s.ExtraRegionFlag == 1) ++p.NREG;
  ReadMaterials();
  if (Messages.ErrorNumber > 0) return false;
  WriteMaterialListing();
  if (!AllocateChainArrays()) return false;
  if (v.MODT36 == 1) {
    int rootLength = 0;
    std::string extension;
    const std::string path = Trimmed(StageFileNames.InputFilePath);
    const std::string base = SplitExtension(path, rootLength, extension);
    RunState.ControlExtension = extension;
    std::string name = Trimmed(base) + ".T36";
    // Two names are tried, the second made from the first rootLength characters of the path. If
    // neither file exists, the nodes stay as they are and no error is raised.
    if (!FileExists(name)) name = path.substr(0, static_cast<std::size_t>(rootLength)) + ".T36";
    if (FileExists(name)) ApplyNodeAdjustments(name);
    if (Messages.ErrorNumber > 0) return false;
  }
  // Handed over last, since the completion is started without arguments and takes its settings
  // from shared data.
  MeshCompletionSettings.MODT36 = v.MODT36;
  MeshCompletionSettings.IPDIAG = v.IPDIAG;
  return true;
}

// Warning 201: the settings file was found but could not be read. Its box
// appears when access was denied.
void SettingsWarning() {
  const std::string program = Trimmed(RunState.TuningProgramName);
  Messages.WarningNumber = 201;
  Listing("");
  Listing("Warning" + fortran::I(201, 4));
  Listing(program + " failed to read above QZ.INI file.  It may in use by another program.");
  SetMessageText(program + " failed to read the QZ.INI file.  It may in use by another program." +
                 "  File OUTTRE.TXT has the complete path to the QZ.INI file the code attempted to read.");
  const int status = RunSettings.SettingsOpenStatus;
  // The listing has the warning in any case. The box also needs its show flag and a refusal by the
  // system; for another open error, such as a damaged path, it stays away.
  if (Messages.WarningShowFlags(201) == 1 && (status == EACCES || status == EPERM))
    WarningBox(Messages.MessageText, RunSettings.MessageTime);
}

// Step 21: the RF solver and the post-processor of a one-go run.
void RunChain() {
  if (RunState.RunAllStages == 0) {
    // The mesh stage run on its own: its solution file is whole now.
    Messages.ErrorNumber = 0;
    FinishSolutionFile();
    return;
  }
  // A stage's listing is a file the user keeps: its writes and its close
  // are checked, and one that failed fails the chain (error 239).
  auto closeStage = [] {
    // Used after each stage of the chain, because the next one opens its own input and listing.
    CloseUnit(kStageInputUnit);
    if (UnitOpen(kListingUnit)) {
      const std::string listing = UnitPath(kListingUnit);
      const int error = CloseUnitChecked(kListingUnit);
      // An error the stage itself has raised is kept; a failed close does not replace it.
      if (error != 0 && Messages.ErrorNumber == 0) {
        const std::string text = "The file " + listing + " could not be written: " + FileErrorText(error) + ".";
        LogFileFailure(text);
        RaiseError(kMeshFileError, {text}, text);
      }
    }
    RunState.ListingState = -1;
  };
  closeStage();
  // The mesh stage's listing was closed just above, and if that failed the solver is not started.
  if (Messages.ErrorNumber != 0) return DropSolutionFile();
  if (RunState.RfStageEnabled == 0 || StageChain.RunRfSolver == nullptr) {
    FinishSolutionFile();
    return;
  }
  // The solution file holds the mesh only until the chain has put the field
  // in it: until then it lies under a temporary name, and a chain that stops
  // or fails before leaves the earlier file of its name as it was. The
  // post-processor gives it its name together with its listing.
  StageChain.RunRfSolver();
  closeStage();
  if (Messages.ErrorNumber != 0 || StageChain.RunPostProcessor == nullptr) return DropSolutionFile();
  StageChain.RunPostProcessor();
  closeStage();
  // A post-processor stage that did not write its block (the real one
  // writes it and names the file with its listing) has it written here.
  if (RunState.SolutionRecordsPending == 1) {
    // Finishing the file may change the error number. An earlier error is put back afterwards,
    // while a new one stands if there was none before.
    const int kept = Messages.ErrorNumber;
    WriteSolutionHeader();
    FinishSolutionFile();
    if (kept != 0) Messages.ErrorNumber = kept;
  }
  if (ProblemVariables.KPROB != 1) {
    const int kept = Messages.ErrorNumber;
    FinishSolutionFile();
    if (kept != 0) Messages.ErrorNumber = kept;
  }
  // Also reached after FinishSolutionFile, and RunMeshGenerator calls it once more, so it has to
  // tolerate a file that already has its final name.
  DropSolutionFile();
  if (UnitOpen(kSolutionUnit)) CloseUnit(kSolutionUnit);
}

// Declared ahead because the definition follows RunMeshGenerator. Both unnamed namespaces are the
// same one within a source file, so this names that very function.
void MeshGeneratorStage(const std::string& inputName);

}  // namespace

// The stage returns early in many places. Keeping it in a function of its own lets all those
// returns pass through the file handling below.
void RunMeshGenerator(const std::string& inputName) {
  MeshGeneratorStage(inputName);
  // In a chain, a stage that ended before the chain did leaves the earlier
  // solution file as it was; the mesh stage run on its own keeps what it
  // wrote (a mesh with bad triangles can be inspected).
  if (RunState.RunAllStages == 0)
    FinishSolutionFile();
  else
    DropSolutionFile();
  // A stage that stopped or failed leaves no boundary-point files behind
  // unless the settings keep TAPE36.
  if (UnitOpen(kTape37Unit)) CloseUnit(kTape37Unit, true);
  if (UnitOpen(kTape36Unit)) {
    CloseUnit(kTape36Unit);
    // The unit is closed first, as some systems refuse to remove an open file.
    if (RunSettings.SAVETAPE36 == 0) RemoveUnfinished(kTape36Name);
  }
}

namespace {

void MeshGeneratorStage(const std::string& inputName) {
  MeshGeneratorStateData& s = MeshGeneratorState;
  ProblemVariablesData& p = ProblemVariables;
  // 1.
  s.Tape37InUse = s.ExtraRegionFlag = s.LineCrossingMode = s.LineRegionMode = s.DrivePointMode = 0;
  s.InputNotOpened = 0;
  // Cleared at the start, as the checks below would take an error left by an earlier run for one
  // of their own.
  Messages.ErrorNumber = 0;
  RunState.StageName = "Trellan";

  // 2. The input.
  std::string name = Trimmed(inputName);
  // A blank name leaves the choice of input to ResolveInputFile; if the name is still blank
  // afterwards, the stage ends without raising an error. A given name is opened directly.
  if (name.empty()) {
    StageFileNames.InputFilePath.clear();
    StageFileNames.StageInputUnit = kStageInputUnit;
    RunState.StageInputExtension = "QT  ";
    ResolveInputFile();
    name = Trimmed(StageFileNames.StageInputPath);
    if (name.empty()) return;
    SavePreferences(name, PreferenceFile.PreferenceSlot);
  } else if (!OpenText(kStageInputUnit, name, UnitMode::Read)) {
    // Lets a caller tell an input that could not be opened from a failure later in the stage.
    s.InputNotOpened = 1;
    return;
  }
  NamelistReaderState.InputFileName = name;

  // 3, 4. Stamp, listing, boundary-point file.
  FileDateStamp(name, StageFileNames.InputFilePath, StageFileNames.InputFileStamp, StageFileNames.InputFileSize);
  RunState.ListingState = 2;
  if (!OpenText(kListingUnit, kListingName, UnitMode::Write)) return;
  CodeFamilyHeader(RunState.StageName, kListingUnit);
  // TAPE36 is read back by the mesh completion: only a regular file can give
  // back what was written.
  if (const std::error_code fault = ReadBackFault(kTape36Name)) return FileError(kTape36Name, fault);
  if (!OpenText(kTape36Unit, kTape36Name, UnitMode::Write)) return;
  // Belongs to the RemoveUnfinished calls further down; all of them apply only when the settings
  // do not keep the file.
  if (RunSettings.SAVETAPE36 == 0) MarkUnfinished(kTape36Name);

  // 5. Listing header.
  Listing("Program " + Trimmed(RunState.StageName) + "  " + Trimmed(EventPoll.ProgramVersion) + "  released " +
          Trimmed(EventPoll.ProgramReleaseDate));
  Listing("Program file: " + Trimmed(RunSettings.ProgramPath));
  Listing("Problem file: " + Trimmed(StageFileNames.InputFilePath) + " " + Trimmed(StageFileNames.InputFileStamp));
  if (!IsBlank(RunSettings.SettingsFileFullPath))
    Listing("QZ.INI file: " + Trimmed(RunSettings.SettingsFileFullPath) + " " + Trimmed(RunSettings.SettingsFileStamp));
  else
    Listing("No QZ.INI file found.");
  // Follows the line with the path, because the warning text refers to the QZ.INI file above it.
  if (RunSettings.SettingsOpenStatus != 0) SettingsWarning();

  // 6, 7. Sizes of the input; the line-region arrays.
  if (RunState.TuningMode != 1) {
    int status = 0;
    // The two passes fill different counts: the first the line-region values, the second the
    // namelists. Both must be complete before SetMeshCapacities.
    PrescanNamelists("REG", status);
    if (Messages.ErrorNumber > 0) return;
    PrescanNamelists("PO", status);
    if (Messages.ErrorNumber > 0) return;
    RewindUnit(kStageInputUnit);
  }
  SetMeshCapacities();
  AllocateLineRegionArrays();
  if (Messages.ErrorNumber > 0) return;

  // 8, 9. Material counts and tables.
  p.MaterialCount = 4;
  p.MaterialTableCount = 2;
  if (RunState.TuningMode != 1 && !MaterialAndKindPrepass()) return;
  AllocateMaterialTables();
  if (Messages.ErrorNumber > 0) return;

  // 10-12. Problem reset, title.
  ResetProblem();
  // Read again after the reset, because the earlier passes have left the input at its end.
  ReadTitleLines();
  if (Messages.ErrorNumber > 0) return;
  if (RunState.RunAllStages == 1) {
    RunState.SolutionRecordsPending = 0;
    EventPoll.StatusFirstLine = 1;
    EventPoll.StatusRestart = 1;
  }
  ShowTitle();

  // 13, 14.
  if (RunState.TuningMode != 1) {
    ScanRegions();
    if (Messages.ErrorNumber != 0) return;
  }
  s.FixedPointCount = 0;
  // Brings the reading back to the start of the namelists for RegionPass.
  ReadTitleLines();
  if (Messages.ErrorNumber > 0) return;
  s.MtGroupCount = 0;
  // The loop in RegionPass runs while this is 0, so a value left from an earlier run would skip
  // all regions.
  s.EndOfInputFlag = 0;
  platform::StatusBar(1, "Setting up the logical mesh...");
  PollUserEvents(" ");
  s.RegionCount = 0;

  // 15, 16. The regions, logical paths and line regions.
  if (!RegionPass()) return;

  // 17. TAPE36 completed.
  if (!CompleteBoundaryFile()) return;

  // 18. The mesh completion.
  if (StageChain.CompleteMesh == nullptr) return;
  // Needs TAPE36 complete and closed, which CompleteBoundaryFile has ensured; the unit is closed
  // again once the mesh has been built.
  StageChain.CompleteMesh();
  CloseUnit(kTape36Unit);
  if (RunSettings.SAVETAPE36 == 0) RemoveUnfinished(kTape36Name);
  // Error 493 does not end the stage here: the material records are still written, so that the
  // faulty mesh can be inspected, and the return after them keeps the solver from running on it.
  if (Messages.ErrorNumber == 493) {
    s.GeometryErrorFlag = 1;
  } else if (Messages.ErrorNumber > 0) {
    return;
  }

  // 19, 20. Material records; array usage.
  WriteMaterialRecords();
  if (s.GeometryErrorFlag == 1) return;
  if (RunSettings.ARRAYUSAGE == 1 || NamelistValues.IPDIAG != 0) WriteArrayUsage();

  // 21. The chain.
  RunChain();
}

}  // namespace

}  // namespace qz
