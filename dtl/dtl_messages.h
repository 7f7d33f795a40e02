// The tuning program's own messages: free lines of the run log, the
// rule-framed blocks with their boxes for a cell that cannot be built and
// for a file of a run that cannot be written.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class FileReplacement;

// One line of the run log, when it is open.
void WriteLogLine(std::string_view line);

// The run-log block and error box of a cell geometry fault: the heading
// "Problem with this cell geometry." and the given lines, joined by two
// blanks in the box.
void ReportCellGeometryFault(const std::vector<std::string>& lines);

// The run-log block of the lines and the error box with the text.
void ReportCellFault(std::initializer_list<std::string_view> lines, const std::string& box);

// The run-log block and error box of a file that could not be written:
// "The <kind> <name> could not be written: <reason>.  <consequence>"
void ReportUnwrittenFile(std::string_view kind, const std::string& name, const std::string& reason,
                         std::string_view consequence);

}  // namespace qz
