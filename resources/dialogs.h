// Identifiers of the dialogs, push buttons and menu items that both programs
// load from their resources.
#pragma once

namespace qz::resources {

// Dialogs.
inline constexpr int kMessageBox = 0;          // the kit's own message box
inline constexpr int kInformationDialog = 101;  // error and warning boxes
inline constexpr int kIntegerInputDialog = 102;
inline constexpr int kStringInputDialog = 103;
inline constexpr int kStopMenuDialog = 104;
inline constexpr int kQuestionDialog = 106;
inline constexpr int kAboutDialog = 108;
inline constexpr int kRealInputDialog = 113;

// Push buttons.
inline constexpr int kButtonOk = 1;
inline constexpr int kButtonCancel = 2;  // also the cancel command (Escape, the close box)
inline constexpr int kButtonYes = 6;
inline constexpr int kButtonNo = 7;
inline constexpr int kButtonFinish = 1005;
inline constexpr int kButtonStop = 1006;

// Main menu 30001.
inline constexpr int kMainMenu = 30001;
inline constexpr int kMenuAboutFamily = 40020;
inline constexpr int kMenuAboutProgram = 40021;
inline constexpr int kMenuExit = 40022;

}  // namespace qz::resources
