// The start of a tuning or construction program: its main window at the
// place and size saved in its preference slot, and the choice of its control
// file from the command line or the file dialog.
#pragma once

#include <initializer_list>
#include <string>

namespace qz {

// Exit code when the user declines to choose a control file.
inline constexpr int kExitNoControlFile = 70;

// Opens the main window at the slot's saved place and size; without a saved
// size, a part of the screen (none when there is no screen to measure).
void OpenProgramWindow(int slot, int windowFlags);

// Sets ControlFile.ControlFileName: the first argument as typed, else, when
// it has no extension, with the first of the extensions whose file exists;
// else the file dialog in the directory of the slot's last file. A missing
// file gets the OK/Cancel box; Cancel or a cancelled dialog ends the program
// with kExitNoControlFile.
void SelectControlFile(int slot, std::initializer_list<const char*> extensions, const std::string& filter);

}  // namespace qz
