// Why a call of the file layer failed: the system's errno (generic
// category), or a refusal of the layer's own (FileRefusal), which no system
// call gives. A refusal never reaches errno as a number of its own: where a
// call also leaves errno, it holds the nearest system value (EPERM for a
// protected file), so that a caller that reads only errno still tells a
// true reason; the refusal's own text comes from FileErrorText.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace qz {

enum class FileRefusal {
  // A file the run keeps (the control file, the run log, another output of
  // the run): the last refusal's text tells which.
  kProtectedFile = 1,
  // A FIFO that nobody reads: refused at once rather than waited for.
  kPipeWithoutReader,
  // A FIFO at the name of a file replaced whole: the rename would take its
  // place.
  kPipeNotReplaced,
  // A copy's source that is not a regular file: not read, so that no copy
  // waits on a pipe or grows without end.
  kSourceNotRegular,
  // A copy ended by a pending stop signal, its temporary removed.
  kCopyStopped,
  // Not a regular file at the name of a file the run writes and then reads
  // back (/dev/null gives nothing back).
  kNotReadBack,
};

}  // namespace qz

template <>
struct std::is_error_code_enum<qz::FileRefusal> : std::true_type {};

namespace qz {

const std::error_category& FileRefusalCategory();
std::error_code make_error_code(FileRefusal refusal);

// A refusal of a file the run keeps.
inline bool IsRefusal(const std::error_code& error) { return error == FileRefusal::kProtectedFile; }
// A system errno as a code; 0 gives no error.
inline std::error_code SystemError(int error) { return {error, std::generic_category()}; }
// The errno nearest to a code (a system code's own value).
int NearestErrno(const std::error_code& error);

// The reason for a failed file operation: a refusal's text (for a protected
// file, the last refusal: "/x/OUTOSC.TXT is the control file ..."), else the
// system's text; "unknown reason" for none.
std::string FileErrorText(const std::error_code& error);
// The same for a system errno.
std::string FileErrorText(int error);

// Where the layer says a warning line (a file written whose directory could
// not be synced, a result written through a link outside the held
// directory): stderr always, and this hook when set (the run log).
extern void (*FileWarningHook)(std::string_view line);
void FileWarning(std::string_view line);

}  // namespace qz
