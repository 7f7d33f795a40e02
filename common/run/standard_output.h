// The programs' standard output, checked like every other output: each text
// goes straight to descriptor 1 (no buffer in between), every write is
// checked, and a write that fails ends the program with exit code 2 and a
// line on stderr naming the reason, so that a caller never takes lost
// results for a success.
#pragma once

#include <string>
#include <string_view>

namespace qz {

// Exit code of a program whose standard output could not be written.
inline constexpr int kExitOutputFailed = 2;

// The name that begins the line on stderr when a write fails.
void NameStandardOutputWriter(std::string_view programName);

// Writes the text whole to the standard output. A write that fails (a full
// disk, a closed pipe with SIGPIPE ignored, a closed descriptor) ends the
// program with kExitOutputFailed; a stop signal that interrupts a blocked
// write ends it as stopped. A write interrupted by anything else goes on.
void PrintOut(std::string_view text);

// printf-style, through PrintOut.
[[gnu::format(printf, 1, 2)]] void PrintOutFormatted(const char* format, ...);

}  // namespace qz
