#include "common/files/file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qz {

bool RegularFileAt(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RegularFileOn(int descriptor) {
  struct stat info {};
  return fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

int CloseWrittenStream(std::FILE* stream, int error) {
  errno = 0;
  if (std::fflush(stream) != 0 && error == 0) error = errno ? errno : EIO;
  if (std::ferror(stream) && error == 0) error = EIO;
  if (error == 0 && fsync(fileno(stream)) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  errno = 0;
  if (std::fclose(stream) != 0 && error == 0) error = errno ? errno : EIO;
  return error;
}

}  // namespace qz
