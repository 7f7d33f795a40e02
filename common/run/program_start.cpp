/*
 * Checks the command line, opens the main window and settles which control file a program works
 * on. StartProgram comes first: it stores the arguments and the usage that EndWithoutInputFile may
 * print later. OpenProgramWindow and SelectControlFile both read the program's slot in
 * PreferenceFile, so ReadPreferences has to run before them for saved values to count.
 * SelectControlFile leaves its result in ControlFile.ControlFileName and returns only with a name
 * that ExistingFileName has accepted.
 */
#include "common/run/program_start.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/run/code_family_header.h"
#include "common/run/event_poll.h"
#include "common/run/files.h"
#include "common/text/line_reader.h"
#include "common/run/preferences.h"
#include "common/run/run_log.h"
#include "common/run/settings.h"
#include "common/run/standard_output.h"
#include "common/text/text.h"
#include "platform/platform.h"

namespace qz {

namespace {

// The running program's usage, kept for the case where no control file can
// be chosen.
std::optional<ProgramUsage> RunningProgramUsage;

// OK returns, Cancel (or no one to answer) ends the program.
void FileMissingBox(const std::string& name) {
  // OK simply returns, with the control file name still blank, which is what sends
  // SelectControlFile on to its dialog.
  if (!platform::AskOkCancel(name,
                             "This file does not exist.  Press Cancel to quit.\nOr, press OK to choose a different file."))
    EndWithoutInputFile();
}

}  // namespace

std::string VersionText(std::string_view programName) {
  std::string text = std::string(programName) + " " + Trimmed(EventPoll.ProgramVersion) + "  released " +
                     Trimmed(EventPoll.ProgramReleaseDate) + "\n";
  const std::string family = CodeFamilyTitle(programName);
  if (!family.empty()) text += family + "\n";
  return text;
}

std::string UsageText(const ProgramUsage& usage) {
  // The line for code 75 appears only when Busy is set, and the wording for 130 follows StopMenu.
  return std::string(usage.Text) + "\nExit codes:\n  0    normal end\n  1    " + std::string(usage.InputFault) +
         "\n  2    " + std::string(usage.RunFailure) +
         "\n  64   an unknown option or an extra argument on the command line"
         "\n  70   no file named or chosen, or the named file does not exist" +
         (usage.Busy.empty() ? std::string() : "\n  75   " + std::string(usage.Busy)) +
         "\n  129  stopped by SIGHUP (the terminal closed)\n  130  " +
         (usage.StopMenu ? "stopped by the user (the stop menu, or Ctrl-C: SIGINT)" : "stopped by Ctrl-C (SIGINT)") +
         "\n  143  stopped by SIGTERM\n";
}

namespace {

// The usage line: the usage text up to its first empty line.
std::string UsageLine(const ProgramUsage& usage) {
  const std::string_view text = usage.Text;
  const std::size_t end = text.find("\n\n");
  // end + 1 keeps the newline that closes the line: for "Usage: x\n\nMore" end is 8 and the first
  // 9 characters are returned. A text without an empty line is returned whole.
  return std::string(text.substr(0, end == std::string_view::npos ? text.size() : end + 1));
}

[[noreturn]] void RefuseCommandLine(const ProgramUsage& usage, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n%s", std::string(usage.Name).c_str(), what.c_str(), UsageLine(usage).c_str());
  platform::ExitProgram(kExitCommandLine);
}

}  // namespace

void StartProgram(int argc, char** argv, const ProgramUsage& usage) {
  platform::SetProgramArguments(argc, argv);
  // From the start, so that a signal at the first box or prompt reaches the stop path.
  platform::CatchStopSignals();
  // The copy holds string views only, so the texts behind the usage must live as long as the
  // program.
  RunningProgramUsage = usage;
  NameStandardOutputWriter(usage.Name);
  // "--" ends the options: an argument after it is a file name even when it
  // starts with "-". It is dropped from the arguments the program reads.
  std::vector<std::string> arguments = platform::ProgramArguments();
  // The search starts after the program name; the min keeps the start within range when the list
  // is empty.
  const auto end = std::find(arguments.begin() + std::min<std::size_t>(arguments.size(), 1), arguments.end(), "--");
  // An index, not an iterator, because it is still needed after the erase below. With "prog -- -a"
  // it is 1; once "--" is gone, "-a" stands at 1, is not below optionCount and passes as a file
  // name.
  const std::size_t optionCount = static_cast<std::size_t>(end - arguments.begin());
  // A pass of its own ahead of the refusals, so --help or --version is answered even when an
  // unknown option precedes it.
  for (std::size_t k = 1; k < optionCount; ++k) {
    const std::string& option = arguments[k];
    if (option == "-h" || option == "--help") {
      PrintOut(UsageText(usage));
      platform::ExitProgram(0);
    }
    if (option == "--version") {
      PrintOut(VersionText(usage.Name));
      platform::ExitProgram(0);
    }
  }
  if (end != arguments.end()) {
    arguments.erase(end);
    platform::SetProgramArguments(arguments);
  }
  for (std::size_t k = 1; k < arguments.size(); ++k) {
    const std::string& argument = arguments[k];
    // A lone "-" is not taken as an option; it passes as a file name.
    if (k < optionCount && argument.size() > 1 && argument.front() == '-')
      RefuseCommandLine(usage, "unknown option " + argument);
    if (k >= 2) RefuseCommandLine(usage, "extra argument " + argument);
  }
}

void EndWithoutInputFile() {
  // Started without a file and nobody to choose one: say how to name it.
  const std::vector<std::string>& arguments = platform::ProgramArguments();
  // A blank argument counts as no name.
  const bool named = arguments.size() >= 2 && !IsBlank(arguments[1]);
  if (!named && !platform::Interactive() && RunningProgramUsage)
    std::fputs(UsageText(*RunningProgramUsage).c_str(), stderr);
  platform::ExitProgram(kExitNoControlFile);
}

void OpenProgramWindow(int slot, int windowFlags) {
  const PreferenceFileData& p = PreferenceFile;
  platform::WindowGeometry g{p.WindowX(slot), p.WindowY(slot), p.WindowWidth(slot), p.WindowHeight(slot)};
  // Unsaved sizes are -1. Only the size is replaced here; the saved position stays as it is.
  if (g.width < 1 || g.height < 1) {
    const platform::ScreenDimensions screen = platform::ScreenSize();
    const bool measured = screen.width > 0 && screen.height > 0;
    // A screen of 1920 by 1040 gives a window of 900 by 600.
    g.width = measured ? screen.width * 15 / 32 : -1;
    g.height = measured ? screen.height * 30 / 52 : -1;
  }
  platform::OpenMainWindow(g, windowFlags + RunSettings.NoScreenMode);
  SetMainWindowFont();
}

std::string ExistingFileName(const std::string& name, std::span<const char* const> extensions) {
  if (FileExists(name)) return name;
  int rootLength = 0;
  std::string extension;
  SplitExtension(name, rootLength, extension);
  // A name that has its own extension is never completed with another one.
  if (!extension.empty()) return {};
  const std::string root = name.substr(0, static_cast<std::size_t>(rootLength));
  // The order of the list decides when several of the files exist.
  for (const char* tried : extensions)
    if (FileExists(root + tried)) return root + tried;
  return {};
}

void SelectControlFile(int slot, std::initializer_list<const char*> extensions, const std::string& filter) {
  // The span only borrows the caller's list, which lasts for the duration of this call.
  const std::span<const char* const> tried(extensions.begin(), extensions.size());
  std::string& name = ControlFile.ControlFileName;
  name.clear();
  TokenizeCommandLine();
  const std::string candidate = FieldTable.FieldLength[1] >= 1 ? FieldText(1) : std::string();
  if (!IsBlank(candidate)) {
    // Looked up before ChangeToFileDirectory can change the current directory, so a relative name
    // counts from where the program was started.
    name = ExistingFileName(candidate, tried);
    if (IsBlank(name)) FileMissingBox(candidate);
  }
  while (IsBlank(name)) {
    std::string directory;
    std::string proposed;
    // Changes the directory of the whole process, not just the dialog's. The proposed name has no
    // directory part and is blank when the last file is gone.
    ChangeToFileDirectory(PreferenceFile.LastFile(slot), directory, proposed);
    const std::string chosen = platform::SelectFile("Select file name", filter, proposed);
    if (IsBlank(chosen)) EndWithoutInputFile();
    name = ExistingFileName(chosen, tried);
    // After OK the name is still blank, so the loop shows the dialog again.
    if (IsBlank(name)) FileMissingBox(chosen);
  }
}

}  // namespace qz
