/*
 * Checks a file's type twice, by path before opening and on the descriptor afterwards, because the
 * path may name something else by then. The first check avoids opening a device at all; the second
 * decides about what was really opened. ReadRegularFile reads through the same gate.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileDescriptor.h"

namespace {

int Refuse(const struct stat& st, std::string& why) {
  const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  why = error == EISDIR ? std::strerror(EISDIR) : SNotRegularFile;
  // Set last, since strerror may itself change errno.
  errno = error;
  return -1;
}

}  // namespace

int OpenRegularFile(const std::string& Path, std::string& Why) {
  // Looked at before it is opened: opening some devices has effects of its
  // own.
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) {
    Why = std::strerror(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) return Refuse(st, Why);
  // Without waiting, should it have been swapped for a pipe meanwhile.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    Why = std::strerror(errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    // Saved because close may overwrite errno before the caller sees it.
    const int error = errno;
    ::close(fd);
    Why = std::strerror(error);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refuse(st, Why);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ReadRegularFile(const std::string& Path, std::string& Bytes, std::string& Why) {
  Bytes.clear();
  const TFileDescriptor file(OpenRegularFile(Path, Why));
  if (file.get() < 0) return false;
  struct stat st {};
  // The size is only a hint for reserving memory; reading goes on to the end of the file, so one
  // that grows meanwhile is still read.
  if (::fstat(file.get(), &st) == 0 && st.st_size > 0)
    Bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n > 0) {
      Bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      Why = std::strerror(errno);
      // Drops the part already read, so a failure never leaves a partial file in Bytes.
      Bytes.clear();
      return false;
    }
  }
}

bool IsRegularFileOrMissing(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return S_ISREG(st.st_mode);
}
