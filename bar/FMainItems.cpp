// The bar's ticker items, read marks, error list and message cache.
#include "bar/FMain.h"

#include <QDateTime>
#include <QTreeWidget>

#include "windows/FTasks.h"

int TfrmMain::ItemIndexOfKey(std::uint64_t Key) const {
  for (int i = static_cast<int>(FItems.size()) - 1; i >= 0; --i)
    if (FItems[i].Key == Key) return i;
  return -1;
}

// Stand-in: appends the item with a new key and repaints; no hint is built.
void TfrmMain::AddTickerItem(TTickerItem Item) {
  Item.Key = FNextItemKey++;
  FItems.push_back(std::move(Item));
  Repaint();
}

// Stand-in: removes the item, without rows or renumbering.
void TfrmMain::DeleteTickerItem(int Index, bool) {
  if (Index < 0 || Index >= static_cast<int>(FItems.size())) return;
  FItems.erase(FItems.begin() + Index);
  Repaint();
}

// Stand-in: nothing is removed yet.
void TfrmMain::DeleteAccountItems(int) {}

// Stand-in: read marks are not kept yet.
void TfrmMain::MarkRead(int, bool) {}

// Stand-in: read marks are not kept yet.
void TfrmMain::MarkAllRead() {}

// Stand-in: lists the error in FErrors and in the tasks window.
void TfrmMain::AddError(const std::string& Text) {
  if (!frmTasks) return;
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

// Stand-in: empties the error list and its rows, repaints.
void TfrmMain::ClearErrors() {
  FErrors.clear();
  if (frmTasks) frmTasks->lvErrors->clear();
  Repaint();
}

// Stand-in: opens nothing yet.
void TfrmMain::DropdownClick() {}

// Stand-in: the reader does not exist yet.
void TfrmMain::ReadNext() {}
// Stand-in: the reader does not exist yet.
void TfrmMain::ReadPrevious() {}
// Stand-in: the reader does not exist yet.
void TfrmMain::ReadFirst() {}
// Stand-in: the reader does not exist yet.
void TfrmMain::ReadLast() {}

// Stand-in: new messages are not listed yet.
void TfrmMain::CheckResult(TNVThread*, std::vector<std::string>*, const std::string&,
                           std::int32_t) {}

// Stand-in: retrieved messages are not shown yet.
void TfrmMain::RetrieveResult(TNVThread*, std::vector<std::string>*) {}

// Stand-in: deletions change no item yet.
void TfrmMain::DeletionResult(TNVThread*, std::int32_t) {}
