/*
 * Shows the mail items of frmMain->FItems as rows of a sortable list and runs commands on them:
 * open, mark as read, show read ones, delete and check for mail. A row made here carries its
 * item's key and works out index, text and icon when asked, so it still finds its item after the
 * index has changed. Check marks, not the selection, pick the messages to mark or delete. Keys
 * reach the form's handler first and the list's second, through an event filter. Deletions are
 * queued per account with this window's Handle, and the list stays disabled until WM_TASKDONE
 * arrives there.
 */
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
#include <array>
#include <map>
#include <optional>
#include <string_view>

#include "bar/FMain.h"
#include "mail/UCustomIndy.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "mail/UPOP3.h"
#include "platform/Dialogs.h"
#include "resources/MsgListArt.h"
#include "windows/FRead.h"

// Null while there is no window. The destructor clears it if it names the window being destroyed,
// and TItemRow::data tests it before taking an icon.
TfrmMsgList* frmMsgList = nullptr;

namespace {

// These roles are used on column 0: the item's index in FItems, the index of the row's picture in
// ilsSpam, and the item's key, where 0 means no item.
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

// Return and the keypad's Enter become one code. Letters come through as Qt's codes, which equal
// the capital letters, so handlers can compare with 'H' whether or not Shift is down.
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
  // Must follow setText, which derives a shortcut from the "&" in the caption.
  button->setShortcut(QKeySequence());
  button->setToolTip(QString::fromLatin1(Hint));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(true);
  // A click on the button leaves the keyboard focus where it was, so the list's keys go on
  // working.
  button->setFocusPolicy(Qt::NoFocus);
  button->setIconSize(QSize(24, 24));
  button->setFixedHeight(30);
  button->setMinimumWidth(31);
  return button;
}

// An auto-raise tool button draws its Active pixmap while the mouse is over it, which gives the
// hot look without further code.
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
  // Limits the shortcut to the focus of a widget that has the action; the constructor adds these
  // actions to lvMessages for that reason.
  action->setShortcutContext(Qt::WidgetShortcut);
  return action;
}

// Gives a view, not a copy, so the result must not be kept across a change to Accounts. An index
// out of range gives an empty view.
std::string_view AccountNameOf(int Index) {
  return Index >= 0 && Index < static_cast<int>(Accounts.size()) ? Accounts[Index].AccountName
                                                                 : std::string_view();
}

// When Known comes back false, the 0 returned is a filler and must not be compared. frmMain needs
// no test here, because ItemIndexOfRow gives -1 when it is null.
double SentDateOfRow(const QTreeWidgetItem* Row, bool& Known) {
  const int i = TfrmMsgList::ItemIndexOfRow(Row);
  Known = i >= 0 && frmMain->FItems[i].Message;
  return Known ? frmMain->FItems[i].Message->SentDate : 0;
}

// QString's comparison without regard to case (each character case-folded)
// of two byte strings shown as Latin-1, without making the strings.
int CompareFolded(std::string_view A, std::string_view B) {
  // Built once, on the first call. The entries are char16_t because folding can leave Latin-1: the
  // micro sign, 0xB5, folds to the Greek letter mu.
  static const std::array<char16_t, 256> folded = [] {
    std::array<char16_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = QChar(char16_t(c)).toCaseFolded().unicode();
    return table;
  }();
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t k = 0; k < n; ++k) {
    // Without the casts a byte such as 0xE9 could be a negative char (-23) and index before the
    // table. The difference is taken as int, so it keeps its sign.
    const int d =
        folded[static_cast<unsigned char>(A[k])] - folded[static_cast<unsigned char>(B[k])];
    if (d != 0) return d;
  }
  // With equal beginnings the shorter text comes first: "Re" before "RE: x".
  return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

// The row of a ticker item. The bar keeps a row for every unread message,
// thousands of them, and few are ever drawn: the texts are read from the
// item when the view asks for them, the data value is the index of the
// item with the row's key, and what the row holds itself (key, image, check
// mark) takes eight bytes instead of an entry each in the item's general
// store. Texts set on it explicitly are kept and shown as usual.
class TItemRow : public QTreeWidgetItem {
 public:
  // The static_casts to TItemRow in this file rely on type() being this value, so no other row
  // class may use it.
  static constexpr int Type = QTreeWidgetItem::UserType + 1;
  // RunTogether: the To text as Show all builds it.
  explicit TItemRow(bool RunTogether) : QTreeWidgetItem(Type) {
    if (RunTogether) FBits |= kRunTogether;
  }

  // Answers in a fixed order: the fields packed in FBits, then whatever was stored on the row
  // explicitly, then text and icon made from the item. A packed field of 0 means "not set" and
  // falls through to the stored value.
  QVariant data(int Column, int Role) const override {
    if (Column == 0) {
      switch (Role) {
        case DataRole:
          // Looked up again on each read, so the index follows the item when FItems changes.
          if (Key() != 0) return frmMain ? frmMain->ItemIndexOfKey(Key()) : -1;
          break;
        case ImageRole:
          // Stored one higher than its value, to tell image 0 from no image: image 2 is kept as 3
          // and read back as 3 - 1.
          if (const std::uint64_t image = (FBits >> kImageShift) & 15) return int(image) - 1;
          break;
        case KeyRole:
          if (Key() != 0) return QVariant::fromValue<qulonglong>(Key());
          break;
        case Qt::CheckStateRole:
          if (const std::uint64_t check = (FBits >> kCheckShift) & 3) return int(check) - 1;
          break;
        default:
          break;
      }
    }
    QVariant stored = QTreeWidgetItem::data(Column, Role);
    if (stored.isValid()) return stored;
    if (Role == Qt::DisplayRole || Role == Qt::EditRole) return Text(Column);
    if (Role == Qt::DecorationRole && Column == 0 && frmMsgList) {
      // A row without an image gives an invalid value here, which toInt turns into 0, so it draws
      // the first icon; RowImage reports 0 for it as well.
      const int image = data(0, ImageRole).toInt();
      if (image >= 0 && image < std::ssize(frmMsgList->ilsSpam)) return frmMsgList->ilsSpam[image];
    }
    return stored;
  }

  // The bytes of the text of a column other than the date, unless a text was
  // set on the row itself: Scratch holds them when they had to be made.
  bool RawText(int Column, std::string_view& Text, std::string& Scratch) const {
    // False tells the caller to compare the shown texts instead: dates are not handled as bytes, a
    // row without a key has no item to read, and an explicitly set text takes precedence.
    if (Column == 3 || Key() == 0 || QTreeWidgetItem::data(Column, Qt::DisplayRole).isValid())
      return false;
    const int i = frmMain ? frmMain->ItemIndexOfKey(Key()) : -1;
    // Text may point into the item or into Scratch, so both must stay unchanged while it is used.
    // A key whose item is gone counts as empty text.
    Text = i < 0 ? std::string_view() : ItemText(frmMain->FItems[i], Column, Scratch);
    return true;
  }

  // Qt makes room for a value of every column in each row it puts into a
  // view; a row that holds none gives the room back.
  void Compact() {
    // A row that holds values of its own is left alone, since the assignment below would wipe
    // them.
    if (columnCount() != 0) return;
    static QTreeWidgetItem blank;
    // The assignment copies the flags along with the empty values, so blank first takes over this
    // row's flags. FBits belongs to the derived class and is not touched by the base operator.
    blank.setFlags(flags());
    QTreeWidgetItem::operator=(blank);
  }

  void setData(int Column, int Role, const QVariant& Value) override {
    // The packed fields belong to column 0; the other columns use Qt's own store.
    if (Column != 0) return QTreeWidgetItem::setData(Column, Role, Value);
    bool ok = false;
    switch (Role) {
      case DataRole:
        // The key names the item; the index follows from it.
        if (Key() != 0) return;
        break;
      case KeyRole: {
        const qulonglong key = Value.toULongLong(&ok);
        // A key goes into FBits if it is not 0, fits in 56 bits and no key sits in the general
        // store already; otherwise it is stored there. Unpacked keys would come back through the
        // base class.
        if (ok && key != 0 && key <= kKeyMask && QTreeWidgetItem::data(0, KeyRole).isNull()) {
          FBits = (FBits & ~kKeyMask) | key;
          return;
        }
        break;
      }
      case ImageRole: {
        const int image = Value.toInt(&ok);
        // Four bits hold the image + 1, so 14 is the largest that fits (14 + 1 = 15).
        if (!ok || image < 0 || image > 14 || QTreeWidgetItem::data(0, ImageRole).isValid()) break;
        // An unchanged value raises no signal, which spares the form's change handler a needless
        // run.
        if (data(0, ImageRole) == Value) return;
        Put(kImageShift, 15, static_cast<std::uint64_t>(image) + 1);
        emitDataChanged();
        return;
      }
      case Qt::CheckStateRole: {
        const int check = Value.toInt(&ok);
        // 0 to 2 are Qt's unchecked, partially checked and checked; stored one higher they take 1
        // to 3, which fills the two bits.
        if (!ok || check < 0 || check > 2) break;
        if (data(0, Qt::CheckStateRole) == Value) return;
        Put(kCheckShift, 3, static_cast<std::uint64_t>(check) + 1);
        // This is what makes the view emit itemChanged, through which the form enables or disables
        // its buttons.
        emitDataChanged();
        return;
      }
      default:
        break;
    }
    QTreeWidgetItem::setData(Column, Role, Value);
  }

 private:
  // FBits: the key in the low 56 bits (0: none), then the image + 1 in 4
  // bits and the check state + 1 in 2 (0: none), then the To text's form.
  static constexpr std::uint64_t kKeyMask = (std::uint64_t{1} << 56) - 1;
  // The fields adjoin: 56 + 4 = 60, 60 + 2 = 62, then one bit for the text form. Widening one
  // means moving those above it and changing the masks 15 and 3 in data() and setData().
  static constexpr int kImageShift = 56;
  static constexpr int kCheckShift = 60;
  static constexpr std::uint64_t kRunTogether = std::uint64_t{1} << 62;

  std::uint64_t Key() const { return FBits & kKeyMask; }
  // Value must already fit Mask, as it is not cut off here. Put(56, 15, 3) clears bits 56 to 59
  // and then sets 56 and 57.
  void Put(int Shift, std::uint64_t Mask, std::uint64_t Value) {
    FBits = (FBits & ~(Mask << Shift)) | (Value << Shift);
  }

  // The bytes of a column of Item other than the date; Scratch holds them
  // when they had to be made.
  std::string_view ItemText(const TTickerItem& Item, int Column, std::string& Scratch) const {
    const TNVMessageHeader* message = Item.Message.get();
    switch (Column) {
      case 0:
        return message ? message->Subject() : std::string_view();
      case 1:
        return message ? message->FromAddress() : std::string_view();
      // The To text is put together on each call, so it needs storage that outlives this function;
      // the view returned points into Scratch.
      case 2:
        return Scratch = FBits & kRunTogether ? TfrmMsgList::ToTextRunTogether(message)
                                              : TfrmMsgList::ToText(message);
      case 4:
        return AccountNameOf(Item.AccountIndex);
      default:
        return {};
    }
  }

  // The date is formatted here because ItemText deals in bytes. The scratch string has to live
  // until ScreenText has made the QString.
  QString Text(int Column) const {
    const int i = frmMain ? TfrmMsgList::ItemIndexOfRow(this) : -1;
    if (i < 0) return {};
    const TTickerItem& item = frmMain->FItems[i];
    if (Column == 3) return item.Message ? TfrmMsgList::DateText(item.Message->SentDate) : QString();
    std::string scratch;
    return ScreenText(ItemText(item, Column, scratch));
  }

  std::uint64_t FBits = 0;
};

}  // namespace

// --- Rows ------------------------------------------------------------------------

int TfrmMsgList::RowData(const QTreeWidgetItem* Row) {
  // -1 stands for no row or no usable number; it is never a valid index.
  if (!Row) return -1;
  bool ok = false;
  const int data = Row->data(0, DataRole).toInt(&ok);
  return ok ? data : -1;
}

void TfrmMsgList::SetRowData(QTreeWidgetItem* Row, int Data) {
  if (!Row) return;
  // A row without a key takes the key of the item at Data. This comes before the index is written,
  // because a TItemRow with a key ignores that write and keeps following its item.
  if (RowKey(Row) == 0 && frmMain && Data >= 0 && Data < static_cast<int>(frmMain->FItems.size()))
    SetRowKey(Row, frmMain->FItems[Data].Key);
  Row->setData(0, DataRole, Data);
}

// Unlike RowData, a row without an image gives 0; a null row gives -1.
int TfrmMsgList::RowImage(const QTreeWidgetItem* Row) {
  if (!Row) return -1;
  bool ok = false;
  const int image = Row->data(0, ImageRole).toInt(&ok);
  return ok ? image : 0;
}

void TfrmMsgList::SetRowImage(QTreeWidgetItem* Row, int Image) {
  if (!Row) return;
  Row->setData(0, ImageRole, Image);
  // An item's row draws the icon of its image itself.
  if (Row->type() == TItemRow::Type && Image >= 0 && Image < 128) return;
  // An ordinary row has its icon set explicitly; an image outside ilsSpam clears it.
  Row->setIcon(0,
               Image >= 0 && Image < static_cast<int>(ilsSpam.size()) ? ilsSpam[Image] : QIcon());
}

// The row belongs to no view yet, so the caller must insert it or delete it. Index should name an
// existing item, as the row's key is taken from there.
QTreeWidgetItem* TfrmMsgList::NewItemRow(int Index, bool RunTogether) {
  auto* row = new TItemRow(RunTogether);
  row->setFlags(row->flags() | Qt::ItemNeverHasChildren);
  // Qt draws a check box for a row only once a check state is set, so even an unchecked row needs
  // this.
  row->setCheckState(0, Qt::Unchecked);
  SetRowData(row, Index);
  return row;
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
  // The key settles it when the index is stale: a row with key 70 and index 3 gives 3 while
  // FItems[3].Key is 70, and otherwise the place where key 70 is found. Without a key, an index
  // out of range gives -1.
  return key == 0 ? -1 : frmMain->ItemIndexOfKey(key);
}

// Prefers the key on the row itself and falls back on the item its index names; 0 means the row
// has no item.
std::uint64_t TfrmMsgList::KeyOfRow(const QTreeWidgetItem* Row) {
  if (const std::uint64_t key = RowKey(Row)) return key;
  const int index = ItemIndexOfRow(Row);
  return index >= 0 ? frmMain->FItems[index].Key : 0;
}

// The current row may be unselected, for example after a Ctrl+click on it. The topmost selected
// row is then taken, by searching for the smallest number because selectedRows() promises no
// order.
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
  // A date that DecodeDateTime cannot take apart shows as empty as well.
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
  // The formats are kept between calls and rebuilt when the default locale's name changes, so the
  // patterns below do not run for each date drawn.
  if (localeName != locale.name() || dateFormat.isEmpty()) {
    localeName = locale.name();
    dateFormat = locale.dateFormat(QLocale::ShortFormat);
    timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Removes the zone letters with the blanks around them, so "h:mm:ss AP t" becomes "h:mm:ss
    // AP". The second pattern serves locales that put the zone first.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$")));
    timeFormat.remove(QRegularExpression(QStringLiteral("^\\s*t+\\s*")));
  }
  return locale.toString(date, dateFormat) + QLatin1Char(' ') + locale.toString(time, timeFormat);
}

std::string TfrmMsgList::ToText(const TNVMessageHeader* Message) {
  std::string text;
  if (!Message) return text;
  for (const TNVContact& c : Message->ToContacts())
    text += c.DisplayName.empty() ? c.Address + ", " : c.DisplayName + " (" + c.Address + "), ";
  // Each contact was added with ", " behind it, so the last two characters go. Without recipients
  // the text is empty and stays so.
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

std::string TfrmMsgList::ToTextRunTogether(const TNVMessageHeader* Message) {
  std::string text;
  if (!Message) return text;
  // Contacts are separated by a space alone, and the one after the last contact stays.
  for (const TNVContact& c : Message->ToContacts())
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
  // A click flips the checked state before clicked is emitted, so tbShowAllClick reads the new
  // state.
  tbShowAll->setCheckable(true);
  tbDelete = ToolButton(tbToolbar, "tbDelete", "&Delete", "Delete selected messages");
  tbCheckNow = ToolButton(tbToolbar, "tbCheckNow", "&Check email", "Check for new messages");
  tbCheckNow->setPopupMode(QToolButton::MenuButtonPopup);
  // Leaves 14 pixels for the arrow that opens the account menu.
  tbCheckNow->setMinimumWidth(31 + 14);
  // The order here must match the order of the pictures in ilsNormal and ilsHot.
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
  // No row is checked yet; lvMessagesChange enables both buttons later.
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
  // Stays hidden: it just holds the pixmap that FormCreate and pcBoxesChange put into imgLocation.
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
    // If either date is unknown, the comparison falls through to the shown texts.
    if (Column == 3 && frmMain) {
      bool knownA = false;
      bool knownB = false;
      const double a = SentDateOfRow(A, knownA);
      const double b = SentDateOfRow(B, knownB);
      if (knownA && knownB) return a < b ? -1 : a > b ? 1 : 0;
    }
    // Rows of items compare their items' texts as they stand, as the view
    // would compare them shown: a check sorts thousands of rows in.
    if (A->type() == TItemRow::Type && B->type() == TItemRow::Type) {
      // Declared outside the condition because the views may point into the scratch strings until
      // CompareFolded has run. Both rows must deliver raw text, else the shown texts are compared.
      std::string_view a, b;
      std::string scratchA, scratchB;
      if (static_cast<const TItemRow*>(A)->RawText(Column, a, scratchA) &&
          static_cast<const TItemRow*>(B)->RawText(Column, b, scratchB))
        return CompareFolded(a, b);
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
  // Runs after rows have entered the view, when Qt has already made the room that Compact gives
  // back. First and Last are both included, and a valid Parent would mean child rows, which are
  // skipped.
  connect(lvMessages->model(), &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& Parent, int First, int Last) {
            if (Parent.isValid()) return;
            for (int r = First; r <= Last; ++r)
              if (QTreeWidgetItem* row = lvMessages->topLevelItem(r);
                  row && row->type() == TItemRow::Type)
                static_cast<TItemRow*>(row)->Compact();
          });
  connect(lvMessages, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
    Fire(lvMessages, [&] { lvMessagesDblClick(lvMessages); });
  });
  // A check mark arrives here whether the user or the code set it, so SetCheckMarks and the
  // commands need not update the buttons themselves.
  connect(lvMessages, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
    Fire(lvMessages, [&] { lvMessagesChange(lvMessages, Item, TItemChange::ctState); });
  });
  connect(lvMessages, &QTreeWidget::itemSelectionChanged, this, [this] {
    Fire(lvMessages, [&] { lvMessagesChange(lvMessages, nullptr, TItemChange::ctState); });
  });
  // For a scroll area the position is given in the viewport's coordinates, not the list's; mapping
  // from the list itself would shift the menu by the header.
  connect(lvMessages, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { mnuPopup->exec(lvMessages->viewport()->mapToGlobal(At)); });

  // The form sees every key before the control that has the focus.
  for (QWidget* control : {static_cast<QWidget*>(lvMessages), static_cast<QWidget*>(pcBoxes),
                           static_cast<QWidget*>(pcBoxes->tabBar())})
    control->installEventFilter(this);

  // Receives the reply to tbDeleteClick, which passes this handle along with the queued deletions;
  // other messages are ignored.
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
  // The handler behind the handle captures this window, so it has to go before the window does.
  DeallocateHWnd(Handle);
  if (frmMsgList == this) frmMsgList = nullptr;
}

void TfrmMsgList::FormCreate(QObject*) {
  // SetCheckMarks does nothing while this is null, so it is set before the window is used.
  FActiveList = lvMessages;
  if (frmMain) frmMain->BuildAccountMenus();
  fpForm.IniFileName = SettingsFile;
  fpForm.IniSection = "MsgList";
  // What was applied at load goes back to the store: with nothing stored,
  // the form's defaults; with something unusable, what replaced it.
  lvMessages->SaveSettings();
  lvMessages->LoadSettings();
  pcBoxes->setCurrentIndex(0);
  // Set directly, because setCurrentIndex(0) emits no change when the first tab is already
  // current, and pcBoxesChange then does not run.
  imgLocation->setPixmap(imgInbox->pixmap());
}

void TfrmMsgList::FormShow(QObject*) {
  fpForm.FormShow(this);
}

void TfrmMsgList::FormClose(QObject*) {
  // Called directly so that FListShown is cleared at once; when the form is hidden afterwards, the
  // flag makes FormHide return without painting again.
  FormHide(this);
  // Brings a window that hangs over the left or top edge back in, from (-12, 40) to (0, 40),
  // before fpForm sees it. A maximized, minimized or full-screen window keeps its place.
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
  // Qt hands a key event that a control ignored to its parents as the same object. It counts as
  // handled when the pointer matches and Watched is an ancestor of the control that had it first;
  // the pointer is compared, not followed.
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
    // Forgets the event, since a later one may be created at the same address and would be
    // mistaken for it.
    FPreviewed = nullptr;
  }
  // The handlers run in addition to the control's own: this code does not swallow the key, so the
  // list can still move with the arrows.
  return TForm::eventFilter(Watched, Event);
}

void TfrmMsgList::keyPressEvent(QKeyEvent* Event) {
  // Reached with a key a child let through, which was handled in eventFilter already; ignoring it
  // sends it on. Any other key was aimed at the form itself.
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
    // Decoded again because FormKeyDown takes the key by reference and may change it; the list's
    // handler is to see the key as pressed.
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
      // click() also flips the button's checked state, so the key does exactly what the mouse
      // does.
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
  // Compared for equality, so Ctrl+Shift+A does not count as Ctrl+A.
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
    // frmRead keeps a plain pointer to the row; code that deletes rows has to clear it, as
    // tbShowAllClick does.
    frmRead->LVSender = lvMessages;
    frmRead->SelItem = row;
  }
  // The item is passed as a hot spot number, its index counted from hsFirstItem, and must be set
  // before DropdownClick.
  frmMain->FHotSpot = index + hsFirstItem;
  frmMain->DropdownClick();
}

void TfrmMsgList::lvMessagesChange(QObject*, QTreeWidgetItem*, TItemChange) {
  // Counted afresh from the list, so the arguments do not matter and callers may pass a null item.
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
    // Images 0 and 1 belong to unread rows; rows added by Show all carry 2 and just lose their
    // check.
    if (RowImage(row) < 2) marks.push_back(KeyOfRow(row));
  }
  for (std::uint64_t key : marks) {
    // Searched anew for each key, because marking one item may shift or remove others; a key that
    // is gone is skipped.
    const int index = frmMain->ItemIndexOfKey(key);
    if (index >= 0) frmMain->MarkRead(index, false);
  }
  // Painting and saving wait until the loop is done, so they happen once for the whole batch.
  frmMain->FormPaint(frmMain);
  SaveOptions();
}

QTreeWidgetItem* TfrmMsgList::NewShowAllRow(int Index) {
  QTreeWidgetItem* row = NewItemRow(Index, true);
  // 2 is the image of a message already read, which tbMarkReadClick relies on to leave the row
  // out.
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
      // With rows A and B and item 1 read, at is 1: A is moved over, the new row follows, and B
      // comes last. With item 4 read instead, min(4, 2) puts it at the end. As merged holds kept +
      // added rows, kept cannot pass count.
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
      // A row whose item can no longer be found gives -1 and stays in the list.
      const int i = ItemIndexOfRow(row);
      if (i >= 0 && frmMain->FItems[i].Read)
        gone.push_back(row);
      else
        remaining.append(row);
    }
    if (gone.empty()) return;
    lvMessages->ReplaceRows(remaining, true);
    // Deleted after the list has been rebuilt without them, so the view no longer refers to them.
    // The reader's pointer is cleared first, as it would otherwise dangle.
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
    // Rows without an item or a valid account are passed over and keep their check mark.
    if (account < 0 || account >= static_cast<int>(Accounts.size())) continue;
    row->setCheckState(0, Qt::Unchecked);
    byAccount[account].push_back(index);
  }
  bool queued = false;
  for (auto it = byAccount.rbegin(); it != byAccount.rend(); ++it) {
    std::vector<std::int32_t>& indices = it->second;
    // The indices were gathered from the bottom row up, in the list's sort order, which need not
    // be the order of the items.
    SortIntegers(indices);
    frmMain->QueueDeleteMessages(std::vector<int>(indices.begin(), indices.end()), it->first,
                                 Handle);
    queued = true;
  }
  // Disabled only if something was queued: without a task no WM_TASKDONE would come to enable the
  // list again.
  if (queued) SetListEnabled(false);
}

void TfrmMsgList::tbCheckNowClick(QObject*) {
  if (!frmMain || !frmMain->mnuMainCheckNowMenu) return;
  const QList<QAction*> items = frmMain->mnuMainCheckNowMenu->actions();
  // Borrows the first entry of the main menu's check submenu, so the button does whatever that
  // entry does; an empty menu does nothing.
  if (!items.isEmpty()) items.front()->trigger();
}

// With Toggle, the selected rows flip and Checked is ignored; without it, all rows take the state
// Checked.
void TfrmMsgList::SetCheckMarks(bool Toggle, bool Checked) {
  if (!FActiveList) return;
  const QList<QTreeWidgetItem*> rows = FActiveList->Rows();
  for (QTreeWidgetItem* row : rows) {
    bool check = Checked;
    if (Toggle) {
      if (!row->isSelected()) continue;
      check = !FActiveList->IsChecked(row);
    }
    // Rows already in the wanted state are skipped, so no change signal is raised for them:
    // selecting all of three rows with one checked changes two.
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

// Undoes the disabling from tbDeleteClick; the message's content is not looked at.
void TfrmMsgList::WMTaskDone(TMessage&) {
  SetListEnabled(true);
}
