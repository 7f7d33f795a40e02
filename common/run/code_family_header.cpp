/*
 * Writes the opening block of a listing from constant tables and supplies its title line
 * separately. A program name is looked up once to get its table row, and the row's indexes then
 * select the family title and the author text. Both public functions build the title through the
 * same helper, so the title a caller asks for and the first line written to a unit agree. An
 * unknown name ends the work before anything is written.
 */
#include "common/run/code_family_header.h"

#include <array>
#include <string>

#include "common/text/line_reader.h"
#include "common/text/text.h"
#include "common/files/units.h"

namespace qz {

namespace {

// The two integers index kAuthorTexts and kFamilyTitles without a range check, so a new row needs
// authorText in 0..11 and family in 0..5, and reordering either table changes what existing rows
// print.
struct ProgramRow {
  const char* upperName;
  const char* displayName;
  int authorText;
  int family;
};

// The programs of this suite; the lookup compares all 8 characters.
constexpr ProgramRow kPrograms[] = {
    {"TRELLAN", "Trellan", 6, 0}, {"DTLOSCEN", "DTLoscen", 1, 0}, {"ELLFORM", "ELLFORM", 1, 0},
    {"ELLOSCEN", "ELLoscen", 1, 0}, {"OSCEN", "Oscen", 7, 0},     {"QZO", "QZO", 6, 0},
};

constexpr const char* kOrganisation = "RF Cavity Design Suite";

constexpr std::array<const char*, 6> kFamilyTitles = {
    "Torvel Quazel", "Static field codes", "Beam dynamics codes",
    "Magnet design codes", "Utility programs", "Plotting programs",
};

constexpr std::array<const char*, 12> kAuthorTexts = {
    "the suite's developers",
    "the cavity tuning team",
    "the static solver team",
    "the beam dynamics team",
    "the magnet design team",
    "the utilities team",
    "the mesh and post-processing team",
    "the RF solver team of the cavity design suite",
    "the plotting team",
    "the interpolation team",
    "the file conversion team",
    "the documentation team",
};

constexpr std::array<const char*, 4> kCredits = {
    "The mesh generator, the RF field solver and the field post-processor of this",
    "family follow the finite-difference method for cylindrically symmetric cavities.",
    "The tuning and construction programs build on them.",
    "The programs are maintained and provided by the RF Cavity Design Suite project.",
};

constexpr std::array<const char*, 8> kNotice = {
    "NOTICE",
    "These programs compute the fields, frequencies and figures of merit of",
    "accelerating cavities.  Results depend on the mesh and on the input given;",
    "check them against known cases before relying on them in a design.",
    "The programs are provided as they are, without warranty of any kind.",
    "Report faults together with the input files that show them.",
    "Files written by these programs may be read by the other programs of the",
    "suite; keep their formats unchanged.",
};

// Both sides of the comparison are brought to 8 characters and the given name is put in upper
// case, so "qzo" finds the row of "QZO". The pointer returned refers to the constant table and
// stays valid for the whole run.
const ProgramRow* FindProgram(std::string_view programName) {
  std::string name = Fixed(programName, 8);
  UpperCase(name);
  for (const auto& candidate : kPrograms)
    if (Fixed(candidate.upperName, 8) == name) return &candidate;
  return nullptr;
}

std::string FamilyTitle(const ProgramRow& row) {
  return std::string(kOrganisation) + " " + kFamilyTitles[static_cast<std::size_t>(row.family)];
}

}  // namespace

std::string CodeFamilyTitle(std::string_view programName) {
  const ProgramRow* row = FindProgram(programName);
  return row ? FamilyTitle(*row) : std::string();
}

void CodeFamilyHeader(std::string_view programName, int unit) {
  const ProgramRow* row = FindProgram(programName);
  if (!row || unit <= 0) return;

  WriteUnitLine(unit, FamilyTitle(*row));
  std::string author = Trimmed(kAuthorTexts[static_cast<std::size_t>(row->authorText)]);
  std::string program = "Program " + Trimmed(row->displayName) + " written by";
  // Authors of up to 36 characters share the line with the program. Index 6 has 33 and fits; index
  // 7, used by Oscen, has 45 and gets a line of its own.
  if (author.size() < 37) {
    WriteUnitLine(unit, program + " " + author);
  } else {
    WriteUnitLine(unit, program);
    WriteUnitLine(unit, author);
  }
  WriteUnitLine(unit, "");
  // The credits describe the field solver family only, so a row with another family index goes
  // straight from the blank line to the notice.
  if (row->family == 0) {
    for (const char* line : kCredits) WriteUnitLine(unit, line);
    WriteUnitLine(unit, "");
  }
  for (const char* line : kNotice) WriteUnitLine(unit, Fixed(line, 80));
  WriteUnitLine(unit, " ");
  WriteUnitLine(unit, " ");
}

}  // namespace qz
