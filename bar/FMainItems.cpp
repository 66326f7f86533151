// The bar's ticker items, their list rows, read marks, error list, the
// reader's loading and the results of tasks.
#include "bar/FMain.h"

#include <QAction>
#include <QDateTime>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <cmath>
#include <filesystem>
#include <functional>
#include <streambuf>

#include "bar/MessageCache.h"
#include "bar/StickGuard.h"
#include "mail/UGlobal.h"
#include "platform/Classes.h"
#include "platform/ForegroundWindow.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/SysUtils.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"

namespace {

// A read-only stream over bytes that stay where they are: a message of tens
// of megabytes is not copied to be handed to the reader.
class ViewStreamBuf : public std::streambuf {
 public:
  ViewStreamBuf(const char* Data, std::size_t Size) {
    char* begin = const_cast<char*>(Data);
    setg(begin, begin, begin + Size);
  }

 protected:
  pos_type seekoff(off_type Off, std::ios_base::seekdir Dir, std::ios_base::openmode) override {
    off_type base = 0;
    if (Dir == std::ios_base::cur) base = gptr() - eback();
    if (Dir == std::ios_base::end) base = egptr() - eback();
    return seekpos(pos_type(base + Off), std::ios_base::in);
  }
  pos_type seekpos(pos_type Pos, std::ios_base::openmode) override {
    const off_type p = Pos;
    if (p < 0 || p > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + p, egptr());
    return Pos;
  }
};

std::string AccountName(int Index) {
  return Index >= 0 && Index < std::ssize(Accounts) ? Accounts[Index].AccountName : std::string();
}

std::size_t IdHash(const std::string& Id) {
  return std::hash<std::string>()(Id);
}

// Runs the Job for a text of Size bytes: at once under
// TfrmRead::ParseAsideSize, else beside the window loop. True in that case:
// events came in meanwhile.
bool RunForSize(std::uintmax_t Size, const std::function<void()>& Job) {
  if (Size < static_cast<std::uintmax_t>(TfrmRead::ParseAsideSize)) {
    Job();
    return false;
  }
  RunBesideWindowLoop(Job);
  return true;
}

// Selects Row alone in List, as a click would.
void SelectAlone(QTreeWidget* List, QTreeWidgetItem* Row) {
  List->clearSelection();
  List->setCurrentItem(Row);
  Row->setSelected(true);
}

}  // namespace

// --- Items ---------------------------------------------------------------------

int TfrmMain::ItemIndexOfKey(std::uint64_t Key) const {
  // Keys grow with every item added and removals keep the order.
  const auto it =
      std::lower_bound(FItems.begin(), FItems.end(), Key,
                       [](const TTickerItem& Item, std::uint64_t K) { return Item.Key < K; });
  return it != FItems.end() && it->Key == Key && Key != 0 ? static_cast<int>(it - FItems.begin())
                                                          : -1;
}

int TfrmMain::FindItem(int AccountIndex, const std::string& MessageId) const {
  int found = -1;
  const auto [first, last] = FKeysOfId.equal_range(IdHash(MessageId));
  for (auto it = first; it != last; ++it) {
    const int i = ItemIndexOfKey(it->second);
    if (i > found && FItems[i].AccountIndex == AccountIndex && FItems[i].MessageId == MessageId)
      found = i;
  }
  return found;
}

TNVTaskInfo TfrmMain::ItemTask(std::uint8_t Kind, int Index) const {
  const TTickerItem& item = FItems[Index];
  TNVTaskInfo task = TaskFor(Kind, item.AccountIndex);
  task.MsgNum = item.MsgNum;
  task.MessageIds = {item.MessageId};
  return task;
}

void TfrmMain::AddTickerItem(TTickerItem Item) {
  std::string to;
  std::string from;
  std::string_view date;
  if (Item.Message) {
    for (const TNVContact& c : Item.Message->ToContacts()) to += c.Address + ", ";
    if (to.size() >= 2) to.resize(to.size() - 2);
    from = Item.Message->FromAddress();
    date = Item.Message->Date();
  }
  // Kept for every message: built to its size, with no room to spare.
  const std::string account = AccountName(Item.AccountIndex);
  Item.Hint.clear();
  Item.Hint.reserve(account.size() + from.size() + to.size() + date.size() + 32);
  Item.Hint.append("Account: ").append(account).append("\r\nFrom: ").append(from);
  Item.Hint.append("\r\nTo: ").append(to).append("\r\nDate: ").append(date);
  Item.Key = FNextItemKey++;
  FKeysOfId.emplace(IdHash(Item.MessageId), Item.Key);
  FItems.push_back(std::move(Item));
  RepaintSoon();
}

namespace {
qint64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void TfrmMain::RepaintSoon() {
  const qint64 now = NowMs();
  const bool pending = FRepaintTimer && FRepaintTimer->isActive();
  if (!pending && now - FLastRepaintMs >= RepaintSpacingMs) {
    FLastRepaintMs = now;
    Repaint();
    return;
  }
  if (!FRepaintTimer) {
    FRepaintTimer = new QTimer(this);
    FRepaintTimer->setSingleShot(true);
    connect(FRepaintTimer, &QTimer::timeout, this, [this] {
      FLastRepaintMs = NowMs();
      Repaint();
    });
  }
  // A repaint that is due waits for its timer, outside the worker's event:
  // the worker goes on meanwhile.
  if (!pending)
    FRepaintTimer->start(
        static_cast<int>(std::max<qint64>(0, RepaintSpacingMs - (now - FLastRepaintMs))));
}

void TfrmMain::DeleteTickerItem(int Index, bool Renumber) {
  if (Index < 0 || Index >= std::ssize(FItems)) return;
  if (Renumber) {
    const TTickerItem& gone = FItems[Index];
    for (TTickerItem& item : FItems)
      if (item.AccountIndex == gone.AccountIndex && item.MsgNum > gone.MsgNum) --item.MsgNum;
  }
  std::vector<bool> doomed(FItems.size(), false);
  doomed[Index] = true;
  RemoveItems(doomed);
}

void TfrmMain::DeleteAccountItems(int AccountIndex) {
  std::vector<bool> doomed(FItems.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].AccountIndex == AccountIndex) doomed[i] = any = true;
  if (any) RemoveItems(doomed);
  for (TTickerItem& item : FItems)
    if (item.AccountIndex > AccountIndex) --item.AccountIndex;
  FReadSetAccount = 0;
}

void TfrmMain::RemoveItems(const std::vector<bool>& Doomed) {
  const int count = static_cast<int>(FItems.size());
  // before[i]: doomed items below index i, for the new data values.
  std::vector<int> before(count + 1, 0);
  for (int i = 0; i < count; ++i) before[i + 1] = before[i] + (Doomed[i] ? 1 : 0);
  const int removed = before[count];
  if (removed == 0) return;

  if (frmMsgList && frmMsgList->lvMessages) {
    QTreeWidget* list = frmMsgList->lvMessages;
    const auto newData = [&](int d) {
      if (d < 0) return d;
      if (d >= count) return d - removed;
      return Doomed[d] ? INT_MIN : d - before[d];
    };
    const int rows = list->topLevelItemCount();
    int doomedRows = 0;
    for (int r = 0; r < rows; ++r)
      if (newData(TfrmMsgList::RowData(list->topLevelItem(r))) == INT_MIN) ++doomedRows;
    FOwnRowChange = true;
    if (doomedRows <= 16) {
      for (int r = rows - 1; r >= 0; --r) {
        QTreeWidgetItem* row = list->topLevelItem(r);
        const int d = TfrmMsgList::RowData(row);
        const int n = newData(d);
        if (n == INT_MIN) {
          if (frmRead && frmRead->SelItem == row) frmRead->SelItem = nullptr;
          delete row;
        } else if (n != d) {
          TfrmMsgList::SetRowData(row, n);
        }
      }
    } else {
      // Row by row, every deletion would move the rows after it: take them
      // all out, keep the survivors and put them back in one go.
      const QList<QTreeWidgetItem*> selected = list->selectedItems();
      QTreeWidgetItem* current = list->currentItem();
      QList<QTreeWidgetItem*> all = list->invisibleRootItem()->takeChildren();
      QList<QTreeWidgetItem*> kept;
      kept.reserve(all.size() - doomedRows);
      std::unordered_set<QTreeWidgetItem*> gone;
      for (QTreeWidgetItem* row : all) {
        const int n = newData(TfrmMsgList::RowData(row));
        if (n == INT_MIN) {
          if (frmRead && frmRead->SelItem == row) frmRead->SelItem = nullptr;
          if (current == row) current = nullptr;
          gone.insert(row);
          delete row;
        } else {
          TfrmMsgList::SetRowData(row, n);
          kept.append(row);
        }
      }
      list->invisibleRootItem()->addChildren(kept);
      if (current) list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
      for (QTreeWidgetItem* row : selected)
        if (!gone.count(row)) row->setSelected(true);
    }
    FOwnRowChange = false;
    FRowsStale = true;
  }

  int next = 0;
  for (int i = 0; i < count; ++i) {
    if (Doomed[i]) {
      const auto [first, last] = FKeysOfId.equal_range(IdHash(FItems[i].MessageId));
      for (auto it = first; it != last; ++it)
        if (it->second == FItems[i].Key) {
          FKeysOfId.erase(it);
          break;
        }
      continue;
    }
    if (next != i) FItems[next] = std::move(FItems[i]);
    ++next;
  }
  FItems.resize(next);
  SyncReaderButton();
  if (frmMsgList) frmMsgList->lvMessagesChange(nullptr, nullptr, TItemChange::ctText);
  Repaint();
}

void TfrmMain::RemoveLeftItems(int AccountIndex, const std::vector<bool>& Doomed) {
  std::unordered_set<std::string> gone;
  for (std::size_t i = 0; i < FItems.size() && i < Doomed.size(); ++i) {
    if (!Doomed[i]) continue;
    gone.insert(FItems[i].MessageId);
    const std::string cache = CacheFileOf(FItems[i].MessageId);
    std::error_code ignored;
    if (!cache.empty()) std::filesystem::remove(cache, ignored);
  }
  if (gone.empty()) return;
  std::vector<std::string>& marks = Accounts[AccountIndex].ReadList;
  std::erase_if(marks, [&](const std::string& id) { return gone.count(id) > 0; });
  FReadSetAccount = 0;
  RemoveItems(Doomed);
}

void TfrmMain::CompactItems(std::vector<std::string>& Listing) {
  // Growing by doubling leaves up to half of a list unused: with tens of
  // thousands of messages on a server that is megabytes.
  if (FItems.capacity() - FItems.size() > FItems.size() / 4 + 16) FItems.shrink_to_fit();
  if (Listing.capacity() - Listing.size() > Listing.size() / 4 + 16) Listing.shrink_to_fit();
  if (FRowOfItem.capacity() - FRowOfItem.size() > FRowOfItem.size() / 4 + 16)
    FRowOfItem.shrink_to_fit();
  // What the check's work freed (its headers, the lists' old room) goes
  // back to the system.
  ReleaseFreeMemory();
}

void TfrmMain::SyncReaderButton() {
  if (frmRead && FReaderKey != 0) frmRead->Button = ItemIndexOfKey(FReaderKey);
}

// --- Message list rows ------------------------------------------------------------

QTreeWidgetItem* TfrmMain::RowOfItem(int Index) {
  if (!frmMsgList || !frmMsgList->lvMessages) return nullptr;
  QTreeWidget* list = frmMsgList->lvMessages;
  QAbstractItemModel* model = list->model();
  if (FWatchedModel != model) {
    // Any change of the rows by others makes the index stale; a sort keeps
    // every row, so it does not.
    const auto stale = [this] {
      if (!FOwnRowChange) FRowsStale = true;
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, stale);
    connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(model, &QAbstractItemModel::modelReset, this, stale);
    connect(model, &QAbstractItemModel::dataChanged, this, stale);
    FWatchedModel = model;
    FRowsStale = true;
  }
  if (FRowsStale) {
    FRowOfItem.assign(FItems.size(), nullptr);
    const int rows = list->topLevelItemCount();
    // The last row with the data value wins, as a search from the end finds.
    for (int r = 0; r < rows; ++r) {
      QTreeWidgetItem* row = list->topLevelItem(r);
      const int d = TfrmMsgList::RowData(row);
      if (d >= 0 && d < std::ssize(FRowOfItem)) FRowOfItem[d] = row;
    }
    FRowsStale = false;
  }
  return Index >= 0 && Index < std::ssize(FRowOfItem) ? FRowOfItem[Index] : nullptr;
}

void TfrmMain::AddItemRow(int Index) {
  if (!frmMsgList || !frmMsgList->lvMessages) return;
  const TTickerItem& item = FItems[Index];
  QTreeWidgetItem* row = frmMsgList->NewItemRow(Index, false);
  frmMsgList->SetRowImage(row, item.Read ? 2 : 0);
  RowOfItem(-1);  // watch the list before the row goes in
  FOwnRowChange = true;
  // A list with a sort column puts the row at its sorted place.
  frmMsgList->lvMessages->AddItem(row);
  FOwnRowChange = false;
  if (!FRowsStale) {
    FRowOfItem.resize(FItems.size(), nullptr);
    FRowOfItem[Index] = row;
  }
}

// --- Read marks -----------------------------------------------------------------

bool TfrmMain::IsMarkedRead(int AccountIndex, const std::string& Id) {
  const std::vector<std::string>& marks = Accounts[AccountIndex].ReadList;
  if (marks.size() < 16) return std::find(marks.begin(), marks.end(), Id) != marks.end();
  const std::uint64_t account = AccountIdOf(AccountIndex);
  if (account != FReadSetAccount || marks.size() != FReadSetSize) {
    FReadSet = std::unordered_set<std::string>(marks.begin(), marks.end());
    FReadSetAccount = account;
    FReadSetSize = marks.size();
  }
  return FReadSet.count(Id) > 0;
}

void TfrmMain::MarkRead(int Index, bool Flush) {
  if (!frmMsgList || !frmMsgList->lvMessages) return;
  if (Index < 0 || Index >= std::ssize(FItems) || FItems[Index].Read) return;
  StickGuard stick(*this);
  TTickerItem& item = FItems[Index];
  item.Read = true;
  if (item.AccountIndex >= 0 && item.AccountIndex < std::ssize(Accounts))
    Accounts[item.AccountIndex].ReadList.push_back(item.MessageId);
  FReadSetAccount = 0;
  QTreeWidget* list = frmMsgList->lvMessages;
  if (QTreeWidgetItem* row = RowOfItem(Index)) {
    if (frmMsgList->tbShowAll->isChecked()) {
      FOwnRowChange = true;
      frmMsgList->SetRowImage(row, 2);
      FOwnRowChange = false;
    } else {
      if (frmRead && frmRead->SelItem == row) frmRead->SelItem = nullptr;
      // The other rows keep their items: the index stays good without the
      // one row (the message list marks thousands of rows in a row).
      FOwnRowChange = true;
      delete row;
      FOwnRowChange = false;
      if (!FRowsStale && Index < std::ssize(FRowOfItem)) FRowOfItem[Index] = nullptr;
    }
  }
  if (list->topLevelItemCount() == 0 && frmRead) frmRead->hide();
  if (Flush) {
    Repaint();
    SaveOptions();
  }
}

void TfrmMain::MarkAllRead() {
  if (frmMsgList && frmMsgList->lvMessages) {
    StickGuard stick(*this);
    // One pass for all items; marking them one by one would look up and
    // remove their rows one at a time.
    std::vector<bool> marked(FItems.size(), false);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
      TTickerItem& item = FItems[i];
      if (item.Read) continue;
      item.Read = true;
      marked[i] = true;
      if (item.AccountIndex >= 0 && item.AccountIndex < std::ssize(Accounts))
        Accounts[item.AccountIndex].ReadList.push_back(item.MessageId);
    }
    FReadSetAccount = 0;
    QTreeWidget* list = frmMsgList->lvMessages;
    const bool showAll = frmMsgList->tbShowAll->isChecked();
    // Of the rows of one item only the last is touched, as MarkRead does.
    std::vector<QTreeWidgetItem*> touched(FItems.size(), nullptr);
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      QTreeWidgetItem* row = list->topLevelItem(r);
      const int d = TfrmMsgList::RowData(row);
      if (d >= 0 && d < std::ssize(marked) && marked[d]) touched[d] = row;
    }
    FOwnRowChange = true;
    if (showAll) {
      for (QTreeWidgetItem* row : touched)
        if (row) frmMsgList->SetRowImage(row, 2);
    } else {
      std::unordered_set<QTreeWidgetItem*> doomed;
      for (QTreeWidgetItem* row : touched)
        if (row) doomed.insert(row);
      if (!doomed.empty()) {
        const QList<QTreeWidgetItem*> selected = list->selectedItems();
        QTreeWidgetItem* current = list->currentItem();
        QList<QTreeWidgetItem*> all = list->invisibleRootItem()->takeChildren();
        QList<QTreeWidgetItem*> kept;
        for (QTreeWidgetItem* row : all) {
          if (!doomed.count(row)) {
            kept.append(row);
            continue;
          }
          if (frmRead && frmRead->SelItem == row) frmRead->SelItem = nullptr;
          if (current == row) current = nullptr;
          delete row;
        }
        list->invisibleRootItem()->addChildren(kept);
        if (current) list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
        for (QTreeWidgetItem* row : selected)
          if (!doomed.count(row)) row->setSelected(true);
        FRowsStale = true;
      }
    }
    FOwnRowChange = false;
    if (list->topLevelItemCount() == 0 && frmRead) frmRead->hide();
  }
  Repaint();
  SaveOptions();
}

// --- Errors -----------------------------------------------------------------------

void TfrmMain::AddError(const std::string& Text) {
  if (!frmTasks || !frmTasks->lvErrors) return;
  const QDateTime now = QDateTime::currentDateTime();
  TErrorEntry entry;
  entry.Text = Text;
  entry.Time =
      QDate(1899, 12, 30).daysTo(now.date()) + now.time().msecsSinceStartOfDay() / 86400000.0;
  FErrors.push_back(entry);
  auto* row = new QTreeWidgetItem(QStringList{ScreenText(Text), now.toString("hh:mm:ss")});
  frmTasks->lvErrors->addTopLevelItem(row);
  frmTasks->SetRowImage(row, 1);
  Repaint();
}

void TfrmMain::ClearErrors() {
  FErrors.clear();
  if (frmTasks) frmTasks->lvErrors->clear();
  Repaint();
}

// --- The reader -------------------------------------------------------------------

void TfrmMain::DropdownClick() {
  FHotSpot -= hsFirstItem;
  OpenItem(FHotSpot);
}

void TfrmMain::OpenItem(int Index) {
  if (Index < 0 || Index >= std::ssize(FItems) || !frmRead || !frmMsgList) return;
  QTreeWidget* list = frmMsgList->lvMessages;
  frmRead->LVSender = list;
  QTreeWidgetItem* row = RowOfItem(Index);
  if (!row) return;
  frmRead->SelItem = row;
  StickGuard stick(*this);
  const int r = list->indexOfTopLevelItem(row);
  const int rows = list->topLevelItemCount();
  frmRead->tbFirst->setEnabled(r > 0);
  frmRead->tbLast->setEnabled(r < rows - 1);
  frmRead->mnuViewFirst->setEnabled(frmRead->tbFirst->isEnabled());
  frmRead->mnuViewLast->setEnabled(frmRead->tbLast->isEnabled());
  frmRead->ClearMessage();
  const std::uint64_t key = FItems[Index].Key;
  FReaderKey = key;
  frmRead->Button = Index;
  frmRead->EnableToolbar(false);
  ShowInFront(frmRead);

  const std::string path = CacheFileOf(FItems[Index].MessageId);
  std::error_code ignored;
  if (!path.empty() && std::filesystem::exists(path, ignored)) {
    std::uint8_t flag = 0;
    // The text is held once: by the source view and, while it is parsed,
    // here.
    auto text = std::make_shared<std::string>();
    std::string error;
    bool read = false;
    const auto load = [&] {
      try {
        flag = ReadCacheFile(path, *text);
        read = true;
      } catch (const Exception& e) {
        error = e.what();
      }
    };
    // A large file is read beside the window loop.
    if (RunForSize(std::filesystem::file_size(path, ignored), load)) {
      // Events came in meanwhile: the reader may have been closed or given
      // another item, or the item may have gone.
      Index = ItemIndexOfKey(key);
      if (Index < 0 || FReaderKey != key || !frmRead->isVisible()) return;
    }
    if (read) {
      frmRead->tbDownload->setEnabled(flag != 1);
      frmRead->mnuToolsDownload->setEnabled(flag != 1);
      frmRead->rtfSource->SetText(std::shared_ptr<const std::string>(text));
      ViewStreamBuf buffer(text->data(), text->size());
      std::istream stream(&buffer);
      // A large message lets events in while it is parsed; another item may
      // have been opened meanwhile.
      if (frmRead->LoadMessage(stream) && FReaderKey == key) frmRead->EnableToolbar(true);
      return;
    }
    AddError(error + "; the message is retrieved again.");
  }
  const TTickerItem& item = FItems[Index];
  if (item.AccountIndex < 0 || item.AccountIndex >= std::ssize(Accounts)) return;
  TNVTaskInfo task = ItemTask(tkRetrieve, Index);
  task.Item = Index;
  AddTask(task);
  ShowTasks(0);
}

void TfrmMain::ReopenItem(std::uint64_t Key) {
  const int i = ItemIndexOfKey(Key);
  if (i < 0 || !frmMsgList) return;
  if (QTreeWidgetItem* row = RowOfItem(i)) {
    SelectAlone(frmMsgList->lvMessages, row);
    frmMsgList->lvMessagesDblClick(nullptr);
  }
}

namespace {

// Opens in the reader the row of its list that Pick gives for the row it
// shows (r, -1 when that row is gone) among Rows (at least one).
void ReadBeside(const std::function<int(int r, int Rows)>& Pick) {
  if (!frmRead || !frmRead->SelItem || !frmRead->LVSender || !frmMsgList) return;
  try {
    QTreeWidget* list = frmRead->LVSender;
    const int rows = list->topLevelItemCount();
    if (rows == 0) return;
    // Compares the pointer only: a row deleted behind the reader's back is
    // never touched.
    const int r = list->indexOfTopLevelItem(frmRead->SelItem);
    SelectAlone(list, list->topLevelItem(Pick(r, rows)));
    frmMsgList->lvMessagesDblClick(nullptr);
  } catch (...) {
    // The reader stays where it was; the cause goes to the log.
    LogLine("Opening another message from the reader failed: " +
            DescribeException(std::current_exception()));
  }
}

}  // namespace

void TfrmMain::ReadNext() {
  ReadBeside([](int r, int rows) { return r >= 0 && r + 1 < rows ? r + 1 : 0; });
}

void TfrmMain::ReadPrevious() {
  ReadBeside([](int r, int rows) { return r > 0 ? r - 1 : rows - 1; });
}

void TfrmMain::ReadFirst() {
  if (!frmRead || !frmRead->LVSender || !frmMsgList) return;
  QTreeWidget* list = frmRead->LVSender;
  list->clearSelection();
  if (list->topLevelItemCount() == 0) return;
  SelectAlone(list, list->topLevelItem(0));
  frmMsgList->lvMessagesDblClick(this);
}

void TfrmMain::ReadLast() {
  if (!frmRead || !frmRead->LVSender || !frmMsgList) return;
  QTreeWidget* list = frmRead->LVSender;
  list->clearSelection();
  if (list->topLevelItemCount() == 0) return;
  SelectAlone(list, list->topLevelItem(list->topLevelItemCount() - 1));
  frmMsgList->lvMessagesDblClick(this);
}

// --- Task results ---------------------------------------------------------------------

void TfrmMain::CheckResult(TNVThread*, TNVLines* Lines, const std::string& Id,
                           std::int32_t MsgNum) {
  const int a = RunningAccount();
  if (a < 0 || MsgNum < 1) return;
  // The same message reported again keeps its one item.
  if (const int known = FindItem(a, Id); known >= 0) {
    FItems[known].MsgNum = MsgNum;
    return;
  }
  std::unique_ptr<TNVMessageHeader> message =
      Lines ? TNVMessageHeader::FromLines(*Lines) : std::make_unique<TNVMessageHeader>();
  TTickerItem item;
  const std::string_view subject = message->Subject();
  const std::string& account = Accounts[a].AccountName;
  item.Caption.reserve(subject.size() + account.size() + 3);
  item.Caption.append(subject).append(" (").append(account).append(")");
  item.AccountIndex = a;
  item.MsgNum = MsgNum;
  item.MessageId = Id;
  item.Read = IsMarkedRead(a, Id);
  item.Message = std::move(message);
  const bool read = item.Read;
  AddTickerItem(std::move(item));
  if (!read) FNewMail = true;
  if (frmMsgList && (!read || frmMsgList->tbShowAll->isChecked()))
    AddItemRow(static_cast<int>(FItems.size()) - 1);
}

void TfrmMain::RetrieveResult(TNVThread* Sender, TNVLines* Lines, const std::string& Id) {
  // The text once, shared by the source view, the parse and the cache file;
  // the worker's lines go as soon as it stands. A large one is put together
  // beside the window loop.
  auto text = std::make_shared<std::string>();
  if (Lines) {
    const auto join = [&] {
      *text = Lines->Text();
      Lines->clear();
    };
    // The lines' storage is not kept for the next large message while
    // this one is parsed and shown.
    if (RunForSize(Lines->TextSize(), join)) TNVLines::ReleaseSpares();
  }
  const std::uint64_t key = FRunningNote.ItemKey;
  const std::uint8_t flag = Sender->SizeAnswer == 0 ? 1 : 0;
  const int i = ItemIndexOfKey(key);
  // The text is shown and cached only as the message the worker confirmed.
  if (i < 0 || FItems[i].MessageId != Id) {
    // The message has gone while it was fetched: nothing is left to show.
    if (key != 0 && key == FReaderKey && frmRead) frmRead->hide();
    return;
  }
  // Only the reader that waits for this item takes the text; a reader
  // closed meanwhile waits for nothing.
  if (frmRead && key == FReaderKey && frmRead->isVisible()) {
    frmRead->tbDownload->setEnabled(flag == 0);
    frmRead->mnuToolsDownload->setEnabled(flag == 0);
    frmRead->rtfSource->SetText(std::shared_ptr<const std::string>(text));
    ViewStreamBuf buffer(text->data(), text->size());
    std::istream stream(&buffer);
    if (frmRead->LoadMessage(stream) && FReaderKey == key) frmRead->EnableToolbar(true);
  }
  // The message was fetched and shown: a cache file that cannot be written
  // is reported as what it is, and the message is fetched again next time.
  const std::string path = ItemIndexOfKey(key) >= 0 ? CacheFileOf(Id) : std::string();
  if (path.empty()) return;
  try {
    RunForSize(text->size(), [&] { WriteCacheFile(path, flag, *text); });
  } catch (const std::exception& e) {
    AddError(e.what());
  }
}

void TfrmMain::DeletionResult(TNVThread* Sender, const std::string& Id, std::int32_t MsgNum) {
  const int a = RunningAccount();
  const TNVTaskInfo& task = Sender->Task;
  if (a < 0 || (task.Kind == tkDeleteSeveral && MsgNum == 1)) return;
  if (!Sender->Deleted) {
    AddError("Message " + std::to_string(task.MsgNum) + " could not be removed from the server! (" +
             Accounts[a].AccountName + ")");
    return;
  }
  const int d = FindItem(a, Id);
  if (d < 0) return;
  const bool shown = FReaderKey != 0 && FItems[d].Key == FReaderKey;
  if (shown && frmRead && frmRead->SelItem && frmRead->LVSender)
    FRemovedShownRow = frmRead->LVSender->indexOfTopLevelItem(frmRead->SelItem);
  const std::string path = CacheFileOf(Id);
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove(path, ignored);
  // The next check never lists the message again, so its mark would stay
  // in the settings for ever.
  std::erase(Accounts[a].ReadList, Id);
  FReadSetAccount = 0;
  DeleteTickerItem(d, true);
  if (!shown || !frmRead) return;
  FShownRemoved = true;
  const bool unreadLeft =
      std::any_of(FItems.begin(), FItems.end(), [](const TTickerItem& i) { return !i.Read; });
  if (!unreadLeft) frmRead->hide();
}

void TfrmMain::RetrieveGone(int AccountIndex, const std::string& MessageId,
                            const std::string& Text) {
  const int found = FindItem(AccountIndex, MessageId);
  const TNVMessageHeader* message = found >= 0 ? FItems[found].Message.get() : nullptr;
  AddError((message ? "The message \"" + std::string(message->Subject()) +
                          "\" is no longer on the server!"
                    : Text) +
           " (" + Accounts[AccountIndex].AccountName + ")");
  std::vector<bool> doomed(FItems.size(), false);
  bool waited = false;
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].AccountIndex != AccountIndex || FItems[i].MessageId != MessageId) continue;
    doomed[i] = true;
    waited = waited || (FReaderKey != 0 && FItems[i].Key == FReaderKey);
  }
  RemoveLeftItems(AccountIndex, doomed);
  // Nothing is left to show in the reader that waited for the message.
  if (waited && frmRead) frmRead->hide();
}
