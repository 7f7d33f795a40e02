// The start of a program of the suite: its options (-h, --help, --version),
// its main window at the place and size saved in its preference slot, and the
// choice of its control file from the command line or the file dialog.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace qz {

// Exit code when the user declines to choose a control file.
inline constexpr int kExitNoControlFile = 70;
// Exit code of a command line the program cannot take: an unknown option or
// an argument beyond the file name.
inline constexpr int kExitCommandLine = 64;

// What a program says of itself: its name as the code-family header knows
// it, its usage text (what it does, its argument, where its files go), and
// what its exit codes 1 and 2 mean; the other codes are the suite's.
struct ProgramUsage {
  std::string_view Name;
  std::string_view Text;
  std::string_view InputFault;    // exit code 1
  std::string_view RunFailure;    // exit code 2
  bool StopMenu = true;           // Ctrl-C at a terminal opens the stop menu
  std::string_view Busy = {};     // exit code 75: another run holds what this one would write
};

// The usage text followed by the exit codes, as -h prints it.
std::string UsageText(const ProgramUsage& usage);

// Takes the program's arguments and handles its options: -h or --help print
// the usage on stdout, --version the program's name and version; both end
// the program with exit code 0. Any other word beginning with '-' is an
// unknown option, and an argument after the file name an extra one: either
// is refused on stderr, by its name and the usage line, with exit code
// kExitCommandLine. The file name is left to the program. Keeps the usage
// for the case where no file to work on can be chosen.
void StartProgram(int argc, char** argv, const ProgramUsage& usage);

// What --version prints: "<name> <version>  released <date>" and the
// program's family as its code-family header names it.
std::string VersionText(std::string_view programName);

// Ends the program when no file to work on was named or chosen, with
// kExitNoControlFile; prints the usage on stderr first when the command
// line named none and nobody is at a terminal to choose one.
[[noreturn]] void EndWithoutInputFile();

// Opens the main window at the slot's saved place and size; without a saved
// size, a part of the screen (none when there is no screen to measure).
void OpenProgramWindow(int slot, int windowFlags);

// The name as typed when that file exists, else, when the name has no
// extension, the name with the first of the extensions whose file exists;
// blank when none does.
std::string ExistingFileName(const std::string& name, std::span<const char* const> extensions);

// Sets ControlFile.ControlFileName: the first argument, else the file dialog
// in the directory of the slot's last file, each completed by
// ExistingFileName. A missing file gets the OK/Cancel box; Cancel or a
// cancelled dialog ends the program (EndWithoutInputFile).
void SelectControlFile(int slot, std::initializer_list<const char*> extensions, const std::string& filter);

}  // namespace qz
