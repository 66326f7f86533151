#include "windows/FMsgList.h"

#include <QAction>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <optional>

#include "bar/FMain.h"
#include "mail/UCustomIndy.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "mail/UPOP3.h"
#include "platform/Dialogs.h"
#include "resources/MsgListArt.h"
#include "windows/FRead.h"

TfrmMsgList* frmMsgList = nullptr;

namespace {

constexpr int DataRole = Qt::UserRole;
constexpr int ImageRole = Qt::UserRole + 1;
constexpr int KeyRole = Qt::UserRole + 2;

// Key codes of the keys the window handles besides Esc and Enter.
constexpr int VK_DELETE = 46;

constexpr char DeleteQuestion[] =
    "Are you sure you want to delete the selected messages?\r\n\r\nNote: The message will be "
    "removed from the server, \r\nthis action can not be reversed!";

// The system's window colour for an empty work area.
const QColor clAppWorkSpace(0x80, 0x80, 0x80);

int KeyCodeOf(const QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Delete:
      return VK_DELETE;
    default:
      return Event->key();
  }
}

// The modifiers that make a key a combination (the keypad's own flag does
// not).
TShiftState ShiftOf(const QKeyEvent* Event) {
  return Event->modifiers() &
         (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

QToolButton* ToolButton(QToolBar* Bar, const char* Name, const char* Caption, const char* Hint) {
  auto* button = new QToolButton(Bar);
  button->setObjectName(QString::fromLatin1(Name));
  // The caption names the button (and reads out); it draws no text and owns
  // no Alt key, which belongs to the form's keys.
  button->setText(QString::fromLatin1(Caption));
  button->setShortcut(QKeySequence());
  button->setToolTip(QString::fromLatin1(Hint));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setIconSize(QSize(24, 24));
  button->setFixedHeight(30);
  button->setMinimumWidth(31);
  return button;
}

QIcon ToolIcon(const QImage& Normal, const QImage& Hot) {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(Normal), QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(Hot), QIcon::Active);
  return icon;
}

QAction* PopupItem(QMenu* Menu, const char* Name, const char* Caption, const char* Shortcut) {
  QAction* action = Menu->addAction(QString::fromLatin1(Caption));
  action->setObjectName(QString::fromLatin1(Name));
  action->setShortcut(QKeySequence(QString::fromLatin1(Shortcut)));
  action->setShortcutContext(Qt::WidgetShortcut);
  return action;
}

std::string AccountNameOf(int Index) {
  return Index >= 0 && Index < static_cast<int>(Accounts.size()) ? Accounts[Index].AccountName
                                                                 : std::string();
}

double SentDateOfRow(const QTreeWidgetItem* Row, bool& Known) {
  const int i = TfrmMsgList::ItemIndexOfRow(Row);
  Known = i >= 0 && frmMain->FItems[i].Message;
  return Known ? frmMain->FItems[i].Message->SentDate : 0;
}

}  // namespace

// --- Rows ------------------------------------------------------------------------

int TfrmMsgList::RowData(const QTreeWidgetItem* Row) {
  if (!Row) return -1;
  bool ok = false;
  const int data = Row->data(0, DataRole).toInt(&ok);
  return ok ? data : -1;
}

void TfrmMsgList::SetRowData(QTreeWidgetItem* Row, int Data) {
  if (!Row) return;
  if (RowKey(Row) == 0 && frmMain && Data >= 0 && Data < static_cast<int>(frmMain->FItems.size()))
    SetRowKey(Row, frmMain->FItems[Data].Key);
  Row->setData(0, DataRole, Data);
}

int TfrmMsgList::RowImage(const QTreeWidgetItem* Row) {
  if (!Row) return -1;
  bool ok = false;
  const int image = Row->data(0, ImageRole).toInt(&ok);
  return ok ? image : 0;
}

void TfrmMsgList::SetRowImage(QTreeWidgetItem* Row, int Image) {
  if (!Row) return;
  Row->setData(0, ImageRole, Image);
  Row->setIcon(0,
               Image >= 0 && Image < static_cast<int>(ilsSpam.size()) ? ilsSpam[Image] : QIcon());
}

std::uint64_t TfrmMsgList::RowKey(const QTreeWidgetItem* Row) {
  return Row ? Row->data(0, KeyRole).toULongLong() : 0;
}

void TfrmMsgList::SetRowKey(QTreeWidgetItem* Row, std::uint64_t Key) {
  if (Row) Row->setData(0, KeyRole, QVariant::fromValue<qulonglong>(Key));
}

int TfrmMsgList::ItemIndexOfRow(const QTreeWidgetItem* Row) {
  if (!Row || !frmMain) return -1;
  const std::uint64_t key = RowKey(Row);
  const int data = RowData(Row);
  // The data value names the item while the bar keeps it in step; the key
  // decides.
  if (data >= 0 && data < static_cast<int>(frmMain->FItems.size()) &&
      (key == 0 || frmMain->FItems[data].Key == key))
    return data;
  return key == 0 ? -1 : frmMain->ItemIndexOfKey(key);
}

std::uint64_t TfrmMsgList::KeyOfRow(const QTreeWidgetItem* Row) {
  if (const std::uint64_t key = RowKey(Row)) return key;
  const int index = ItemIndexOfRow(Row);
  return index >= 0 ? frmMain->FItems[index].Key : 0;
}

QTreeWidgetItem* TfrmMsgList::HighlightedRow() const {
  QTreeWidgetItem* current = lvMessages->currentItem();
  if (current && current->isSelected()) return current;
  int first = -1;
  for (const QModelIndex& index : lvMessages->selectionModel()->selectedRows())
    if (first < 0 || index.row() < first) first = index.row();
  return first >= 0 ? lvMessages->topLevelItem(first) : nullptr;
}

QString TfrmMsgList::DateText(TDateTime Date) {
  // 0: the message's date could not be read.
  const std::optional<TDateTimeParts> at = Date == 0 ? std::nullopt : DecodeDateTime(Date);
  if (!at) return {};
  // The wall-clock time as written, kept apart from the date: a local
  // date-time would move it on the days the clocks change.
  const QDate date(at->Year, at->Month, at->Day);
  const QTime time(at->Hour, at->Minute, at->Second, at->MSec);
  const QLocale locale;
  // The long time format without the zone: the time is the sender's own.
  static QString localeName;
  static QString dateFormat;
  static QString timeFormat;
  if (localeName != locale.name() || dateFormat.isEmpty()) {
    localeName = locale.name();
    dateFormat = locale.dateFormat(QLocale::ShortFormat);
    timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$")));
    timeFormat.remove(QRegularExpression(QStringLiteral("^\\s*t+\\s*")));
  }
  return locale.toString(date, dateFormat) + QLatin1Char(' ') + locale.toString(time, timeFormat);
}

std::string TfrmMsgList::ToText(const TNVMessage* Message) {
  std::string text;
  if (!Message) return text;
  for (const TNVContact& c : Message->ToContacts)
    text += c.DisplayName.empty() ? c.Address + ", " : c.DisplayName + " (" + c.Address + "), ";
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

std::string TfrmMsgList::ToTextRunTogether(const TNVMessage* Message) {
  std::string text;
  if (!Message) return text;
  for (const TNVContact& c : Message->ToContacts)
    text += c.DisplayName.empty() ? c.Address + " " : c.DisplayName + " (" + c.Address + ") ";
  return text;
}

// --- The form ----------------------------------------------------------------------

TfrmMsgList::TfrmMsgList() : TForm("frmMsgList") {
  SetCaption("Message List");
  QFont formFont = font();
  formFont.setPixelSize(11);
  setFont(formFont);
  resize(620, 420);
  setMinimumSize(320, 200);

  ilsNormal = DrawMsgListToolImages(false);
  ilsHot = DrawMsgListToolImages(true);
  for (const QImage& image : DrawMsgListRowImages())
    ilsSpam.emplace_back(QPixmap::fromImage(image));

  tbToolbar = Control<QToolBar>("tbToolbar");
  tbToolbar->setIconSize(QSize(24, 24));
  tbToolbar->setMovable(false);
  tbToolbar->setFloatable(false);
  tbToolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  tbMarkRead =
      ToolButton(tbToolbar, "tbMarkRead", "&Mark as read", "Mark selected messages as read");
  tbShowAll =
      ToolButton(tbToolbar, "tbShowAll", "&Show all", "Show emails which are marked as read");
  tbShowAll->setCheckable(true);
  tbDelete = ToolButton(tbToolbar, "tbDelete", "&Delete", "Delete selected messages");
  tbCheckNow = ToolButton(tbToolbar, "tbCheckNow", "&Check email", "Check for new messages");
  tbCheckNow->setPopupMode(QToolButton::MenuButtonPopup);
  tbCheckNow->setMinimumWidth(31 + 14);
  QToolButton* buttons[] = {tbMarkRead, tbShowAll, tbDelete, tbCheckNow};
  for (int i = 0; i < 4; ++i) buttons[i]->setIcon(ToolIcon(ilsNormal[i], ilsHot[i]));
  tbToolbar->addWidget(tbMarkRead);
  tbToolbar->addWidget(tbShowAll);
  tbSep1 = tbToolbar->addSeparator();
  tbSep1->setObjectName(QStringLiteral("tbSep1"));
  tbToolbar->addWidget(tbDelete);
  tbSep2 = tbToolbar->addSeparator();
  tbSep2->setObjectName(QStringLiteral("tbSep2"));
  tbToolbar->addWidget(tbCheckNow);
  tbMarkRead->setEnabled(false);
  tbDelete->setEnabled(false);

  mnuAccounts = new QMenu(this);
  mnuAccounts->setObjectName(QStringLiteral("mnuAccounts"));
  tbCheckNow->setMenu(mnuAccounts);

  pnlLocation = Control<QFrame>("pnlLocation");
  pnlLocation->setFixedHeight(29);
  pnlLocation->setAutoFillBackground(true);
  QPalette workspace = pnlLocation->palette();
  workspace.setColor(QPalette::Window, clAppWorkSpace);
  workspace.setColor(QPalette::WindowText, Qt::white);
  pnlLocation->setPalette(workspace);
  lblLocation = new QLabel(pnlLocation);
  lblLocation->setObjectName(QStringLiteral("lblLocation"));
  lblLocation->setTextFormat(Qt::PlainText);
  lblLocation->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont location(QStringLiteral("Tahoma"));
  location.setBold(true);
  location.setPixelSize(16);
  lblLocation->setFont(location);
  lblLocation->setText(QStringLiteral("Inbox"));
  imgLocation = new QLabel(pnlLocation);
  imgLocation->setObjectName(QStringLiteral("imgLocation"));
  imgLocation->setFixedSize(24, 24);
  imgInbox = Control<QLabel>("imgInbox");
  imgInbox->setPixmap(QPixmap::fromImage(DrawInboxIcon()));
  imgInbox->hide();
  auto* strip = new QHBoxLayout(pnlLocation);
  strip->setContentsMargins(6, 2, 4, 2);
  strip->setSpacing(6);
  strip->addWidget(lblLocation, 1);
  strip->addWidget(imgLocation);

  pcBoxes = Control<QTabWidget>("pcBoxes");
  pcBoxes->setTabPosition(QTabWidget::South);
  pcBoxes->setDocumentMode(true);
  tsInbox = new QWidget();
  tsInbox->setObjectName(QStringLiteral("tsInbox"));
  pcBoxes->addTab(tsInbox, QStringLiteral("Inbox"));

  lvMessages = new TdfsExtListView(tsInbox);
  lvMessages->setObjectName(QStringLiteral("lvMessages"));
  lvMessages->setIconSize(QSize(16, 16));
  lvMessages->setContextMenuPolicy(Qt::CustomContextMenu);
  lvMessages->SetColumns({{QStringLiteral("Subject"), 150, Qt::AlignLeft},
                          {QStringLiteral("From"), 100, Qt::AlignLeft},
                          {QStringLiteral("To"), 100, Qt::AlignLeft},
                          {QStringLiteral("Date"), 100, Qt::AlignRight},
                          {QStringLiteral("Account"), 100, Qt::AlignLeft}});
  // The Date column sorts by the sent date, not by its text.
  lvMessages->OnCompare = [](const QTreeWidgetItem* A, const QTreeWidgetItem* B, int Column) {
    if (Column == 3 && frmMain) {
      bool knownA = false;
      bool knownB = false;
      const double a = SentDateOfRow(A, knownA);
      const double b = SentDateOfRow(B, knownB);
      if (knownA && knownB) return a < b ? -1 : a > b ? 1 : 0;
    }
    return TdfsExtListView::CompareTexts(A, B, Column);
  };
  lvMessages->SettingsKey = "MsgList";
  lvMessages->LoadSettings();
  auto* page = new QVBoxLayout(tsInbox);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(lvMessages);

  mnuPopup = new QMenu(this);
  mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
  mnuPopupSelect = PopupItem(mnuPopup, "mnuPopupSelect", "Select &all", "Ctrl+A");
  mnuPopupDeselect = PopupItem(mnuPopup, "mnuPopupDeselect", "&Deselect all", "Ctrl+D");
  mnuPopupToggle = PopupItem(mnuPopup, "mnuPopupToggle", "&Toggle selection", "Ctrl+S");
  // The menu's shortcuts work while the list has the focus.
  lvMessages->addActions({mnuPopupSelect, mnuPopupDeselect, mnuPopupToggle});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbToolbar);
  layout->addWidget(pnlLocation);
  layout->addWidget(pcBoxes, 1);

  Bind(tbMarkRead, &QToolButton::clicked, &TfrmMsgList::tbMarkReadClick);
  Bind(tbShowAll, &QToolButton::clicked, &TfrmMsgList::tbShowAllClick);
  Bind(tbDelete, &QToolButton::clicked, &TfrmMsgList::tbDeleteClick);
  Bind(tbCheckNow, &QToolButton::clicked, &TfrmMsgList::tbCheckNowClick);
  Bind(mnuPopupSelect, &QAction::triggered, &TfrmMsgList::mnuPopupSelectClick);
  Bind(mnuPopupDeselect, &QAction::triggered, &TfrmMsgList::mnuPopupDeselectClick);
  Bind(mnuPopupToggle, &QAction::triggered, &TfrmMsgList::mnuPopupToggleClick);
  Bind(pcBoxes, &QTabWidget::currentChanged, &TfrmMsgList::pcBoxesChange);
  connect(lvMessages, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
    Fire(lvMessages, [&] { lvMessagesDblClick(lvMessages); });
  });
  connect(lvMessages, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
    Fire(lvMessages, [&] { lvMessagesChange(lvMessages, Item, TItemChange::ctState); });
  });
  connect(lvMessages, &QTreeWidget::itemSelectionChanged, this, [this] {
    Fire(lvMessages, [&] { lvMessagesChange(lvMessages, nullptr, TItemChange::ctState); });
  });
  connect(lvMessages, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { mnuPopup->exec(lvMessages->viewport()->mapToGlobal(At)); });

  // The form sees every key before the control that has the focus.
  for (QWidget* control : {static_cast<QWidget*>(lvMessages), static_cast<QWidget*>(pcBoxes),
                           static_cast<QWidget*>(pcBoxes->tabBar())})
    control->installEventFilter(this);

  Handle = AllocateHWnd([this](TMessage& Message) {
    if (Message.Msg == WM_TASKDONE) Fire(this, [&] { WMTaskDone(Message); });
  });

  OnCreate = [this](QObject* Sender) { FormCreate(Sender); };
  OnShow = [this](QObject* Sender) { FormShow(Sender); };
  OnClose = [this](QObject* Sender) { FormClose(Sender); };
  OnHide = [this](QObject* Sender) { FormHide(Sender); };
  OnDestroy = [this](QObject* Sender) { FormDestroy(Sender); };
}

TfrmMsgList::~TfrmMsgList() {
  DeallocateHWnd(Handle);
  if (frmMsgList == this) frmMsgList = nullptr;
}

void TfrmMsgList::FormCreate(QObject*) {
  FActiveList = lvMessages;
  if (frmMain) frmMain->BuildAccountMenus();
  fpForm.IniFileName = SettingsFile;
  fpForm.IniSection = "MsgList";
  // What was applied at load goes back to the store: with nothing stored,
  // the form's defaults; with something unusable, what replaced it.
  lvMessages->SaveSettings();
  lvMessages->LoadSettings();
  pcBoxes->setCurrentIndex(0);
  imgLocation->setPixmap(imgInbox->pixmap());
}

void TfrmMsgList::FormShow(QObject*) {
  fpForm.FormShow(this);
}

void TfrmMsgList::FormClose(QObject*) {
  FormHide(this);
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
    const QPoint at = pos();
    if (at.x() < 0 || at.y() < 0) move(std::max(at.x(), 0), std::max(at.y(), 0));
  }
  fpForm.FormClose(this);
}

void TfrmMsgList::FormHide(QObject*) {
  if (!frmMain || !frmMain->FListShown) return;
  frmMain->FListShown = false;
  frmMain->FormPaint(frmMain);
}

void TfrmMsgList::FormDestroy(QObject*) {
  fpForm.FormDestroy(this);
}

// --- Keys --------------------------------------------------------------------------

bool TfrmMsgList::PassedOn(QObject* Watched, const QEvent* Event) const {
  if (Event != FPreviewed || !FPreviewedBy) return false;
  for (const QObject* o = FPreviewedBy->parent(); o; o = o->parent())
    if (o == Watched) return true;
  return false;
}

bool TfrmMsgList::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    // A key a control let through on to its parents was handled already.
    if (!PassedOn(Watched, Event)) {
      FPreviewed = Event;
      FPreviewedBy = Watched;
      KeyPressed(Watched, static_cast<QKeyEvent*>(Event));
    }
  } else if (Event->type() == QEvent::KeyRelease) {
    FPreviewed = nullptr;
  }
  return TForm::eventFilter(Watched, Event);
}

void TfrmMsgList::keyPressEvent(QKeyEvent* Event) {
  if (PassedOn(this, Event)) {
    Event->ignore();
    return;
  }
  KeyPressed(this, Event);
}

void TfrmMsgList::keyReleaseEvent(QKeyEvent* Event) {
  FPreviewed = nullptr;
  TForm::keyReleaseEvent(Event);
}

void TfrmMsgList::KeyPressed(QObject* Target, QKeyEvent* Event) {
  int key = KeyCodeOf(Event);
  const TShiftState shift = ShiftOf(Event);
  Fire(this, [&] { FormKeyDown(this, key, shift); });
  if (Target == lvMessages) {
    key = KeyCodeOf(Event);
    Fire(lvMessages, [&] { lvMessagesKeyDown(lvMessages, key, shift); });
  }
}

void TfrmMsgList::FormKeyDown(QObject*, int& Key, TShiftState) {
  switch (Key) {
    case VK_ESCAPE:
      close();
      break;
    case 'H':
      if (tbShowAll->isEnabled()) tbShowAll->click();
      break;
    case 'R':
      if (tbMarkRead->isEnabled()) tbMarkRead->click();
      break;
    case 'M':
      tbCheckNow->showMenu();
      break;
    default:
      break;
  }
}

void TfrmMsgList::lvMessagesKeyDown(QObject* Sender, int& Key, TShiftState Shift) {
  if (auto* list = qobject_cast<TdfsExtListView*>(Sender)) FActiveList = list;
  const bool ctrlAlone = Shift == Qt::ControlModifier;
  const bool none = Shift == Qt::NoModifier;
  if (ctrlAlone && Key == 'A') {
    mnuPopupSelectClick(nullptr);
  } else if (ctrlAlone && (Key == 'D' || Key == 'Z')) {
    mnuPopupDeselectClick(nullptr);
  } else if (ctrlAlone && Key == 'S') {
    mnuPopupToggleClick(nullptr);
  } else if (ctrlAlone && Key == 'M') {
    tbCheckNowClick(nullptr);
  } else if (none && Key == VK_RETURN) {
    if (FActiveList == lvMessages) lvMessagesDblClick(nullptr);
  } else if (none && Key == VK_DELETE) {
    if (tbDelete->isEnabled()) tbDeleteClick(nullptr);
  }
}

// --- Commands ------------------------------------------------------------------------

void TfrmMsgList::lvMessagesDblClick(QObject*) {
  QTreeWidgetItem* row = HighlightedRow();
  if (!row || !frmMain) return;
  const int index = ItemIndexOfRow(row);
  if (index < 0) return;
  if (frmRead) {
    frmRead->LVSender = lvMessages;
    frmRead->SelItem = row;
  }
  frmMain->FHotSpot = index + hsFirstItem;
  frmMain->DropdownClick();
}

void TfrmMsgList::lvMessagesChange(QObject*, QTreeWidgetItem*, TItemChange) {
  const bool any = lvMessages->CheckedCount() > 0;
  tbMarkRead->setEnabled(any);
  tbDelete->setEnabled(any);
}

void TfrmMsgList::pcBoxesChange(QObject*) {
  if (pcBoxes->currentIndex() == 0) {
    lblLocation->setText(QStringLiteral("Inbox"));
    imgLocation->setPixmap(imgInbox->pixmap());
    FActiveList = lvMessages;
    lvMessagesChange(lvMessages, nullptr, TItemChange::ctState);
  }
  tbShowAll->setEnabled(FActiveList == lvMessages);
}

void TfrmMsgList::tbMarkReadClick(QObject*) {
  if (!frmMain) return;
  // Every checked row loses its check first, from the last row up; then
  // the items of the unread ones are marked, found by their keys (marking
  // removes or changes their rows).
  const QList<QTreeWidgetItem*> rows = lvMessages->Rows();
  std::vector<std::uint64_t> marks;
  for (int r = static_cast<int>(rows.size()) - 1; r >= 0; --r) {
    QTreeWidgetItem* row = rows[r];
    if (!lvMessages->IsChecked(row)) continue;
    row->setCheckState(0, Qt::Unchecked);
    if (RowImage(row) < 2) marks.push_back(KeyOfRow(row));
  }
  for (std::uint64_t key : marks) {
    const int index = frmMain->ItemIndexOfKey(key);
    if (index >= 0) frmMain->MarkRead(index, false);
  }
  frmMain->FormPaint(frmMain);
  SaveOptions();
}

QTreeWidgetItem* TfrmMsgList::NewShowAllRow(int Index) {
  const TTickerItem& item = frmMain->FItems[Index];
  const TNVMessage* message = item.Message.get();
  const std::string subject = message && message->Decoder ? message->Decoder->Subject : "";
  auto* row = new QTreeWidgetItem(QStringList{
      ScreenText(subject), ScreenText(message ? message->FromContact.Address : std::string()),
      ScreenText(ToTextRunTogether(message)), message ? DateText(message->SentDate) : QString(),
      ScreenText(AccountNameOf(item.AccountIndex))});
  row->setFlags(row->flags() | Qt::ItemNeverHasChildren);
  row->setCheckState(0, Qt::Unchecked);
  SetRowKey(row, item.Key);
  row->setData(0, DataRole, Index);
  SetRowImage(row, 2);
  return row;
}

void TfrmMsgList::tbShowAllClick(QObject*) {
  if (!frmMain) return;
  const QList<QTreeWidgetItem*> rows = lvMessages->Rows();
  const int count = static_cast<int>(rows.size());
  const int items = static_cast<int>(frmMain->FItems.size());
  if (tbShowAll->isChecked()) {
    // Each read item's row goes in at the item's index, or at the end when
    // the list is shorter. Inserted one by one in index order, no later
    // insertion lands before an earlier one, so the rows merge in one pass.
    QList<QTreeWidgetItem*> merged;
    merged.reserve(count);
    int kept = 0;
    int added = 0;
    for (int i = 0; i < items; ++i) {
      if (!frmMain->FItems[i].Read) continue;
      const int at = std::min(i, count + added);
      while (static_cast<int>(merged.size()) < at) merged.append(rows[kept++]);
      merged.append(NewShowAllRow(i));
      ++added;
    }
    if (added == 0) return;
    while (kept < count) merged.append(rows[kept++]);
    lvMessages->ReplaceRows(merged, false);
  } else {
    QList<QTreeWidgetItem*> remaining;
    std::vector<QTreeWidgetItem*> gone;
    remaining.reserve(count);
    for (QTreeWidgetItem* row : rows) {
      const int i = ItemIndexOfRow(row);
      if (i >= 0 && frmMain->FItems[i].Read)
        gone.push_back(row);
      else
        remaining.append(row);
    }
    if (gone.empty()) return;
    lvMessages->ReplaceRows(remaining, true);
    for (QTreeWidgetItem* row : gone) {
      if (frmRead && frmRead->SelItem == row) frmRead->SelItem = nullptr;
      delete row;
    }
  }
}

void TfrmMsgList::tbDeleteClick(QObject*) {
  if (pcBoxes->currentIndex() != 0 || !frmMain) return;
  if (AppOptions.DeleteConfirm &&
      MessageBox(this, DeleteQuestion, "Delete message", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The box let the worker's events run: rows and items are looked up now.
  std::map<int, std::vector<std::int32_t>> byAccount;
  const QList<QTreeWidgetItem*> rows = lvMessages->Rows();
  for (int r = static_cast<int>(rows.size()) - 1; r >= 0; --r) {
    QTreeWidgetItem* row = rows[r];
    if (!lvMessages->IsChecked(row)) continue;
    const int index = ItemIndexOfRow(row);
    if (index < 0) continue;
    const int account = frmMain->FItems[index].AccountIndex;
    if (account < 0 || account >= static_cast<int>(Accounts.size())) continue;
    row->setCheckState(0, Qt::Unchecked);
    byAccount[account].push_back(index);
  }
  bool queued = false;
  for (auto it = byAccount.rbegin(); it != byAccount.rend(); ++it) {
    std::vector<std::int32_t>& indices = it->second;
    SortIntegers(indices);
    frmMain->QueueDeleteMessages(std::vector<int>(indices.begin(), indices.end()), it->first,
                                 Handle);
    queued = true;
  }
  if (queued) SetListEnabled(false);
}

void TfrmMsgList::tbCheckNowClick(QObject*) {
  if (!frmMain || !frmMain->mnuMainCheckNowMenu) return;
  const QList<QAction*> items = frmMain->mnuMainCheckNowMenu->actions();
  if (!items.isEmpty()) items.front()->trigger();
}

void TfrmMsgList::SetCheckMarks(bool Toggle, bool Checked) {
  if (!FActiveList) return;
  const QList<QTreeWidgetItem*> rows = FActiveList->Rows();
  for (QTreeWidgetItem* row : rows) {
    bool check = Checked;
    if (Toggle) {
      if (!row->isSelected()) continue;
      check = !FActiveList->IsChecked(row);
    }
    if (FActiveList->IsChecked(row) != check)
      row->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
  }
}

void TfrmMsgList::mnuPopupSelectClick(QObject*) {
  SetCheckMarks(false, true);
}

void TfrmMsgList::mnuPopupDeselectClick(QObject*) {
  SetCheckMarks(false, false);
}

void TfrmMsgList::mnuPopupToggleClick(QObject*) {
  SetCheckMarks(true, false);
}

void TfrmMsgList::SetListEnabled(bool Enabled) {
  lvMessages->setEnabled(Enabled);
}

void TfrmMsgList::WMTaskDone(TMessage&) {
  SetListEnabled(true);
}
