/*
 * Opens a program's main window and settles which control file it runs on. Both steps use a
 * preference slot: one takes the window's place and size from it, the other the last file, whose
 * directory the dialog starts from. The chosen name goes into the shared ControlFile record, which
 * stays blank until an existing file is found; that blankness alone keeps the dialog loop going.
 */
#include "common/program_start.h"

#include "common/event_poll.h"
#include "common/files.h"
#include "common/line_reader.h"
#include "common/preferences.h"
#include "common/run_log.h"
#include "common/settings.h"
#include "common/text.h"
#include "platform/platform.h"

namespace qz {

namespace {

// OK returns, Cancel (or no one to answer) ends the program.
void FileMissingBox(const std::string& name) {
  if (!platform::AskOkCancel(name,
                             "This file does not exist.  Press Cancel to quit.\nOr, press OK to choose a different file."))
    platform::ExitProgram(kExitNoControlFile);
}

}  // namespace

void OpenProgramWindow(int slot, int windowFlags) {
  const PreferenceFileData& p = PreferenceFile;
  platform::WindowGeometry g{p.WindowX(slot), p.WindowY(slot), p.WindowWidth(slot), p.WindowHeight(slot)};
  // One side below 1 replaces both, while the saved position stays. In integer arithmetic a 1920
  // by 1080 screen gives 1920 * 15 / 32 = 900 by 1080 * 30 / 52 = 623.
  if (g.width < 1 || g.height < 1) {
    const platform::ScreenDimensions screen = platform::ScreenSize();
    const bool measured = screen.width > 0 && screen.height > 0;
    g.width = measured ? screen.width * 15 / 32 : -1;
    g.height = measured ? screen.height * 30 / 52 : -1;
  }
  platform::OpenMainWindow(g, windowFlags + RunSettings.NoScreenMode);
  SetMainWindowFont();
}

void SelectControlFile(int slot, std::initializer_list<const char*> extensions, const std::string& filter) {
  std::string& name = ControlFile.ControlFileName;
  name.clear();
  // Must come before the reads of FieldTable and FieldText below, which take the first argument
  // from the fields it sets.
  TokenizeCommandLine();
  const std::string candidate = FieldTable.FieldLength[1] >= 1 ? FieldText(1) : std::string();
  if (!IsBlank(candidate)) {
    if (FileExists(candidate)) {
      name = candidate;
    } else {
      int rootLength = 0;
      std::string extension;
      SplitExtension(candidate, rootLength, extension);
      if (extension.empty()) {
        const std::string root = candidate.substr(0, static_cast<std::size_t>(rootLength));
        for (const char* tried : extensions) {
          if (FileExists(root + tried)) {
            name = root + tried;
            break;
          }
        }
      }
    }
    // After OK the name is still blank, so control falls into the dialog loop.
    if (IsBlank(name)) FileMissingBox(candidate);
  }
  while (IsBlank(name)) {
    std::string directory;
    std::string proposed;
    ChangeToFileDirectory(PreferenceFile.LastFile(slot), directory, proposed);
    const std::string chosen = platform::SelectFile("Select file name", filter, proposed);
    if (IsBlank(chosen)) platform::ExitProgram(kExitNoControlFile);
    if (FileExists(chosen))
      name = chosen;
    else
      FileMissingBox(chosen);
  }
}

}  // namespace qz
