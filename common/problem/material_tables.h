// The material data of a problem: the mesh generator's copy of the MT groups
// of its input, and the per-material tables of the solvers. Allocated by the
// mesh generator's AllocateMaterialTables; read by the solver, the
// post-processor and the solution-file writer.
//
// Counts: NMAT = MaterialCount (highest material number), NTAB =
// MaterialTableCount (highest material-table number). The input tables are
// indexed by table number and by material number alike (an RF region's
// table is its material number), so each of them spans max(NMAT, NTAB); the
// solvers' arrays are indexed by material number and span NMAT.
#pragma once

#include <complex>

#include "common/run/indexed.h"

namespace qz {

inline constexpr int kMaterialTableRows = 201;

struct MaterialInputTablesData {
  bool Allocated = false;
  IndexedVector<int, 0> mtlengthsu;  // entries of a table's B curve (0 = none)
  IndexedVector<int> mtypemtsu;      // kind of curve: 1 BGAM, 2 BMU, 3 BH
  IndexedVector<int, 0> mattblsu;    // table number of a material
  IndexedVector<int, 0> mshapesu;    // shape code of a material
  IndexedMatrix<double> btablesu;    // (1..201, table) B entries
  IndexedMatrix<double> gtablesu;    // (1..201, table) gamma entries
  IndexedVector<double, 0> stacksu;  // stacking factor of a material
  IndexedVector<double> aeasymtsu, gampermtsu, x0amtsu, y0amtsu, phiamtsu, amultmtsu, hceptmtsu, bceptmtsu,
      gammamtsu;
  IndexedVector<std::complex<double>> epsmtsu;  // EPSILON of a table
  IndexedVector<std::complex<double>> fmumtsu;  // MU of a table
};

// The solvers' material tables: relative permittivity and permeability of
// each material number from 1.
struct MaterialTablesData {
  bool Allocated = false;
  IndexedVector<std::complex<double>> epsmt;
  IndexedVector<std::complex<double>> fmumt;
};

// Per-material values of the solvers, from material 0 (outside the problem).
struct MaterialSolverArraysData {
  IndexedVector<double, 0> reps;  // reciprocal relative permittivity
  IndexedVector<double, 0> fmu;   // relative permeability
};

inline MaterialInputTablesData MaterialInputTables;
inline MaterialTablesData MaterialTables;
inline MaterialSolverArraysData MaterialSolverArrays;

}  // namespace qz
