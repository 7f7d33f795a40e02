// The per-problem parameter tables of the control files: problems by
// columns, problem index fastest, both 1-based.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>

namespace qz {

template <typename T, int Problems, int Columns>
struct ProblemColumnArray {
  std::array<T, static_cast<std::size_t>(Problems) * Columns> data{};
  T& operator()(int problem, int column) {
    assert(problem >= 1 && problem <= Problems && column >= 1 && column <= Columns);
    return data[static_cast<std::size_t>((column - 1) * Problems + problem - 1)];
  }
  const T& operator()(int problem, int column) const {
    assert(problem >= 1 && problem <= Problems && column >= 1 && column <= Columns);
    return data[static_cast<std::size_t>((column - 1) * Problems + problem - 1)];
  }
  static constexpr int ProblemCapacity() { return Problems; }
  static constexpr int ColumnCount() { return Columns; }
};

}  // namespace qz
