#include "updater/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The process's umask, read without changing it (umask() itself would set
// it for every thread at once).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TFileReplacement::TFileReplacement(std::string Target, bool Executable)
    : FTarget(std::move(Target)), FExecutable(Executable) {}

TFileReplacement::~TFileReplacement() {
  Discard();
}

void TFileReplacement::Fail(const std::string& what, int error) {
  FError = what + ": " + std::strerror(error);
}

void TFileReplacement::Discard() {
  if (FFile >= 0) {
    ::close(FFile);
    FFile = -1;
  }
  if (!FTemporary.empty()) {
    ::unlink(FTemporary.c_str());
    FTemporary.clear();
  }
}

bool TFileReplacement::Open() {
  Discard();
  std::string pattern = FTarget + ".XXXXXX.tmp";
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) {
    Fail("it could not be created in " + FolderOf(FTarget), errno);
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  FFile = fd;
  FTemporary = pattern;
  return true;
}

bool TFileReplacement::Write(const char* Data, std::size_t Size) {
  if (FFile < 0) {
    FError = "it was not opened";
    return false;
  }
  FHash.Update(Data, Size);
  while (Size > 0) {
    const ssize_t n = ::write(FFile, Data, Size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("it could not be written", errno);
      Discard();
      return false;
    }
    Data += n;
    Size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TFileReplacement::Commit(const std::string& Digest) {
  if (FFile < 0) {
    if (FError.empty()) FError = "it was not opened";
    return false;
  }
  if (FHash.Digest() != Digest) {
    FError = "what was downloaded does not match its digest";
    Discard();
    return false;
  }
  struct stat old {};
  mode_t mode;
  if (::stat(FTarget.c_str(), &old) == 0)
    mode = old.st_mode & 07777;
  else
    mode = (FExecutable ? 0777 : 0666) & ~CurrentUmask();
  if (::fchmod(FFile, mode) != 0) {
    Fail("its mode could not be set", errno);
    Discard();
    return false;
  }
  if (::fsync(FFile) != 0) {
    Fail("it could not be written", errno);
    Discard();
    return false;
  }
  const int closed = ::close(FFile);
  FFile = -1;
  if (closed != 0) {
    Fail("it could not be written", errno);
    Discard();
    return false;
  }
  if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
    Fail("it could not be put in place", errno);
    Discard();
    return false;
  }
  FTemporary.clear();
  SyncFolder(FolderOf(FTarget));
  return true;
}
