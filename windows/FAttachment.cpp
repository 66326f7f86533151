/*
 * Asks whether an attachment is to be opened or saved, carries out the answer and keeps answers
 * per file type. OpenOrSaveAttachment drives the flow: it copies its arguments, takes the
 * extension, looks for a remembered action and shows the modal prompt when none answers. Action 0
 * writes the part to a temporary file for the desktop to open; action 1 goes through the save
 * dialog. Remembered choices sit in two lists, one for this run and one in AppOptions, and whether
 * the desktop would run the file decides where an "open" goes. Widgets are held through QPointer
 * because modal calls let events destroy them.
 */
#include "windows/FAttachment.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPixmap>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "platform/Dialogs.h"
#include "platform/Shell.h"
#include "resources/AttachmentArt.h"
#include "windows/DialogPlacement.h"

namespace {

constexpr int FormWidth = 451;
constexpr int FormHeight = 289;
// This label ends at y = 56 and the note starts at 61, so it has no room to grow; SetFileName
// shortens the name instead.
constexpr QRect FileRect(146, 8, 301, 49);
constexpr QRect VirusRect(146, 61, 301, 57);

constexpr char VirusText[] =
    "Note: do not open attachments unless you are absolutely sure it's from a reliable source. "
    "If you are not sure about this, select the 'Save attachment to disk' option and let your "
    "virusscanner scan the file for potential threads.";

// Unicode's right-to-left embedding: the check box's text reads right to
// left while the box itself stays at the left.
constexpr char16_t RightToLeftEmbedding = u'\u202B';
// Ends the embedding, so the changed direction stays within the caption.
constexpr char16_t PopDirectional = u'\u202C';

constexpr char SaveCaption[] = "Save As";
constexpr char SaveFilter[] = "All files (*)";
constexpr char ReplaceCaption[] = "Confirm Save As";

// --- The save dialog ----------------------------------------------------------------

// The folder the save dialog starts in: the one saved to last in this run,
// else the user's downloads folder, else the home folder.
std::string& LastSaveFolder() {
  static std::string folder;
  return folder;
}

std::string SaveFolder() {
  // The remembered folder is tested again on each call, since it may have been removed or
  // unmounted since the last save.
  if (!LastSaveFolder().empty() && QFileInfo(QString::fromLocal8Bit(LastSaveFolder())).isDir())
    return LastSaveFolder();
  return DefaultSaveFolder();
}

// Cuts the last component off: "/home/u/a.txt" gives "/home/u", "/a.txt" gives "/" rather than an
// empty string, and "a.txt" gives ".".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SaveAttachment(QWidget* Owner, const TNVMessagePart& Part) {
  // Becomes null if the owner is destroyed while a dialog is open, so the next round does not use
  // a dangling pointer.
  QPointer<QWidget> owner(Owner);
  const std::string base = AttachmentBaseName(Part.PartFileName);
  // The name is a stranger's: the dialog starts in a folder of the user's
  // choosing with only its last component, never at a path it spells.
  std::string initial = SaveFolder() + "/" + (IsWritableBaseName(base) ? base : std::string());
  // Runs until a file is saved or the dialog is cancelled; refusing to replace a file reopens the
  // dialog at the refused path.
  for (;;) {
    const std::string path = Desktop().GetSaveFileName(owner, SaveCaption, initial, SaveFilter);
    if (path.empty()) return;
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link whose target is missing still counts as
    // existing and brings up the question.
    if (::lstat(path.c_str(), &st) == 0 &&
        MessageBox(
            owner,
            FileNameText(path) + QStringLiteral(" already exists.\nDo you want to replace it?"),
            ReplaceCaption, MB_YESNO | MB_ICONWARNING) != IDYES) {
      initial = path;
      continue;
    }
    SaveAttachmentToFile(path, Part.PartData.get());
    // Reached after the write has returned; if the write throws, the earlier folder stays
    // remembered.
    LastSaveFolder() = FolderOf(path);
    return;
  }
}

}  // namespace

// --- The prompt ---------------------------------------------------------------------

TfrmAttachment::TfrmAttachment(QWidget* owner) : TForm("frmAttachment", owner) {
  // CustomizeWindowHint turns the default title bar hints off, so a title is requested but no
  // close button.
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
  // One pixel in on each side (134 - 2 = 132, 254 - 2 = 252) keeps the panel's frame line visible.
  imgSide->setGeometry(1, 1, 132, 252);
  imgSide->setPixmap(QPixmap::fromImage(DrawAttachmentSide()));

  lblFile = Control<QLabel>("lblFile");
  // Left to itself, a QLabel guesses whether its text is markup; a file name must not be read that
  // way.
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
  // bottom() is y + height - 1, so at the minimum height the choices start at 61 + 57 - 1 + 16 =
  // 133, and the check box at 189.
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
  // Placed from the right edge: Cancel starts at 451 - 8 - 75 = 368, and OK a gap of 6 and its own
  // width before that, at 287.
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
  // The name is spliced in around the two characters of "%s" instead of being passed to a
  // formatter, so percent signs in it stay as they are. FileFormat must keep its "%s".
  const qsizetype at = format.indexOf(QStringLiteral("%s"));
  const auto compose = [&](const QString& shown) {
    return format.left(at) + shown + format.mid(at + 2);
  };
  const QFontMetrics metrics(lblFile->font());
  // Measured with almost unlimited height, so the result is what the wrapped text really needs.
  // The width test catches a long word that wrapping cannot break.
  const auto fits = [&](const QString& text) {
    const QRect need =
        metrics.boundingRect(QRect(0, 0, FileRect.width(), INT_MAX / 2), Qt::TextWordWrap, text);
    return need.width() <= FileRect.width() && need.height() <= FileRect.height();
  };
  // The full name is tried first, then elided widths of 293, 285 and so on down to 45. Each try
  // starts from the full name, so ellipses do not pile up; if none fits, the last try is shown.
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

// Ends the modal call and nothing more: the caller reads optSave and chkAsk afterwards, so the
// form must outlive ShowModal.
void TfrmAttachment::cmdOKClick(QObject*) {
  SetModalResult(mrOk);
}

void TfrmAttachment::cmdCancelClick(QObject*) {
  SetModalResult(mrCancel);
}

// --- The file type and the remembered choices ----------------------------------------

std::string AttachmentExtension(const std::string& Caption) {
  // "a.tar.gz" gives ".gz" and "name." gives "."; in "C:\dir.x\file" the last dot belongs to a
  // folder, so the result is empty.
  const auto dot = Caption.rfind('.');
  if (dot == std::string::npos || Caption.find_first_of("\\:", dot) != std::string::npos) return {};
  return Caption.substr(dot);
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
    // Gives up at the first match without trying later entries: a stored 0 for a runnable file
    // leads to the prompt, while a stored 1 still saves.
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

// --- The command ----------------------------------------------------------------------

void OpenOrSaveAttachment(QWidget* Owner, const std::string& Caption, const TNVMessagePart& Part) {
  // Our own copy: the caller's may go with a reload during the modal calls.
  const TNVMessagePart part = Part;
  const std::string caption = Caption;
  QPointer<QWidget> owner(Owner);
  const std::string ext = AttachmentExtension(caption);
  // Borrowed from the local copy above, which lives until this function returns.
  const TNVPartStream* data = part.PartData.get();
  // Both the caption and the base name are tested, and one match is enough to treat the file as
  // runnable.
  const bool runnable = DesktopWouldRun(caption, data) ||
                        DesktopWouldRun(AttachmentBaseName(part.PartFileName), data);

  std::optional<uint8_t> action = RememberedAttachmentAction(ext, runnable);
  if (!action) {
    QPointer<TfrmAttachment> prompt = NewForm<TfrmAttachment>(owner.data()).release();
    prompt->SetFileName(caption);
    const int answer = prompt->ShowModal();
    // The prompt may have been destroyed during the modal call, for instance with its owner; its
    // controls are then gone too.
    if (!prompt) return;
    const bool save = prompt->optSave->isChecked();
    const bool remember = prompt->chkAsk->isChecked();
    delete prompt.data();
    // Cancel leaves before the choice is remembered, so a ticked check box has no effect then.
    if (answer != mrOk) return;
    action = save ? 1 : 0;
    if (remember) RememberAttachmentAction(ext, *action, runnable);
  }

  // A stored action other than 0 or 1 does nothing.
  if (*action == 0) {
    Desktop().OpenFile(WriteAttachmentToTemp(part.PartFileName, data));
  } else if (*action == 1) {
    SaveAttachment(owner, part);
  }
}
