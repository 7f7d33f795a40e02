// The block store of the trial solve: the eliminated (vector, block) pairs
// of the forward elimination, kept last in first out until the back
// substitution takes them again. Every call first gives a pending Escape its
// stop menu; Stop there ends the stage with error 56.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace qz {

inline constexpr int kStoreSetUp = 0;
inline constexpr int kStorePush = 1;
inline constexpr int kStorePop = 2;

// mode 0: an empty store for up to m pairs of n reals and n x n reals, the
// blocks in memory unless STORETEMPDATAINRAM is NO or MAXMEMAVAILABLE leaves
// too little room (errors 508, 505). mode 1: push a copy of vector(1..n) and
// the n x n block. mode 2: pop the newest pair into vector and block.
void TempDataStore(std::span<double> vector, std::span<double> block, int n, int m, int mode);

// Closes the scratch file of the blocks with deletion while it is open.
void CloseScratchFile();

// The system calls behind the scratch file and the memory figure of the
// memory rule; tests put failing or fixed ones in their place.
inline int (*ScratchCreate)(char* pathTemplate) = [](char* t) { return ::mkostemp(t, O_CLOEXEC); };
inline ssize_t (*ScratchWrite)(int, const void*, std::size_t, off_t) = &::pwrite;
inline ssize_t (*ScratchRead)(int, void*, std::size_t, off_t) = &::pread;
inline std::int64_t (*AvailableMemoryQuery)() = &platform::AvailableMemoryKB;

}  // namespace qz
