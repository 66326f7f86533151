#include "windows/FAttachment.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"
#include "resources/AttachmentArt.h"
#include "windows/DialogPlacement.h"

namespace {

constexpr int FormWidth = 451;
constexpr int FormHeight = 289;
constexpr QRect FileRect(146, 8, 301, 49);
constexpr QRect VirusRect(146, 61, 301, 57);

constexpr char VirusText[] =
    "Note: do not open attachments unless you are absolutely sure it's from a reliable source. "
    "If you are not sure about this, select the 'Save attachment to disk' option and let your "
    "virusscanner scan the file for potential threads.";

// Unicode's right-to-left embedding: the check box's text reads right to
// left while the box itself stays at the left.
constexpr char16_t RightToLeftEmbedding = u'\u202B';
constexpr char16_t PopDirectional = u'\u202C';

constexpr char SaveCaption[] = "Save As";
constexpr char SaveFilter[] = "All files (*)";
constexpr char ReplaceCaption[] = "Confirm Save As";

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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now; the error of close() (0 when none), which on some file
  // systems is the first word of a failed write.
  int Close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// Writes every byte of Data; 0, or the error that stopped it. A write that
// takes no bytes counts as a full disk.
int WriteAll(int fd, const TNVPartStream* Data) {
  if (!Data) return 0;
  std::vector<char> buffer(1 << 16);
  std::size_t position = 0;
  for (;;) {
    const std::size_t got = Data->Read(position, buffer.data(), buffer.size());
    if (got == 0) return 0;
    std::size_t done = 0;
    while (done < got) {
      const ssize_t n = ::write(fd, buffer.data() + done, got - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return ENOSPC;
      done += static_cast<std::size_t>(n);
    }
    position += got;
  }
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
    if (!path_.empty() && (::lstat(path_.c_str(), &st) != 0 || !IsOurPrivateFolder(st)))
      path_.clear();
    if (path_.empty() && !QDir::tempPath().isEmpty()) {
      std::string name = Base() + "/norvane-XXXXXX";
      // mkdtemp makes it new, with mode 0700, under a name nobody can guess.
      if (::mkdtemp(name.data())) path_ = name;
    }
    return path_;
  }

  void Remove() {
    if (path_.empty()) return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && IsOurPrivateFolder(st)) {
      std::error_code ignored;
      // remove_all takes links away without following them.
      std::filesystem::remove_all(path_, ignored);
    }
    path_.clear();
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
  std::string path_;
};

TRunFolder& RunFolder() {
  static TRunFolder folder;
  return folder;
}

// --- The save -----------------------------------------------------------------------

// The folder the save dialog starts in: the one saved to last in this run,
// else the user's downloads folder, else the home folder.
std::string& LastSaveFolder() {
  static std::string folder;
  return folder;
}

std::string SaveFolder() {
  if (!LastSaveFolder().empty() && QFileInfo(QString::fromLocal8Bit(LastSaveFolder())).isDir())
    return LastSaveFolder();
  return DefaultSaveFolder();
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SaveAttachment(QWidget* Owner, const TNVMessagePart& Part) {
  QPointer<QWidget> owner(Owner);
  const std::string base = AttachmentBaseName(Part.PartFileName);
  // The name is a stranger's: the dialog starts in a folder of the user's
  // choosing with only its last component, never at a path it spells.
  std::string initial = SaveFolder() + "/" + (IsWritableBaseName(base) ? base : std::string());
  for (;;) {
    const std::string path = Desktop().GetSaveFileName(owner, SaveCaption, initial, SaveFilter);
    if (path.empty()) return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 &&
        MessageBox(
            owner,
            FileNameText(path) + QStringLiteral(" already exists.\nDo you want to replace it?"),
            ReplaceCaption, MB_YESNO | MB_ICONWARNING) != IDYES) {
      initial = path;
      continue;
    }
    SaveAttachmentToFile(path, Part.PartData.get());
    LastSaveFolder() = FolderOf(path);
    return;
  }
}

}  // namespace

// --- The prompt ---------------------------------------------------------------------

TfrmAttachment::TfrmAttachment(QWidget* owner) : TForm("frmAttachment", owner) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  SetCaption("Open Attachment");
  setFixedSize(FormWidth, FormHeight);
  QFont font = QApplication::font();
  font.setPixelSize(11);
  setFont(font);

  pnlSide = Control<QFrame>("pnlSide");
  pnlSide->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnlSide->setLineWidth(1);
  pnlSide->setGeometry(6, 6, 134, 254);
  imgSide = new QLabel(pnlSide);
  imgSide->setObjectName(QStringLiteral("imgSide"));
  imgSide->setGeometry(1, 1, 132, 252);
  imgSide->setPixmap(QPixmap::fromImage(DrawAttachmentSide()));

  lblFile = Control<QLabel>("lblFile");
  lblFile->setTextFormat(Qt::PlainText);
  lblFile->setWordWrap(true);
  lblFile->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblFile->setGeometry(FileRect);
  lblFile->setText(QString::fromLatin1(FileFormat));

  lblVirus = Control<QLabel>("lblVirus");
  lblVirus->setTextFormat(Qt::PlainText);
  lblVirus->setWordWrap(true);
  lblVirus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblVirus->setText(QString::fromLatin1(VirusText));
  // The note keeps its width; a font wider than the one the layout was made
  // for gets the lines it needs, and the choices move down with it.
  const int virusHeight = std::max(
      VirusRect.height(),
      QFontMetrics(font)
          .boundingRect(QRect(0, 0, VirusRect.width(), 1000), Qt::TextWordWrap, lblVirus->text())
          .height());
  lblVirus->setGeometry(VirusRect.x(), VirusRect.y(), VirusRect.width(), virusHeight);
  const int choices = lblVirus->geometry().bottom() + 16;

  optSave = Control<QRadioButton>("optSave", QStringLiteral("&Save attachment to disk"));
  optSave->setGeometry(146, choices, 301, 18);
  optSave->setChecked(true);
  optOpen = Control<QRadioButton>("optOpen", QStringLiteral("&Open attachment"));
  optOpen->setGeometry(146, choices + 22, 301, 18);

  chkAsk = Control<QCheckBox>("chkAsk",
                              QString(RightToLeftEmbedding) +
                                  QStringLiteral("&Do not ask again for this type of file...") +
                                  QString(PopDirectional));
  chkAsk->setGeometry(146, choices + 56, 301, 18);
  chkAsk->setChecked(false);

  cmdOK = Control<QPushButton>("cmdOK", QStringLiteral("&OK"));
  cmdOK->setGeometry(FormWidth - 8 - 75 - 6 - 75, 256, 75, 25);
  cmdCancel = Control<QPushButton>("cmdCancel", QStringLiteral("&Cancel"));
  cmdCancel->setGeometry(FormWidth - 8 - 75, 256, 75, 25);
  // Enter presses the focused button, else OK (FormKeyDown).
  cmdOK->setAutoDefault(true);
  cmdCancel->setAutoDefault(true);

  setTabOrder(optSave, optOpen);
  setTabOrder(optOpen, chkAsk);
  setTabOrder(chkAsk, cmdOK);
  setTabOrder(cmdOK, cmdCancel);

  OnShow = [this](QObject* Sender) { FormShow(Sender); };
  OnKeyDown = [this](QObject* Sender, int& Key, TShiftState Shift) {
    FormKeyDown(Sender, Key, Shift);
  };
  Bind(cmdOK, &QPushButton::clicked, &TfrmAttachment::cmdOKClick);
  Bind(cmdCancel, &QPushButton::clicked, &TfrmAttachment::cmdCancelClick);
}

void TfrmAttachment::SetFileName(const std::string& Name) {
  // Plain text, and control characters made visible rather than acted on.
  QString name = ScreenText(Name);
  for (QChar& c : name)
    if (c.category() == QChar::Other_Control) c = QChar(0xFFFD);
  const QString format = QString::fromLatin1(FileFormat);
  const qsizetype at = format.indexOf(QStringLiteral("%s"));
  const auto compose = [&](const QString& shown) {
    return format.left(at) + shown + format.mid(at + 2);
  };
  const QFontMetrics metrics(lblFile->font());
  const auto fits = [&](const QString& text) {
    const QRect need =
        metrics.boundingRect(QRect(0, 0, FileRect.width(), INT_MAX / 2), Qt::TextWordWrap, text);
    return need.width() <= FileRect.width() && need.height() <= FileRect.height();
  };
  QString text = compose(name);
  for (int width = FileRect.width() - 8; !fits(text) && width > 40; width -= 8)
    text = compose(metrics.elidedText(name, Qt::ElideMiddle, width));
  lblFile->setText(text);
}

void TfrmAttachment::FormShow(QObject*) {
  CentreOverOwner(this);
  optSave->setFocus();
}

void TfrmAttachment::FormKeyDown(QObject*, int& Key, TShiftState) {
  ClickOkOrCancel(Key, cmdOK, cmdCancel);
}

void TfrmAttachment::cmdOKClick(QObject*) {
  SetModalResult(mrOk);
}

void TfrmAttachment::cmdCancelClick(QObject*) {
  SetModalResult(mrCancel);
}

// --- The steps -----------------------------------------------------------------------

std::string AttachmentExtension(const std::string& Caption) {
  const auto dot = Caption.rfind('.');
  if (dot == std::string::npos || Caption.find_first_of("\\:", dot) != std::string::npos) return {};
  return Caption.substr(dot);
}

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

std::vector<TExtension>& RunAttachmentChoices() {
  static std::vector<TExtension> choices;
  return choices;
}

std::optional<uint8_t> RememberedAttachmentAction(const std::string& Ext, bool Runnable) {
  for (const auto& choice : RunAttachmentChoices())
    if (choice.Extension == Ext) return choice.Action;
  for (const auto& choice : AppOptions.Attachments) {
    if (choice.Extension != Ext) continue;
    if (choice.Action == 0 && Runnable) return std::nullopt;
    return choice.Action;
  }
  return std::nullopt;
}

void RememberAttachmentAction(const std::string& Ext, uint8_t Action, bool Runnable) {
  if (Action == 0 && Runnable) {
    RunAttachmentChoices().push_back({Ext, Action});
    return;
  }
  // A stored "open" for Ext could not answer for this file; the new choice
  // takes its place rather than standing behind it.
  auto& stored = AppOptions.Attachments;
  stored.erase(std::remove_if(stored.begin(), stored.end(),
                              [&](const TExtension& e) { return e.Extension == Ext; }),
               stored.end());
  stored.push_back({Ext, Action});
}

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

  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || !IsOurPrivateFolder(st)) CannotCreate(path);
  // What is there goes, a link as a link; the new file is made afresh, so
  // nothing is ever written through a name that was already there.
  ::unlinkat(dir.get(), name.c_str(), 0);
  FileDescriptor file(::openat(dir.get(), name.c_str(),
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
    if (Data) {
      std::vector<char> buffer(1 << 16);
      std::size_t position = 0;
      while (const std::size_t got = Data->Read(position, buffer.data(), buffer.size())) {
        file.Write(std::string_view(buffer.data(), got));
        position += got;
      }
    }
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

void OpenOrSaveAttachment(QWidget* Owner, const std::string& Caption, const TNVMessagePart& Part) {
  // Our own copy: the caller's may go with a reload during the modal calls.
  const TNVMessagePart part = Part;
  const std::string caption = Caption;
  QPointer<QWidget> owner(Owner);
  const std::string ext = AttachmentExtension(caption);
  const TNVPartStream* data = part.PartData.get();
  const bool runnable = DesktopWouldRun(caption, data) ||
                        DesktopWouldRun(AttachmentBaseName(part.PartFileName), data);

  std::optional<uint8_t> action = RememberedAttachmentAction(ext, runnable);
  if (!action) {
    QPointer<TfrmAttachment> prompt = NewForm<TfrmAttachment>(owner.data()).release();
    prompt->SetFileName(caption);
    const int answer = prompt->ShowModal();
    if (!prompt) return;
    const bool save = prompt->optSave->isChecked();
    const bool remember = prompt->chkAsk->isChecked();
    delete prompt.data();
    if (answer != mrOk) return;
    action = save ? 1 : 0;
    if (remember) RememberAttachmentAction(ext, *action, runnable);
  }

  if (*action == 0) {
    Desktop().OpenFile(WriteAttachmentToTemp(part.PartFileName, data));
  } else if (*action == 1) {
    SaveAttachment(owner, part);
  }
}
