// Opening and saving the attachments of the reader's message: the prompt that
// asks which of the two to do, the choices remembered per file type, the
// private folder that opened attachments are written to, and the save.
//
// Everything here runs in the window thread.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mail/UCustomIndy.h"
#include "mail/UOptions.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"

// A file that could not be made: "Cannot create file <path>".
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// A write that failed or fell short: "Cannot write file <path>: <why>".
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// The prompt: open the attachment or save it, and whether to ask again for
// its file type. Created for one question (NewForm) with the reader as owner,
// shown modally (mrOk or mrCancel), freed by the caller.
class TfrmAttachment : public TForm {
  Q_OBJECT

 public:
  explicit TfrmAttachment(QWidget* owner = nullptr);

  QFrame* pnlSide;
  QLabel* imgSide;
  QLabel* lblFile;
  QLabel* lblVirus;
  QRadioButton* optSave;
  QRadioButton* optOpen;
  QCheckBox* chkAsk;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;

  // lblFile's own text with Name (bytes, as sent) in place of "%s", shown as
  // plain text. A name too long for the label is shortened in its middle.
  void SetFileName(const std::string& Name);

  void FormShow(QObject* Sender);
  void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  void cmdOKClick(QObject* Sender);
  void cmdCancelClick(QObject* Sender);

  // lblFile's text as the form holds it: the format of SetFileName.
  static constexpr const char* FileFormat =
      "You have selected the attachment '%s'. Do you want to open this attachment or save it to "
      "disk?";
};

// --- The steps of the command, each usable on its own --------------------------

// The file type of an attachment's name: the text from its last "." to the
// end, dot included, when no "\" or ":" follows that dot; else empty.
std::string AttachmentExtension(const std::string& Caption);

// The last component of a name as sent: the text after its last "\", "/" or
// ":" (the whole name when it holds none).
std::string AttachmentBaseName(const std::string& Name);

// Whether a base name can be written as a file of its own: not empty, not
// "." or "..", no control characters.
bool IsWritableBaseName(const std::string& Name);

// Whether the desktop, asked to open a file of this name and these bytes
// (null: none), would run it rather than show it: desktop entries, scripts,
// programs and libraries, installers, Java archives, judged by the MIME
// types of the name and of the content.
bool DesktopWouldRun(const std::string& Name, const TNVPartStream* Data);

// The remembered action for the file type Ext (exact match, case included,
// first entry wins): the choices kept for this run only first, then
// AppOptions.Attachments. A stored "open" does not answer for a file that
// the desktop would run (Runnable); nothing then answers and the prompt asks.
std::optional<uint8_t> RememberedAttachmentAction(const std::string& Ext, bool Runnable);

// Remembers Action for Ext after "Do not ask again": an "open" of a file the
// desktop would run is kept for this run only; every other choice is
// appended to AppOptions.Attachments (replacing a stored "open" for Ext that
// could not answer), and SaveOptions stores what the settings file can hold.
void RememberAttachmentAction(const std::string& Ext, uint8_t Action, bool Runnable);

// The choices kept for this run only, in the order they were made.
std::vector<TExtension>& RunAttachmentChoices();

// The private folder of this run that opened attachments are written to:
// created on first use under the system's temporary folder, mode 0700, and
// removed with its contents when the program ends. Made again when it has
// gone. Empty when it cannot be made.
std::string AttachmentFolder();
// Removes the folder now (it is made again when next needed). The program's
// end does it by itself.
void RemoveAttachmentFolder();

// Writes Data (null: no bytes) as a new file, mode 0600, named by the last
// component of FileName in AttachmentFolder(); a file or link of that name
// there is removed first, never followed. Returns the file's path. Raises
// EFCreateError when the name is not writable (IsWritableBaseName) or the
// file cannot be made, EWriteError when a write fails; nothing is left
// behind then.
std::string WriteAttachmentToTemp(const std::string& FileName, const TNVPartStream* Data);

// Writes Data (null: no bytes) to Path as one replacement: a temporary file
// beside the file that Path names (through links), written, flushed and then
// renamed over it. A file that was there keeps its read and write
// permissions. Raises EFCreateError when the file cannot be made or put in
// place, EWriteError when a write fails; the old file then stays as it was
// and the temporary file is removed.
void SaveAttachmentToFile(const std::string& Path, const TNVPartStream* Data);

// The folder the save dialog starts in when nothing was saved yet in this
// run: the user's downloads folder, else the home folder.
std::string DefaultSaveFolder();
// Removes from DefaultSaveFolder() the temporary files of saves that a kill
// or a crash interrupted (RemoveStaleTemporaries of platform/AtomicFile.h).
// Returns how many went.
std::size_t RemoveStaleAttachmentSaves();

// The command of an attachment item: Caption is the item's caption, Part the
// part it names, copied when the item was clicked (so a reload of the reader
// while the prompt or the save dialog is open changes nothing here), Owner
// the reader. Looks the file type up in the remembered choices, else asks
// with the prompt; then opens the part (written with WriteAttachmentToTemp,
// handed to Desktop().OpenFile) or saves it (Desktop().GetSaveFileName, the
// overwrite question, SaveAttachmentToFile). Cancel ends it without a trace.
// Raises what writing the file raises.
void OpenOrSaveAttachment(QWidget* Owner, const std::string& Caption, const TNVMessagePart& Part);
