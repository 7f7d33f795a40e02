/*
 * Each fault report fills the shared Messages lines, writes them as a block, then shows the fault
 * in an error box. ReportUnwrittenFile goes through ReportCellFault, which wraps its lines;
 * ReportCellGeometryFault sets its lines unwrapped.
 */
#include "dtl/dtl_messages.h"

#include <string>

#include "common/run/errors.h"
#include "common/files/file_replacement.h"
#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "common/text/text.h"
#include "common/files/units.h"

namespace qz {

namespace {

// Lines 1..count of a block, the rest blank.
void SetBlock(std::initializer_list<std::string_view> lines) {
  for (int i = 1; i <= 12; ++i) Messages.MessageLines(i).clear();
  // A refusal names two paths and the reason: its lines are wrapped, never cut.
  int count = 0;
  // One long line can take several of the twelve slots; parts beyond the twelfth are dropped from
  // the block.
  for (std::string_view line : lines)
    for (const std::string& part : WrappedMessageLines(line))
      if (count < 12) SetMessageLine(++count, part);
  WriteMessageBlock(count);
}

}  // namespace

void WriteLogLine(std::string_view line) {
  // With the unit closed the line is dropped silently, so callers need no check.
  if (UnitOpen(kRunLogUnit)) WriteUnitLine(kRunLogUnit, line);
}

void ReportCellGeometryFault(const std::vector<std::string>& lines) {
  constexpr std::string_view kHeading = "Problem with this cell geometry.";
  for (int i = 1; i <= 12; ++i) Messages.MessageLines(i).clear();
  SetMessageLine(1, kHeading);
  std::string box(kHeading);
  int count = 1;
  for (const std::string& line : lines) {
    SetMessageLine(++count, line);
    box += "  " + Trimmed(line);
  }
  WriteMessageBlock(count);
  SetMessageText(box);
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
}

void ReportUnwrittenFile(std::string_view kind, const std::string& name, const std::string& reason,
                         std::string_view consequence) {
  const std::string first = "The " + std::string(kind) + " " + name + " could not be written:";
  const std::string second = reason + ".  " + std::string(consequence);
  // The views passed here point into first and second, which outlive the call.
  ReportCellFault({first, second}, first + " " + second);
}

void ReportCellFault(std::initializer_list<std::string_view> lines, const std::string& box) {
  SetBlock(lines);
  SetMessageText(box);
  ErrorBox(Messages.MessageText, RunSettings.MessageTime);
}

}  // namespace qz
