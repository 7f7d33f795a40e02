/*
 * Writes the material data of the input to the listing and the solution file, adds two lines on
 * how full the work arrays are, and reports a node-adjustment file as an error. KPROB picks the
 * branch in both material functions: 0 takes the tables with B and G points, 1 takes the complex
 * Eps and Mu values. WriteMaterialRecords counts the user tables in MeshGeneratorState as their
 * records go out, and the advice on RHOGAM that it issues at the end reads that count. Nothing
 * here changes the material tables themselves.
 */
#include "mesh/generator/boundary_completion.h"

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "common/run/errors.h"
#include "common/text/fortran_format.h"
#include "common/problem/material_tables.h"
#include "common/text/number_format.h"
#include "common/problem/problem_constants.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/problem/solution_file.h"
#include "common/text/text.h"
#include "common/files/units.h"
#include "mesh/generator/mesh_generator_data.h"
#include "mesh/input/namelist_reader.h"

namespace qz {

namespace {

// Text is dropped without an error when the listing unit is not open, so callers need no check of
// their own.
void Listing(const std::string& line) {
  if (UnitOpen(kListingUnit)) WriteUnitLine(kListingUnit, line);
}

bool Given(double value) { return !IsUnset(value); }

// Value text of the static listing: the shortest exact form, 7 digits.
std::string Value(double value) {
  // Width 0 asks for no fixed field, and whatever blanks still lead are cut so that the caller
  // alone decides the column.
  std::string text = FormatReal(value, 0, 7);
  return text.erase(0, text.find_first_not_of(' '));
}

void StaticListing() {
  const ProblemVariablesData& p = ProblemVariables;
  const MaterialInputTablesData& m = MaterialInputTables;
  Listing("");
  Listing("Torvel and Kesdra material data:");
  Listing("  MTID  LEN MTYPE AEASY  GAMPER        X0A          Y0A          PHIA    AMULT  HCEPT        BCEPT        "
          "GAMMA");
  // The count of tables may exceed what the input arrays hold, so the smaller of the two bounds
  // the loops.
  const int tables = std::min(p.MaterialTableCount, m.mtypemtsu.High());
  for (int i = 1; i <= tables; ++i) {
    // Three fields of 5 fill columns 1 to 15, and the values follow from column 20.
    std::string row = fortran::I(i, 5) + fortran::I(m.mtlengthsu(i), 5) + fortran::I(m.mtypemtsu(i), 5);
    // A value starts at its column, or one blank after the text when that
    // already reaches it.
    auto put = [&](double value, std::size_t column) {
      if (!Given(value)) return;
      const std::size_t at = column - 1;
      // For column 20 the row of 15 characters gets 4 blanks and the value starts at index 19. An
      // unset value adds nothing, so its column stays blank and the next value still finds its own
      // place.
      row = row.size() < at ? row + std::string(at - row.size(), ' ') : row + " ";
      row += Value(value);
    };
    put(m.aeasymtsu(i), 20);
    const double values[] = {m.gampermtsu(i), m.x0amtsu(i), m.y0amtsu(i), m.phiamtsu(i),
                             m.amultmtsu(i),  m.hceptmtsu(i), m.bceptmtsu(i), m.gammamtsu(i)};
    const std::size_t columns[] = {26, 40, 53, 66, 75, 81, 94, 107};
    for (int c = 0; c < 8; ++c) put(values[c], columns[c]);
    Listing(std::string(TrimRight(row)));
  }
  // A second pass prints the point tables after the summary. Only entries with a positive length
  // have points, and the first index of btablesu and gtablesu is the point, the second the table.
  for (int i = 1; i <= tables; ++i) {
    const int n = m.mtlengthsu(i);
    if (n <= 0) continue;
    Listing("");
    Listing("User's material table " + IntegerTextTrimmed(i) + ", " + IntegerTextTrimmed(n) + " points:");
    Listing("   N      BT            GT");
    for (int j = 1; j <= n; ++j)
      Listing(fortran::I(j, 4) + fortran::E(m.btablesu(j, i), 15, 6, 0, 1) + fortran::E(m.gtablesu(j, i), 15, 6, 0, 1));
  }
}

void RfListing() {
  const ProblemVariablesData& p = ProblemVariables;
  const MaterialInputTablesData& m = MaterialInputTables;
  Listing("");
  Listing("Quazel material data:");
  Listing("MAT       Re(Eps)       Im(Eps)           Re(Mu)        Im(Mu)");
  const int tables = std::min(p.MaterialTableCount, m.epsmtsu.High());
  for (int i = 1; i <= tables; ++i) {
    const auto eps = m.epsmtsu(i), mu = m.fmumtsu(i);
    // A table whose real part of Eps was not given is left out, even if Mu was.
    if (IsUnset(eps.real())) continue;
    Listing(fortran::I(i, 3) + "  " + fortran::E(eps.real(), 16, 6, 0, 1) + fortran::E(eps.imag(), 14, 6, 0, 1) +
            "  " + fortran::E(mu.real(), 16, 6, 0, 1) + fortran::E(mu.imag(), 14, 6, 0, 1));
  }
}

// Warnings 190, 191 with the advice on RHOGAM.
void RelaxationAdvice() {
  const ProblemVariablesData& p = ProblemVariables;
  const MaterialInputTablesData& m = MaterialInputTables;
  const MeshGeneratorStateData& s = MeshGeneratorState;
  // mshapesu is indexed by material number: table numbers beyond it are not read.
  for (int i = 1; i <= p.MaterialTableCount && i <= m.mshapesu.High(); ++i)
    if (m.mshapesu(i) > 0) return;
  // The exact comparison with 0.08 is meant to hit the default only. Any other RHOGAM, a nonzero
  // MODE or a positive mshapesu entry ends the advice here.
  if (p.MODE != 0 || p.RHOGAM != 0.08) return;
  struct Raised {
    int number;
    std::vector<std::string> lines;
    std::string sentence;
  };
  // Both warnings can apply at once. They are collected first so that the shared advice is printed
  // once, after the last of them.
  std::vector<Raised> raised;
  if (s.InternalIronTableUsed == 1)
    raised.push_back({190,
                      {"This problem uses one of the internal permeability table for vanadium permendur,",
                       "and variable RHOGAM has the default setting 0.08."},
                      "This problem uses one of the internal permeability table for vanadium permendur, and variable "
                      "RHOGAM has the default setting 0.08."});
  if (s.UserTableCount > 0)
    raised.push_back({191,
                      {"This problem has at least one user-supplied permeability table, and variable ",
                       "RHOGAM has the default setting 0.08."},
                      "This problem has at least one user-supplied permeability table, and variable RHOGAM has the "
                      "default setting 0.08."});
  if (raised.empty()) return;
  for (const Raised& r : raised) {
    // With two entries the number left in Messages is that of the second, 191.
    Messages.WarningNumber = r.number;
    Listing("");
    Listing("Warning" + fortran::I(r.number, 4));
    for (const auto& line : r.lines) Listing(line);
  }
  Listing("If Torvel has trouble with convergence, try other values for the");
  Listing("under-relaxation parameter RHOGAM in the range 0.0005 to 0.1.");
  Listing("(Kesdra does not use RHOGAM.)");
  const Raised& last = raised.back();
  SetMessageText(Trimmed(last.sentence) + "  If Torvel has trouble with convergence, try other values for the " +
                 "under-relaxation parameter RHOGAM in the range 0.0005 to 0.1.  (Kesdra does not use RHOGAM.)");
  // Each warning reaches the listing, but the box shows only the last one, and only when its show
  // flag is 1.
  if (Messages.WarningShowFlags(last.number) == 1) WarningBox(Messages.MessageText, 2 * RunSettings.MessageTime);
}

std::string UsageLine(const std::string& label, int size, int used) {
  // A size of zero gives 0.0% instead of a division by zero; 250 used of 1000 gives 25.0%.
  const double share = size > 0 ? 100.0 * static_cast<double>(used) / static_cast<double>(size) : 0.0;
  return label + " allocated =" + fortran::I(size, 8) + ", used =" + fortran::I(used, 8) + "," +
         fortran::F(share, 7, 1) + "%";
}

}  // namespace

void WriteMaterialListing() {
  const ProblemVariablesData& p = ProblemVariables;
  // Without material groups (KPROB 0) or with NMATR at zero (KPROB 1) the listing gets no heading
  // either.
  if (p.KPROB == 0 && MeshGeneratorState.MtGroupCount > 0) {
    StaticListing();
  } else if (p.KPROB == 1 && p.NMATR > 0) {
    RfListing();
  }
}

void WriteMaterialRecords() {
  const ProblemVariablesData& p = ProblemVariables;
  const MaterialInputTablesData& m = MaterialInputTables;
  MeshGeneratorStateData& s = MeshGeneratorState;
  if (p.KPROB == 0) {
    RecordBuilder first;
    for (int i = 1; i <= p.MaterialTableCount; ++i) {
      // Entries beyond the input arrays are written as zeros. The record then holds nine reals and
      // two integers for each of the MaterialTableCount tables, whatever the arrays' size.
      const bool in = i <= m.mtypemtsu.High();
      for (const auto* a : {&m.aeasymtsu, &m.gampermtsu, &m.x0amtsu, &m.y0amtsu, &m.phiamtsu, &m.amultmtsu,
                            &m.hceptmtsu, &m.bceptmtsu, &m.gammamtsu})
        first.Real64(in ? (*a)(i) : 0.0);
      first.Int32(in ? m.mtlengthsu(i) : 0).Int32(in ? m.mtypemtsu(i) : 0);
    }
    // Material numbers start at 0, so this part has MaterialCount + 1 entries of one real and two
    // integers.
    for (int mat = 0; mat <= p.MaterialCount; ++mat) {
      const bool in = mat <= m.mattblsu.High();
      first.Real64(in ? m.stacksu(mat) : 0.0).Int32(in ? m.mattblsu(mat) : 0).Int32(in ? m.mshapesu(mat) : 0);
    }
    // A failed write ends the function: no point tables follow and no advice is given.
    if (!WriteSolutionRecord(first.Data())) return;
    // Each table with points gets a record of its own, in table order, as B, G pairs. The lengths
    // stand in the first record, so that one has to be written before these.
    for (int i = 1; i <= p.MaterialTableCount && i <= m.mtypemtsu.High(); ++i) {
      const int n = m.mtlengthsu(i);
      if (n <= 0) continue;
      RecordBuilder table;
      for (int j = 1; j <= n; ++j) table.Real64(m.btablesu(j, i)).Real64(m.gtablesu(j, i));
      if (!WriteSolutionRecord(table.Data())) return;
      // Counted only after the record is written. RelaxationAdvice depends on the final count for
      // warning 191, so it is called after this loop.
      ++s.UserTableCount;
    }
    RelaxationAdvice();
  } else if (p.KPROB == 1 && s.MtGroupCount > 0) {
    // One record takes all tables, four reals each: the real and imaginary parts of Eps, then of
    // Mu, with zeros past the end of the arrays.
    RecordBuilder record;
    for (int i = 1; i <= p.MaterialTableCount; ++i) {
      const bool in = i <= m.epsmtsu.High();
      const std::complex<double> eps = in ? m.epsmtsu(i) : 0.0, mu = in ? m.fmumtsu(i) : 0.0;
      record.Real64(eps.real()).Real64(eps.imag()).Real64(mu.real()).Real64(mu.imag());
    }
    WriteSolutionRecord(record.Data());
  }
}

void WriteArrayUsage() {
  const MeshGeneratorSizesData& z = MeshGeneratorSizes;
  const BoundaryListsData& b = BoundaryLists;
  const FixedPointListData& f = FixedPointList;
  // Counts the entries before the first zero, which marks the end of the used part. A full list
  // has no zero and gives its whole length.
  auto leading = [](const auto& list) {
    int n = 0;
    for (const auto value : list.data) {
      if (value == 0) break;
      ++n;
    }
    return n;
  };
  Listing(UsageLine("   mxlog", z.mxlog, leading(b.kr)));
  Listing(UsageLine("maxinput", z.maxinput, leading(f.nti)));
}

// The format of a node-adjustment file is not defined for this system: a
// file found is reported rather than silently ignored.
void ApplyNodeAdjustments(const std::string& fileName) {
  // The file is not opened here; every call raises error 390 with its name.
  RaiseError(390,
             {"The file " + fileName + " of displaced node coordinates cannot be read:",
              "node adjustment files are not supported.  Remove the file or set MODT36 = 0."},
             "The file " + fileName + " of displaced node coordinates cannot be read: node adjustment files are "
             "not supported.  Remove the file or set MODT36 = 0.");
}

}  // namespace qz
