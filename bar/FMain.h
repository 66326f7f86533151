// The bar: the program's main window, a thin skinned strip docked to the top
// or bottom of the screen (or floating) on which the subjects of unread
// messages scroll.
//
// One class, spread over files by concern:
//   FMain.cpp       the window, its life cycle, mouse input, scrolling timers
//   FMainQueue.cpp  the mail task queue and the worker's event handlers
//   FMainItems.cpp  the ticker items, their list rows, read marks, error
//                   list, the reader's loading and the results of tasks
//   FMainMenus.cpp  the two popup menus, their commands, hot key and keys
//   UPaint.cpp      the painter (PaintBar), which reads the fields below
// The message cache's files are read and written by bar/MessageCache.h.
// Everything runs in the window thread. The worker's events run there too,
// inside every modal loop (menus, message boxes, the shut-down wait), so
// indices into FItems and Accounts held across such a call are checked again
// afterwards (through an item's Key).
#pragma once

#include <QImage>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mail/UCustomIndy.h"
#include "mail/UInetDate.h"
#include "mail/UOptions.h"
#include "mail/UPOP3.h"
#include "platform/AppBar.h"
#include "platform/Application.h"
#include "platform/HotKey.h"
#include "platform/Messages.h"

class QAction;
class QMenu;
class QPainter;
class QTimer;
class QTreeWidgetItem;
class TMenuStyle;

// One known message of the bar.
struct TTickerItem {
  // The raw Subject + " (" + the account's name + ")": the button text.
  std::string Caption;
  std::int32_t AccountIndex = 0;
  // The message's number on the server (its position in the last listing).
  std::int32_t MsgNum = 0;
  // 32 lower-case hexadecimal digits; names the read mark and the cache file.
  std::string MessageId;
  bool Read = false;
  // What the windows show of the message's header (subject, sender,
  // recipients, date, priority); owned by the item. The parse behind it is
  // not kept.
  std::unique_ptr<TNVMessageHeader> Message;
  // Tool tip of the bar button.
  std::string Hint;
  // Serial number given when the item is added, never reused in a run: what
  // anything that waits (a queued retrieve, the reader, an open menu) holds
  // to find its item again after the list has changed.
  std::uint64_t Key = 0;
};

// One entry of the bar's error list.
struct TErrorEntry {
  std::string Text;
  TDateTime Time = 0;  // local time when added
};

// The bar's FHotSpot codes (4 and above: ticker button of item code - 4).
enum : int {
  hsNone = -1,
  hsMenuButton = 0,
  hsError = 1,
  hsLeftArrow = 2,
  hsRightArrow = 3,
  hsFirstArrow = -2,
  hsLastArrow = -3,
  hsDropdown = -4,
  hsFirstItem = 4,
};

class TfrmMain : public TAppBar {
  Q_OBJECT

 public:
  TfrmMain();
  ~TfrmMain() override;

  // --- Controls of the form ------------------------------------------------
  TTimer* tmrCheck = nullptr;        // timed checks (queue)
  TTimer* tmrScrollDelay = nullptr;  // pause before auto-scroll starts
  TTimer* tmrScroll = nullptr;       // one auto-scroll step per tick
  QMenu* mnuMain = nullptr;          // main menu (menus)
  QMenu* mnuButton = nullptr;        // item menu of a ticker button (menus)
  // 12 x 12 priority icons for the painter: 0 high, 1 low.
  std::vector<QImage> ilsPriority;

  // --- Window and input (FMain.cpp) ----------------------------------------
  std::int32_t FHoverX = 0;  // mouse X over the bar; -1 none
  std::int32_t FHoverY = 0;  // mouse Y; -1 none
  bool FMouseDown = false;   // a button is held over the bar (pressed look)
  // Element under the mouse, set by every paint (hs... codes).
  std::int32_t FHotSpot = 0;
  // Index in FItems from which the bar shows unread items; always within
  // 0..FItems.size() after a paint.
  std::int32_t FScrollPos = 0;
  // Auto-scroll's position before its last step; -1 = restart from the first.
  std::int32_t FLastScrollPos = 0;
  std::string FLastHint;  // the hint last shown by FormMouseMove
  // The message list was opened from a drop-down button (drawn pressed).
  bool FListShown = false;
  // Hint of the ticker button under the mouse, or empty; set by the painter,
  // shown as plain text.
  std::string Hint;
  // The bar's window handle: WM_HOTKEY and WM_NULL arrive here.
  HWND Handle = 0;

  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  void FormResize(QObject* Sender);
  // Runs the painter now; anything it raises is swallowed and the bar keeps
  // its last picture. The message list calls it too.
  void FormPaint(QObject* Sender);
  // Stops the worker (StopWorker) if that has not been done, then records
  // the edge and position in AppOptions, prunes the cache and releases the
  // hot key.
  void FormDestroy(QObject* Sender);
  void FormMouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
  void FormMouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void FormMouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void HandleNcHitTest(TWMNCHitTest& Message);
  void HandleMouseLeave(QObject* Sender);
  void tmrScrollDelayTimer(QObject* Sender);
  void tmrScrollTimer(QObject* Sender);
  // The start of shut-down, while every window exists: cancels the worker's
  // task, asks it to end, runs the window thread's events until it has
  // finished (marking it finished after WorkerStopTimeoutMs) and frees it.
  // A worker still running after that is left to end with the process.
  void StopWorker();
  // Repaints the bar at once (FormPaint).
  void Repaint();
  // Shows BarBuffer on the window; PaintBar calls it once the bar is drawn.
  void PresentBarBuffer();

  // --- Task queue and worker events (FMainQueue.cpp) -----------------------
  // The queue; element 0 is the task the worker runs or runs next.
  std::vector<TNVTaskInfo> FTaskQueue;
  // The one mail worker, from FormCreate to StopWorker.
  std::unique_ptr<TNVThread> FThread;
  // An unread message arrived during the running check.
  bool FNewMail = false;

  // Queues one check of every active account unless a check is queued.
  void tmrCheckTimer(QObject* Sender);
  void mnuMainCheckNowClick(QObject* Sender);
  void AddTask(const TNVTaskInfo& Task);
  void RemoveTask(int Index);
  void QueueDeleteMessage(int Index, HWND NotifyWnd);
  void QueueDeleteMessages(const std::vector<int>& Items, int AccountIndex, HWND NotifyWnd);
  void ApplySizeLimit();
  void CancelTask();
  void ThreadGetTask(TNVThread* Sender, bool& HasTask);
  void ThreadMessage(TNVThread* Sender, TNVLines* Lines, const std::string& Id,
                     std::int32_t MsgNum);
  void ThreadError(TNVThread* Sender, std::int32_t Kind, const std::string& Text);
  void ThreadAskSize(TNVThread* Sender, std::int32_t Size, std::uint8_t& Answer);
  void ThreadCheckDone(TNVThread* Sender);
  void ThreadStatus(TNVThread* Sender, const std::string& Text);
  void ThreadKnownMessage(TNVThread* Sender, const std::string& Id, std::int32_t MsgNum);

  // Accounts are named by a stable id for the run while work is queued: the
  // queue, the worker's running task and the reader's retrieve remember ids,
  // not indices. Entry i of the id list belongs to Accounts[i]. Accounts are
  // only ever appended (they get new ids when first named) or removed
  // through DeleteAccount, after which the options dialog calls
  // AccountRemoved(Index) before DeleteAccountItems(Index); so the id list
  // stays in step with Accounts without any other call.
  //
  // AccountRemoved drops the queued tasks of the removed account (each still
  // posts WM_TASKDONE to its NotifyWnd, so that window enables itself
  // again), turns a running task of it into an orphan whose results create
  // no items, store no listing and prune nothing, and keeps every other task
  // naming its own account (their AccountIndex moves down with it).
  void AccountRemoved(int Index);
  // The stable id of Accounts[Index]; 0 for an index out of range.
  std::uint64_t AccountIdOf(int Index);
  // The index in Accounts of the account with Id; -1 when it was removed.
  int AccountIndexOfId(std::uint64_t Id) const;
  // The Tag of a menu item that runs mnuMainCheckNowClick: its "Tag"
  // property (an int), else a QAction's data(); -1 (all accounts) when it
  // has neither.
  static int MenuTag(QObject* Sender);

 private:
  // What the queue keeps beside each task of FTaskQueue (same index).
  struct TTaskNote {
    std::uint64_t Serial = 0;     // never reused in a run
    std::uint64_t AccountId = 0;  // 0: none
    // Kind 1: the Key of the item retrieved. Kinds 2 and 3: the Key of the
    // item the reader showed when it was emptied for this deletion, else 0.
    std::uint64_t ItemKey = 0;
  };
  // Removes task Index with its row, without the page switch of RemoveTask.
  void DropTask(int Index);
  // Removes the head when it is the task the worker was handed last (so a
  // second removal for one task takes nothing else).
  void RemoveHead();
  // The running task has just left the queue.
  void RunningTaskEnded(const TNVTaskInfo& Task, const TTaskNote& Note);
  // Gives a task that is being handed over the numbers its messages' items
  // have now (found by MessageId): deletions since it was queued renumbered
  // them. Numbers of messages without an item stay.
  void RefreshNumbers(TNVTaskInfo& Task) const;
  // The index in Accounts of the running task's account; -1 for an orphan.
  int RunningAccount() const;
  // Runs SaveOptions; a failure becomes an error row.
  void SaveOptionsOrReport();
  // The account at AccountIndex has logged in over TLS: a pending
  // RequireTLS turns on (and is saved; a failure becomes an error row), also
  // for the account's queued tasks.
  void SecureLoginSeen(int AccountIndex);
  // Shows the tasks window on Page; InFront (a command's doing) also raises
  // and activates it.
  void ShowTasks(int Page, bool InFront = true);
  // The last task has left: the tasks window shows the errors, or hides.
  void QueueEmptied();

  std::vector<TTaskNote> FTaskNotes;
  std::vector<std::uint64_t> FAccountIds;
  std::uint64_t FNextAccountId = 1;
  std::uint64_t FNextTaskSerial = 1;
  // The task the worker was handed last: its serial, its account (0 once
  // the account is removed) and its note.
  std::uint64_t FRunningSerial = 0;
  std::uint64_t FRunningAccountId = 0;
  TTaskNote FRunningNote;
  // The worker's Known has been stored since the last hand-over.
  bool FKnownStored = true;

 public:
  // --- Ticker items, read marks, errors, reader (FMainItems.cpp) ------------
  // Items in order of arrival, their Keys ascending. The other windows name
  // an item by its index (the message list rows' data values, the reader's
  // Button, FHotSpot - 4); whatever waits holds its Key instead.
  std::vector<TTickerItem> FItems;
  std::vector<TErrorEntry> FErrors;
  // The Key the next item gets.
  std::uint64_t FNextItemKey = 1;
  // The Key of the item the reader shows (0: none). The reader's Button is
  // set from it after every change of FItems (-1 once the item is gone).
  std::uint64_t FReaderKey = 0;

  // The index of the item with Key, or -1 when it is gone.
  int ItemIndexOfKey(std::uint64_t Key) const;
  // The index of the item of account AccountIndex named MessageId; -1 when
  // there is none.
  int FindItem(int AccountIndex, const std::string& MessageId) const;
  // A task of Kind (retrieve or delete one) about item Index, a valid index
  // whose account exists: the account's connection data as it stands now,
  // the item's number and its MessageId; Item and Extra are 0.
  TNVTaskInfo ItemTask(std::uint8_t Kind, int Index) const;
  // Gives the item a new Key, builds its Hint, appends it and repaints.
  void AddTickerItem(TTickerItem Item);
  // Removes item Index (ignored when out of range) with its message list row;
  // with Renumber the later messages of its account move down one number.
  void DeleteTickerItem(int Index, bool Renumber);
  // The account at AccountIndex has just been removed from Accounts: removes
  // its items; the items of the accounts after it move down one index with
  // them. Read marks and cache files are left alone.
  void DeleteAccountItems(int AccountIndex);
  // Raises what SaveOptions raises when Flush is set.
  void MarkRead(int Index, bool Flush);
  // Raises what SaveOptions raises.
  void MarkAllRead();
  void AddError(const std::string& Text);
  void ClearErrors();
  // Opens item FHotSpot - 4 in the reader: from its cache file when a good
  // one exists, else through a retrieve task.
  void DropdownClick();
  void ReadNext();
  void ReadPrevious();
  void ReadFirst();
  void ReadLast();
  // What ThreadMessage does with a result, by the kind of the worker's task:
  // a check's new header, a retrieved message, a deletion.
  void CheckResult(TNVThread* Sender, TNVLines* Lines, const std::string& Id,
                   std::int32_t MsgNum);
  // Id: the MessageId the worker confirmed; the text goes to that message
  // only.
  void RetrieveResult(TNVThread* Sender, TNVLines* Lines, const std::string& Id);
  // Id: the MessageId of the message the result is about.
  void DeletionResult(TNVThread* Sender, const std::string& Id, std::int32_t MsgNum);
  // The running retrieve found its message (MessageId of account
  // AccountIndex) no longer on the server: the error row names its subject
  // and account, and its item, read mark and cache file go as after a
  // check; the reader that waits for it hides.
  void RetrieveGone(int AccountIndex, const std::string& MessageId, const std::string& Text);

  // The least time between two repaints for added items: while a check
  // brings thousands, the bar is drawn ten times a second.
  static constexpr int RepaintSpacingMs = 100;

 private:
  // Removes the items whose entry of Doomed is set, with their rows, in one
  // pass; the others keep their order. The reader's Button follows its item.
  void RemoveItems(const std::vector<bool>& Doomed);
  // Removes the doomed items of account AccountIndex as messages that have
  // left the server: their cache files and read marks go with them.
  void RemoveLeftItems(int AccountIndex, const std::vector<bool>& Doomed);
  // The row of lvMessages whose data value is Index (the last such row), or
  // null.
  QTreeWidgetItem* RowOfItem(int Index);
  // Adds the row of item Index to the message list.
  void AddItemRow(int Index);
  // Whether Id is in the read marks of account AccountIndex.
  bool IsMarkedRead(int AccountIndex, const std::string& Id);
  // Opens item Index in the reader, as DropdownClick does: the reader takes
  // its row, is cleared and shown, and is filled from the cache file when a
  // good one exists, else through a retrieve task.
  void OpenItem(int Index);
  // Repaints now, or, within RepaintSpacingMs of the last such repaint or
  // while one waits, once when that time is up: a check that brings
  // thousands of items would otherwise paint the whole bar thousands of
  // times, each time while the worker waits.
  void RepaintSoon();
  // Gives back the room the item list and Listing (the check's listing,
  // which becomes its account's MailList) grew into beyond their entries,
  // once a check has brought what it brings.
  void CompactItems(std::vector<std::string>& Listing);
  // Points the reader's Button at FReaderKey's item again.
  void SyncReaderButton();
  // The reader shows the item with Key and waits for it (after a deletion
  // that did not remove it, or a refill).
  void ReopenItem(std::uint64_t Key);

  // The hash of a MessageId -> Keys of the items with that id (one per
  // account); a match is confirmed on the item itself.
  std::unordered_multimap<std::size_t, std::uint64_t> FKeysOfId;
  // Row of each item index, rebuilt when the list changed (FRowsStale).
  std::vector<QTreeWidgetItem*> FRowOfItem;
  bool FRowsStale = true;
  QPointer<QObject> FWatchedModel;
  // Changes this code makes to row images do not stale FRowOfItem.
  bool FOwnRowChange = false;
  // The read marks of one account as a set, while its ReadList keeps its
  // size.
  std::uint64_t FReadSetAccount = 0;
  std::size_t FReadSetSize = 0;
  std::unordered_set<std::string> FReadSet;
  QTimer* FRepaintTimer = nullptr;
  qint64 FLastRepaintMs = -1000000;
  // The running deletion removed the item the reader showed, which stood
  // at this row of the reader's list.
  bool FShownRemoved = false;
  int FRemovedShownRow = -1;

 public:
  // --- Menus, commands, hot key, keys (FMainMenus.cpp) ----------------------
  // The items are QActions; an item's Tag is its data (see MenuTag()).
  QAction* mnuMainMsgList = nullptr;
  QAction* mnuMainCheckNow = nullptr;  // submenu of account items
  QMenu* mnuMainCheckNowMenu = nullptr;
  // The current "&All accounts" item and separator of mnuMainCheckNowMenu;
  // BuildAccountMenus replaces them.
  QAction* mnuMainCheckAll = nullptr;
  QAction* mnuMainCheckSep1 = nullptr;
  QAction* mnuMainOptions = nullptr;
  QAction* mnuMainUpdate = nullptr;
  QAction* mnuMainAbout = nullptr;
  QAction* mnuMainHelp = nullptr;
  QAction* mnuMainExit = nullptr;
  QAction* Markasread1 = nullptr;
  QAction* Markallread1 = nullptr;
  QAction* Delete1 = nullptr;
  // Draws mnuMain, its submenu and mnuButton in the skin (owned by the bar).
  TMenuStyle* FMenuStyle = nullptr;
  // The Key of the item whose button mnuButton was opened on; 0 when it was
  // opened on none. The item commands look the item up by it.
  std::uint64_t FButtonMenuKey = 0;

  // The manual, a file beside the program.
  static constexpr const char* HelpFileName = "norvane.html";

  // Builds mnuMain and mnuButton with their items and the account items;
  // called by the constructor.
  void CreateMenus();
  void MenuMeasureItem(QObject* Sender, QPainter* Canvas, int& Width, int& Height);
  // State: TMenuStyle's od... flags. Sender is the item (a QAction).
  void MenuDrawItem(QObject* Sender, QPainter* Canvas, const QRect& ARect, unsigned State);
  // Rebuilds the account items of mnuMainCheckNow and of the message list's
  // account menu.
  void BuildAccountMenus();
  // Empties Menu (freeing its items) and fills it with "&All accounts"
  // (Tag -1), a separator and one item per account (Tag its index), each
  // running mnuMainCheckNowClick. Account names are shown as they are.
  void FillAccountMenu(QMenu* Menu);
  // mnuButton's OnPopup: remembers the item of ticker button FHotSpot - 4.
  void mnuButtonPopup(QObject* Sender);
  void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  void HandleHotKey(TMessage& Message);
  void appEventsMessage(TAppMessage& Msg, bool& Handled);
  void appEventsException(QObject* Sender, const std::exception& E);
  void mnuMainMsgListClick(QObject* Sender);
  void mnuMainOptionsClick(QObject* Sender);
  void mnuMainUpdateClick(QObject* Sender);
  void mnuMainAboutClick(QObject* Sender);
  void mnuMainHelpClick(QObject* Sender);
  void mnuMainExitClick(QObject* Sender);
  void Markasread1Click(QObject* Sender);
  void Markallread1Click(QObject* Sender);
  void Delete1Click(QObject* Sender);
  // Registers hot key 1, Win+T, to Handle at the end of FormCreate (a
  // refusal leaves the bar without one); FormDestroy releases it last.
  void RegisterBarHotKey();
  void ReleaseBarHotKey();
  // Where the hot key opens mnuMain: the bar's bottom-left corner, for an
  // auto-hidden bar where it is once slid into view.
  QPoint MainMenuPoint() const;

  // --- Painter (UPaint.cpp) --------------------------------------------------
  // Fills ilsPriority; called by the constructor.
  void CreatePriorityImages();

  // --- The message list (FMain.cpp) -------------------------------------------
  // Shows frmMsgList in front, or closes it (it hides and clears FListShown).
  void ShowMessageList();
  void CloseMessageList();

  // Test seams: how the worker is made, and how long shut-down waits for it.
  static std::function<std::unique_ptr<TNVThread>()> WorkerFactory;
  static int WorkerStopTimeoutMs;

 private:
  void WndProc(TMessage& Message);
  void KeepScrollPosInRange();

  bool FShown = false;
  // The hint as the window's tool tip last took it.
  std::string FToolTipHint;

  // The last picture PaintBar finished; the window shows it.
  QImage FPresented;
  // Shared with the worker's event handlers: false once the bar has let go
  // of a worker that did not end, whose late events must do nothing.
  std::shared_ptr<bool> FWorkerBound;
};

// The bar, created by the start-up as the application's main form.
extern TfrmMain* frmMain;

// A task of Kind for account AccountIndex (a valid index of Accounts) with
// the account's connection data as it stands now; Item and Extra are 0.
TNVTaskInfo TaskFor(std::uint8_t Kind, int AccountIndex);
