// One seam for the allocations whose failure the stages report as numbered
// errors (290, 301, 302, 304, 307, 310, ...): a stage runs its allocation
// through TryAllocate with the error number it would raise, and tests make a
// chosen allocation fail as an exhausted allocator would.
#pragma once

#include <new>
#include <stdexcept>

namespace qz {

// Consulted before each allocation with its error number; returning false
// makes that allocation fail. Null in the programs; tests set it.
inline bool (*AllocationCheck)(int errorNumber) = nullptr;

// Runs the allocation; false when the allocator (or the test seam) fails.
template <typename Allocation>
bool TryAllocate(int errorNumber, Allocation allocate) {
  if (AllocationCheck != nullptr && !AllocationCheck(errorNumber)) return false;
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace qz
