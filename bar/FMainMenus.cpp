// The bar's two popup menus, their drawing in the skin, their commands, the
// hot key, the keys and the application's events.
#include "bar/FMain.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "bar/MenuStyle.h"
#include "bar/Norvane.h"
#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "platform/Dialogs.h"
#include "platform/ForegroundWindow.h"
#include "platform/HotKey.h"
#include "platform/Shell.h"
#include "platform/StartUpdater.h"
#include "windows/FAbout.h"
#include "windows/FMsgList.h"
#include "windows/FOptions.h"

namespace {

// The hot key: Win+T, id 1.
constexpr int kHotKeyId = 1;
// Virtual-key codes of letters equal their upper-case ASCII codes, so the capital matters: a
// lower-case 't' (0x74) is the code of F5.
constexpr unsigned kHotKeyVirtualKey = 'T';

const char* const kDeleteQuestion =
    "Are you sure you want to delete this message?\r\n\r\nNote: The message will be removed from "
    "the server, \r\nthis action can not be reversed!";
const char* const kUpdateQuestion =
    "This will temporarily shutdown Norvane and check for any new updates, are you sure you want "
    "to continue?";

// A caption that is data: every "&" shows as itself, none marks a mnemonic.
QString DataCaption(const std::string& text) {
  QString caption = ScreenText(text);
  // "R&D" becomes "R&&D", which Qt draws as "R&D"; left alone, the "&" would vanish and underline
  // the D.
  caption.replace(QLatin1Char('&'), QLatin1String("&&"));
  return caption;
}

std::string DemangledName(const char* mangled) {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter. When it fails,
  // the mangled name is returned, so callers still get something to print.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// The three frames that lie over the menu window's border: one in the
// skin's border colour, two inside it in the menu's colour.
void DrawMenuFrame(QPainter* canvas, const QRect& window) {
  if (!SkinData) return;
  canvas->save();
  // Lifts the clipping of whoever is painting; the save and restore around this body give the
  // caller its clipping, pen and brush back.
  canvas->setClipping(false);
  canvas->setBrush(Qt::NoBrush);
  const TColor colors[] = {SkinData->MenuBorderColor, SkinData->MenuNormalColor,
                           SkinData->MenuNormalColor};
  // A one-pixel pen draws a rectangle one pixel wider and higher than its size. For a window of
  // 100 by 60 the first frame is 99 by 59 and covers pixels 0 to 99 and 0 to 59; the next one
  // covers 1 to 98 and 1 to 58.
  QRect frame = window.adjusted(0, 0, -1, -1);
  for (TColor color : colors) {
    canvas->setPen(QPen(ColorToQColor(color), 1));
    canvas->drawRect(frame);
    frame.adjust(1, 1, -1, -1);
  }
  canvas->restore();
}

// The menu window's ground behind and between the items, and its frame.
void DrawMenuWindow(QPainter* canvas, const QRect& window) {
  if (!SkinData) return;
  // The ground goes first, as it covers the whole window and would paint over the frame.
  canvas->fillRect(window, ColorToQColor(SkinData->MenuNormalColor));
  DrawMenuFrame(canvas, window);
}

}  // namespace

// --- Menus ---------------------------------------------------------------------

void TfrmMain::CreateMenus() {
  // Makes one command: the menu owns the action, and choosing it calls the handler on the form
  // through Bind.
  const auto item = [this](QMenu* menu, const char* name, const char* caption,
                           void (TfrmMain::*handler)(QObject*)) {
    auto* action = new QAction(QString::fromLatin1(caption), menu);
    action->setObjectName(QString::fromLatin1(name));
    menu->addAction(action);
    Bind(action, &QAction::triggered, handler);
    return action;
  };

  mnuMain = new QMenu(this);
  mnuMain->setObjectName(QStringLiteral("mnuMain"));
  mnuMainMsgList = item(mnuMain, "mnuMainMsgList", "&Message List", &TfrmMain::mnuMainMsgListClick);
  mnuMain->addSeparator();
  mnuMainCheckNowMenu = new QMenu(QStringLiteral("Check email &now..."), mnuMain);
  mnuMainCheckNowMenu->setObjectName(QStringLiteral("mnuMainCheckNowMenu"));
  mnuMainCheckNow = mnuMain->addMenu(mnuMainCheckNowMenu);
  mnuMainCheckNow->setObjectName(QStringLiteral("mnuMainCheckNow"));
  mnuMainOptions = item(mnuMain, "mnuMainOptions", "&Options", &TfrmMain::mnuMainOptionsClick);
  mnuMain->addSeparator();
  mnuMainUpdate =
      item(mnuMain, "mnuMainUpdate", "Check for &update...", &TfrmMain::mnuMainUpdateClick);
  mnuMainAbout = item(mnuMain, "mnuMainAbout", "&About...", &TfrmMain::mnuMainAboutClick);
  mnuMainHelp = item(mnuMain, "mnuMainHelp", "&Help", &TfrmMain::mnuMainHelpClick);
  mnuMainExit = item(mnuMain, "mnuMainExit", "E&xit", &TfrmMain::mnuMainExitClick);

  mnuButton = new QMenu(this);
  mnuButton->setObjectName(QStringLiteral("mnuButton"));
  Markasread1 = item(mnuButton, "Markasread1", "&Mark as read", &TfrmMain::Markasread1Click);
  Markallread1 = item(mnuButton, "Markallread1", "Mar&k all read", &TfrmMain::Markallread1Click);
  Delete1 = item(mnuButton, "Delete1", "&Delete", &TfrmMain::Delete1Click);
  // Runs before the menu appears, so that its commands already know which ticker item they are
  // for.
  QObject::connect(mnuButton, &QMenu::aboutToShow, this,
                   [this] { Fire(mnuButton, [this] { mnuButtonPopup(mnuButton); }); });

  // Made after the menus, so that it goes after them.
  FMenuStyle = new TMenuStyle();
  // QWidget::setStyle takes no ownership, and the three menus share this one style, so the form
  // has to own it.
  FMenuStyle->setParent(this);
  FMenuStyle->OnMeasureItem = [this](QAction* Item, QPainter* Canvas, int& Width, int& Height) {
    MenuMeasureItem(Item, Canvas, Width, Height);
  };
  FMenuStyle->OnAdvancedDrawItem = [this](QAction* Item, QPainter* Canvas, const QRect& Rect,
                                          unsigned State) {
    MenuDrawItem(Item, Canvas, Rect, State);
  };
  FMenuStyle->OnDrawMenuWindow = DrawMenuWindow;
  for (QMenu* menu : {mnuMain, mnuMainCheckNowMenu, mnuButton}) {
    menu->setStyle(FMenuStyle);
    // Qt lays the items out in the menu's font: the skin's, as it is when
    // the menu opens (the options dialog may load another skin).
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
      if (SkinData) menu->setFont(SkinData->MenuNormalFont.ToQFont());
    });
  }

  // Comes last because the account actions are children of mnuMain and go into
  // mnuMainCheckNowMenu, which must both exist.
  BuildAccountMenus();
}

// Widens each item for its margins: the caption is drawn 12 pixels from the left edge, which
// leaves 13 of the 25 on the right. The height stays as it came in.
void TfrmMain::MenuMeasureItem(QObject*, QPainter*, int& Width, int&) {
  Width += 25;
}

// Paints one item in layers: ground, border, then separator line or caption, and last the window's
// frame on top. Without a skin nothing is drawn.
void TfrmMain::MenuDrawItem(QObject* Sender, QPainter* Canvas, const QRect& ARect, unsigned State) {
  if (!SkinData || !Canvas) return;
  const TSkinData& skin = *SkinData;
  const bool selected = State & TMenuStyle::odSelected;
  const TColor brush = selected ? skin.MenuSelectedColor : skin.MenuNormalColor;
  const TColor pen = selected ? skin.MenuSelectedBorderColor : skin.MenuNormalBorderColor;
  const TFont* font = selected ? &skin.MenuSelectedFont : &skin.MenuNormalFont;
  // Being disabled overrides the selection for the font only; the ground and border of a disabled
  // item still follow the selection.
  if (State & (TMenuStyle::odDisabled | TMenuStyle::odGrayed)) font = &skin.MenuDisabledFont;

  Canvas->fillRect(ARect, ColorToQColor(brush));
  Canvas->setBrush(Qt::NoBrush);
  Canvas->setPen(QPen(ColorToQColor(pen), 1));
  Canvas->drawRect(ARect.adjusted(0, 0, -1, -1));

  const auto* item = qobject_cast<const QAction*>(Sender);
  // Separators are turned into the caption "-", so an item whose text is just "-" is drawn as a
  // line too. A sender that is no QAction gets an empty caption and shows only its ground and
  // border.
  const QString caption = !item                 ? QString()
                          : item->isSeparator() ? QStringLiteral("-")
                                                : item->text();
  if (caption == QLatin1String("-")) {
    Canvas->setPen(QPen(ColorToQColor(skin.MenuSeparatorColor), 1));
    // The middle of the item: top 40 and height 9 give 44.
    const int m = ARect.top() + ARect.height() / 2;
    Canvas->drawLine(ARect.left(), m, ARect.right(), m);
  } else {
    Canvas->setFont(font->ToQFont());
    Canvas->setPen(ColorToQColor(font->Color));
    // TextShowMnemonic underlines the letter after a single "&" and draws "&&" as one "&", which
    // is what DataCaption relies on.
    Canvas->drawText(ARect.adjusted(12, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                     caption);
  }

  // The frame lies over the menu window's own border, which the item's
  // clipping would otherwise keep it out of.
  const auto* window = dynamic_cast<const QWidget*>(Canvas->device());
  // The cast gives null when the painter draws on something other than a widget, such as a pixmap;
  // there is no window to frame then.
  if (window && window != this) {
    const QPen textPen = Canvas->pen();
    DrawMenuFrame(Canvas, window->rect());
    Canvas->setPen(textPen);
  }
}

// Refills both account menus from Accounts. The actions carry account indexes, so the menus match
// only until accounts are added, removed or reordered; then this has to run again.
void TfrmMain::BuildAccountMenus() {
  FillAccountMenu(mnuMainCheckNowMenu);
  const QList<QAction*> items = mnuMainCheckNowMenu->actions();
  // FillAccountMenu has deleted the actions these two pointed to, so they are fetched anew. It
  // puts "All accounts" first and the separator second.
  mnuMainCheckAll = items.value(0);
  mnuMainCheckSep1 = items.value(1);
  if (frmMsgList) FillAccountMenu(frmMsgList->mnuAccounts);
}

void TfrmMain::FillAccountMenu(QMenu* Menu) {
  if (!Menu) return;
  // The actions belong to mnuMain and not to Menu, so QMenu::clear would take them out without
  // deleting them. The loop runs over the list that actions() returned by value, so removing from
  // the menu does not disturb it.
  for (QAction* old : Menu->actions()) {
    Menu->removeAction(old);
    delete old;
  }
  const auto add = [this, Menu](const QString& caption, int tag) {
    auto* action = new QAction(caption, mnuMain);
    // The tag tells the shared click handler what was chosen: -1 for all accounts, else the index
    // in Accounts. Two accounts give the tags -1, 0 and 1.
    action->setData(tag);
    Menu->addAction(action);
    Bind(action, &QAction::triggered, &TfrmMain::mnuMainCheckNowClick);
  };
  add(QStringLiteral("&All accounts"), -1);
  auto* separator = new QAction(mnuMain);
  separator->setSeparator(true);
  Menu->addAction(separator);
  for (int i = 0; i < static_cast<int>(Accounts.size()); ++i)
    add(DataCaption(Accounts[i].AccountName), i);
}

void TfrmMain::mnuButtonPopup(QObject*) {
  // The hot spot may move on while the menu is open, so the item is remembered by its Key. Hot
  // spot hsFirstItem + 2 gives the Key of FItems[2]; a spot outside the items gives 0, which
  // ItemIndexOfKey matches to no item.
  const int index = FHotSpot - hsFirstItem;
  FButtonMenuKey = index >= 0 && index < static_cast<int>(FItems.size()) ? FItems[index].Key : 0;
}

// --- Keys, hot key, application events --------------------------------------------

void TfrmMain::FormKeyDown(QObject*, int& Key, TShiftState) {
  if (Key != VK_ESCAPE) return;
  Stick = false;
  AppBarHide();
}

// Gives the bar's lower left corner, where the main menu opens. A docked bar that hides itself may
// still be moving, so its current position cannot be used.
QPoint TfrmMain::MainMenuPoint() const {
  if (!AutoHideActive() || Floating()) return {Left(), Top() + height()};
  // The slide into view has only begun: the corner where it ends.
  QScreen* s = QGuiApplication::screenAt(geometry().center());
  // screenAt gives null when the bar's centre lies on no screen, as it may for a bar slid out of
  // view; the widget's own screen is tried next.
  if (!s) s = screen();
  if (!s) return {Left(), Top() + height()};
  const QRect dock = AppBarGeometry::DockRect(s->geometry(), Edge(), height());
  // Top plus height is the first row below the bar; QRect::bottom() would be one pixel less.
  return {dock.left(), dock.top() + dock.height()};
}

void TfrmMain::HandleHotKey(TMessage& Message) {
  if (Message.WParam != kHotKeyId) return;
  // The bar is brought to the front and starts to show before the menu opens, because exec returns
  // only when the menu has closed.
  ForceForegroundWindow(this);
  AppBarShow();
  mnuMain->exec(MainMenuPoint());
}

void TfrmMain::appEventsMessage(TAppMessage& Msg, bool& Handled) {
  Handled = false;
  // NewInstanceMsg is 0 while there is no such message; without that test a message numbered 0
  // would match it.
  if (NewInstanceMsg == 0 || Msg.Msg != NewInstanceMsg) return;
  Stick = true;
  AppBarShow();
  Handled = true;
}

void TfrmMain::appEventsException(QObject* Sender, const std::exception& E) {
  std::string name;
  if (Sender) name = Sender->objectName().toStdString();
  if (name.empty())
    name = Sender ? DemangledName(typeid(*Sender).name()) : DemangledName(typeid(*this).name());
  const std::string text = name + " raised an exception of type " +
                           DemangledName(typeid(E).name()) + ":\r\r\r\n" + E.what();
  MessageBox(nullptr, text, "Fatal Application Error", MB_OK | MB_ICONERROR);
}

void TfrmMain::RegisterBarHotKey() {
  // A combination another program holds leaves the bar without a hot key.
  RegisterHotKey(Handle, kHotKeyId, MOD_WIN, kHotKeyVirtualKey);
}

void TfrmMain::ReleaseBarHotKey() {
  // Must use the same window and id as RegisterBarHotKey, since Windows identifies a hot key by
  // that pair.
  UnregisterHotKey(Handle, kHotKeyId);
}

// --- Commands of mnuMain ------------------------------------------------------------

void TfrmMain::mnuMainMsgListClick(QObject*) {
  FListShown = true;
  // Stick is held only while ShowMessageList runs.
  Stick = true;
  ShowMessageList();
  Stick = false;
  // The drop-down buttons show the list as open.
  Repaint();
}

void TfrmMain::mnuMainOptionsClick(QObject*) {
  // The dialog is made afresh for each use and destroyed once ShowModal has returned and this
  // method ends.
  const std::unique_ptr<TfrmOptions> options = NewForm<TfrmOptions>();
  options->ShowModal();
}

void TfrmMain::mnuMainUpdateClick(QObject*) {
  if (MessageBox(nullptr, kUpdateQuestion, "Check for update...", MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return;
  const std::string self = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
  // The bar ends only after the updater has been started; on failure it falls through to the
  // message below.
  if (StartUpdater(AppPath, self)) {
    if (Application) Application->Terminate();
    return;
  }
  // Ending now would leave the user with neither the bar nor an update.
  MessageBox(nullptr,
             "The update program could not be started:\r\n" + AppPath +
                 "/pentrop\r\n\r\nNorvane keeps running.",
             "Check for update...", MB_OK | MB_ICONERROR);
}

void TfrmMain::mnuMainAboutClick(QObject*) {
  const std::unique_ptr<TfrmAbout> about = NewForm<TfrmAbout>();
  about->ShowModal();
}

void TfrmMain::mnuMainHelpClick(QObject*) {
  // A manual that cannot be opened is not reported.
  Desktop().OpenFile(AppPath + "/" + HelpFileName);
}

void TfrmMain::mnuMainExitClick(QObject*) {
  // Goes through the window's close event, so whatever handles that event has its say before the
  // bar ends.
  close();
}

// --- Commands of mnuButton --------------------------------------------------------
// The items may change while the menu or a question is open (the worker's
// events run there): each command finds its item again by its Key.

void TfrmMain::Markasread1Click(QObject*) {
  const int index = ItemIndexOfKey(FButtonMenuKey);
  if (FButtonMenuKey == 0 || index < 0) return;
  // True makes MarkRead repaint the bar and save the options at once.
  MarkRead(index, true);
}

void TfrmMain::Markallread1Click(QObject*) {
  MarkAllRead();
}

void TfrmMain::Delete1Click(QObject*) {
  // A copy, because opening the menu again while the question is up would overwrite
  // FButtonMenuKey.
  const std::uint64_t key = FButtonMenuKey;
  if (key == 0 || ItemIndexOfKey(key) < 0) return;
  if (AppOptions.DeleteConfirm &&
      MessageBox(this, kDeleteQuestion, "Delete message", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Looked up again after the question: if two earlier items went meanwhile, an item that was at
  // index 5 is now at 3. If the item itself has gone, the result is -1 and nothing is queued.
  const int index = ItemIndexOfKey(key);
  if (index < 0) return;
  QueueDeleteMessage(index, 0);
}
