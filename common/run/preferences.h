// The preference file "QZ95.PRF": for every program of the suite (38 slots)
// the last file it worked on and its main window's position and size. Each
// program rewrites the whole file and changes only its own slot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/run/indexed.h"

namespace qz {

inline constexpr int kPreferenceSlots = 38;

struct PreferenceFileData {
  // The running program's slot (1..38); not stored in the file.
  int PreferenceSlot = 0;
  // -1 = none saved.
  IndexedArray<int, 1, kPreferenceSlots> WindowX = NoneSaved();
  IndexedArray<int, 1, kPreferenceSlots> WindowY = NoneSaved();
  IndexedArray<int, 1, kPreferenceSlots> WindowWidth = NoneSaved();
  IndexedArray<int, 1, kPreferenceSlots> WindowHeight = NoneSaved();
  // Full path of each program's last file (256 characters in the file);
  // blank = none. Slots 33..38 are the category slots.
  IndexedArray<std::string, 1, kPreferenceSlots> LastFile;
  std::string PreferenceFileName = "QZ95.PRF";
  // The file last read or written successfully; blank until then.
  std::string PreferenceFilePath;

  static IndexedArray<int, 1, kPreferenceSlots> NoneSaved() {
    IndexedArray<int, 1, kPreferenceSlots> a;
    a.Fill(-1);
    return a;
  }
};

extern PreferenceFileData PreferenceFile;

// Sets every slot to none, then reads the file from QZDIR, else from the
// first PATH directory that holds it.
void ReadPreferences();

// Records the file (as its full path) and the main window's geometry in the
// slot and rewrites the whole file. A category keyword "RF", "STATIC",
// "NEWRF" or "NEWSTATIC" and a category file also fill the category slots.
void SavePreferences(std::string_view fileName, int slot, std::optional<std::string_view> categoryFile = {},
                     std::optional<std::string_view> categoryKeyword = {});

// Makes the directory of an absolute file name current (its nearest existing
// parent when it is gone) and returns that directory and the file's name
// (blank unless the file is in the now current directory). Both outputs are
// blank when nothing could be done.
void ChangeToFileDirectory(std::string_view fileName, std::string& directory, std::string& file);

}  // namespace qz
