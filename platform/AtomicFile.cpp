#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/RegularFile.h"

namespace {

constexpr std::string_view kSuffix = ".nvtmp";
constexpr std::size_t kRandom = 6;

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The process's umask, read without changing it: umask() itself would set it
// for every thread at once.
mode_t CurrentUmask() {
  std::string text, why;
  if (!ReadRegularFile("/proc/self/status", text, why)) return 022;
  const auto at = text.find("\nUmask:");
  if (at == std::string::npos) return 022;
  return static_cast<mode_t>(std::strtoul(text.c_str() + at + 7, nullptr, 8)) & 0777;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

EAtomicFileError::EAtomicFileError(TStage AStage, int AErrorCode)
    : Exception(std::strerror(AErrorCode)), Stage(AStage), ErrorCode(AErrorCode) {}

TAtomicFile::TAtomicFile(std::string Target) : FTarget(std::move(Target)) {}

TAtomicFile::~TAtomicFile() {
  Discard();
}

void TAtomicFile::Discard() noexcept {
  if (!FTemporary.empty()) {
    ::unlink(FTemporary.c_str());
    FTemporary.clear();
  }
  // Closed after the name is gone: the lock keeps a clean-up away until then.
  if (FFile >= 0) {
    ::close(FFile);
    FFile = -1;
  }
}

void TAtomicFile::Fail(EAtomicFileError::TStage Stage, int Error) {
  Discard();
  throw EAtomicFileError(Stage, Error);
}

void TAtomicFile::Open() {
  Discard();
  const std::string name = NameOf(FTarget);
  std::string pattern = FolderOf(FTarget) + "/." + name.substr(0, TemporaryNameLength) + "." +
                        std::string(kRandom, 'X') + std::string(kSuffix);
  // Made new (never through a name that was there) and for the owner alone
  // until Commit() gives it its mode.
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
  if (fd < 0) throw EAtomicFileError(EAtomicFileError::stCreate, errno);
  FFile = fd;
  FTemporary = std::move(pattern);
  // Held until the file is closed, after its rename or removal.
  ::flock(FFile, LOCK_EX);
}

void TAtomicFile::Write(std::string_view Bytes) {
  if (FFile < 0) Fail(EAtomicFileError::stWrite, EBADF);
  while (!Bytes.empty()) {
    const ssize_t n = ::write(FFile, Bytes.data(), Bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(EAtomicFileError::stWrite, errno);
    if (n == 0) Fail(EAtomicFileError::stWrite, ENOSPC);
    Bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TAtomicFile::Commit() {
  if (FFile < 0) Fail(EAtomicFileError::stWrite, EBADF);
  struct stat old {};
  const bool replacing = ::stat(FTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replacing ? (old.st_mode & KeptMode) : (NewMode & ~CurrentUmask() & 07777);
  if (::fchmod(FFile, mode) != 0) Fail(EAtomicFileError::stPlace, errno);
  if (replacing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // Keeps the owner when root replaces a user's file; fails harmlessly
    // for everyone else.
    [[maybe_unused]] const int chowned = ::fchown(FFile, old.st_uid, old.st_gid);
  }
  if (::fsync(FFile) != 0) Fail(EAtomicFileError::stWrite, errno);
  // Renamed while still open, so that the lock lasts until the name is gone.
  if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) Fail(EAtomicFileError::stPlace, errno);
  FTemporary.clear();
  // The data reached the disk with fsync; an error close() reports now
  // concerns nothing that is still to be written.
  ::close(FFile);
  FFile = -1;
  // The rename itself must survive a power loss too.
  SyncFolder(FolderOf(FTarget));
}

void WriteFileAtomically(const std::string& Target, std::string_view Bytes, mode_t NewMode,
                         mode_t KeptMode) {
  TAtomicFile file(Target);
  file.NewMode = NewMode;
  file.KeptMode = KeptMode;
  file.Open();
  file.Write(Bytes);
  file.Commit();
}

std::optional<std::string_view> NameBeforeRandomTail(std::string_view Name,
                                                     std::string_view Suffix) {
  const std::size_t tail = 1 + kRandom + Suffix.size();
  if (Name.size() < tail || !Name.ends_with(Suffix) || Name[Name.size() - tail] != '.')
    return std::nullopt;
  const std::string_view random = Name.substr(Name.size() - tail + 1, kRandom);
  if (!std::all_of(random.begin(), random.end(), IsLetterOrDigit)) return std::nullopt;
  return Name.substr(0, Name.size() - tail);
}

bool IsTemporaryName(std::string_view Name, std::string_view TargetName) {
  // "." + at least one byte of a name + the random tail.
  const auto stem = NameBeforeRandomTail(Name, kSuffix);
  if (!stem || stem->size() < 2 || stem->front() != '.') return false;
  return TargetName.empty() || stem->substr(1) == TargetName.substr(0, TemporaryNameLength);
}

namespace {

struct TSweep {
  const TTemporarySweep& How;
  uid_t Me;
  time_t Now;
  std::size_t Removed = 0;

  bool Wanted(std::string_view name) const {
    return IsTemporaryName(name, How.TargetName) || (How.AlsoTemporary && How.AlsoTemporary(name));
  }

  // Removes the entry when it is a leftover; folders are walked while Depth
  // allows.
  void Entry(int dirFd, const char* name, unsigned char type, int depth) {
    const std::string_view n(name);
    if (n == "." || n == "..") return;
    const bool wanted = Wanted(n);
    // Only folders are opened besides the names looked for; a large folder
    // of other files costs one pass over its names.
    const bool folder = depth > 0 && (type == DT_DIR || type == DT_UNKNOWN);
    if (!wanted && !folder) return;
    // Never through a link; a pipe or device opens without waiting.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      if (depth > 0) Folder(fd, depth - 1);  // takes fd
      else ::close(fd);
      return;
    }
    // A replacement under way holds its lock; one that has only just made
    // its file may not have taken it yet, and that file is still empty.
    const bool leftover = wanted && S_ISREG(st.st_mode) && st.st_uid == Me &&
                          ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                          !(st.st_size == 0 && Now - st.st_mtime < 60);
    struct stat now {};
    // The name must still be that file: its replacement may have renamed it
    // meanwhile, and another may have taken the name since.
    if (leftover && ::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino && ::unlinkat(dirFd, name, 0) == 0)
      ++Removed;
    ::close(fd);
  }

  // Walks the open folder fd, which it closes.
  void Folder(int fd, int depth) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
    while (const dirent* e = ::readdir(dir)) Entry(::dirfd(dir), e->d_name, e->d_type, depth);
    ::closedir(dir);
  }
};

}  // namespace

std::size_t RemoveStaleTemporaries(const std::string& Folder, const TTemporarySweep& Sweep) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  TSweep sweep{Sweep, ::geteuid(), ::time(nullptr)};
  sweep.Folder(fd, Sweep.Depth);
  return sweep.Removed;
}
