// Shared pieces of the fuzz harnesses: one private run directory per process
// (the current directory of every run, emptied before each run, removed at
// exit, and named by QZDIR, QZINI, PATH and HOME so that settings and
// preference files are looked for and written only there), a fresh run
// environment with the scripted platform, and the input written as a file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "tests/common/test_support.h"

namespace qz::fuzz {

inline const std::filesystem::path& RunDirectory() {
  // Never destroyed, so that the removal at exit still knows it.
  static const std::filesystem::path* directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qzfuzz.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    for (const char* name : {"QZDIR", "QZINI", "PATH", "HOME"}) setenv(name, pattern.c_str(), 1);
    unsetenv("SCREENOUTPUT");
    return new std::filesystem::path(pattern);
  }();
  static const bool removedAtExit = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(*directory, ec);
  }) == 0;
  (void)removedAtExit;
  return *directory;
}

// Makes the run directory current and empty, and every run-wide area of
// common/ fresh with a new scripted platform.
inline platform::ScriptedBackend& FreshRun() {
  platform::ScriptedBackend& script = testing::FreshRunEnvironment();
  const std::filesystem::path& directory = RunDirectory();
  if (chdir(directory.c_str()) != 0) std::abort();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
    std::filesystem::remove_all(entry.path(), ec);
  return script;
}

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Writes the bytes as a file of the run directory.
inline void WriteInput(const char* name, std::string_view bytes) {
  std::FILE* file = std::fopen(name, "wb");
  if (!file) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

// A fault the harness checks for itself: the fuzzer records the input.
#define QZ_FUZZ_CHECK(condition)                                                     \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

}  // namespace qz::fuzz
