/*
 * Shows one mail message in a window: header fields, priority, readable text and attachments, with
 * commands to move through the list, mark, delete or download. The shown item is held by its key
 * rather than its place in the list, so reading Button looks up the index it has now. LoadMessage
 * parses a stream, a small one on the spot and a large one on a thread beside the window loop, and
 * then fills the controls from FMessage. Clearing, closing or reloading calls Emptied, which
 * outdates a load still running so that its result is dropped. Menu commands that have a tool bar
 * twin trigger it, so one enabled state governs both; frmMain does the actual marking, queuing and
 * moving.
 */
#include "windows/FRead.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QPixmap>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "bar/FMain.h"
#include "bar/UPaint.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "mail/UPOP3.h"
#include "platform/Classes.h"
#include "platform/Dialogs.h"
#include "platform/ForegroundWindow.h"
#include "platform/Memory.h"
#include "platform/ScopeGuard.h"
#include "platform/Shell.h"
#include "windows/FAbout.h"
#include "windows/FMsgList.h"
#include "windows/FTasks.h"
#include "windows/URLLabel.h"

// The destructor sets this back to null, so code that tests it does not reach a form that has been
// freed.
TfrmRead* frmRead = nullptr;

const char* const WhoisProxyHost = NV_WHOIS_PROXY_HOST;

namespace {

// Layout of the form, in pixels.
constexpr int ToolbarHeight = 41;  // at least; more when the buttons ask for it
constexpr int PriorityHeight = 20;
// Holds the five header rows: they start at HeaderTop 3 and take 17 pixels each, so they end at 3
// + 5 * 17 = 88. A further row or a taller one needs a larger value here.
constexpr int HeadersHeight = 89;
constexpr int BottomGap = 7;
constexpr int HeaderRow = 17;
constexpr int HeaderTop = 3;
constexpr int LabelLeft = 8;
constexpr int EditLeft = 62;
// Taken off the width of the left fields. LayoutClient spends it as an 8 pixel gap, 66 for the
// label, 168 for the field and 8 at the edge; changing one of those means changing this sum.
constexpr int RightColumn = 250;  // room of "Source:" and "Recipient:" at the right

// Lowers the ASCII letters alone, by setting bit 0x20 ('A' 0x41 becomes 'a' 0x61). Bytes above 127
// pass unchanged whatever the locale, so UTF-8 text is not damaged and header keywords compare the
// same everywhere.
std::string LowerAZ(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  return text;
}

// The search is case-sensitive, so callers pass text through LowerAZ first and give what in lower
// case.
bool Contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

// A contact with a name reads "Name (address)"; one without shows the bare address, with no empty
// brackets.
std::string FormatContact(const TNVContact& Contact) {
  if (Contact.DisplayName.empty()) return Contact.Address;
  return Contact.DisplayName + " (" + Contact.Address + ")";
}

std::string FormatContacts(const std::vector<TNVContact>& Contacts) {
  std::string text;
  for (const TNVContact& contact : Contacts) text += FormatContact(contact) + ", ";
  // Cuts the ", " left after the last contact. The size test matters for an empty list: size() is
  // unsigned, so 0 - 2 would wrap round to a huge length.
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

// "mmm dd yyyy hh:nn:ss", the month's short name in the user's language, of
// the date and time written in the message; empty when its date could not
// be read (0).
QString FormatSentDate(TDateTime Date) {
  // Both a date of 0 and one that DecodeDateTime cannot split end as an empty optional, so one
  // test covers them.
  const std::optional<TDateTimeParts> at = Date == 0 ? std::nullopt : DecodeDateTime(Date);
  if (!at) return {};
  // Pads to two digits in base 10: 7 becomes "07", 12 stays "12".
  const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0')); };
  return QLocale().monthName(at->Month, QLocale::ShortFormat) + u' ' + two(at->Day) + u' ' +
         QStringLiteral("%1").arg(at->Year, 4, 10, QChar(u'0')) + u' ' + two(at->Hour) + u':' +
         two(at->Minute) + u':' + two(at->Second);
}

void SetEditText(QLineEdit* Edit, const std::string& Text) {
  Edit->setText(ScreenText(Text));
  // setText leaves the cursor at the end, which would scroll a long address list or subject to its
  // tail; position 0 shows its beginning.
  Edit->setCursorPosition(0);
}

// An attachment's icon: the desktop's icon for its file type, judged by the
// name alone.
QIcon FileTypeIcon(const std::string& Name) {
  // One database serves all calls, since building it for each attachment would repeat the work.
  // MatchExtension looks only at the name and opens no file, as the attachment exists only in
  // memory.
  static const QMimeDatabase database;
  const QMimeType type = database.mimeTypeForFile(ScreenText(Name), QMimeDatabase::MatchExtension);
  // Tries the exact type's icon, then the icon of its general kind, and at last a drawn one, so
  // the menu item has a picture even when the desktop theme lacks both.
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) icon = DrawFileIcon();
  return icon;
}

// A file name as a menu item shows it unchanged: no mnemonic, no tab.
QString MenuItemText(const std::string& Name) {
  QString text = ScreenText(Name);
  // In a menu text a single & marks the next letter as the mnemonic and && shows one &, so
  // "R&D.txt" must become "R&&D.txt". What follows a tab would be set apart in the shortcut
  // column.
  text.replace(u'&', QStringLiteral("&&"));
  text.replace(u'\t', u' ');
  return text;
}

// Creates a control as a child of Parent, which then owns and frees it; the caller keeps a plain
// pointer. Name becomes the Qt object name.
template <class C>
C* Make(QWidget* Parent, const char* Name) {
  auto* control = new C(Parent);
  control->setObjectName(QString::fromLatin1(Name));
  return control;
}

}  // namespace

// Builds the lookup link for a numeric IPv4 or IPv6 address and returns an empty string for
// anything else, such as a host name or an empty text. LoadMessage takes the empty result as the
// sign to switch the link off.
std::string WhoisLookupURL(const std::string& Address) {
  std::string address = Address;
  if (address.size() > 5 && LowerAZ(address.substr(0, 5)) == "ipv6:") address.erase(0, 5);
  // inet_pton reads a C string and would stop at an embedded zero byte, approving only the part
  // before it while the whole string went into the link.
  if (address.find('\0') != std::string::npos) return {};
  unsigned char buffer[sizeof(in6_addr)];
  // The buffer has the size of the larger IPv6 form, so either family fits. The parsed bytes are
  // not used; only the return value 1, meaning a valid address, counts.
  if (inet_pton(AF_INET, address.c_str(), buffer) != 1 &&
      inet_pton(AF_INET6, address.c_str(), buffer) != 1)
    return {};
  // The colons of an IPv6 address become %3A, so they stay part of the query value.
  const QByteArray query = QUrl::toPercentEncoding(QString::fromLatin1(address));
  return "http://" + std::string(WhoisProxyHost) +
         "/cgi-bin/proxy.cgi?query=" + query.toStdString() + "&targetnic=auto";
}

// --- The shown item -----------------------------------------------------------------

TReaderItem& TReaderItem::operator=(int Index) {
  // Takes an index into frmMain's items and stores the key found there. An index out of range, -1
  // included, leaves the key 0, which stands for no item.
  const std::uint64_t before = FKey;
  FIndex = Index;
  FKey = 0;
  if (frmMain && Index >= 0 && Index < static_cast<int>(frmMain->FItems.size()))
    FKey = frmMain->FItems[Index].Key;
  // Runs only on the change from an item to none. Setting -1 again finds before at 0 and does
  // nothing, so the window is not cleared twice. FKey is already 0 here, so a read of this object
  // inside ShownItemGone finds no item.
  if (frmMain && before != 0 && FKey == 0 && FReader) FReader->ShownItemGone();
  return *this;
}

// The index is looked up afresh on each read, because items may be added or removed while the
// message is open. Callers must test for a negative result before using it, and read it again
// after anything that lets events in.
TReaderItem::operator int() const {
  if (!frmMain) return FIndex;
  return FKey == 0 ? -1 : frmMain->ItemIndexOfKey(FKey);
}

// --- The form ---------------------------------------------------------------------------

TfrmRead::TfrmRead() : TForm("frmRead") {
  SetCaption("No Subject");
  QFont formFont = font();
  formFont.setPixelSize(11);
  setFont(formFont);
  resize(640, 500);
  setMinimumSize(480, 320);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  mnuMain = Control<QMenuBar>("mnuMain");
  layout->setMenuBar(mnuMain);
  FClient = new QWidget(this);
  FClient->setObjectName(QStringLiteral("client"));
  layout->addWidget(FClient);
  // The controls sit in FClient at computed positions without a Qt layout, so its resize events
  // must reach eventFilter. LayoutClient uses the controls made below, so no resize may be
  // delivered before CreateControls has run.
  FClient->installEventFilter(this);

  ilsPriority = MakePriorityImages();
  CreateControls();
  CreateMenus();

  OnCreate = [this](QObject* Sender) { FormCreate(Sender); };
  OnClose = [this](QObject* Sender) { FormClose(Sender); };
  OnKeyDown = [this](QObject* Sender, int& Key, TShiftState Shift) {
    FormKeyDown(Sender, Key, Shift);
  };
  OnShow = [this](QObject* Sender) { FormShow(Sender); };
  OnHide = [this](QObject* Sender) { FormHide(Sender); };
  OnDestroy = [this](QObject* Sender) { FormDestroy(Sender); };
}

// Clears the global only when it still points to this form, so freeing an old reader does not lose
// a newer one.
TfrmRead::~TfrmRead() {
  if (frmRead == this) frmRead = nullptr;
}

void TfrmRead::CreateControls() {
  tbToolbar = Make<QToolBar>(FClient, "tbToolbar");
  tbToolbar->setMovable(false);
  tbToolbar->setFloatable(false);
  tbToolbar->setIconSize(QSize(24, 24));
  tbToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tbToolbar->setStyleSheet(
      QStringLiteral("QToolBar { border: none; padding: 0px; spacing: 0px; }"
                     "QToolButton { padding: 0px 3px; margin: 0px; }"));
  // The tag tells EnableToolbar which actions it may switch: those with 0 (Mark as read, Delete,
  // Previous, Next) follow it, those with 1 (First, Last, Download all) keep their state and are
  // switched by name.
  const auto button = [this](int icon, const char* name, const char* caption, const char* hint,
                             int tag, bool enabled) {
    auto* action = new QAction(DrawReaderToolIcon(icon), QString::fromLatin1(caption), this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(QString::fromLatin1(hint));
    action->setProperty("Tag", tag);
    action->setEnabled(enabled);
    tbToolbar->addAction(action);
    return action;
  };
  tbMarkRead = button(0, "tbMarkRead", "&Mark as read", "Mark email as read", 0, false);
  tbDelete = button(1, "tbDelete", "&Delete", "Delete mail from server", 0, true);
  tbToolbar->addSeparator();
  tbFirst = button(2, "tbFirst", " &First ", "First message", 1, true);
  tbPrevious = button(3, "tbPrevious", "&Previous", "Previous message", 0, true);
  tbNext = button(4, "tbNext", "&Next", "Next message", 0, true);
  tbLast = button(5, "tbLast", " &Last ", "Last message", 1, true);
  tbToolbar->addSeparator();
  tbDownload = button(6, "tbDownload", "&Download all",
                      "Download the remaining part of the message", 1, false);
  Bind(tbMarkRead, &QAction::triggered, &TfrmRead::tbMarkReadClick);
  Bind(tbDelete, &QAction::triggered, &TfrmRead::tbDeleteClick);
  Bind(tbFirst, &QAction::triggered, &TfrmRead::tbFirstClick);
  Bind(tbPrevious, &QAction::triggered, &TfrmRead::tbPreviousClick);
  Bind(tbNext, &QAction::triggered, &TfrmRead::tbNextClick);
  Bind(tbLast, &QAction::triggered, &TfrmRead::tbLastClick);
  Bind(tbDownload, &QAction::triggered, &TfrmRead::tbDownloadClick);

  // Priority bar: a shape in the colour of tool tips under a picture and a
  // line of text.
  pnlPriority = Make<QFrame>(FClient, "pnlPriority");
  shpPriority = Make<QFrame>(pnlPriority, "shpPriority");
  shpPriority->setFrameShape(QFrame::Box);
  shpPriority->setFrameShadow(QFrame::Plain);
  shpPriority->setAutoFillBackground(true);
  QPalette tip = shpPriority->palette();
  tip.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
  tip.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Mid));
  shpPriority->setPalette(tip);
  imgPriority = Make<QLabel>(pnlPriority, "imgPriority");
  imgPriority->setGeometry(6, 4, 12, 12);
  lblPriority = Make<QLabel>(pnlPriority, "lblPriority");
  lblPriority->setTextFormat(Qt::PlainText);
  QPalette tipText = lblPriority->palette();
  tipText.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ToolTipText));
  lblPriority->setPalette(tipText);
  pnlPriority->hide();

  // Header fields.
  pnlHeaders = Make<QFrame>(FClient, "pnlHeaders");
  QFont bold = font();
  bold.setBold(true);
  const auto label = [&](const char* name, const char* caption) {
    auto* l = Make<QLabel>(pnlHeaders, name);
    l->setTextFormat(Qt::PlainText);
    l->setText(QString::fromLatin1(caption));
    l->setFont(bold);
    return l;
  };
  // Read-only line edits rather than labels, so the text can be selected and copied; without a
  // frame and with the panel's own background they still look like plain text.
  const auto edit = [&](const char* name) {
    auto* e = Make<QLineEdit>(pnlHeaders, name);
    e->setFrame(false);
    e->setReadOnly(true);
    e->setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette flat = e->palette();
    flat.setColor(QPalette::Base, pnlHeaders->palette().color(QPalette::Window));
    e->setPalette(flat);
    e->setTextMargins(0, 0, 0, 0);
    return e;
  };
  lblDate = label("lblDate", "Date:");
  lblFrom = label("lblFrom", "From:");
  lblTo = label("lblTo", "To:");
  lblCC = label("lblCC", "CC:");
  lblSubject = label("lblSubject", "Subject:");
  txtDate = edit("txtDate");
  txtFrom = edit("txtFrom");
  txtTo = edit("txtTo");
  txtCC = edit("txtCC");
  txtSubject = edit("txtSubject");
  lblSource = label("lblSource", "Source:");
  urlHeaderIP = Make<TURLLabel>(pnlHeaders, "urlHeaderIP");
  {
    TFont link;
    link.Name = font().family().toStdString();
    link.Size = 8;
    link.Color = clBlue;
    // The hover font is a copy of the normal one, so the two differ only in the underline and the
    // text does not change width under the mouse.
    TFont hover = link;
    hover.Include(TFontStyle::fsUnderline);
    urlHeaderIP->SetFont(link);
    urlHeaderIP->SetFontHover(hover);
  }
  lblRecipient = label("lblRecipient", "Recipient:");
  txtHeaderTo = edit("txtHeaderTo");
  cmdAttachment = Make<QToolButton>(pnlHeaders, "cmdAttachment");
  cmdAttachment->setAutoRaise(true);
  cmdAttachment->setIcon(DrawPaperclipIcon());
  cmdAttachment->setIconSize(QSize(16, 16));
  cmdAttachment->setToolTip(QStringLiteral("Attachments"));
  cmdAttachment->hide();
  connect(cmdAttachment, &QToolButton::clicked, this,
          [this] { Fire(cmdAttachment, [this] { cmdAttachmentClick(cmdAttachment); }); });
  mnuAttachments = new QMenu(this);
  mnuAttachments->setObjectName(QStringLiteral("mnuAttachments"));

  // The two pages.
  pcMessage = Make<QTabWidget>(FClient, "pcMessage");
  pcMessage->setTabPosition(QTabWidget::South);
  // The view comes in as a reference to the member pointer, so this call also sets rtfBody or
  // rtfSource. addTab hands the sheet to pcMessage, which is why the sheet is created without a
  // parent.
  const auto page = [this](const char* name, const char* caption, TTextView*& view,
                           const char* viewName) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QString::fromLatin1(name));
    auto* box = new QVBoxLayout(sheet);
    box->setContentsMargins(0, 0, 0, 0);
    view = Make<TTextView>(sheet, viewName);
    box->addWidget(view);
    pcMessage->addTab(sheet, QString::fromLatin1(caption));
    return sheet;
  };
  // The order of these two calls fixes the page numbers: Text is 0 and Source is 1. The copy,
  // select and focus code tests currentIndex() == 0 to choose the view, so a page put before them
  // would break it.
  tsBody = page("tsBody", "Text", rtfBody, "rtfBody");
  tsSource = page("tsSource", "Source", rtfSource, "rtfSource");
  rtfBody->SetAutoURLDetect(true);
  rtfBody->OnURLClick = [this](QObject* Sender, const std::string& URL) {
    Fire(Sender, [&] { rtfBodyURLClick(Sender, URL); });
  };
  rtfBody->OnMouseUp = [this](QObject* Sender, TMouseButton Button, TShiftState Shift, int X,
                              int Y) {
    Fire(Sender, [&] { rtfBodyMouseUp(Sender, Button, Shift, X, Y); });
  };
  rtfSource->OnKeyDown = [this](QObject* Sender, int& Key, TShiftState Shift) {
    Fire(Sender, [&] { rtfSourceKeyDown(Sender, Key, Shift); });
  };
  mnuRTF = new QMenu(this);
  mnuRTF->setObjectName(QStringLiteral("mnuRTF"));
  mnuRTFCopy = mnuRTF->addAction(QStringLiteral("&Copy"));
  mnuRTFCopy->setObjectName(QStringLiteral("mnuRTFCopy"));
  Bind(mnuRTFCopy, &QAction::triggered, &TfrmRead::mnuRTFCopyClick);

  // The decoding panel, over the right end of the page tabs' row.
  pnlDecoding = Make<QFrame>(FClient, "pnlDecoding");
  pnlDecoding->setFrameShape(QFrame::Panel);
  pnlDecoding->setFrameShadow(QFrame::Raised);
  pnlDecoding->setAutoFillBackground(true);
  lblDecoding = Make<QLabel>(pnlDecoding, "lblDecoding");
  lblDecoding->setTextFormat(Qt::PlainText);
  lblDecoding->setText(QStringLiteral("Decoding message:"));
  // The label is measured because its width depends on the font. The bar starts at labelWidth + 10
  // and is 144 wide, ending at labelWidth + 154, which leaves 6 pixels in a panel of labelWidth +
  // 160, the same margin as at the left.
  const int labelWidth = lblDecoding->fontMetrics().horizontalAdvance(lblDecoding->text()) + 4;
  lblDecoding->setGeometry(6, 3, labelWidth, 16);
  pbDecoding = Make<QProgressBar>(pnlDecoding, "pbDecoding");
  pbDecoding->setTextVisible(false);
  pbDecoding->setGeometry(labelWidth + 10, 4, 144, 14);
  pnlDecoding->resize(labelWidth + 160, 22);
  pnlDecoding->hide();

  // The priority bar and the headers start at the same height because the bar is hidden at first.
  // LayoutClient reads both y positions back later, so they must hold sensible values before the
  // first resize.
  pnlPriority->setGeometry(0, ToolbarHeight, width(), PriorityHeight);
  pnlHeaders->setGeometry(0, ToolbarHeight, width(), HeadersHeight);
  pcMessage->move(0, ToolbarHeight + HeadersHeight);
}

void TfrmRead::CreateMenus() {
  const auto menu = [this](const char* name, const char* caption) {
    QMenu* m = mnuMain->addMenu(QString::fromLatin1(caption));
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  // Adds one command and binds its handler. The returned action belongs to the menu; an empty key
  // sequence means no shortcut.
  const auto item = [this](QMenu* m, const char* name, const char* caption,
                           const QKeySequence& shortcut, void (TfrmRead::*handler)(QObject*)) {
    QAction* action = m->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    Bind(action, &QAction::triggered, handler);
    return action;
  };
  QMenu* file = menu("mnuFile", "&File");
  mnuFileClose = item(file, "mnuFileClose", "&Close", QKeySequence(Qt::Key_Escape),
                      &TfrmRead::mnuFileCloseClick);
  QMenu* edit = menu("mnuEdit", "&Edit");
  mnuCopy =
      item(edit, "mnuCopy", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), &TfrmRead::mnuCopyClick);
  mnuEditSelectAll = item(edit, "mnuEditSelectAll", "&Select all",
                          QKeySequence(Qt::CTRL | Qt::Key_A), &TfrmRead::mnuEditSelectAllClick);
  QMenu* view = menu("mnuView", "&View");
  mnuViewNext = item(view, "mnuViewNext", "&Next message", QKeySequence(Qt::ALT | Qt::Key_Right),
                     &TfrmRead::mnuViewNextClick);
  mnuViewPrev = item(view, "mnuViewPrev", "&Previous message", QKeySequence(Qt::ALT | Qt::Key_Left),
                     &TfrmRead::mnuViewPrevClick);
  mnuViewFirst = item(view, "mnuViewFirst", "&First message", QKeySequence(Qt::ALT | Qt::Key_Up),
                      &TfrmRead::mnuViewFirstClick);
  mnuViewLast = item(view, "mnuViewLast", "&Last message", QKeySequence(Qt::ALT | Qt::Key_Down),
                     &TfrmRead::mnuViewLastClick);
  QMenu* tools = menu("mnuTools", "&Tools");
  mnuToolsDownload = item(tools, "mnuToolsDownload", "&Download full message",
                          QKeySequence(Qt::CTRL | Qt::Key_D), &TfrmRead::mnuToolsDownloadClick);
  // Starts disabled like tbDownload. The two are switched in pairs, so a change to one needs the
  // same change to the other.
  mnuToolsDownload->setEnabled(false);
  QMenu* message = menu("mnuMessage", "&Message");
  mnuMessageDelete =
      item(message, "mnuMessageDelete", "&Delete", QKeySequence(Qt::CTRL | Qt::Key_Delete),
           &TfrmRead::mnuMessageDeleteClick);
  mnuMessageMarkRead = item(message, "mnuMessageMarkRead", "&Mark as read",
                            QKeySequence(Qt::CTRL | Qt::Key_M), &TfrmRead::mnuMessageMarkReadClick);
  QMenu* help = menu("mnuHelp", "&Help");
  mnuHelpContent = item(help, "mnuHelpContent", "&Contents", QKeySequence(Qt::Key_F1),
                        &TfrmRead::mnuHelpContentClick);
  mnuHelpSite = item(help, "mnuHelpSite", "Harnvik Software website", QKeySequence(),
                     &TfrmRead::mnuHelpSiteClick);
}

// Only reacts to the resize and passes the event on to the base class, so FClient still handles it
// itself.
bool TfrmRead::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FClient && Event->type() == QEvent::Resize) LayoutClient();
  return TForm::eventFilter(Watched, Event);
}

void TfrmRead::LayoutClient() {
  const int w = FClient->width();
  // Captions under the pictures need more room with some fonts: the bars
  // below move down with the tool bar.
  const int toolbar = std::max(ToolbarHeight, tbToolbar->sizeHint().height());
  tbToolbar->setGeometry(0, 0, w, toolbar);
  // A different height means the tool bar grew or shrank, for instance when its font changed.
  // isHidden asks about the bar's own state; isVisible would also be false while the whole form is
  // hidden and would misplace the headers.
  if (pnlPriority->y() != toolbar) {
    pnlPriority->move(0, toolbar);
    pnlHeaders->move(0, pnlPriority->isHidden() ? toolbar : toolbar + PriorityHeight);
  }
  pnlPriority->setGeometry(0, pnlPriority->y(), w, PriorityHeight);
  shpPriority->setGeometry(0, 0, w, PriorityHeight);
  lblPriority->setGeometry(24, 3, std::max(0, w - 30), 14);
  pnlHeaders->setGeometry(0, pnlHeaders->y(), w, HeadersHeight);

  // At the starting width of 640 the left fields get 640 - 62 - 250 = 328 pixels, the right labels
  // start at 398 and the right fields at 464 with a width of 168. The floor of 40 keeps the widths
  // positive if the area gets very narrow.
  const int editWidth = std::max(40, w - EditLeft - RightColumn);
  const int rightLabel = EditLeft + editWidth + 8;
  const int rightField = rightLabel + 66;
  const int rightWidth = std::max(40, w - rightField - 8);
  const std::pair<QLabel*, QLineEdit*> rows[] = {{lblDate, txtDate},
                                                 {lblFrom, txtFrom},
                                                 {lblTo, txtTo},
                                                 {lblCC, txtCC},
                                                 {lblSubject, txtSubject}};
  for (int k = 0; k < 5; ++k) {
    // Row 4, the subject, lands at 3 + 4 * 17 = 71. The fields sit one pixel higher than their
    // labels and are one pixel taller.
    const int y = HeaderTop + k * HeaderRow;
    rows[k].first->setGeometry(LabelLeft, y, EditLeft - LabelLeft - 2, 15);
    // The subject runs on under the right column, up to the paperclip.
    const int width = k == 4 ? std::max(40, w - EditLeft - 44) : editWidth;
    rows[k].second->setGeometry(EditLeft, y - 1, width, 16);
  }
  lblSource->setGeometry(rightLabel, HeaderTop, 64, 15);
  urlHeaderIP->setGeometry(rightField, HeaderTop, rightWidth, 15);
  lblRecipient->setGeometry(rightLabel, HeaderTop + HeaderRow, 64, 15);
  txtHeaderTo->setGeometry(rightField, HeaderTop + HeaderRow - 1, rightWidth, 16);
  // Starts 8 pixels after the subject's field, which ends at w - 44: 596 and 604 at a width of
  // 640. Changing the button's place means changing the 44 above as well.
  cmdAttachment->setGeometry(w - 36, HeadersHeight - 30, 28, 26);

  // The pages take whatever height is left. The sum can go negative in a very low window, hence
  // the floor of 0.
  const int top = pnlHeaders->y() + HeadersHeight;
  pcMessage->setGeometry(0, top, w, std::max(0, FClient->height() - top - BottomGap));
  pnlDecoding->move(w - pnlDecoding->width() - 4,
                    pcMessage->geometry().bottom() - pnlDecoding->height() - 1);
}

// --- Operations -----------------------------------------------------------------

void TfrmRead::SetPriority(int Priority) {
  // 1 and 2 count as high, 4 and 5 as low. Every other value, 3 and 0 included, hides the bar,
  // which is how ClearMessage resets it by passing 3.
  const bool high = Priority == 1 || Priority == 2;
  const bool low = Priority == 4 || Priority == 5;
  if (high || low) {
    lblPriority->setText(high ? QStringLiteral("This message has High Priority")
                              : QStringLiteral("This message has Low Priority"));
    imgPriority->setPixmap(QPixmap::fromImage(ilsPriority[high ? 0 : 1]));
    pnlPriority->show();
    // With a tool bar of 41 pixels the headers go to 61 and the pages to 150; without the priority
    // bar they are at 41 and 130.
    pnlHeaders->move(0, pnlPriority->y() + pnlPriority->height());
  } else {
    pnlPriority->hide();
    pnlHeaders->move(0, pnlPriority->y());
  }
  // Showing or hiding the bar causes no resize of FClient, so LayoutClient does not run and the
  // pages and decoding panel must be placed here by the same sums. Keep the two places alike.
  const int top = pnlHeaders->y() + pnlHeaders->height();
  pcMessage->setGeometry(0, top, FClient->width(),
                         std::max(0, FClient->height() - top - BottomGap));
  pnlDecoding->move(FClient->width() - pnlDecoding->width() - 4,
                    pcMessage->geometry().bottom() - pnlDecoding->height() - 1);
}

// Empties the window while another message is fetched or when the form goes away. The attachment
// menu keeps its items, but AttachmentPart refuses them because FMessage is null.
void TfrmRead::ClearMessage() {
  // Comes first so that a large load still running is outdated before its controls are cleared;
  // otherwise it could fill the window again when it ends.
  Emptied();
  FMessage.reset();
  SetPriority(3);
  for (QLineEdit* edit : {txtFrom, txtDate, txtTo, txtCC, txtSubject}) edit->clear();
  rtfBody->Clear();
  rtfSource->Clear();
  SetCaption("Retrieving message...");
  cmdAttachment->hide();
}

// Switching off also empties both text views, so no old text stays beside dead buttons. FMessage
// itself is kept; ClearMessage is the call that frees it.
void TfrmRead::EnableToolbar(bool Enabled) {
  for (QAction* action : tbToolbar->actions())
    if (!action->isSeparator() && action->property("Tag").toInt() == 0) action->setEnabled(Enabled);
  if (!Enabled) {
    Emptied();
    rtfBody->Clear();
    rtfSource->Clear();
  }
}

void TfrmRead::ClearAttachments() {
  cmdAttachment->hide();
  ilsSystem.clear();
  // The items go later: one of them may be the sender of the running command.
  for (QAction* action : mnuAttachments->actions()) {
    // actions() returned a copy of the list, so removing from the menu does not disturb the loop.
    // Removal takes effect at once, so AttachmentPart already rejects the action while its
    // deletion is pending.
    mnuAttachments->removeAction(action);
    action->deleteLater();
  }
}

// A part without data gives an empty text, so callers need not test the pointer. Whatever Text
// held is replaced.
void TfrmRead::StreamToString(const TNVPartStream* Stream, std::string& Text) {
  Text = Stream ? Stream->ToString() : std::string();
}

namespace {

// The body SelectBody chooses, and whether it brings the "Text" page to the
// front; touches no window.
std::string SelectedBody(const TNVMessage& Message, bool& TextPage) {
  // Runs on the worker thread for a large message, so the page choice is returned as a flag
  // instead of being made here.
  std::string body;
  TextPage = false;
  int html = -1;
  int plain = -1;
  const int count = Message.PartCount();
  // Later parts overwrite earlier ones, so the last HTML part and the last plain part win.
  // Matching a piece of the type also accepts one followed by parameters such as a charset.
  for (int i = 0; i < count; ++i) {
    const std::string type = LowerAZ(Message.Parts[i].PartContentType);
    if (Contains(type, "text/html"))
      html = i;
    else if (Contains(type, "text/plain"))
      plain = i;
  }
  // With parts text/plain and text/html this gives plain = 0 and html = 1, and the plain one is
  // taken as it needs no stripping. The page then stays as the user left it; only a message
  // without HTML brings the Text page forward.
  if (html >= 0 && plain >= 0) {
    TfrmRead::StreamToString(Message.Parts[plain].PartData.get(), body);
  } else if (html >= 0) {
    TfrmRead::StreamToString(Message.Parts[html].PartData.get(), body);
    body = StripHTML(body);
  } else if (plain >= 0) {
    TfrmRead::StreamToString(Message.Parts[plain].PartData.get(), body);
    TextPage = true;
  } else if (count > 0) {
    // Neither kind was found, so part 0 stands in, and the content type of the whole message
    // decides whether tags have to be stripped.
    TfrmRead::StreamToString(Message.Parts[0].PartData.get(), body);
    if (Contains(LowerAZ(Message.Decoder->ContentType), "text/html"))
      body = StripHTML(body);
    else
      TextPage = true;
  }
  return body;
}

// The text the body view shows: the chosen body, or part 0 when that is
// empty.
std::string BodyOf(const TNVMessage& Message, bool& TextPage) {
  std::string body = SelectedBody(Message, TextPage);
  // Reached for instance when a plain part exists but is empty while another part holds the text.
  // TextPage keeps the choice made above.
  if (body.empty() && Message.PartCount() > 0) {
    TfrmRead::StreamToString(Message.Parts[0].PartData.get(), body);
    if (Contains(LowerAZ(Message.Decoder->ContentType), "text/html")) body = StripHTML(body);
  }
  return body;
}

}  // namespace

void TfrmRead::SelectBody(TNVMessage* Message, std::string& Body) {
  // Message must not be null. The page is only ever turned to Text here, never away from it.
  bool textPage = false;
  Body = SelectedBody(*Message, textPage);
  if (textPage) pcMessage->setCurrentIndex(0);
}

void TfrmRead::DecodeProgress(TNVMessage* Sender) {
  ShowProgress(Sender->Decoder->InputPosition);
}

void TfrmRead::ShowProgress(std::int64_t Position) {
  // QProgressBar repaints itself at once, and only when the bar moves.
  const std::int64_t position = std::max<std::int64_t>(0, Position);
  // Uses the shift LoadMessage chose for the range, so value and maximum are on one scale. The
  // clamp keeps a position past the measured size from being an out-of-range value, which
  // QProgressBar would ignore.
  pbDecoding->setValue(
      static_cast<int>(std::min<std::int64_t>(position >> FProgressShift, pbDecoding->maximum())));
}

// Returns false only when a large load was overtaken while it ran; the controls then belong to
// whoever overtook it and are left alone. Parsing errors leave as exceptions. Stream must stay
// valid until the return, since the worker reads from it.
bool TfrmRead::LoadMessage(std::istream& Stream) {
  Emptied();
  // Must be read after Emptied, so that it names this load. Any later call of Emptied makes it
  // differ from FShown, and that is the whole test for being overtaken.
  const std::uint64_t load = FShown;
  FMessage.reset();
  // The items name parts of the message just freed.
  ClearAttachments();

  // The panel is painted here and now: a small message lets no event in,
  // since one could start another load in the middle of this one.
  std::int64_t size = 0;
  // Measures from the current position, not from the start, as the message may begin further in. A
  // stream that cannot seek leaves size at 0 and is parsed on the spot.
  const std::istream::pos_type start = Stream.tellg();
  if (start != std::istream::pos_type(-1) && Stream.seekg(0, std::ios::end)) {
    size = static_cast<std::int64_t>(Stream.tellg() - start);
    Stream.seekg(start);
  }
  // A failed tellg or seekg leaves an error flag that would make every later read fail.
  Stream.clear();
  // The bar counts in int, so a larger size is halved until it fits: 3221225472 bytes exceed
  // 2147483647, one shift gives 1610612736. Below that limit the shift stays 0.
  FProgressShift = 0;
  while ((std::max<std::int64_t>(size, 0) >> FProgressShift) > 0x7FFFFFFF) ++FProgressShift;
  pnlDecoding->show();
  pnlDecoding->raise();
  pbDecoding->setRange(0, static_cast<int>(std::max<std::int64_t>(size, 0) >> FProgressShift));
  pbDecoding->setValue(0);
  pnlDecoding->repaint();
  // Covers every way out from here on: success, an overtaken load and an exception.
  TScopeGuard hidePanel([this] { pnlDecoding->hide(); });

  std::string body;
  bool textPage = false;
  if (size < ParseAsideSize) {
    // Stored in FMessage before parsing, so if the load throws, what was read so far stays
    // available.
    FMessage = std::make_unique<TNVMessage>();
    FMessage->OnProgress = [this](TNVMessage* Sender) { DecodeProgress(Sender); };
    FMessage->LoadFromStream(Stream);
    body = BodyOf(*FMessage, textPage);
  } else {
    // Parsed, and its body taken out, on a thread of its own: the windows
    // go on painting meanwhile.
    auto parsed = std::make_unique<TNVMessage>();
    // The worker writes it and the window thread reads it. Relaxed order is enough because the
    // number only drives the bar and no other data depends on it.
    std::atomic<std::int64_t> position{0};
    parsed->OnProgress = [&position](TNVMessage* Sender) {
      position.store(Sender->Decoder->InputPosition, std::memory_order_relaxed);
    };
    // A load that fails half-way leaves what was read on show, as a small
    // message's does.
    TScopeGuard showWhatWasRead([&] {
      if (load == FShown) FMessage = std::move(parsed);
    });
    {
      // The progress handler points into this frame.
      TScopeGuard detachProgress([&] { parsed->OnProgress = nullptr; });
      // The first function runs on the worker and touches only the stream, parsed, body and
      // textPage; this frame uses none of them until the call returns. The second shows progress.
      // Window events are handled meanwhile, so form members may have changed afterwards.
      RunBesideWindowLoop(
          [&] {
            parsed->LoadFromStream(Stream);
            body = BodyOf(*parsed, textPage);
          },
          [&] { ShowProgress(position.load(std::memory_order_relaxed)); });
    }
    // From here the result is handed over by hand below. Left armed, the guard would run at the
    // end of the block and put the empty pointer into FMessage.
    showWhatWasRead.Dismiss();
    // Emptied, closed or reloaded meanwhile: this message is not shown.
    if (load != FShown) return false;
    FMessage = std::move(parsed);
  }
  if (textPage) pcMessage->setCurrentIndex(0);
  TNVMessage& message = *FMessage;

  rtfBody->Clear();
  SetPriority(message.Decoder->Priority);
  SetEditText(txtFrom, FormatContact(message.FromContact));
  txtDate->setText(FormatSentDate(message.SentDate));
  txtDate->setCursorPosition(0);
  SetEditText(txtTo, FormatContacts(message.ToContacts));
  SetEditText(txtCC, FormatContacts(message.CcContacts));
  SetEditText(txtSubject, message.Decoder->Subject);

  // body is moved from and must not be read after this. The source view gets no text in this
  // method; it is only scrolled to its start at the end.
  rtfBody->SetText(std::move(body));

  UpdateCaption();

  for (int i = 0; i < message.PartCount(); ++i) {
    const TNVMessagePart& part = message.Parts[i];
    // Only parts marked as attachments are listed, in any letter case. Inline parts and parts
    // without a disposition are left out.
    if (LowerAZ(part.PartDisposition) != "attachment") continue;
    ilsSystem.push_back(FileTypeIcon(part.PartFileName));
    auto* action = new QAction(ilsSystem.back(), MenuItemText(part.PartFileName), mnuAttachments);
    // The part's index, not the item's place in the menu: with two body parts before it, the first
    // attachment is item 0 but carries 2. AttachmentPart reads it back.
    action->setProperty("Tag", i);
    connect(action, &QAction::triggered, this,
            [this, action] { Fire(action, [&] { AttachmentClick(action); }); });
    mnuAttachments->addAction(action);
    cmdAttachment->show();
  }

  const TNVReceived source = message.GetReceived(0);
  urlHeaderIP->SetCaption(source.IP);
  const std::string lookup = WhoisLookupURL(source.IP);
  urlHeaderIP->SetURL(lookup);
  // No address, no link: the label reads as plain text.
  urlHeaderIP->setEnabled(!lookup.empty());
  urlHeaderIP->setCursor(lookup.empty() ? QCursor(Qt::ArrowCursor) : ScreenCursor(crHandPoint));
  urlHeaderIP->setToolTip(lookup.empty() ? QString() : QString::fromLatin1(lookup.c_str()));

  const TNVReceived first = message.GetReceived(1);
  // Prefers the address in entry 1 and falls back on entry 0 when that is "(unknown)". If both
  // are, the field shows "(unknown)".
  SetEditText(txtHeaderTo, first.ForAddress != "(unknown)" ? first.ForAddress : source.ForAddress);

  rtfBody->Home();
  rtfSource->Home();
  return true;
}

// Reads the selected row, the message and the states of tbFirst and tbLast, so it must run after
// those are set. Row 2 with subject "Hello" and tbLast disabled gives "3. Hello (Last message)";
// with both buttons disabled, the last-message text wins.
void TfrmRead::UpdateCaption() {
  std::string caption;
  // The row may have left the list while the message was on its way.
  const int row = LVSender && SelItem ? LVSender->indexOfTopLevelItem(SelItem) : -1;
  if (row >= 0) caption = std::to_string(row + 1) + ". ";
  if (FMessage) caption += FMessage->Decoder->Subject;
  if (!tbLast->isEnabled())
    caption += " (Last message)";
  else if (!tbFirst->isEnabled())
    caption += " (First message)";
  SetCaption(caption);
}

// Called when the shown item is given up, to leave an empty window. The download commands are
// switched off by name because the tag of tbDownload keeps EnableToolbar away from it.
void TfrmRead::ShownItemGone() {
  FMessage.reset();
  ClearAttachments();
  ClearMessage();
  EnableToolbar(false);
  tbDownload->setEnabled(false);
  mnuToolsDownload->setEnabled(false);
  urlHeaderIP->SetCaption(std::string());
  urlHeaderIP->SetURL(std::string());
  txtHeaderTo->clear();
  // Has to come after ClearMessage, which sets the caption to "Retrieving message..." although
  // nothing is on its way here.
  SetCaption("No Subject");
}

// Finds the message part behind an attachment menu item. Part is written only when the result is
// true, so callers must not use it after false.
bool TfrmRead::AttachmentPart(QObject* Sender, TNVMessagePart& Part) const {
  if (!Sender || !FMessage) return false;
  // Compared as pointers only: a stale item may be gone already.
  const QList<QAction*> items = mnuAttachments->actions();
  const auto found = std::find_if(items.begin(), items.end(), [Sender](QAction* item) {
    return static_cast<QObject*>(item) == Sender;
  });
  if (found == items.end()) return false;
  bool ok = false;
  // The index is checked against the message now loaded, and the part must still have data and be
  // an attachment, since the item may have been made for an earlier message.
  const int index = (*found)->property("Tag").toInt(&ok);
  if (!ok || index < 0 || index >= FMessage->PartCount()) return false;
  const TNVMessagePart& part = FMessage->Parts[index];
  if (!part.PartData || LowerAZ(part.PartDisposition) != "attachment") return false;
  Part = part;
  return true;
}

// Acts only when the reader was opened from the list of frmMsgList; for any other list, or none,
// it does nothing.
void TfrmRead::OpenSelectedRow() {
  if (frmMsgList && LVSender && LVSender == frmMsgList->lvMessages)
    frmMsgList->lvMessagesDblClick(nullptr);
}

// --- Event handlers ---------------------------------------------------------------

void TfrmRead::FormCreate(QObject*) {
  pcMessage->setCurrentIndex(0);
  // Set before the show, close and destroy handlers pass the form to fpForm.
  fpForm.IniFileName = SettingsFile;
  fpForm.IniSection = "Reader";
}

void TfrmRead::FormClose(QObject*) {
  ClearMessage();
  // A normal window partly beyond the left or top edge is moved back before fpForm sees it: (-20,
  // 50) becomes (0, 50). Maximized, minimized and full-screen windows are skipped, as their
  // position is not one the user chose.
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) &&
      (x() < 0 || y() < 0))
    move(std::max(0, x()), std::max(0, y()));
  fpForm.FormClose(this);
}

void TfrmRead::FormHide(QObject*) {
  // Frees the message first; the two calls below can give back only memory that is no longer in
  // use.
  ClearMessage();
  // What the message took goes back to the system, the worker's room for
  // a large message included.
  TNVLines::ReleaseSpares();
  ReleaseFreeMemory();
}

void TfrmRead::FormDestroy(QObject*) {
  fpForm.FormDestroy(this);
}

void TfrmRead::FormKeyDown(QObject*, int& Key, TShiftState) {
  if (Key == VK_ESCAPE) hide();
}

void TfrmRead::FormShow(QObject*) {
  fpForm.FormShow(this);
  // The keys scroll the text from the start.
  (pcMessage->currentIndex() == 0 ? rtfBody : rtfSource)->setFocus();
}

// Marks the item as read and opens the next one, or the first when there is no next. An empty list
// ends it without opening anything.
void TfrmRead::tbMarkReadClick(QObject*) {
  const int index = Button;
  // The item has gone: there is nothing to mark and nowhere to go from.
  if (index < 0) return;
  const int row = LVSender && SelItem ? LVSender->indexOfTopLevelItem(SelItem) : -1;
  // Chosen before MarkRead, because marking may take rows off the list and shift the numbers.
  QTreeWidgetItem* next = nullptr;
  if (row >= 0 && row + 1 < LVSender->topLevelItemCount()) next = LVSender->topLevelItem(row + 1);
  if (frmMain) frmMain->MarkRead(index, true);
  if (!LVSender || LVSender->topLevelItemCount() == 0) return;
  // The next row may itself have left the list, so it is looked up by pointer before it is used.
  // From the last row there is no next and the list starts again at row 0.
  if (!next || LVSender->indexOfTopLevelItem(next) < 0) next = LVSender->topLevelItem(0);
  LVSender->clearSelection();
  LVSender->setCurrentItem(next);
  next->setSelected(true);
  OpenSelectedRow();
}

// Goes through the tool bar action, so the menu command does nothing while the button is disabled.
// The other menu commands with a tool bar twin work the same way.
void TfrmRead::mnuMessageMarkReadClick(QObject*) {
  if (tbMarkRead->isEnabled()) tbMarkRead->trigger();
}

void TfrmRead::tbDeleteClick(QObject*) {
  // Checked before the question, so the user is not asked about a message that is no longer there.
  // With DeleteConfirm off, no question appears.
  if (Button < 0) return;
  if (AppOptions.DeleteConfirm &&
      MessageBox(this,
                 "Are you sure you want to delete this message?\r\n\r\nNote: The message will "
                 "be removed from the server, \r\nthis action can not be reversed!",
                 "Delete message", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The question let the worker's events in: the item may have gone.
  const int index = Button;
  if (index < 0 || !frmMain) return;
  frmMain->QueueDeleteMessage(index, 0);
}

void TfrmRead::mnuMessageDeleteClick(QObject*) {
  if (tbDelete->isEnabled()) tbDelete->trigger();
}

// The moving buttons only pass the request to frmMain, which chooses the message; without it they
// do nothing.
void TfrmRead::tbFirstClick(QObject*) {
  if (frmMain) frmMain->ReadFirst();
}

void TfrmRead::mnuViewFirstClick(QObject*) {
  if (tbFirst->isEnabled()) tbFirst->trigger();
}

void TfrmRead::tbPreviousClick(QObject*) {
  if (frmMain) frmMain->ReadPrevious();
}

void TfrmRead::mnuViewPrevClick(QObject*) {
  if (tbPrevious->isEnabled()) tbPrevious->trigger();
}

void TfrmRead::tbNextClick(QObject*) {
  if (frmMain) frmMain->ReadNext();
}

void TfrmRead::mnuViewNextClick(QObject*) {
  if (tbNext->isEnabled()) tbNext->trigger();
}

void TfrmRead::tbLastClick(QObject*) {
  if (frmMain) frmMain->ReadLast();
}

void TfrmRead::mnuViewLastClick(QObject*) {
  if (tbLast->isEnabled()) tbLast->trigger();
}

// Queues a task to fetch the shown message and clears the text views at once; the new text arrives
// later through LoadMessage.
void TfrmRead::tbDownloadClick(QObject*) {
  EnableToolbar(false);
  // Switched off separately from EnableToolbar, whose rule skips this action, so that a second
  // click cannot queue the same message again.
  tbDownload->setEnabled(false);
  mnuToolsDownload->setEnabled(false);
  const int index = Button;
  if (index < 0 || !frmMain) return;
  const TTickerItem& item = frmMain->FItems[index];
  // The account may have been removed since the item was listed, so its index is checked before a
  // task is made from it.
  if (item.AccountIndex < 0 || item.AccountIndex >= static_cast<int>(Accounts.size())) return;
  TNVTaskInfo task = frmMain->ItemTask(tkRetrieve, index);
  task.Item = index;
  task.Extra = 1;
  frmMain->AddTask(task);
  if (frmTasks) {
    ShowInFront(frmTasks);
    frmTasks->pcTasks->setCurrentIndex(0);
  }
}

void TfrmRead::mnuToolsDownloadClick(QObject*) {
  if (tbDownload->isEnabled()) tbDownload->trigger();
}

void TfrmRead::mnuFileCloseClick(QObject*) {
  close();
}

void TfrmRead::mnuCopyClick(QObject*) {
  (pcMessage->currentIndex() == 0 ? rtfBody : rtfSource)->CopyToClipboard();
}

void TfrmRead::mnuEditSelectAllClick(QObject*) {
  (pcMessage->currentIndex() == 0 ? rtfBody : rtfSource)->SelectAll();
}

void TfrmRead::mnuRTFCopyClick(QObject*) {
  (pcMessage->currentIndex() == 0 ? rtfBody : rtfSource)->CopyToClipboard();
}

void TfrmRead::rtfBodyMouseUp(QObject*, TMouseButton Button, TShiftState, int, int) {
  // Button is the mouse button here and hides the form's member of that name. popup returns at
  // once, so the mouse event ends before the menu is answered.
  if (Button == TMouseButton::mbRight) mnuRTF->popup(QCursor::pos());
}

void TfrmRead::rtfBodyURLClick(QObject*, const std::string& URL) {
  // The link comes from the sender: only a web or mail address is opened.
  if (!IsOpenableLink(URL)) return;
  // The text is taken as already percent-encoded; with StrictMode a malformed link gives an
  // invalid QUrl instead of being repaired into another address.
  Desktop().OpenUrl(QUrl::fromEncoded(QByteArray(URL.data(), static_cast<qsizetype>(URL.size())),
                                      QUrl::StrictMode));
}

void TfrmRead::rtfSourceKeyDown(QObject*, int& Key, TShiftState Shift) {
  // Matches Ctrl+A exactly: with Shift or Alt held as well, the comparison fails and the key goes
  // on to the view. Key is set to 0 to mark it as used.
  if (Key == 'A' && Shift == Qt::ControlModifier) {
    rtfSource->SelectAll();
    Key = 0;
  }
}

void TfrmRead::mnuHelpContentClick(QObject*) {
  // A manual that cannot be opened is not reported.
  Desktop().OpenFile(AppPath + "/" + TfrmMain::HelpFileName);
}

void TfrmRead::mnuHelpSiteClick(QObject*) {
  Desktop().OpenUrl(QUrl(QString::fromLatin1(SiteAddress)));
}
