#include "windows/AttachmentFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"

namespace {

bool IsControlByte(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

std::string ErrorText(int error) {
  return std::system_category().message(error);
}

[[noreturn]] void CannotCreate(const std::string& path) {
  throw EFCreateError("Cannot create file " + path);
}

[[noreturn]] void CannotWrite(const std::string& path, int error) {
  throw EWriteError("Cannot write file " + path + ": " + ErrorText(error));
}

// Hands the bytes of Data (null: none) to Take a piece at a time, until
// Take returns false.
template <class F>
void ForEachPiece(const TNVPartStream* Data, F&& Take) {
  if (!Data) return;
  std::vector<char> buffer(1 << 16);
  std::size_t position = 0;
  while (const std::size_t got = Data->Read(position, buffer.data(), buffer.size())) {
    if (!Take(std::string_view(buffer.data(), got))) return;
    position += got;
  }
}

// Writes every byte of Data; 0, or the error that stopped it. A write that
// takes no bytes counts as a full disk.
int WriteAll(int fd, const TNVPartStream* Data) {
  int error = 0;
  ForEachPiece(Data, [&](std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t n = ::write(fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : ENOSPC;
        return false;
      }
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  });
  return error;
}

// The first bytes of a part, for sniffing its type.
QByteArray Head(const TNVPartStream* Data) {
  QByteArray head;
  if (!Data) return head;
  head.resize(static_cast<qsizetype>(std::min<std::size_t>(Data->Size(), 16384)));
  head.resize(
      static_cast<qsizetype>(Data->Read(0, head.data(), static_cast<std::size_t>(head.size()))));
  return head;
}

// --- The run's private folder ------------------------------------------------------

bool IsOurPrivateFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

class TRunFolder {
 public:
  ~TRunFolder() { Remove(); }

  std::string Path() {
    struct stat st {};
    if (!FPath.empty() && (::lstat(FPath.c_str(), &st) != 0 || !IsOurPrivateFolder(st)))
      FPath.clear();
    if (FPath.empty() && !QDir::tempPath().isEmpty()) {
      std::string name = Base() + "/norvane-XXXXXX";
      // mkdtemp makes it new, with mode 0700, under a name nobody can guess.
      if (::mkdtemp(name.data())) FPath = name;
    }
    return FPath;
  }

  void Remove() {
    if (FPath.empty()) return;
    struct stat st {};
    if (::lstat(FPath.c_str(), &st) == 0 && IsOurPrivateFolder(st)) {
      std::error_code ignored;
      // remove_all takes links away without following them.
      std::filesystem::remove_all(FPath, ignored);
    }
    FPath.clear();
  }

  // The system's temporary folder, without a trailing separator. Qt gives
  // none when the folder named by TMPDIR does not exist; its name then
  // still tells what could not be written.
  static std::string Base() {
    QString temp = QDir::tempPath();
    if (temp.isEmpty()) temp = qEnvironmentVariable("TMPDIR");
    std::string base = temp.toLocal8Bit().toStdString();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
  }

 private:
  std::string FPath;
};

TRunFolder& RunFolder() {
  static TRunFolder folder;
  return folder;
}

}  // namespace

// --- Names ---------------------------------------------------------------------------

std::string AttachmentBaseName(const std::string& Name) {
  const auto sep = Name.find_last_of("\\/:");
  return sep == std::string::npos ? Name : Name.substr(sep + 1);
}

bool IsWritableBaseName(const std::string& Name) {
  if (Name.empty() || Name == "." || Name == ".." ||
      Name.find_first_of("/\\:") != std::string::npos)
    return false;
  return std::none_of(Name.begin(), Name.end(),
                      [](char c) { return IsControlByte(static_cast<unsigned char>(c)); });
}

bool DesktopWouldRun(const std::string& Name, const TNVPartStream* Data) {
  // Types that a desktop's default handler runs, installs or executes: every
  // script and program type of the shared MIME database descends from
  // application/x-executable; the others stand beside it.
  static const char* const RunTypes[] = {
      "application/x-executable",
      "application/x-sharedlib",
      "application/x-pie-executable",
      "application/x-desktop",
      "application/x-shellscript",
      "application/x-shar",
      "application/x-ms-dos-executable",
      "application/x-msdownload",
      "application/x-msi",
      "application/x-ms-shortcut",
      "application/x-java-archive",
      "application/x-java-jnlp-file",
      "application/vnd.appimage",
      "application/x-iso9660-appimage",
  };
  const QByteArray head = Head(Data);
  // A script's first line or a program's header makes a file runnable
  // whatever its name claims.
  if (head.startsWith("#!") || head.startsWith("\x7f"
                                               "ELF"))
    return true;
  const QMimeDatabase db;
  const QString name = QString::fromLocal8Bit(Name);
  QList<QMimeType> types = db.mimeTypesForFileName(name);
  types << db.mimeTypeForData(head) << db.mimeTypeForFileNameAndData(name, head);
  for (const QMimeType& type : types)
    for (const char* run : RunTypes)
      if (type.inherits(QString::fromLatin1(run))) return true;
  return false;
}


// --- Files ---------------------------------------------------------------------------

std::string AttachmentFolder() {
  return RunFolder().Path();
}

void RemoveAttachmentFolder() {
  RunFolder().Remove();
}

std::string WriteAttachmentToTemp(const std::string& FileName, const TNVPartStream* Data) {
  const std::string name = AttachmentBaseName(FileName);
  const std::string folder = AttachmentFolder();
  const std::string path = (folder.empty() ? TRunFolder::Base() : folder) + "/" + name;
  if (folder.empty() || !IsWritableBaseName(name)) CannotCreate(path);

  TFileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || !IsOurPrivateFolder(st)) CannotCreate(path);
  // What is there goes, a link as a link; the new file is made afresh, so
  // nothing is ever written through a name that was already there.
  ::unlinkat(dir.get(), name.c_str(), 0);
  TFileDescriptor file(::openat(dir.get(), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) CannotCreate(path);
  int error = WriteAll(file.get(), Data);
  if (const int closed = file.Close(); !error) error = closed;
  if (error) {
    ::unlinkat(dir.get(), name.c_str(), 0);
    CannotWrite(path, error);
  }
  return path;
}

void SaveAttachmentToFile(const std::string& Path, const TNVPartStream* Data) {
  // A link chosen in the dialog stands for the file it leads to, which is
  // the one replaced.
  std::string target = Path;
  struct stat st {};
  if (::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(Path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  const std::string name =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") CannotCreate(Path);
  // A file that was there keeps its read and write permissions, never
  // gains others.
  TAtomicFile file(target);
  file.NewMode = 0666;
  file.KeptMode = 0666;
  try {
    file.Open();
    ForEachPiece(Data, [&file](std::string_view piece) {
      file.Write(piece);
      return true;
    });
    file.Commit();
  } catch (const EAtomicFileError& e) {
    if (e.Stage == EAtomicFileError::stWrite) CannotWrite(Path, e.ErrorCode);
    CannotCreate(Path);
  }
}

std::string DefaultSaveFolder() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
    return downloads.toLocal8Bit().toStdString();
  return QDir::homePath().toLocal8Bit().toStdString();
}

std::size_t RemoveStaleAttachmentSaves() {
  return RemoveStaleTemporaries(DefaultSaveFolder());
}
