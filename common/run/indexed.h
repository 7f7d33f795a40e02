// Arrays whose index base is part of their meaning (1..N, 0..N, 101..220):
// a(i) reads like the program logic, with no ad-hoc offsets at the call site.
#pragma once

#include <array>
#include <cassert>
#include <vector>

namespace qz {

// Fixed bounds Lo..Hi.
template <typename T, int Lo, int Hi>
struct IndexedArray {
  std::array<T, Hi - Lo + 1> data{};
  T& operator()(int i) {
    assert(i >= Lo && i <= Hi);
    return data[i - Lo];
  }
  const T& operator()(int i) const {
    assert(i >= Lo && i <= Hi);
    return data[i - Lo];
  }
  static constexpr int Low() { return Lo; }
  static constexpr int High() { return Hi; }
  void Fill(const T& value) { data.fill(value); }
};

// Run-time upper bound with a fixed lower bound (allocated as a problem needs).
template <typename T, int Lo = 1>
struct IndexedVector {
  std::vector<T> data;
  T& operator()(int i) {
    assert(i >= Lo && i - Lo < static_cast<int>(data.size()));
    return data[i - Lo];
  }
  const T& operator()(int i) const {
    assert(i >= Lo && i - Lo < static_cast<int>(data.size()));
    return data[i - Lo];
  }
  // Bounds Lo..high, every element set to the value.
  void Allocate(int high, const T& value = T()) { data.assign(high >= Lo ? high - Lo + 1 : 0, value); }
  int High() const { return Lo + static_cast<int>(data.size()) - 1; }
};

}  // namespace qz

namespace qz {

// A matrix with 1-based rows and columns, stored column by column.
template <typename T>
struct IndexedMatrix {
  std::vector<T> data;
  int rows = 0;
  int columns = 0;
  T& operator()(int i, int j) {
    assert(i >= 1 && i <= rows && j >= 1 && j <= columns);
    return data[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int i, int j) const {
    assert(i >= 1 && i <= rows && j >= 1 && j <= columns);
    return data[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(i - 1)];
  }
  void Allocate(int r, int c, const T& value = T()) {
    rows = r;
    columns = c;
    data.assign(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), value);
  }
};

}  // namespace qz
