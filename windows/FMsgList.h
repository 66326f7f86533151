// The message list: the bar's ticker items as rows of a list with a check
// box per row, from which the user marks messages read, deletes them and
// opens them in the reader.
//
// Stand-in: only what the bar's queue and items code uses. The rows follow
// the layout the bar relies on: column 0 the Subject, columns 1 to 4 the
// sub-items From, To, Date and Account; RowData() the item's index in the
// bar's FItems, RowImage() 0 unread, 2 read. The bar appends the rows of new
// messages; a list with sorting on sorts itself again (QTreeWidget's own
// delayed sort). The bar keeps an index of rows by data value, which any
// insertion, removal or data change of the list's model makes it rebuild.
#pragma once

#include "platform/Forms.h"
#include "platform/Messages.h"

class QMenu;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// What changed in a row, for lvMessagesChange.
enum class TItemChange { ctText, ctImage, ctState };

class TfrmMsgList : public TForm {
  Q_OBJECT

 public:
  TfrmMsgList();
  ~TfrmMsgList() override;

  QToolButton* tbShowAll = nullptr;  // checkable: down shows the read items too
  QTabWidget* pcBoxes = nullptr;     // one page, "Inbox"
  QTreeWidget* lvMessages = nullptr;
  QMenu* mnuAccounts = nullptr;  // filled by the bar's BuildAccountMenus
  // Receives WM_TASKDONE after each task queued with it.
  HWND Handle = 0;

  // A row's data value (the item's index) and image index.
  static int RowData(const QTreeWidgetItem* Row);
  static void SetRowData(QTreeWidgetItem* Row, int Data);
  static int RowImage(const QTreeWidgetItem* Row);
  void SetRowImage(QTreeWidgetItem* Row, int Image);

  // Opens the highlighted row in the reader.
  void lvMessagesDblClick(QObject* Sender);
  // Keeps the buttons in step with the check marks (Item may be null).
  void lvMessagesChange(QObject* Sender, QTreeWidgetItem* Item, TItemChange Change);
  void pcBoxesChange(QObject* Sender);
  void SetListEnabled(bool Enabled);
  void WMTaskDone(TMessage& Message);
};

// The one message list, created at start-up after the reader.
extern TfrmMsgList* frmMsgList;
