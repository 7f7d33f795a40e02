/*
 * Gives the file layer's own refusals the same std::error_code form as system errors, and turns
 * either kind back into a text or an errno. A FileRefusal becomes a code of one shared category,
 * whose message serves FileErrorText and whose default condition serves NearestErrno. Warnings
 * take a separate path, to stderr and then to the hook.
 */
#include "common/files/file_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/files/protected_files.h"

namespace qz {

namespace {

class RefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file refusal"; }

  std::string message(int value) const override {
    switch (static_cast<FileRefusal>(value)) {
      case FileRefusal::kProtectedFile:
        // The text is looked up when asked for, not stored in the code, so a later refusal changes
        // what an older code says.
        return LastRefusal().empty() ? "a file the run keeps" : LastRefusal();
      case FileRefusal::kPipeWithoutReader: return "it is a pipe (FIFO) that nobody reads";
      case FileRefusal::kPipeNotReplaced: return "it is a pipe (FIFO), which the run does not replace";
      case FileRefusal::kSourceNotRegular: return "it is not a regular file, which the run does not copy";
      case FileRefusal::kCopyStopped: return "the copy was stopped";
      case FileRefusal::kNotReadBack: return "it is not a regular file, which the run needs to read back";
    }
    return "a refusal of the file layer";
  }

  std::error_condition default_error_condition(int value) const noexcept override {
    switch (static_cast<FileRefusal>(value)) {
      case FileRefusal::kProtectedFile: return std::errc::operation_not_permitted;
      case FileRefusal::kPipeWithoutReader: return std::errc::no_such_device_or_address;
      case FileRefusal::kCopyStopped: return std::errc::interrupted;
      // The refusals not listed above, such as kPipeNotReplaced, come out as EINVAL.
      default: return std::errc::invalid_argument;
    }
  }
};

}  // namespace

const std::error_category& FileRefusalCategory() {
  // Categories compare by address, so every code must refer to this one object.
  static const RefusalCategory category;
  return category;
}

std::error_code make_error_code(FileRefusal refusal) { return {static_cast<int>(refusal), FileRefusalCategory()}; }

int NearestErrno(const std::error_code& error) {
  if (!error) return 0;
  const std::error_condition condition = error.default_error_condition();
  // kProtectedFile, for example, maps to operation_not_permitted and so to EPERM; a condition
  // outside the generic category has no errno to give and becomes EIO.
  return condition.category() == std::generic_category() ? condition.value() : EIO;
}

std::string FileErrorText(const std::error_code& error) {
  if (!error) return "unknown reason";
  if (error.category() == FileRefusalCategory()) return error.message();
  return FileErrorText(error.value());
}

std::string FileErrorText(int error) { return error != 0 ? std::strerror(error) : "unknown reason"; }

void (*FileWarningHook)(std::string_view line) = nullptr;

void FileWarning(std::string_view line) {
  // A warning that cannot reach stderr changes nothing else.
  const std::string text = std::string(line) + "\n";
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    // An interrupted write is retried, and a partial one resumes after the bytes already taken.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Reached even when stderr failed; the hook gets the line without the added newline.
  if (FileWarningHook) FileWarningHook(line);
}

}  // namespace qz
