#include "windows/FMsgList.h"

#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "bar/FMain.h"
#include "mail/UPOP3.h"
#include "windows/FRead.h"

TfrmMsgList* frmMsgList = nullptr;

namespace {
constexpr int DataRole = Qt::UserRole;
constexpr int ImageRole = Qt::UserRole + 1;
}  // namespace

// Stand-in: the controls the bar uses, without the tool bar's other buttons.
TfrmMsgList::TfrmMsgList() : TForm("frmMsgList") {
  SetCaption("Message List");
  tbShowAll = Control<QToolButton>("tbShowAll");
  tbShowAll->setCheckable(true);
  pcBoxes = Control<QTabWidget>("pcBoxes");
  auto* tsInbox = new QWidget();
  pcBoxes->addTab(tsInbox, QStringLiteral("Inbox"));
  lvMessages = new QTreeWidget(tsInbox);
  lvMessages->setObjectName(QStringLiteral("lvMessages"));
  lvMessages->setHeaderLabels({"Subject", "From", "To", "Date", "Account"});
  lvMessages->setRootIsDecorated(false);
  lvMessages->setSelectionMode(QAbstractItemView::ExtendedSelection);
  (new QVBoxLayout(tsInbox))->addWidget(lvMessages);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tbShowAll);
  layout->addWidget(pcBoxes);
  mnuAccounts = new QMenu(this);
  Handle = AllocateHWnd([this](TMessage& Message) {
    if (Message.Msg == WM_TASKDONE) Fire(this, [&] { WMTaskDone(Message); });
  });
}

TfrmMsgList::~TfrmMsgList() {
  DeallocateHWnd(Handle);
  if (frmMsgList == this) frmMsgList = nullptr;
}

int TfrmMsgList::RowData(const QTreeWidgetItem* Row) {
  return Row ? Row->data(0, DataRole).toInt() : -1;
}

void TfrmMsgList::SetRowData(QTreeWidgetItem* Row, int Data) {
  Row->setData(0, DataRole, Data);
}

int TfrmMsgList::RowImage(const QTreeWidgetItem* Row) {
  return Row ? Row->data(0, ImageRole).toInt() : -1;
}

// Stand-in: keeps the image index without a picture.
void TfrmMsgList::SetRowImage(QTreeWidgetItem* Row, int Image) {
  Row->setData(0, ImageRole, Image);
}

void TfrmMsgList::lvMessagesDblClick(QObject*) {
  QTreeWidgetItem* row = lvMessages->currentItem();
  if (!row || !row->isSelected()) {
    const QList<QTreeWidgetItem*> selected = lvMessages->selectedItems();
    row = selected.isEmpty() ? nullptr : selected.front();
  }
  if (!row || !frmMain) return;
  if (frmRead) {
    frmRead->LVSender = lvMessages;
    frmRead->SelItem = row;
  }
  frmMain->FHotSpot = RowData(row) + hsFirstItem;
  frmMain->DropdownClick();
}

// Stand-in: there are no buttons to keep in step.
void TfrmMsgList::lvMessagesChange(QObject*, QTreeWidgetItem*, TItemChange) {}

// Stand-in: the one page needs nothing.
void TfrmMsgList::pcBoxesChange(QObject*) {}

void TfrmMsgList::SetListEnabled(bool Enabled) {
  lvMessages->setEnabled(Enabled);
}

void TfrmMsgList::WMTaskDone(TMessage&) {
  SetListEnabled(true);
}
