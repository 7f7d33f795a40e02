#include "common/run/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace qz {

namespace {

std::string& WriterName() {
  static std::string name;
  return name;
}

[[noreturn]] void EndOnFailedWrite(int error) {
  const std::string& name = WriterName();
  std::fprintf(stderr, "%s%scannot write the standard output: %s; what it should have shown is lost.\n",
               name.c_str(), name.empty() ? "" : ": ", std::strerror(error));
  platform::ExitProgram(kExitOutputFailed);
}

}  // namespace

void NameStandardOutputWriter(std::string_view programName) { WriterName() = programName; }

void PrintOut(std::string_view text) {
  // Anything a library put in stdio's buffer goes first, in order.
  if (std::fflush(stdout) != 0) EndOnFailedWrite(errno);
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    const int error = written < 0 ? errno : EIO;
    if (error != EINTR) EndOnFailedWrite(error);
    // A stop signal ends a write that waits for a full pipe as it ends any
    // other wait; the end routine takes it through the stop path.
    if (!platform::EndDecided() && platform::StopNowSignal() != 0) platform::ExitProgram(platform::kExitStopped);
  }
}

void PrintOutFormatted(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  PrintOut(text);
}

}  // namespace qz
