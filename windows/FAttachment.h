// Opening and saving the attachments of the reader's message: the prompt that
// asks which of the two to do, the choices remembered per file type, and the
// command that asks and then opens or saves (the files themselves are
// written by AttachmentFiles).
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
#include "windows/AttachmentFiles.h"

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

// --- The file type and the remembered choices ------------------------------------

// The file type of an attachment's name: the text from its last "." to the
// end, dot included, when no "\" or ":" follows that dot; else empty.
std::string AttachmentExtension(const std::string& Caption);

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

// --- The command ---------------------------------------------------------------

// The command of an attachment item: Caption is the item's caption, Part the
// part it names, copied when the item was clicked (so a reload of the reader
// while the prompt or the save dialog is open changes nothing here), Owner
// the reader. Looks the file type up in the remembered choices, else asks
// with the prompt; then opens the part (written with WriteAttachmentToTemp,
// handed to Desktop().OpenFile) or saves it (Desktop().GetSaveFileName, the
// overwrite question, SaveAttachmentToFile). Cancel ends it without a trace.
// Raises what writing the file raises.
void OpenOrSaveAttachment(QWidget* Owner, const std::string& Caption, const TNVMessagePart& Part);
