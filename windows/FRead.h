// The message reader: one message with its header fields, body, source and
// attachments. The bar puts a message into it (from the cache file or from a
// retrieve task) and the reader asks the bar to mark, delete, fetch and move
// through the message list.
//
// Stand-in: only what the bar's items code uses.
#pragma once

#include <istream>
#include <memory>

#include "mail/UCustomIndy.h"
#include "platform/Forms.h"

class QAction;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class TfrmRead : public TForm {
  Q_OBJECT

 public:
  TfrmRead();
  ~TfrmRead() override;

  // Index in the bar's FItems of the item shown.
  int Button = 0;
  // The list the reader moves through (the message list's lvMessages) and
  // the row of the shown message in it; SelItem may be null.
  QTreeWidget* LVSender = nullptr;
  QTreeWidgetItem* SelItem = nullptr;

  // Enabled states set by the bar: the first and last buttons follow the
  // row's position, Download all whether only the first lines are cached.
  QAction* tbFirst = nullptr;
  QAction* tbLast = nullptr;
  QAction* tbDownload = nullptr;
  QAction* mnuViewFirst = nullptr;
  QAction* mnuViewLast = nullptr;
  QAction* mnuToolsDownload = nullptr;
  // The raw message text (plain text).
  QPlainTextEdit* rtfSource = nullptr;

  // The parsed shown message; owned.
  std::unique_ptr<TNVMessage> FMessage;

  // Empties the fields; the caption becomes "Retrieving message...".
  void ClearMessage();
  // Parses the raw message that Stream holds from its start into FMessage
  // and shows it. Leaves rtfSource, the tool bar and the visibility alone.
  void LoadMessage(std::istream& Stream);
  // Enables or disables the tool bar's commands; False also empties the text
  // views.
  void EnableToolbar(bool Enabled);
};

// The one reader, created at start-up right after the bar.
extern TfrmRead* frmRead;
