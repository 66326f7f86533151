// The message list: the bar's ticker items as rows of a list with a check
// box per row. The user checks rows and marks them read or deletes them
// from their servers, opens a row in the reader, shows or hides the
// messages already read and starts a mail check.
//
// The bar writes rows into lvMessages itself (new messages, removals,
// renumbering, images), rows made by NewItemRow, whose texts are read from
// their item when shown; the layout of a row that both sides keep:
//   column 0  the raw Subject (with the check box and the row image)
//   column 1  the sender's address
//   column 2  the To text
//   column 3  the sent date as text (DateText)
//   column 4  the account's name
//   RowData   the item's index in the bar's FItems, kept in step by the bar
//             (a row of NewItemRow finds it by its key)
//   RowKey    the item's Key: set with the row's first data value and never
//             changed; the list's commands find their item by it, when they
//             run and again after any question, so a row whose item has gone
//             in the meantime is skipped
//   RowImage  0 unread, 2 read (below 2 counts as unread)
// All texts are plain text.
//
// The window is created once at start-up and lives for the whole run; it
// has a taskbar entry of its own (a top-level window without an owner).
// Everything runs in the window thread; the worker only posts WM_TASKDONE
// to Handle.
#pragma once

#include <QIcon>
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "mail/UInetDate.h"
#include "platform/FormPlacement.h"
#include "platform/Forms.h"
#include "platform/ListView.h"
#include "platform/Messages.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TNVMessageHeader;

// What changed in a row, for lvMessagesChange.
enum class TItemChange { ctText, ctImage, ctState };

class TfrmMsgList : public TForm {
  Q_OBJECT

 public:
  TfrmMsgList();
  ~TfrmMsgList() override;

  // --- Controls of the form ------------------------------------------------
  QToolBar* tbToolbar = nullptr;
  QToolButton* tbMarkRead = nullptr;  // "Mark selected messages as read"
  QToolButton* tbShowAll = nullptr;   // checkable: down shows the read items too
  QAction* tbSep1 = nullptr;
  QToolButton* tbDelete = nullptr;  // "Delete selected messages"
  QAction* tbSep2 = nullptr;
  QToolButton* tbCheckNow = nullptr;  // "Check for new messages", menu mnuAccounts
  QFrame* pnlLocation = nullptr;
  QLabel* lblLocation = nullptr;
  QLabel* imgLocation = nullptr;
  QLabel* imgInbox = nullptr;  // hidden; holds the inbox icon
  QTabWidget* pcBoxes = nullptr;
  QWidget* tsInbox = nullptr;  // page "Inbox"
  TdfsExtListView* lvMessages = nullptr;
  QMenu* mnuPopup = nullptr;
  QAction* mnuPopupSelect = nullptr;    // "Select &all", Ctrl+A
  QAction* mnuPopupDeselect = nullptr;  // "&Deselect all", Ctrl+D
  QAction* mnuPopupToggle = nullptr;    // "&Toggle selection", Ctrl+S
  // Drop-down menu of tbCheckNow; filled by the bar's BuildAccountMenus.
  QMenu* mnuAccounts = nullptr;
  // Tool bar images (24 x 24), normal and under the mouse; row images (16 x
  // 16): 0 unread, 1 junk, 2 read.
  std::vector<QImage> ilsNormal;
  std::vector<QImage> ilsHot;
  std::vector<QIcon> ilsSpam;
  // The window's placement in the settings file, section "MsgList".
  TFormPlacement fpForm;
  // Receives WM_TASKDONE after each task queued with it.
  HWND Handle = 0;
  // The list the check commands act on (the page control has one page).
  TdfsExtListView* FActiveList = nullptr;

  // --- Rows ------------------------------------------------------------------
  static int RowData(const QTreeWidgetItem* Row);  // -1 for no row
  // Sets the data value; the row's first data value also gives it the Key
  // of that item of the bar.
  static void SetRowData(QTreeWidgetItem* Row, int Data);
  static int RowImage(const QTreeWidgetItem* Row);  // -1 for no row
  void SetRowImage(QTreeWidgetItem* Row, int Image);
  static std::uint64_t RowKey(const QTreeWidgetItem* Row);  // 0: none
  static void SetRowKey(QTreeWidgetItem* Row, std::uint64_t Key);
  // The index in the bar's FItems of the row's item; -1 when it has gone.
  static int ItemIndexOfRow(const QTreeWidgetItem* Row);
  // The Key of the row's item (for a row made without one, its item's now);
  // 0 when there is none.
  static std::uint64_t KeyOfRow(const QTreeWidgetItem* Row);
  // A new row of item Index, unchecked, without an image (unread): its texts are
  // those of the item, read when they are shown; RunTogether gives the To
  // text as Show all builds it. The caller puts it into the list.
  QTreeWidgetItem* NewItemRow(int Index, bool RunTogether);
  // The highlighted row (the current one when it is highlighted, else the
  // first highlighted row), or null.
  QTreeWidgetItem* HighlightedRow() const;

  // Texts of a row: the system's date and time (short date, long time) of
  // the date and time written in the message, empty for a date that could
  // not be read (0); and the To contacts as a new message's row has them ("Name (address), ...")
  // and as Show all builds them ("Name (address) ..." run together, ending
  // in a blank).
  static QString DateText(TDateTime Date);
  static std::string ToText(const TNVMessageHeader* Message);
  static std::string ToTextRunTogether(const TNVMessageHeader* Message);

  // --- Handlers ----------------------------------------------------------------
  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  // Clears the bar's pressed drop-down, brings the window's left and top
  // edges back onto the screen and saves the placement.
  void FormClose(QObject* Sender);
  void FormHide(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  void lvMessagesKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  // Opens the highlighted row in the reader.
  void lvMessagesDblClick(QObject* Sender);
  // Keeps the buttons in step with the check marks (Item may be null).
  void lvMessagesChange(QObject* Sender, QTreeWidgetItem* Item, TItemChange Change);
  void pcBoxesChange(QObject* Sender);
  void tbMarkReadClick(QObject* Sender);
  // Runs after the button's down state has changed.
  void tbShowAllClick(QObject* Sender);
  // Raises what SaveOptions raises.
  void tbDeleteClick(QObject* Sender);
  void tbCheckNowClick(QObject* Sender);
  void mnuPopupSelectClick(QObject* Sender);
  void mnuPopupDeselectClick(QObject* Sender);
  void mnuPopupToggleClick(QObject* Sender);
  void SetListEnabled(bool Enabled);
  void WMTaskDone(TMessage& Message);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  // Runs the form's key handler, then the list's when Target is the list.
  void KeyPressed(QObject* Target, QKeyEvent* Event);
  void SetCheckMarks(bool Toggle, bool Checked);
  QTreeWidgetItem* NewShowAllRow(int Index);
  // Whether Event reaches Watched passed on from a control below it that
  // the form's key handler saw it at.
  bool PassedOn(QObject* Watched, const QEvent* Event) const;

  // The key press the form saw last on its way to a control, and where; it
  // is not handled again when the control passes it on to its parents.
  const QEvent* FPreviewed = nullptr;
  const QObject* FPreviewedBy = nullptr;
};

// The one message list, created at start-up after the reader.
extern TfrmMsgList* frmMsgList;
