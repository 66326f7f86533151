// The bar's mail task queue and the handlers of the worker's seven events.
#include "bar/FMain.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "bar/StickGuard.h"
#include "platform/Dialogs.h"
#include "platform/ForegroundWindow.h"
#include "platform/Shell.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"

namespace {

// The switch covers the four task kinds the queue names and gives an empty caption for others. A
// check whose account has been removed has index -1, so the range test turns the name into ''
// instead of indexing Accounts.
std::string TaskCaption(const TNVTaskInfo& Task) {
  switch (Task.Kind) {
    case tkCheck: {
      const bool known = Task.AccountIndex >= 0 && Task.AccountIndex < std::ssize(Accounts);
      return "Check email on '" + (known ? Accounts[Task.AccountIndex].AccountName : "") + "'...";
    }
    case tkRetrieve:
      return "Retrieve email " + std::to_string(Task.MsgNum) + "...";
    case tkDeleteOne:
      return "Remove email " + std::to_string(Task.MsgNum) + "...";
    case tkDeleteSeveral:
      return "Remove multiple messages...";
    default:
      return {};
  }
}

}  // namespace

// AccountIndex must be valid, as it is used unchecked. The login settings are taken when the task
// is queued, so a later change to the account does not reach it by itself; SecureLoginSeen
// therefore sets RequireTLS in queued tasks too.
TNVTaskInfo TaskFor(std::uint8_t Kind, int AccountIndex) {
  const TAccount& account = Accounts[AccountIndex];
  TNVTaskInfo task;
  task.Kind = Kind;
  task.Host = account.POPHost;
  task.Port = account.POPPort;
  task.User = account.POPUser;
  task.Password = account.POPPass;
  task.APOP = account.Secure;
  task.RequireTLS = account.RequireTLS;
  task.AccountIndex = AccountIndex;
  task.Item = 0;
  task.Extra = 0;
  task.NotifyWnd = 0;
  return task;
}

// --- Accounts by id ----------------------------------------------------------

std::uint64_t TfrmMain::AccountIdOf(int Index) {
  // Ids follow Accounts: entries removed by AccountRemoved, new ones
  // appended here for accounts appended since.
  if (FAccountIds.size() > Accounts.size()) FAccountIds.resize(Accounts.size());
  while (FAccountIds.size() < Accounts.size()) FAccountIds.push_back(FNextAccountId++);
  // Id 0 means no account, and AccountIndexOfId turns it back into -1.
  if (Index < 0 || Index >= std::ssize(FAccountIds)) return 0;
  return FAccountIds[Index];
}

int TfrmMain::AccountIndexOfId(std::uint64_t Id) const {
  if (Id == 0) return -1;
  // Being const, this cannot bring the ids up to date as AccountIdOf does, so the two lists may
  // differ in length; only the part they share is searched.
  const std::size_t count = std::min(FAccountIds.size(), Accounts.size());
  for (std::size_t i = 0; i < count; ++i)
    if (FAccountIds[i] == Id) return static_cast<int>(i);
  return -1;
}

// Ids outlive index shifts, so the tasks of the removed account are found by id. An index without
// an id has no tasks either, because AddTask gives every account its id first.
void TfrmMain::AccountRemoved(int Index) {
  if (Index < 0 || Index >= std::ssize(FAccountIds)) return;
  const std::uint64_t gone = FAccountIds[Index];
  FAccountIds.erase(FAccountIds.begin() + Index);
  // From here RunningAccount gives -1, so what the worker still reports is not stored under the
  // account that moved into this index.
  if (FRunningAccountId == gone) FRunningAccountId = 0;
  // The running head stays until the worker ends it; everything else of the
  // account goes now.
  bool dropped = false;
  // Going backwards keeps the indices still to be visited valid when DropTask erases an entry.
  for (int i = std::ssize(FTaskQueue) - 1; i >= 0; --i) {
    if (FTaskNotes[i].AccountId != gone) continue;
    if (i == 0 && FTaskNotes[0].Serial == FRunningSerial) continue;
    // Read before DropTask erases the entry, since the window waiting for this task still has to
    // be told.
    const HWND notify = FTaskQueue[i].NotifyWnd;
    DropTask(i);
    dropped = true;
    if (notify != 0) PostMessage(notify, WM_TASKDONE, 0, 0);
  }
  // Later accounts have moved down: with account 1 of 0, 1, 2 removed, a task for account 2 now
  // gets 1. A running head of the removed account gets -1.
  for (std::size_t i = 0; i < FTaskQueue.size(); ++i)
    FTaskQueue[i].AccountIndex = AccountIndexOfId(FTaskNotes[i].AccountId);
  if (dropped && FTaskQueue.empty()) QueueEmptied();
}

// The "Tag" property wins over the action's data. The ok flag tells a real tag 0 from a missing
// one, and -1 means that neither holds a number.
int TfrmMain::MenuTag(QObject* Sender) {
  if (!Sender) return -1;
  bool ok = false;
  int tag = Sender->property("Tag").toInt(&ok);
  if (ok) return tag;
  if (auto* action = qobject_cast<QAction*>(Sender)) {
    tag = action->data().toInt(&ok);
    if (ok) return tag;
  }
  return -1;
}

int TfrmMain::RunningAccount() const {
  return AccountIndexOfId(FRunningAccountId);
}

// --- The queue ----------------------------------------------------------------

void TfrmMain::tmrCheckTimer(QObject*) {
  // A running task stays in the queue until it ends, so a slow check also stops the timer from
  // piling up a second round.
  for (const TNVTaskInfo& task : FTaskQueue)
    if (task.Kind == tkCheck) return;
  for (int i = 0; i < std::ssize(Accounts); ++i)
    if (Accounts[i].Active) AddTask(TaskFor(tkCheck, i));
}

void TfrmMain::mnuMainCheckNowClick(QObject* Sender) {
  if (!frmMsgList) return;
  StickGuard stick(*this);
  frmMsgList->pcBoxes->setCurrentIndex(0);
  frmMsgList->pcBoxesChange(nullptr);
  const int tag = MenuTag(Sender);
  // A sender without a tag asks for all active accounts. A tag names one account, which is checked
  // even if it is not active.
  if (tag == -1) {
    tmrCheckTimer(nullptr);
  } else if (tag >= 0 && tag < std::ssize(Accounts)) {
    const std::uint64_t id = AccountIdOf(tag);
    bool queued = false;
    // Only a check of the same account blocks a new one; checks of other accounts may be waiting.
    for (std::size_t i = 0; i < FTaskQueue.size(); ++i)
      queued = queued || (FTaskQueue[i].Kind == tkCheck && FTaskNotes[i].AccountId == id);
    if (!queued) AddTask(TaskFor(tkCheck, tag));
  }
  ShowTasks(0);
}

// FTaskQueue, FTaskNotes and the rows of lvTasks run in parallel: index i means the same task in
// all three. Add and remove entries through AddTask and DropTask to keep it so.
void TfrmMain::AddTask(const TNVTaskInfo& Task) {
  if (!frmTasks || !frmTasks->lvTasks) return;
  TTaskNote note;
  // The serial identifies the task for its whole life, while its index drops as tasks before it
  // leave.
  note.Serial = FNextTaskSerial++;
  note.AccountId = AccountIdOf(Task.AccountIndex);
  // Item is a position in FItems and goes stale when items are removed; the key still finds the
  // message.
  if (Task.Kind == tkRetrieve && Task.Item >= 0 && Task.Item < std::ssize(FItems))
    note.ItemKey = FItems[Task.Item].Key;
  FTaskQueue.push_back(Task);
  FTaskNotes.push_back(note);
  auto* row = new QTreeWidgetItem(QStringList{ScreenText(TaskCaption(Task))});
  frmTasks->lvTasks->addTopLevelItem(row);
  // Image 0 marks the head of the queue and -1 leaves a waiting row without one; DropTask passes
  // the mark on.
  frmTasks->SetRowImage(row, frmTasks->lvTasks->topLevelItemCount() == 1 ? 0 : -1);
  // An idle worker asks every half second; a click should not wait for that.
  if (FThread) FThread->Wake();
}

void TfrmMain::DropTask(int Index) {
  if (Index < 0 || Index >= std::ssize(FTaskQueue)) return;
  FTaskQueue.erase(FTaskQueue.begin() + Index);
  FTaskNotes.erase(FTaskNotes.begin() + Index);
  if (!frmTasks || !frmTasks->lvTasks) return;
  QTreeWidget* rows = frmTasks->lvTasks;
  // takeTopLevelItem hands the row over to the caller, so it has to be deleted here.
  if (Index < rows->topLevelItemCount()) delete rows->takeTopLevelItem(Index);
  if (rows->topLevelItemCount() > 0) frmTasks->SetRowImage(rows->topLevelItem(0), 0);
}

// Removes a task whether it waits or runs. For the running one the reader is brought up to date
// afterwards by RunningTaskEnded.
void TfrmMain::RemoveTask(int Index) {
  if (FThread && FThread->IsTerminated()) return;
  if (FTaskQueue.empty() || Index < 0 || Index >= std::ssize(FTaskQueue)) return;
  const bool running = FTaskNotes[Index].Serial == FRunningSerial;
  // Copied before DropTask, which erases the originals. A waiting task needs no copy because only
  // the running one is passed on.
  const TNVTaskInfo task = running ? FTaskQueue[Index] : TNVTaskInfo();
  const TTaskNote note = FTaskNotes[Index];
  DropTask(Index);
  if (frmTasks && frmTasks->lvTasks && frmTasks->lvTasks->topLevelItemCount() == 0) QueueEmptied();
  if (running) RunningTaskEnded(task, note);
}

// With errors listed, the window stays and turns to their page; otherwise it has nothing left to
// show.
void TfrmMain::QueueEmptied() {
  if (!frmTasks) return;
  if (frmTasks->lvErrors->topLevelItemCount() > 0)
    frmTasks->pcTasks->setCurrentIndex(1);
  else
    frmTasks->hide();
}

void TfrmMain::RemoveHead() {
  // The head may already have been taken out while the worker was busy. If task 7 was removed and
  // 8 now leads, a late event of 7 finds 8 != 7 and leaves it queued.
  if (!FTaskNotes.empty() && FTaskNotes[0].Serial == FRunningSerial) RemoveTask(0);
}

void TfrmMain::RunningTaskEnded(const TNVTaskInfo& Task, const TTaskNote& Note) {
  const bool shownRemoved = FShownRemoved;
  const int removedRow = FRemovedShownRow;
  // Taken and reset before any return below, so that one deletion's result cannot act on the next
  // task.
  FShownRemoved = false;
  FRemovedShownRow = -1;
  if (Task.Kind != tkDeleteOne && Task.Kind != tkDeleteSeveral) return;
  if (!frmRead || !frmRead->isVisible()) return;
  if (shownRemoved) {
    // The reader goes on with the message that now stands at its row, or
    // with the last one.
    QTreeWidget* list = frmRead->LVSender;
    if (removedRow < 0 || !list || list->topLevelItemCount() == 0 || !frmMsgList) return;
    // If the last of five rows (row 4) was removed, four remain and min(4, 3) selects row 3.
    QTreeWidgetItem* row = list->topLevelItem(std::min(removedRow, list->topLevelItemCount() - 1));
    list->clearSelection();
    list->setCurrentItem(row);
    row->setSelected(true);
    frmMsgList->lvMessagesDblClick(nullptr);
    return;
  }
  // A deletion that emptied the reader and did not remove its message
  // (refused, failed, cancelled) shows that message again.
  if (Note.ItemKey != 0 && Note.ItemKey == FReaderKey && ItemIndexOfKey(Note.ItemKey) >= 0)
    ReopenItem(Note.ItemKey);
}

// POP3 numbers messages anew in each session: once message 2 of 5 is deleted, the former 5 becomes
// 4. The message id stays, so the number is looked up by it just before the task runs.
void TfrmMain::RefreshNumbers(TNVTaskInfo& Task) const {
  if (Task.AccountIndex < 0) return;
  // The number of the item of message k of the task, or -1.
  const auto current = [&](std::size_t k) {
    const int i = k < Task.MessageIds.size() ? FindItem(Task.AccountIndex, Task.MessageIds[k]) : -1;
    return i >= 0 ? FItems[i].MsgNum : -1;
  };
  if (Task.Kind == tkRetrieve || Task.Kind == tkDeleteOne) {
    // If the item is no longer known, the number from queuing time stays.
    if (const std::int32_t num = current(0); num >= 0) Task.MsgNum = num;
  } else if (Task.Kind == tkDeleteSeveral) {
    // Entry k of ExtraList and entry k of MessageIds belong to the same message, as
    // QueueDeleteMessages fills them together.
    for (std::size_t k = 0; k < Task.ExtraList.size(); ++k)
      if (const std::int32_t num = current(k); num >= 0) Task.ExtraList[k] = std::to_string(num);
  }
}

// Page 0 holds the tasks and page 1 the errors.
void TfrmMain::ShowTasks(int Page, bool InFront) {
  if (!frmTasks) return;
  if (InFront)
    ShowInFront(frmTasks);
  else
    frmTasks->show();
  frmTasks->pcTasks->setCurrentIndex(Page);
}

void TfrmMain::QueueDeleteMessage(int Index, HWND NotifyWnd) {
  const bool known = Index >= 0 && Index < std::ssize(FItems) && FItems[Index].AccountIndex >= 0 &&
                     FItems[Index].AccountIndex < std::ssize(Accounts);
  if (!known || !frmTasks) {
    // The caller waits for the end of a task that never comes.
    if (NotifyWnd != 0) PostMessage(NotifyWnd, WM_TASKDONE, 0, 0);
    return;
  }
  StickGuard stick(*this);
  TNVTaskInfo task = ItemTask(tkDeleteOne, Index);
  task.NotifyWnd = NotifyWnd;
  // Stays 0 unless the reader shows this very message; only then is its toolbar switched off and
  // the reader updated when the task ends.
  const std::uint64_t shown = FItems[Index].Key == FReaderKey ? FReaderKey : 0;
  if (shown != 0 && frmRead) frmRead->EnableToolbar(false);
  AddTask(task);
  // AddTask fills ItemKey only for retrievals, so a deletion's key is set here for
  // RunningTaskEnded to compare with FReaderKey.
  FTaskNotes.back().ItemKey = shown;
  ShowTasks(0);
}

void TfrmMain::QueueDeleteMessages(const std::vector<int>& Items, int AccountIndex,
                                   HWND NotifyWnd) {
  if (AccountIndex < 0 || AccountIndex >= std::ssize(Accounts) || !frmTasks) {
    if (NotifyWnd != 0) PostMessage(NotifyWnd, WM_TASKDONE, 0, 0);
    return;
  }
  TNVTaskInfo task = TaskFor(tkDeleteSeveral, AccountIndex);
  task.MsgNum = 0;
  task.NotifyWnd = NotifyWnd;
  std::uint64_t shown = 0;
  for (const int index : Items) {
    // Only items of the account can be deleted in its session.
    if (index < 0 || index >= std::ssize(FItems) || FItems[index].AccountIndex != AccountIndex)
      continue;
    // Number and id are added as a pair; skipping one of them would make RefreshNumbers give
    // messages the wrong numbers.
    task.ExtraList.push_back(std::to_string(FItems[index].MsgNum));
    task.MessageIds.push_back(FItems[index].MessageId);
    if (FItems[index].Key == FReaderKey) shown = FReaderKey;
  }
  if (shown != 0 && frmRead) frmRead->EnableToolbar(false);
  AddTask(task);
  FTaskNotes.back().ItemKey = shown;
  ShowTasks(0);
}

void TfrmMain::ApplySizeLimit() {
  if (!FThread) return;
  // With the warning switched off, the worker gets -1 in place of a size.
  FThread->SizeLimit = AppOptions.MaxWarning ? AppOptions.MaxSize : -1;
  FThread->TopLines = AppOptions.MaxLines;
}

// Only tells the worker; the queue entry is removed later, by the event that ends the task.
void TfrmMain::CancelTask() {
  if (FThread) FThread->Cancel();
}

void TfrmMain::SaveOptionsOrReport() {
  try {
    // A failed save becomes a row in the error list, so the event handler that asked for it
    // carries on.
    SaveOptions();
  } catch (const std::exception& e) {
    AddError(e.what());
  }
}

// --- The worker's events -------------------------------------------------------

void TfrmMain::ThreadGetTask(TNVThread* Sender, bool& HasTask) {
  if (!frmTasks || !frmTasks->pbProgress) return;
  frmTasks->pbProgress->setValue(0);
  // The listing the last task leaves in Known goes to its own account, once.
  if (!FKnownStored) {
    FKnownStored = true;
    const int a = RunningAccount();
    // If the account was removed meanwhile, the listing is discarded. The clear is needed in both
    // cases, as a moved-from container has no specified content.
    if (a >= 0) Accounts[a].MailList = std::move(Sender->Known);
    Sender->Known.clear();
    if (a >= 0 && Sender->SecureLogin) SecureLoginSeen(a);
  }
  // A task that ended without the event that removes it would block the
  // queue for ever.
  if (!FTaskNotes.empty() && FTaskNotes[0].Serial == FRunningSerial) {
    // The caption is built first because RemoveTask erases the entry it describes.
    const std::string caption = TaskCaption(FTaskQueue[0]);
    RemoveTask(0);
    AddError("The task \"" + caption + "\" did not finish.");
  }
  HasTask = !FTaskQueue.empty();
  if (!HasTask) return;
  TNVTaskInfo& head = FTaskQueue[0];
  const TTaskNote& note = FTaskNotes[0];
  head.AccountIndex = AccountIndexOfId(note.AccountId);
  Sender->Known.clear();
  if (head.AccountIndex >= 0) Sender->Known = Accounts[head.AccountIndex].MailList;
  // The worker gets its own copy, and RefreshNumbers changes the numbers only there. Removing the
  // queue entry during the run does not disturb it.
  Sender->Task = head;
  RefreshNumbers(Sender->Task);
  // From here on events count for this task. FRunningNote is a copy, so ThreadAskSize can still
  // read the key if the entry has left the queue.
  FRunningSerial = note.Serial;
  FRunningAccountId = head.AccountIndex >= 0 ? note.AccountId : 0;
  FRunningNote = note;
  FKnownStored = false;
  FShownRemoved = false;
  FRemovedShownRow = -1;
  FNewMail = false;
}

void TfrmMain::SecureLoginSeen(int AccountIndex) {
  // From the first login over TLS on, a server that offers none is taken for
  // an attack on the way (STLS stripped) rather than sent the password.
  try {
    // Nothing newly learned means nothing to pass on. If an exception is reported instead, the
    // queued tasks below still get RequireTLS.
    if (!LearnRequireTLS(AccountIndex)) return;
  } catch (const std::exception& e) {
    AddError(e.what());
  }
  const std::uint64_t id = AccountIdOf(AccountIndex);
  for (std::size_t i = 0; i < FTaskQueue.size(); ++i)
    if (FTaskNotes[i].AccountId == id) FTaskQueue[i].RequireTLS = true;
}

void TfrmMain::ThreadMessage(TNVThread* Sender, TNVLines* Lines,
                             const std::string& Id, std::int32_t MsgNum) {
  if (Sender->IsTerminated()) return;
  {
    // The inner block ends the guard's life before RemoveHead runs, which may hide the task window
    // or reopen a message.
    StickGuard stick(*this);
    switch (Sender->Task.Kind) {
      case tkCheck:
        CheckResult(Sender, Lines, Id, MsgNum);
        break;
      case tkRetrieve:
        RetrieveResult(Sender, Lines, Id);
        break;
      case tkDeleteOne:
      case tkDeleteSeveral:
        DeletionResult(Sender, Id, MsgNum);
        break;
      default:
        break;
    }
  }
  // One task can send several results; EndsTask decides from kind, event and number whether this
  // was the last.
  if (EndsTask(Sender->Task.Kind, TNVEvent::TaskResult, MsgNum)) RemoveHead();
}

void TfrmMain::ThreadError(TNVThread* Sender, std::int32_t Kind, const std::string& Text) {
  if (!frmTasks || !frmTasks->pcTasks) return;
  const int a = RunningAccount();
  const TNVTaskInfo& task = Sender->Task;
  // A message that has left the server is handled through its id, not listed as an ordinary error.
  if (task.Kind == tkRetrieve && Sender->Gone && a >= 0 && !task.MessageIds.empty()) {
    RetrieveGone(a, task.MessageIds.front(), Text);
  } else {
    // For example, "Login failed" on account Work with cause "timeout" becomes "Login failed
    // (Work) timeout".
    std::string row = a >= 0 ? Text + " (" + Accounts[a].AccountName + ")" : Text;
    if (!Sender->ErrorCause.empty()) row += " " + Sender->ErrorCause;
    AddError(row);
  }
  // Comes before ShowTasks, because emptying the queue may hide the window that is then shown with
  // the errors.
  if (EndsTask(Sender->Task.Kind, TNVEvent::Error, Kind)) RemoveHead();
  // Work in the background fails: the errors show, the user's keyboard stays
  // where it is.
  ShowTasks(1, false);
}

// Answer 0 fetches the whole message, 1 only the first lines, and 2 cancels. A task with Extra set
// takes the whole message without asking.
void TfrmMain::ThreadAskSize(TNVThread* Sender, std::int32_t Size, std::uint8_t& Answer) {
  // A box during the shut-down wait would hold it for as long as nobody
  // answers.
  if (Sender->IsTerminated()) {
    Answer = 2;
    return;
  }
  if (Sender->Task.Extra != 0) {
    Answer = 0;
    return;
  }
  const std::uint64_t item = FRunningNote.ItemKey;
  if (AppOptions.MaxAsk) {
    char text[256];
    // Sizes are cut to whole kb, so 1,500,000 bytes shows as 1464. snprintf shortens a text that
    // would overrun the buffer.
    std::snprintf(text, sizeof text,
                  "The message is larger than %d kb (%d kb), do you want to download only the "
                  "first %d lines?",
                  AppOptions.MaxSize / 1024, Size / 1024, AppOptions.MaxLines);
    switch (MessageBox(this, text, "Retrieve message", MB_YESNOCANCEL | MB_ICONQUESTION)) {
      case IDYES:
        Answer = 1;
        break;
      case IDNO:
        Answer = 0;
        break;
      case IDCANCEL:
        Answer = 2;
        break;
      default:
        Answer = 0;
        break;
    }
  } else {
    Answer = 1;
  }
  if (EndsTask(Sender->Task.Kind, TNVEvent::AskSize, Answer)) RemoveHead();
  // Only the reader that waits for this message takes the state.
  if (frmRead && item != 0 && item == FReaderKey) {
    frmRead->tbDownload->setEnabled(Answer == 1);
    frmRead->mnuToolsDownload->setEnabled(Answer == 1);
  }
}

void TfrmMain::ThreadStatus(TNVThread*, const std::string& Text) {
  if (frmTasks && frmTasks->lblStatus) frmTasks->lblStatus->setText(ScreenText(Text));
}

void TfrmMain::ThreadKnownMessage(TNVThread*, const std::string& Id, std::int32_t MsgNum) {
  const int a = RunningAccount();
  if (a < 0 || MsgNum < 1) return;
  const int i = FindItem(a, Id);
  if (i < 0) return;
  // Keeps the number current for RefreshNumbers, which reads it when a later task starts.
  FItems[i].MsgNum = MsgNum;
  if (FItems[i].Read || !frmMsgList) return;
  QTreeWidgetItem* row = RowOfItem(i);
  if (row && TfrmMsgList::RowImage(row) != 0) {
    // The flag is up only during SetRowImage, marking the row change as the bar's own.
    FOwnRowChange = true;
    frmMsgList->SetRowImage(row, 0);
    FOwnRowChange = false;
  }
}

void TfrmMain::ThreadCheckDone(TNVThread* Sender) {
  const int a = RunningAccount();
  // If the task was taken out of the queue or its account is gone, the listing is not used to
  // remove items.
  const bool headRuns = !FTaskNotes.empty() && FTaskNotes[0].Serial == FRunningSerial;
  if (a >= 0 && headRuns) {
    // Every item of the account that the listing no longer holds has left
    // the server: one pass over the items, the read marks and the rows.
    std::unordered_set<std::string_view> listed(Sender->Known.begin(), Sender->Known.end());
    std::vector<bool> doomed(FItems.size(), false);
    // With A and C listed and items A, B and C held, only B is marked. Items of other accounts are
    // never marked.
    for (std::size_t i = 0; i < FItems.size(); ++i)
      doomed[i] = FItems[i].AccountIndex == a && !listed.count(FItems[i].MessageId);
    RemoveLeftItems(a, doomed);
    CompactItems(Sender->Known);
  }
  if (EndsTask(Sender->Task.Kind, TNVEvent::Done, 0)) RemoveHead();
  SaveOptionsOrReport();
  // ThreadGetTask clears FNewMail for every task, so the sound plays at most once per check,
  // however many messages came.
  if (FNewMail) {
    if (AppOptions.PlaySound) Desktop().PlaySound(AppOptions.SoundFile);
    Stick = true;
    AppBarShow();
  }
}
