// The message list against the bar's items as a real check fills them (the
// bar with its worker and the scripted POP3 server): the form, the rows, the
// commands and keys, Show all, deletion per account, the stored columns and
// the window's placement.
#include "windows/FMsgList.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "mail/UOptions.h"
#include "mail/UPOP3.h"
#include "platform/IniFiles.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Region.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"

namespace {

using namespace pop3script;
using Texts = std::vector<std::string>;

// One message of a scripted mailbox.
struct Msg {
  std::string Uid;
  std::string Subject;
  std::string From = "ann@example.com";
  std::string To = "Bob <bob@example.com>";
  std::string Date = "Tue, 4 Mar 2025 10:20:30 +0000";
};

// One session of a check: login, listing, the headers, QUIT.
void Session(ScriptedServer& Server, const std::vector<Msg>& Msgs, const std::string& User = "bob",
             const std::string& Password = "secret") {
  // The four steps stand in the order in which a client goes through a POP3 session. The
  // connection itself is left to the caller: a script with a second session needs server.accept()
  // before it, as Start does for the second account.
  Login(Server, User, Password);
  std::vector<std::string> uids;
  for (const Msg& m : Msgs) uids.push_back(m.Uid);
  Listing(Server, uids);
  for (std::size_t i = 0; i < Msgs.size(); ++i) {
    const Msg& m = Msgs[i];
    // POP3 numbers the messages of a mailbox from 1 while Msgs counts from 0, so Msgs[0] is
    // answered as message 1. The deletion tests rest on the same shift when they expect "3" for
    // the third message.
    Header(Server, static_cast<int>(i + 1),
           {"From: " + m.From, "To: " + m.To, "Subject: " + m.Subject, "Date: " + m.Date});
  }
  Quit(Server);
}

// Reads the global form again at each call, so a test need not hold a pointer that the creation or
// the destruction of the bar would make stale.
QTreeWidget* List() {
  return frmMsgList->lvMessages;
}

// R is the position on the screen at this moment, not the index of an item in frmMain->FItems;
// Data() gives that. QTreeWidget returns null for a position past the end, so callers pass rows
// they know to be there.
QTreeWidgetItem* Row(int R) {
  return List()->topLevelItem(R);
}

// Column Column of every row, top to bottom.
Texts Column(int Column) {
  Texts texts;
  // FromScreenText turns the shown text back into the bytes of the message, so that expectations
  // can be written as byte strings, "\xB5x" for instance, and compared one for one.
  for (int r = 0; r < List()->topLevelItemCount(); ++r)
    texts.push_back(FromScreenText(Row(r)->text(Column)));
  return texts;
}

// The item index that each row carries, top to bottom. It shows whether rows and items still
// belong together after sorting, removing or inserting: with the rows H2, W1, W3 over the items
// W1, W3, H2 the result is {2, 0, 1}.
std::vector<int> Data() {
  std::vector<int> data;
  for (int r = 0; r < List()->topLevelItemCount(); ++r)
    data.push_back(TfrmMsgList::RowData(Row(r)));
  return data;
}

// The image number of each row, top to bottom. In these tests an unread row has 0 and a read row,
// on screen while Show all is down, has 2.
std::vector<int> Images() {
  std::vector<int> images;
  for (int r = 0; r < List()->topLevelItemCount(); ++r)
    images.push_back(TfrmMsgList::RowImage(Row(r)));
  return images;
}

// The result holds positions, not item indices, so it moves when rows are inserted above a checked
// one: a checked S3 counts as row 1 among the unread rows S1, S3 and as row 2 once Show all has
// put S2 back.
std::vector<int> Checked() {
  std::vector<int> rows;
  for (int r = 0; r < List()->topLevelItemCount(); ++r)
    if (Row(r)->checkState(0) == Qt::Checked) rows.push_back(r);
  return rows;
}

// Adds check marks and leaves those already set. The rows are looked up one by one, by the order
// on the screen at the time of the call, and setting a mark fires the list's change signal, which
// the button states depend on.
void Check(std::initializer_list<int> Rows) {
  for (int r : Rows) Row(r)->setCheckState(0, Qt::Checked);
}

// Closes the popup menu that opens next, once it is open.
void CloseNextPopup(bool* Opened = nullptr) {
  // Call this before the step that opens the menu. A menu that runs an event loop of its own keeps
  // that step from returning, and the zero timer then fires inside that loop. Until a popup is
  // there the function arms itself again at each turn, so Opened must stay valid until then.
  QTimer::singleShot(0, [Opened] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      if (Opened) *Opened = true;
      popup->close();
    } else {
      CloseNextPopup(Opened);
    }
  });
}

// Does nothing when NV_BUILD_DIR is unset or empty, so the tests also run without a place for
// pictures. No expectation depends on the picture itself.
void Screenshot(QWidget* Window, const std::string& Name) {
  const QByteArray dir = qgetenv("NV_BUILD_DIR");
  if (dir.isEmpty()) return;
  const QString folder = QString::fromUtf8(dir) + "/screenshots";
  // QPixmap::save does not create folders, so the folder has to be there first. The icon sheet
  // further down is saved to the same folder without a mkpath of its own and relies on this one.
  QDir().mkpath(folder);
  Window->grab().save(folder + "/" + QString::fromStdString(Name) + ".png");
}

class MsgList : public ::testing::Test {
 protected:
  // Has to come before the bar is created, because creating the form reads the stored columns and
  // writes back the ones it applied.
  void SetUp() override {
    // The list's columns go to a store of the test's own.
    TdfsExtListView::SetStoreFolder(QString::fromStdString(FStore.path()));
  }

  // Starts the bar with account "Work" (and "Home" when HomeMsgs is given)
  // and waits until the start-up check has delivered every message.
  void Start(const std::vector<Msg>& WorkMsgs, const std::vector<Msg>& HomeMsgs = {},
             const Texts& ReadUids = {}) {
    // The sessions are scripted in the order in which the accounts are added, Work first, and
    // before the server starts. An empty WorkMsgs still scripts one session, with an empty
    // listing, because the start-up check logs in anyway.
    Session(server, WorkMsgs);
    if (!HomeMsgs.empty()) {
      server.accept();
      Session(server, HomeMsgs, "eve", "pw");
    }
    server.start();
    bar.AddAccount("Work", server.port());
    if (!HomeMsgs.empty()) bar.AddAccount("Home", server.port(), "eve", "pw");
    // The ids must be in the read lists before bar.Create() starts the check, since the check is
    // what sorts messages into read and unread. They go to every account, so a test with two
    // accounts keeps the uids of the two apart.
    for (TAccount& account : Accounts)
      for (const std::string& uid : ReadUids) account.ReadList.push_back(MessageIdOfUid(uid));
    bar.Create();
    // The wait comes first so that the messages have arrived before anything is counted.
    // FinishScript then gets the number of sessions scripted above, 1 or 2, and the item count is
    // compared last because the tests index FItems directly.
    ASSERT_TRUE(BarFixture::WaitIdle());
    ASSERT_TRUE(BarFixture::FinishScript(server, HomeMsgs.empty() ? 1 : 2)) << server.errorText();
    ASSERT_EQ(frmMain->FItems.size(), WorkMsgs.size() + HomeMsgs.size());
  }

  // Five messages of Work with subjects S1..S5 (uids u1..u5).
  static std::vector<Msg> Five() {
    // The subjects rise with the uids, so under the default sort by subject row r shows item r as
    // long as no row is missing. Many tests use that to name rows and items with the same number.
    std::vector<Msg> msgs;
    for (int i = 1; i <= 5; ++i) msgs.push_back({"u" + std::to_string(i), "S" + std::to_string(i)});
    return msgs;
  }

  // Members are destroyed in reverse order, so the server goes first, then the bar, then this
  // folder. The folder therefore outlives the window, which stores its columns as it goes.
  TempDir FStore;
  BarFixture bar;
  ScriptedServer server;
};

// Puts the variants of a row into one picture: unread, read (u2, brought back by Show all),
// checked, from two accounts, and with markup in the subject. The rows come out as "<b>Not bold",
// "Lunch", "Quarterly" and "Your parcel", so the marks fall on the first and the third.
TEST_F(MsgList, ScreenshotOfTheFilledWindow) {
  Start({{"u1", "Quarterly report draft", "ann@example.com", "Bob <bob@example.com>",
          "Tue, 4 Mar 2025 10:20:30 +0000"},
         {"u2", "Lunch on Friday?", "carol@example.org", "bob@example.com",
          "Wed, 5 Mar 2025 12:01:02 +0000"},
         {"u3", "<b>Not bold</b> & plain", "dave@example.net", "\"Bob B\" <bob@example.com>",
          "Thu, 6 Mar 2025 08:00:00 +0000"}},
        {{"h1", "Your parcel is on its way", "shop@example.com", "eve@example.com",
          "Fri, 7 Mar 2025 18:30:00 +0000"}},
        {"u2"});
  frmMsgList->tbShowAll->click();
  Check({0, 2});
  frmMsgList->resize(640, 300);
  frmMsgList->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMsgList));
  Screenshot(frmMsgList, "msglist");

  // The tool bar's images (normal above, under the mouse below), the row
  // images and the inbox icon, three times their size.
  QImage sheet(4 * 28 + 8, 3 * 28, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(0xf0, 0xf0, 0xf0));
  {
    // The cells are 28 pixels wide, so the 24-pixel button images start 2 pixels in and the
    // 16-pixel row images 6 pixels in, which centres both. The inner block ends the painter before
    // the sheet is scaled and saved.
    QPainter p(&sheet);
    for (int i = 0; i < 4; ++i) {
      p.drawImage(2 + 28 * i, 2, frmMsgList->ilsNormal[i]);
      p.drawImage(2 + 28 * i, 30, frmMsgList->ilsHot[i]);
    }
    for (int i = 0; i < 3; ++i) p.drawPixmap(6 + 28 * i, 62, frmMsgList->ilsSpam[i].pixmap(16, 16));
    p.drawPixmap(2 + 28 * 3, 58, frmMsgList->imgInbox->pixmap());
  }
  const QByteArray dir = qgetenv("NV_BUILD_DIR");
  if (!dir.isEmpty())
    sheet.scaled(sheet.size() * 3).save(QString::fromUtf8(dir) + "/screenshots/msglist-icons.png");
}

TEST_F(MsgList, FormHasEveryControlCaptionHintImageAndShortcut) {
  // An empty mailbox leaves nothing to check, so Mark as read and Delete must start disabled,
  // while Show all and Check email, which need no row, are enabled.
  Start({});
  TfrmMsgList& f = *frmMsgList;
  EXPECT_EQ(f.Caption(), "Message List");
  // A window of its own with its own taskbar entry: no owner, not a tool or
  // dialog window, not transient for the bar.
  EXPECT_EQ(f.parentWidget(), nullptr);
  EXPECT_EQ(f.windowType(), Qt::Window);
  // The window has to be shown before the next checks: windowHandle() is null until the native
  // window exists, and the layout gives the controls their final places when the window appears.
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  ASSERT_NE(f.windowHandle(), nullptr);
  EXPECT_EQ(f.windowHandle()->transientParent(), nullptr);
  EXPECT_FALSE(f.windowFlags() & Qt::WindowDoesNotAcceptFocus);

  struct Button {
    QToolButton* Control;
    const char* Caption;
    const char* Hint;
    int Image;
    bool Enabled;
  };
  // The number in each entry is the index into both image lists, ilsNormal and ilsHot, and not the
  // place on the tool bar, where two separators come in between.
  const Button buttons[] = {
      {f.tbMarkRead, "&Mark as read", "Mark selected messages as read", 0, false},
      {f.tbShowAll, "&Show all", "Show emails which are marked as read", 1, true},
      {f.tbDelete, "&Delete", "Delete selected messages", 2, false},
      {f.tbCheckNow, "&Check email", "Check for new messages", 3, true},
  };
  ASSERT_EQ(f.ilsNormal.size(), 4u);
  ASSERT_EQ(f.ilsHot.size(), 4u);
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.Caption);
    EXPECT_EQ(b.Control->text(), b.Caption);
    EXPECT_EQ(b.Control->toolTip(), b.Hint);
    EXPECT_EQ(b.Control->isEnabled(), b.Enabled);
    EXPECT_EQ(b.Control->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_TRUE(b.Control->autoRaise());
    EXPECT_EQ(b.Control->height(), 30);
    // A lower bound, because the check button also carries the arrow part of its drop-down menu
    // and may be wider than the others.
    EXPECT_GE(b.Control->width(), 31);
    // The button owns no Alt key; the form's keys have the letters.
    EXPECT_TRUE(b.Control->shortcut().isEmpty());
    // The stored image is converted to the premultiplied format first, so that both sides of the
    // comparison have the same pixel layout. QIcon::Active is the mode an auto-raise button draws
    // while the mouse is over it, hence the comparison with ilsHot.
    EXPECT_EQ(b.Control->icon().pixmap(24, 24, QIcon::Normal).toImage(),
              f.ilsNormal[b.Image].convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_EQ(b.Control->icon().pixmap(24, 24, QIcon::Active).toImage(),
              f.ilsHot[b.Image].convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_NE(f.ilsNormal[b.Image], f.ilsHot[b.Image]);
    EXPECT_EQ(f.ilsNormal[b.Image].size(), QSize(24, 24));
  }
  EXPECT_TRUE(f.tbShowAll->isCheckable());
  EXPECT_FALSE(f.tbShowAll->isChecked());
  EXPECT_FALSE(f.tbMarkRead->isCheckable());
  EXPECT_EQ(f.tbCheckNow->popupMode(), QToolButton::MenuButtonPopup);
  EXPECT_EQ(f.tbCheckNow->menu(), f.mnuAccounts);
  // A widget put on a QToolBar is represented there by an action, so the buttons are found through
  // widgetForAction. The separators are actions themselves and are compared directly.
  const QList<QAction*> bar = f.tbToolbar->actions();
  ASSERT_EQ(bar.size(), 6);
  EXPECT_EQ(f.tbToolbar->widgetForAction(bar[0]), f.tbMarkRead);
  EXPECT_EQ(f.tbToolbar->widgetForAction(bar[1]), f.tbShowAll);
  EXPECT_EQ(bar[2], f.tbSep1);
  EXPECT_TRUE(f.tbSep1->isSeparator());
  EXPECT_EQ(f.tbToolbar->widgetForAction(bar[3]), f.tbDelete);
  EXPECT_EQ(bar[4], f.tbSep2);
  EXPECT_EQ(f.tbToolbar->widgetForAction(bar[5]), f.tbCheckNow);

  EXPECT_EQ(f.pnlLocation->height(), 29);
  EXPECT_EQ(f.pnlLocation->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(f.lblLocation->text(), "Inbox");
  EXPECT_EQ(f.lblLocation->textFormat(), Qt::PlainText);
  EXPECT_TRUE(f.lblLocation->alignment() & Qt::AlignRight);
  EXPECT_TRUE(f.lblLocation->font().bold());
  EXPECT_EQ(f.lblLocation->palette().color(QPalette::WindowText), QColor(Qt::white));
  // The window is on screen here, so an invisible control is one that is hidden itself. imgInbox
  // holds the picture, and imgLocation is the one that shows it.
  EXPECT_FALSE(f.imgInbox->isVisible());
  EXPECT_EQ(f.imgLocation->pixmap().toImage(), f.imgInbox->pixmap().toImage());
  EXPECT_GT(f.imgLocation->geometry().left(), f.lblLocation->geometry().right());

  ASSERT_EQ(f.pcBoxes->count(), 1);
  EXPECT_EQ(f.pcBoxes->tabText(0), "Inbox");
  EXPECT_EQ(f.pcBoxes->widget(0), f.tsInbox);
  EXPECT_EQ(f.pcBoxes->tabPosition(), QTabWidget::South);
  EXPECT_TRUE(f.tsInbox->isAncestorOf(f.lvMessages));
  EXPECT_EQ(f.FActiveList, f.lvMessages);

  // The store folder of this test is still empty when the form is created, so the widths, the
  // order and the sort column seen here are the form's own defaults.
  TdfsExtListView& lv = *f.lvMessages;
  struct Col {
    const char* Header;
    int Width;
    Qt::Alignment Alignment;
  };
  const Col cols[] = {{"Subject", 150, Qt::AlignLeft},
                      {"From", 100, Qt::AlignLeft},
                      {"To", 100, Qt::AlignLeft},
                      {"Date", 100, Qt::AlignRight},
                      {"Account", 100, Qt::AlignLeft}};
  ASSERT_EQ(lv.columnCount(), 5);
  for (int c = 0; c < 5; ++c) {
    SCOPED_TRACE(cols[c].Header);
    EXPECT_EQ(lv.headerItem()->text(c), cols[c].Header);
    EXPECT_EQ(lv.header()->sectionSize(c), cols[c].Width);
    EXPECT_EQ(lv.headerItem()->textAlignment(c) & Qt::AlignHorizontal_Mask, cols[c].Alignment);
  }
  EXPECT_EQ(lv.selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(lv.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(lv.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(lv.header()->sectionsMovable());
  EXPECT_TRUE(lv.header()->sectionsClickable());
  EXPECT_TRUE(lv.header()->isSortIndicatorShown());
  EXPECT_EQ(lv.SortColumn(), 0);
  EXPECT_TRUE(lv.SortAscending());
  EXPECT_FALSE(lv.isSortingEnabled());  // the view sorts itself
  EXPECT_EQ(lv.contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(lv.iconSize(), QSize(16, 16));
  ASSERT_EQ(f.ilsSpam.size(), 3u);

  struct Item {
    QAction* Action;
    const char* Caption;
    const char* Shortcut;
  };
  const Item items[] = {{f.mnuPopupSelect, "Select &all", "Ctrl+A"},
                        {f.mnuPopupDeselect, "&Deselect all", "Ctrl+D"},
                        {f.mnuPopupToggle, "&Toggle selection", "Ctrl+S"}};
  ASSERT_EQ(f.mnuPopup->actions().size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.mnuPopup->actions()[i], items[i].Action);
    EXPECT_EQ(items[i].Action->text(), items[i].Caption);
    EXPECT_EQ(items[i].Action->shortcut(), QKeySequence(items[i].Shortcut));
    // An action's shortcut works through the widgets the action has been added to. Being among the
    // list's actions is what ties these keys to the list while the menu is closed.
    EXPECT_TRUE(lv.actions().contains(items[i].Action));
  }
  // The handle is the address for the end of a deletion: it travels in the task as NotifyWnd, and
  // WM_TASKDONE posted to it enables the list again.
  EXPECT_NE(f.Handle, 0u);
  Screenshot(&f, "msglist-empty");
}

TEST_F(MsgList, RowsOfARealCheckAndTheButtonsFollowTheCheckMarks) {
  const ScopedLocale british(QLocale(QLocale::English, QLocale::UnitedKingdom));
  Start({{"u1", "First", "ann@example.com", "\"Bob\" <bob@example.com>, <carol@example.org>",
          "Tue, 4 Mar 2025 10:20:30 +0000"},
         {"u2", "Second", "dave@example.net", "", "Wed, 5 Mar 2025 11:00:00 +0000"}},
        {{"h1", "Third", "eve@example.com", "\"Eve E\" <eve@example.com>",
          "Thu, 6 Mar 2025 12:00:00 +0000"}});
  // The subjects are in alphabetical order over both accounts, so row r is item r and the loop
  // below can compare the two with one index.
  EXPECT_EQ(Column(0), (Texts{"First", "Second", "Third"}));
  EXPECT_EQ(Column(1), (Texts{"ann@example.com", "dave@example.net", "eve@example.com"}));
  EXPECT_EQ(Column(2),
            (Texts{"Bob (bob@example.com), carol@example.org", "", "Eve E (eve@example.com)"}));
  EXPECT_EQ(Column(4), (Texts{"Work", "Work", "Home"}));
  EXPECT_EQ(Column(3),
            (Texts{"04/03/2025 10:20:30", "05/03/2025 11:00:00", "06/03/2025 12:00:00"}));
  EXPECT_EQ(Data(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Images(), (std::vector<int>{0, 0, 0}));
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(TfrmMsgList::RowKey(Row(r)), frmMain->FItems[r].Key);
    EXPECT_EQ(Row(r)->checkState(0), Qt::Unchecked);
    // Equal cache keys mean that the row uses the form's shared icon and not merely one that looks
    // the same.
    EXPECT_EQ(Row(r)->icon(0).cacheKey(), frmMsgList->ilsSpam[0].cacheKey());
  }
  EXPECT_FALSE(frmMsgList->tbMarkRead->isEnabled());
  EXPECT_FALSE(frmMsgList->tbDelete->isEnabled());
  Check({1});
  EXPECT_TRUE(frmMsgList->tbMarkRead->isEnabled());
  EXPECT_TRUE(frmMsgList->tbDelete->isEnabled());
  // Moves the only check mark from row 1 to row 2. Taking the mark off row 1 must leave the
  // buttons enabled because row 2 still has one, and they go off only with the last mark. A state
  // that followed just the latest change would fail here.
  Check({2});
  Row(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(frmMsgList->tbDelete->isEnabled());
  Row(2)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(frmMsgList->tbMarkRead->isEnabled());
  EXPECT_FALSE(frmMsgList->tbDelete->isEnabled());
}

TEST_F(MsgList, EmptyListCommandsDoNothingButMarkAsReadStillSaves) {
  Start({});
  TfrmMsgList& f = *frmMsgList;
  f.mnuPopupSelect->trigger();
  f.mnuPopupDeselect->trigger();
  f.mnuPopupToggle->trigger();
  f.tbShowAll->click();
  f.tbShowAll->click();
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  // With the file out of the way, its presence afterwards proves that this one call saved. The
  // handler is called directly because click() on a disabled button does nothing.
  std::filesystem::remove(SettingsFile);
  f.tbMarkReadClick(nullptr);
  EXPECT_TRUE(std::filesystem::exists(SettingsFile));
  EXPECT_FALSE(f.tbMarkRead->isEnabled());
}

// Rows 1 and 3 are S2 and S4, and marking them read takes both off the list. The expected read
// list, u4 before u2, fixes that the marking goes from the bottom row up, so that a row that
// leaves does not shift the checked rows still to come.
TEST_F(MsgList, MarkAsReadMarksTheCheckedUnreadItemsAndSavesOnce) {
  Start(Five());
  Check({1, 3});
  std::filesystem::remove(SettingsFile);
  frmMsgList->tbMarkRead->click();
  EXPECT_EQ(Column(0), (Texts{"S1", "S3", "S5"}));
  EXPECT_TRUE(frmMain->FItems[1].Read);
  EXPECT_TRUE(frmMain->FItems[3].Read);
  EXPECT_FALSE(frmMain->FItems[0].Read);
  EXPECT_EQ(Accounts[0].ReadList, (Texts{MessageIdOfUid("u4"), MessageIdOfUid("u2")}));
  EXPECT_TRUE(Checked().empty());
  // The read marks reached the file.
  EXPECT_TRUE(TIniFile(SettingsFile).ValueExists("Account=Work", "X0"));

  // With Show all down the rows stay with image 2; a checked row that is
  // read already only loses its check.
  frmMsgList->tbShowAll->click();
  EXPECT_EQ(Column(0), (Texts{"S1", "S2", "S3", "S4", "S5"}));
  Check({0, 1});
  frmMsgList->tbMarkRead->click();
  // Of the checked rows, S1 was unread and S2 was read already. S1 joins S2 and S4 with image 2,
  // and the read list grows from two ids to three, not four, because S2 is not entered again.
  EXPECT_EQ(Images(), (std::vector<int>{2, 2, 0, 2, 0}));
  EXPECT_TRUE(Checked().empty());
  EXPECT_EQ(Accounts[0].ReadList.size(), 3u);
}

TEST_F(MsgList, DeleteQueuesOneTaskPerAccountHighestFirstWithIndicesAscending) {
  // Work: w1..w3 (items 0-2), Home: h1..h3 (items 3-5). The deletions run
  // in the order queued: Home first, each from its highest number down.
  Session(server, {{"w1", "W1"}, {"w2", "W2"}, {"w3", "W3"}});
  // Each deletion task logs in on a connection of its own, so its session needs its own accept.
  // Two checks and two deletions make the four sessions that FinishScript waits for at the end.
  // Start cannot be used here, since the whole script must stand before the server starts.
  server.accept();
  Session(server, {{"h1", "H1"}, {"h2", "H2"}, {"h3", "H3"}}, "eve", "pw");
  server.accept();
  Login(server, "eve", "pw");
  Delete(server, 3, "h3");
  Delete(server, 1, "h1");
  Quit(server);
  server.accept();
  Login(server);
  Delete(server, 2, "w2");
  Quit(server);
  server.start();
  bar.AddAccount("Work", server.port());
  bar.AddAccount("Home", server.port(), "eve", "pw");
  AppOptions.DeleteConfirm = true;
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitForQuits(server, 2));
  ASSERT_EQ(frmMain->FItems.size(), 6u);
  // Sorted by subject the rows stand apart from the items' order.
  EXPECT_EQ(Column(0), (Texts{"H1", "H2", "H3", "W1", "W2", "W3"}));
  // Rows 2, 0 and 4 are H3, H1 and W2, that is items 5, 3 and 1. Home therefore gets one task with
  // the server numbers "1" and "3", and Work one with "2". The numbers count from 1 within each
  // mailbox and do not follow the positions in FItems.
  Check({2, 0, 4});
  // The answer has to be waiting before the click, because the question is asked and answered
  // while the click is still being handled.
  bar.Answers.push_back(IDYES);
  frmMsgList->tbDelete->click();
  ASSERT_EQ(bar.Boxes.size(), 1u);
  EXPECT_EQ(bar.Boxes[0].Owner, frmMsgList);
  EXPECT_EQ(bar.Boxes[0].Caption, "Delete message");
  EXPECT_EQ(bar.Boxes[0].Text,
            "Are you sure you want to delete the selected messages?\r\n\r\nNote: The message "
            "will be removed from the server, \r\nthis action can not be reversed!");
  EXPECT_EQ(bar.Boxes[0].Flags, MB_YESNO | MB_ICONQUESTION);
  ASSERT_EQ(frmMain->FTaskQueue.size(), 2u);
  EXPECT_EQ(frmMain->FTaskQueue[0].Kind, tkDeleteSeveral);
  EXPECT_EQ(frmMain->FTaskQueue[0].AccountIndex, 1);
  EXPECT_EQ(frmMain->FTaskQueue[0].ExtraList, (Texts{"1", "3"}));
  EXPECT_EQ(frmMain->FTaskQueue[0].NotifyWnd, frmMsgList->Handle);
  EXPECT_EQ(frmMain->FTaskQueue[1].AccountIndex, 0);
  EXPECT_EQ(frmMain->FTaskQueue[1].ExtraList, Texts{"2"});
  EXPECT_EQ(BarFixture::TaskRows(),
            (Texts{"Remove multiple messages...", "Remove multiple messages..."}));
  EXPECT_TRUE(Checked().empty());
  EXPECT_FALSE(List()->isEnabled());
  // The first finished task enables the list again.
  ASSERT_TRUE(BarFixture::WaitUntil([] { return List()->isEnabled(); }));
  ASSERT_TRUE(BarFixture::WaitIdle()) << server.errorText() << server.received();
  EXPECT_TRUE(BarFixture::FinishScript(server, 4)) << server.errorText();
  EXPECT_EQ(Column(0), (Texts{"H2", "W1", "W3"}));
  // Three items are left, W1, W3 and H2 in the order of FItems. Sorted by subject H2 comes first,
  // so the rows carry 2, 0 and 1: the remaining rows were renumbered as items ahead of them went.
  EXPECT_EQ(Data(), (std::vector<int>{2, 0, 1}));
}

TEST_F(MsgList, DeleteAnsweredNoOrWithNothingCheckedQueuesNothing) {
  Start(Five());
  AppOptions.DeleteConfirm = true;
  Check({0});
  bar.Answers.push_back(IDNO);
  frmMsgList->tbDelete->click();
  EXPECT_EQ(bar.Boxes.size(), 1u);
  EXPECT_TRUE(frmMain->FTaskQueue.empty());
  EXPECT_EQ(Checked(), std::vector<int>{0});
  EXPECT_TRUE(List()->isEnabled());

  // The checked row went by a way that fires no change event: the button
  // stays enabled, the question still comes, nothing is queued.
  frmMain->MarkRead(0, true);
  EXPECT_TRUE(frmMsgList->tbDelete->isEnabled());
  bar.Answers.push_back(IDYES);
  frmMsgList->tbDelete->click();
  EXPECT_EQ(bar.Boxes.size(), 2u);
  EXPECT_TRUE(frmMain->FTaskQueue.empty());
  EXPECT_TRUE(List()->isEnabled());

  // Without confirmation no question is asked.
  AppOptions.DeleteConfirm = false;
  // S1 left the list above, so row 0 is S2 now. The box count staying at 2 shows that no question
  // came, and the one queued task shows that the deletion went ahead without it.
  Check({0});
  frmMsgList->tbDeleteClick(nullptr);
  EXPECT_EQ(bar.Boxes.size(), 2u);
  EXPECT_EQ(frmMain->FTaskQueue.size(), 1u);
}

TEST_F(MsgList, AnItemRemovedWhileTheQuestionIsOpenIsSkippedAndTheRestKeepTheirItems) {
  Start(Five());
  AppOptions.DeleteConfirm = true;
  // These are S2, S3 and S5. The answerer below removes S2 between the click and the answer, so
  // the rows must be gathered, or looked at again, after the question. Indices kept from before it
  // would point one item too far.
  Check({1, 2, 4});
  // While the box is open a check finds that S2 has left the server.
  bar.Answers.clear();
  SetMessageBoxAnswerer([](const TMessageBoxRequest&) {
    frmMain->DeleteTickerItem(1, false);
    return IDYES;
  });
  frmMsgList->tbDelete->click();
  ASSERT_EQ(frmMain->FTaskQueue.size(), 1u);
  // S3 and S5 are items 1 and 3 now, numbers 3 and 5 on the server.
  EXPECT_EQ(frmMain->FTaskQueue[0].ExtraList, (Texts{"3", "5"}));
  // The server numbers belong to the messages and stay as they were when an item leaves the bar.
  // Index plus one would give 2 and 4 here, which are S2 and S4 on the server.
  EXPECT_EQ(frmMain->FTaskQueue[0].MessageIds, (Texts{MessageIdOfUid("u3"), MessageIdOfUid("u5")}));
  EXPECT_EQ(Column(0), (Texts{"S1", "S3", "S4", "S5"}));
}

TEST_F(MsgList, ShowAllTwiceAndHTwice) {
  Start(Five(), {}, {"u2", "u4", "u5"});
  // The pointers are kept to show that Show all leaves the existing rows in place and only adds
  // and removes the read ones around them. The reader holds such a pointer too, in SelItem, and a
  // rebuilt row would leave it dangling.
  const std::vector<QTreeWidgetItem*> unread = {Row(0), Row(1)};
  EXPECT_EQ(Column(0), (Texts{"S1", "S3"}));
  Check({1});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "button" : "key H");
    if (round == 0)
      frmMsgList->tbShowAll->click();
    else
      QTest::keyClick(List(), Qt::Key_H);
    EXPECT_TRUE(frmMsgList->tbShowAll->isChecked());
    // Each read row at its item's index: the list is not sorted again.
    EXPECT_EQ(Column(0), (Texts{"S1", "S2", "S3", "S4", "S5"}));
    EXPECT_EQ(Data(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Images(), (std::vector<int>{0, 2, 0, 2, 2}));
    // The comparison is exact and includes the blank at the end. This is the text of a row that
    // Show all inserted, not of one that the check added.
    EXPECT_EQ(Column(2)[1], "bob@example.com ");
    EXPECT_EQ(Column(4)[3], "Work");
    EXPECT_EQ(TfrmMsgList::RowKey(Row(3)), frmMain->FItems[3].Key);
    EXPECT_EQ(Row(0), unread[0]);
    EXPECT_EQ(Row(2), unread[1]);
    // The mark set on S3 as row 1 is now on row 2: it went along with its row when S2 was inserted
    // above. Switching Show all off again brings it back to row 1.
    EXPECT_EQ(Checked(), std::vector<int>{2});
    if (round == 0)
      frmMsgList->tbShowAll->click();
    else
      QTest::keyClick(List(), Qt::Key_H);
    EXPECT_FALSE(frmMsgList->tbShowAll->isChecked());
    EXPECT_EQ(Column(0), (Texts{"S1", "S3"}));
    EXPECT_EQ(Row(0), unread[0]);
    EXPECT_EQ(Row(1), unread[1]);
    EXPECT_EQ(Checked(), std::vector<int>{1});
  }
}

TEST_F(MsgList, ShowAllPutsARowPastTheEndAtTheEnd) {
  Start(Five(), {}, {"u4", "u5"});
  // Rows of earlier items have gone (as a damaged list might have it).
  delete Row(0);
  // Deleting a tree item takes it out of the list, so the former row 1 has become row 0 and the
  // same statement removes S2. Only S3, item 2, is left.
  delete Row(0);
  EXPECT_EQ(Column(0), Texts{"S3"});
  frmMsgList->tbShowAll->click();
  // Item 3 goes at 1 (the end), item 4 at 2 (the end again).
  EXPECT_EQ(Column(0), (Texts{"S3", "S4", "S5"}));
  EXPECT_EQ(Data(), (std::vector<int>{2, 3, 4}));
}

TEST_F(MsgList, AShowAllRowIsRenumberedLikeAnyOtherAndOpensItsOwnItem) {
  Start(Five(), {}, {"u4"});
  frmMsgList->tbShowAll->click();
  QTreeWidgetItem* s4 = Row(3);
  ASSERT_EQ(FromScreenText(s4->text(0)), "S4");
  // S2 goes, so S4 moves from item 3 to item 2. The row came from Show all and must be renumbered
  // along with the others, or the double click below would open S5. The pointer stays valid
  // because the row itself is kept.
  frmMain->DeleteTickerItem(1, true);
  EXPECT_EQ(TfrmMsgList::RowData(s4), 2);
  EXPECT_EQ(TfrmMsgList::RowKey(s4), frmMain->FItems[2].Key);
  EXPECT_EQ(Data(), (std::vector<int>{0, 1, 2, 3}));
  List()->setCurrentItem(s4);
  frmMsgList->lvMessagesDblClick(nullptr);
  EXPECT_EQ(frmRead->SelItem, s4);
  EXPECT_EQ(frmRead->LVSender, List());
  EXPECT_EQ(frmRead->Button, 2);
  EXPECT_TRUE(frmRead->isVisible());
}

TEST_F(MsgList, EnterOpensTheHighlightedRowAndDoesNothingWithoutOne) {
  Start(Five());
  frmMsgList->show();
  List()->setFocus();
  frmMain->FHotSpot = hsNone;
  // The selection and the current item are cleared separately, because Qt keeps them apart and
  // either could still name a row. FHotSpot was set to hsNone so that an attempt to open something
  // would show.
  List()->clearSelection();
  List()->setCurrentItem(nullptr);
  QTest::keyClick(List(), Qt::Key_Return);
  EXPECT_EQ(frmMain->FHotSpot, hsNone);
  EXPECT_FALSE(frmRead->isVisible());
  List()->setCurrentItem(Row(2));
  QTest::keyClick(List(), Qt::Key_Return);
  EXPECT_EQ(frmRead->Button, 2);
  EXPECT_EQ(frmRead->SelItem, Row(2));
  EXPECT_TRUE(frmRead->isVisible());
  // Keypad Enter is Enter.
  frmRead->hide();
  List()->setCurrentItem(Row(3));
  // Qt reports the keypad's Enter as Key_Enter with KeypadModifier set. That flag must not count
  // as a modifier, or this key would be refused like Shift+Return below.
  QTest::keyClick(List(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(frmRead->SelItem, Row(3));
  // With a modifier it is no Enter of the list.
  frmRead->hide();
  List()->setCurrentItem(Row(4));
  QTest::keyClick(List(), Qt::Key_Return, Qt::ShiftModifier);
  // Row 4 was current when Shift+Return came. SelItem still pointing at row 3 shows that the key
  // opened nothing.
  EXPECT_EQ(frmRead->SelItem, Row(3));
}

TEST_F(MsgList, TheListsKeysNeedCtrlAloneTheFormsIgnoreModifiers) {
  Start(Five());
  frmMsgList->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMsgList));
  frmMsgList->activateWindow();
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(Checked().empty());
  QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Checked(), (std::vector<int>{0, 1, 2, 3, 4}));
  QTest::keyClick(List(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Checked().empty());
  // Toggle inverts the highlighted rows, once.
  Check({1});
  Row(1)->setSelected(true);
  Row(2)->setSelected(true);
  // Row 1 was checked and row 2 was not, and both are highlighted, so one inversion leaves {2}. If
  // the menu's shortcut and a key handler both acted on the key, the second inversion would bring
  // back {1}.
  QTest::keyClick(List(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Checked(), std::vector<int>{2});
  QTest::keyClick(List(), Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(Checked().empty());
  // Ctrl+R: the form's R marks the checked rows read.
  Check({0});
  QTest::keyClick(List(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(Column(0), (Texts{"S2", "S3", "S4", "S5"}));
  EXPECT_TRUE(frmMain->FItems[0].Read);
  // R with nothing checked (the button disabled) does nothing.
  QTest::keyClick(List(), Qt::Key_R);
  EXPECT_EQ(List()->topLevelItemCount(), 4);
}

TEST_F(MsgList, DelDeletesOnlyWhileTheButtonIsEnabled) {
  Start(Five());
  AppOptions.DeleteConfirm = true;
  frmMsgList->show();
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_Delete);
  EXPECT_TRUE(bar.Boxes.empty());
  Check({0});
  // With No as the answer the row stays checked and the button enabled for the steps that follow.
  // Ctrl+Del must not use up this answer; the plain Del after it does.
  bar.Answers.push_back(IDNO);
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_TRUE(bar.Boxes.empty());
  QTest::keyClick(List(), Qt::Key_Delete);
  EXPECT_EQ(bar.Boxes.size(), 1u);
  // A disabled list takes no keys at all.
  frmMsgList->SetListEnabled(false);
  QTest::keyClick(frmMsgList, Qt::Key_Delete);
  EXPECT_EQ(bar.Boxes.size(), 1u);
  TMessage done{WM_TASKDONE, 0, 0};
  frmMsgList->WMTaskDone(done);
  EXPECT_TRUE(List()->isEnabled());
}

TEST_F(MsgList, MDropsTheAccountMenuAndCtrlMThenChecksAllAccounts) {
  Start({});
  frmMsgList->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMsgList));
  List()->setFocus();
  // A menu item of the account menu, as the bar's menus build it.
  frmMsgList->mnuAccounts->addAction(QStringLiteral("&All accounts"));
  ASSERT_FALSE(frmMain->mnuMainCheckNowMenu->actions().isEmpty());
  // The first entry of the bar's own menu is what checks all accounts, so counting its signal
  // tells a check from a mere drop-down. M alone leaves the count at 0, Ctrl+M brings it to 1 and
  // the button to 2.
  QSignalSpy all(frmMain->mnuMainCheckNowMenu->actions().front(), &QAction::triggered);
  bool opened = false;
  // Armed before the key is sent, since the key press does not come back until the menu has
  // closed. One call closes one popup, so it is armed afresh for Ctrl+M.
  CloseNextPopup(&opened);
  QTest::keyClick(List(), Qt::Key_M);
  EXPECT_TRUE(opened);
  EXPECT_EQ(all.count(), 0);
  opened = false;
  CloseNextPopup(&opened);
  QTest::keyClick(List(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(opened);
  EXPECT_EQ(all.count(), 1);
  // The button itself checks all accounts.
  frmMsgList->tbCheckNow->click();
  EXPECT_EQ(all.count(), 2);
}

TEST_F(MsgList, EscAndClosingClearTheBarsPressedDropDownAndKeepTheWindowOnScreen) {
  Start(Five());
  // Set by hand to put the bar in the state of a pressed drop-down. The flag must be cleared on
  // each way of hiding the window tried here: Esc, hide() and CloseMessageList().
  frmMain->FListShown = true;
  frmMain->ShowMessageList();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMsgList));
  EXPECT_TRUE(frmMsgList->isVisible());
  frmMsgList->move(-60, -40);
  QTest::keyClick(List(), Qt::Key_Escape);
  EXPECT_FALSE(frmMsgList->isVisible());
  EXPECT_FALSE(frmMain->FListShown);
  EXPECT_EQ(frmMsgList->pos(), QPoint(0, 0));
  // Not destroyed: the rows are still there.
  EXPECT_EQ(List()->topLevelItemCount(), 5);
  // The placement saved on closing has the window on the screen.
  const TIniFile ini(SettingsFile);
  EXPECT_EQ(ini.ReadString("MsgList", "Visible", ""), "0");
  const std::optional<QRect> norm = ParseNormPos(ini.ReadString("MsgList", "NormPos", ""));
  ASSERT_TRUE(norm);
  EXPECT_GE(norm->left(), 0);
  EXPECT_GE(norm->top(), 0);

  // Hiding by other means clears it too; the bar's drop-down closes it.
  frmMain->FListShown = true;
  frmMain->ShowMessageList();
  frmMsgList->hide();
  EXPECT_FALSE(frmMain->FListShown);
  frmMain->FListShown = true;
  frmMain->ShowMessageList();
  frmMain->CloseMessageList();
  EXPECT_FALSE(frmMsgList->isVisible());
  EXPECT_FALSE(frmMain->FListShown);
}

TEST_F(MsgList, ThePlacementComesBackAtTheNextShowAndIsSavedAtTheEndOfTheRun) {
  Start({});
  frmMsgList->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMsgList));
  frmMsgList->setGeometry(120, 130, 500, 320);
  frmMsgList->close();
  // Moved while hidden, so the next show has something to undo: the window must come back with the
  // geometry saved on closing, not with this one.
  frmMsgList->setGeometry(0, 0, 400, 300);
  frmMsgList->show();
  EXPECT_EQ(frmMsgList->geometry(), QRect(120, 130, 500, 320));
  frmMsgList->setGeometry(140, 150, 510, 330);
  bar.Destroy();  // the end of the run with the window open
  const TIniFile ini(SettingsFile);
  EXPECT_EQ(ini.ReadString("MsgList", "Visible", ""), "1");
  // NormPos holds left, top, right and bottom and not a size: 140 + 510 = 650 and 150 + 330 = 480.
  EXPECT_EQ(ini.ReadString("MsgList", "NormPos", ""), "140,150,650,480");
  // The settings record's own keys are still there beside it.
  EXPECT_TRUE(ini.SectionExists("Account=Work") || ini.SectionExists("Options"));
}

// The list's column and sort settings in the user's store: order, sizes,
// ascending, sort column.
using ListStore = std::array<std::string, 4>;
// Entry i of this table is the key of entry i of a ListStore; the two helpers below rely on the
// same order in both.
const char* const kListStoreKeys[] = {"MsgList/Columns/Order", "MsgList/Columns/Sizes",
                                      "MsgList/Sort/Ascending", "MsgList/Sort/SortCol"};

void StoreListSettings(const ListStore& values) {
  // QSettings writes its changes out at the latest when it is destroyed, so the values are in the
  // file once this function returns and the form created after it finds them.
  QSettings store(TdfsExtListView::StoreFile(), QSettings::IniFormat);
  for (std::size_t i = 0; i < values.size(); ++i)
    store.setValue(kListStoreKeys[i], QString::fromStdString(values[i]));
}

ListStore StoredListSettings() {
  QSettings store(TdfsExtListView::StoreFile(), QSettings::IniFormat);
  ListStore values;
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = store.value(kListStoreKeys[i]).toString().toStdString();
  return values;
}

TEST_F(MsgList, ColumnsComeFromTheStoreAndTheDefaultsGoThereWhenNothingUsableIsStored) {
  // The store is filled before Start, because the form reads it as it is created. The order is by
  // position on the screen, so column 4 stands first. The sizes go by column number, so column 0
  // gets 200 and column 4 gets 60. Sorting is descending by column 1, which puts zed before amy.
  StoreListSettings({"4,3,2,1,0", "200,90,80,70,60", "0", "1"});
  Start({{"u1", "A", "zed@example.com"}, {"u2", "B", "amy@example.com"}});
  TdfsExtListView& lv = *frmMsgList->lvMessages;
  EXPECT_EQ(lv.header()->logicalIndex(0), 4);
  EXPECT_EQ(lv.header()->sectionSize(0), 200);
  EXPECT_EQ(lv.header()->sectionSize(4), 60);
  EXPECT_EQ(lv.SortColumn(), 1);
  EXPECT_FALSE(lv.SortAscending());
  EXPECT_EQ(Column(1), (Texts{"zed@example.com", "amy@example.com"}));
  // What the user changes is stored when the window goes.
  lv.header()->resizeSection(2, 111);
  bar.Destroy();
  // Only the third size differs from what was stored at the start, 111 in place of 80, because
  // section 2 is the column's own number and not its place on the screen.
  EXPECT_EQ(StoredListSettings(), (ListStore{"4,3,2,1,0", "200,90,111,70,60", "0", "1"}));
}

TEST_F(MsgList, ACorruptStoredSettingFallsBackToTheDefaultsWhichAreStored) {
  // Each of the four values is unusable in a way of its own: column 1 comes twice and 2 is
  // missing, one width is negative, "maybe" is no yes or no, and the sort column is a name where a
  // number belongs.
  StoreListSettings({"0,1,1,3,4", "150,-100,100,100,100", "maybe", "Subject"});
  Start({});
  TdfsExtListView& lv = *frmMsgList->lvMessages;
  EXPECT_EQ(lv.CurrentSettings().Order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(lv.CurrentSettings().Sizes, (std::vector<int>{150, 100, 100, 100, 100}));
  EXPECT_EQ(lv.SortColumn(), 0);
  EXPECT_TRUE(lv.SortAscending());
  // The form's creation wrote back what it applied.
  EXPECT_EQ(StoredListSettings(), (ListStore{"0,1,2,3,4", "150,100,100,100,100", "1", "0"}));
}

TEST_F(MsgList, SortedByTheClickedColumnANewMessageTakesItsPlace) {
  // The second check finds one more message.
  Session(server,
          {{"u1", "Mid", "b@example.com", "x@example.com", "Tue, 4 Mar 2025 10:00:00 +0000"},
           {"u2", "Late", "c@example.com", "x@example.com", "Mon, 10 Mar 2025 10:00:00 +0000"}});
  server.accept();
  Login(server);
  Listing(server, {"u1", "u2", "u3"});
  // The second listing has three messages, but the headers of just the third are scripted: u1 and
  // u2 are known from the first check and are not fetched again.
  Header(server, 3,
         {"From: a@example.com", "To: x@example.com", "Subject: Early",
          "Date: Sat, 1 Mar 2025 10:00:00 +0000"});
  Quit(server);
  server.start();
  bar.AddAccount("Work", server.port());
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitForQuits(server, 1));
  frmMsgList->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMsgList));
  QHeaderView* h = List()->header();
  // Clicks in the middle of a section, because near an edge a header takes the mouse for resizing.
  // The position is asked for at each click, since it depends on the order, the widths and the
  // scrolling.
  const auto click = [h](int Column) {
    const int x = h->sectionViewportPosition(Column) + h->sectionSize(Column) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
  };
  // The Date column sorts by the date, not by its text.
  click(3);
  EXPECT_EQ(Column(0), (Texts{"Mid", "Late"}));
  click(3);
  EXPECT_EQ(Column(0), (Texts{"Late", "Mid"}));
  EXPECT_EQ(h->sortIndicatorSection(), 3);
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
  frmMain->mnuMainCheckNowClick(nullptr);
  ASSERT_TRUE(BarFixture::WaitForQuits(server, 2));
  ASSERT_TRUE(BarFixture::WaitIdle());
  // Early is dated 1 March, before both others, so under the descending date sort it belongs at
  // the bottom. It is the newest item all the same, index 2, so the row order comes from the sent
  // date and not from the order of arrival.
  EXPECT_EQ(Column(0), (Texts{"Late", "Mid", "Early"}));
  EXPECT_EQ(Data(), (std::vector<int>{1, 0, 2}));
  // A column clicked for the first time starts ascending, although the Date column was left
  // descending.
  click(1);
  EXPECT_EQ(Column(1), (Texts{"a@example.com", "b@example.com", "c@example.com"}));
}

// Each column sorts as its shown texts compare without regard to case, for
// every byte the texts may hold (Latin-1 letters whose case folding leaves
// Latin-1 among them), both as the check's rows come in and when sorted.
TEST_F(MsgList, ColumnsSortAsTheirTextsCompareWithoutCase) {
  // "\xC0\x62" is "Àb", "\xE0\x61" "àa".
  const char* const kTexts[] = {"b", "\xB5x", "\xDF", "\xC0\x62", "\xE0\x61", "A",
                                "Z", "_",     "\xFF", "\xD7",     "\xF7",     "\xC0",
                                "a", "ab",    "\x7F", "\xE9"};
  // The sender and recipient names are the same sixteen texts shifted by 5 and by 9, so each
  // column starts in an order of its own: message 0 has the subject "b" and the sender "A@x".
  // Sorting by the wrong column would therefore show.
  std::vector<Msg> msgs;
  for (int i = 0; i < 16; ++i)
    msgs.push_back({"u" + std::to_string(i), kTexts[i], std::string(kTexts[(i + 5) % 16]) + "@x",
                    std::string("\"") + kTexts[(i + 9) % 16] + "\" <t@x>"});
  Start(msgs);
  const auto sortedAsShown = [](int column) {
    QStringList shown;
    for (int r = 0; r < List()->topLevelItemCount(); ++r) shown.push_back(Row(r)->text(column));
    // is_sorted fails only where a text is less than the one before it. Texts that differ in case
    // alone, such as "A" and "a", count as equal and may stand either way round.
    return std::is_sorted(shown.begin(), shown.end(), [](const QString& a, const QString& b) {
      return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
  };
  // Column 3 is left out because it sorts by the date and not by the text shown.
  for (int column : {0, 1, 2, 4}) {
    frmMsgList->lvMessages->SetSort(column, true);
    EXPECT_TRUE(sortedAsShown(column)) << column;
    frmMsgList->lvMessages->SetSort(column, false);
    // The descending order must not pass the ascending test, which shows that the test can fail at
    // all. In the account column every row says "Work", so it is in order both ways.
    if (column != 4) {  // one account
      EXPECT_FALSE(sortedAsShown(column)) << column;
    }
  }
  frmMsgList->lvMessages->SetSort(0, true);
  // "_" (0x5F) lies between the capitals and the small letters. It comes first because letters
  // compare by their small form, "a" being 0x61; folding to capitals would put "A" (0x41) ahead of
  // it.
  EXPECT_EQ(Column(0).front(), "_");
  EXPECT_EQ(Column(0).back(), "\xB5x");  // folds beyond Latin-1
}

TEST_F(MsgList, OutsideTextStaysPlainText) {
  Start({{"u1", "<b>Not bold</b> &amp; <a href=\"http://x.example/\">no link</a>",
          "ann@example.com", "\"<i>Bob</i>\" <bob@example.com>"}});
  // Tags stay as typed and "&amp;" is not turned into "&". In the To column the same holds for the
  // display name, while the angle brackets around the address are replaced by parentheses.
  EXPECT_EQ(Column(0), Texts{"<b>Not bold</b> &amp; <a href=\"http://x.example/\">no link</a>"});
  EXPECT_EQ(Column(2), Texts{"<i>Bob</i> (bob@example.com)"});
  // Bytes above 127 come through one for one.
  EXPECT_EQ(FromScreenText(ScreenText("caf\xe9")), "caf\xe9");
}

TEST_F(MsgList, ThePopupMenuOpensOnTheListAndItsItemsCheckRows) {
  Start(Five());
  frmMsgList->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMsgList));
  bool opened = false;
  CloseNextPopup(&opened);
  // Emitting the signal stands in for a right click and runs the handler at once, so the helper
  // that closes the menu has to be armed already.
  emit List()->customContextMenuRequested(QPoint(5, 5));
  EXPECT_TRUE(opened);
  frmMsgList->mnuPopupSelect->trigger();
  EXPECT_EQ(Checked(), (std::vector<int>{0, 1, 2, 3, 4}));
  List()->clearSelection();
  Row(0)->setSelected(true);
  Row(4)->setSelected(true);
  frmMsgList->mnuPopupToggle->trigger();
  // All five rows were checked, and the highlighted ones, 0 and 4, lost their marks. Deselect all
  // then clears the other three although none of them is highlighted.
  EXPECT_EQ(Checked(), (std::vector<int>{1, 2, 3}));
  frmMsgList->mnuPopupDeselect->trigger();
  EXPECT_TRUE(Checked().empty());
  EXPECT_FALSE(frmMsgList->tbDelete->isEnabled());
}

TEST_F(MsgList, TheBarsRemovalsAndPageChangesReevaluateTheButtons) {
  Start(Five());
  Check({1});
  frmMsgList->tbShowAll->setEnabled(false);
  frmMain->DeleteTickerItem(1, false);  // fires the list's change handler
  EXPECT_FALSE(frmMsgList->tbDelete->isEnabled());
  EXPECT_FALSE(frmMsgList->tbMarkRead->isEnabled());
  Check({0});
  // The next lines put the button, the label and the active list into wrong states by hand. The
  // page change has to set them right from the list itself, where row 0 is checked, and not from
  // what it finds.
  frmMsgList->tbMarkRead->setEnabled(false);
  frmMsgList->lblLocation->setText("x");
  frmMsgList->FActiveList = nullptr;
  frmMsgList->pcBoxesChange(nullptr);
  EXPECT_EQ(frmMsgList->lblLocation->text(), "Inbox");
  EXPECT_EQ(frmMsgList->FActiveList, frmMsgList->lvMessages);
  EXPECT_TRUE(frmMsgList->tbMarkRead->isEnabled());
  EXPECT_TRUE(frmMsgList->tbShowAll->isEnabled());
}

TEST_F(MsgList, APostedTaskDoneEnablesTheList) {
  Start({});
  frmMsgList->SetListEnabled(false);
  EXPECT_FALSE(List()->isEnabled());
  EXPECT_TRUE(frmMsgList->tbShowAll->isEnabled());  // only the list
  // PostMessage only queues the message, so the list is enabled in a later turn of the event loop,
  // which WaitUntil lets run.
  ASSERT_TRUE(PostMessage(frmMsgList->Handle, WM_TASKDONE, 0, 0));
  EXPECT_TRUE(BarFixture::WaitUntil([] { return List()->isEnabled(); }));
}

// --- A check filling the list on screen ------------------------------------------------

// The bar's handlers driven by hand (its worker never runs): a check delivers
// its messages one per turn of the window loop while the list is on screen,
// sorted by the Date column, newest first, and the user acts in the turn
// after the last one, before the list is drawn again.
class OnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    TdfsExtListView::SetStoreFolder(QString::fromStdString(FStore.path()));
    BarFixture::UseIdleWorker();
    bar.AddAccount("Work", 1100, "bob", "secret", false);
    ASSERT_TRUE(bar.Create());
    frmMsgList->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMsgList));
    // Sorted by date, newest first, so that the messages, sent in no order of time, go in among
    // the rows already there and are not just added at the end.
    frmMsgList->lvMessages->SetSort(3, false);
  }

  // Messages First..Last-1 of a check, each sent at a time of its own, in
  // no order of time; the window loop turns after each but the last when
  // Turn is false.
  void Deliver(int First, int Last, bool Turn = true) {
    TNVTaskInfo task;
    task.Kind = tkCheck;
    task.AccountIndex = 0;
    frmMain->AddTask(task);
    ASSERT_TRUE(BarFixture::HandOver(worker));
    for (int n = First; n < Last; ++n) {
      char date[64];
      // The day runs through 1 to 28 in steps of 11: n = 0, 1, 2, 3 give 1, 12, 23, 6. Days repeat
      // after 28 messages, but the minute and second come from n itself, so two messages do not
      // share a time below n = 3600.
      std::snprintf(date, sizeof date, "Date: Mon, %d Feb 2025 10:%02d:%02d +0000", n * 11 % 28 + 1,
                    n / 60, n % 60);
      TNVLines lines{"From: ann@example.com", "To: bob@example.com",
                     "Subject: M" + std::to_string(n), date};
      frmMain->ThreadMessage(&worker, &lines, MessageIdOfUid("u" + std::to_string(n)), n + 1);
      // With Turn false the events of the last message stay pending, and the test acts on a list
      // that has taken in the row but not yet had a turn to draw it.
      if (Turn || n + 1 < Last) QApplication::processEvents();
    }
  }

  static bool NewestFirst() {
    double previous = 0;
    for (int r = 0; r < List()->topLevelItemCount(); ++r) {
      const int i = TfrmMsgList::ItemIndexOfRow(Row(r));
      if (i < 0) return false;
      const double sent = frmMain->FItems[i].Message->SentDate;
      // Equal dates fail too, which is sound because Deliver gives each message a time of its own.
      // The first row has nothing before it and is not compared.
      if (r > 0 && sent >= previous) return false;
      previous = sent;
    }
    return true;
  }

  TempDir FStore;
  BarFixture bar;
  TNVThread worker{30000};
};

TEST_F(OnScreen, CommandsInTheTurnAfterTheLastMessageReachEveryRow) {
  struct Case {
    const char* Name;
    Qt::Key Key;
  };
  for (const Case& c : {Case{"mark as read", Qt::Key_R}, Case{"delete", Qt::Key_Delete}}) {
    SCOPED_TRACE(c.Name);
    // Both cases deliver the same uids. Without clearing the items and the read list, the messages
    // marked read in the first case would come in as read in the second and show no rows.
    frmMain->DeleteAccountItems(0);
    Accounts[0].ReadList.clear();
    Deliver(0, 150, false);
    ASSERT_EQ(List()->topLevelItemCount(), 150);
    EXPECT_TRUE(NewestFirst());
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(frmMsgList->lvMessages->CheckedCount(), 150);
    EXPECT_TRUE(frmMsgList->tbDelete->isEnabled());
    QTest::keyClick(List(), c.Key);
    EXPECT_TRUE(Checked().empty());
    if (c.Key == Qt::Key_R) {
      EXPECT_EQ(List()->topLevelItemCount(), 0);
      EXPECT_EQ(Accounts[0].ReadList.size(), 150u);
    } else {
      ASSERT_FALSE(frmMain->FTaskQueue.empty());
      const TNVTaskInfo& task = frmMain->FTaskQueue.back();
      EXPECT_EQ(task.Kind, tkDeleteSeveral);
      // One task carries all 150 numbers because the messages belong to one account. The list
      // stays disabled until a finished task reports back.
      EXPECT_EQ(task.ExtraList.size(), 150u);
      EXPECT_FALSE(List()->isEnabled());
    }
  }
}

TEST_F(OnScreen, ARowGoneBeforeTheNextTurnLeavesTheKeysAndTheMouseOnTheRest) {
  // The first hundred messages get their turns of the event loop. The next one does not, so its
  // row is removed while the view may still have work pending for it.
  Deliver(0, 100);
  // The newest message is marked read as it arrives: its row goes again.
  Deliver(100, 101, false);
  ASSERT_EQ(List()->topLevelItemCount(), 101);
  const auto newest =
      std::find_if(frmMain->FItems.begin(), frmMain->FItems.end(),
                   [](const TTickerItem& Item) { return Item.MessageId == MessageIdOfUid("u100"); });
  ASSERT_NE(newest, frmMain->FItems.end());
  frmMain->MarkRead(static_cast<int>(newest - frmMain->FItems.begin()), false);
  ASSERT_EQ(List()->topLevelItemCount(), 100);
  EXPECT_TRUE(NewestFirst());
  for (const std::string& subject : Column(0)) EXPECT_NE(subject, "M100");
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_End);
  QTreeWidgetItem* oldest = Row(99);
  EXPECT_EQ(List()->currentItem(), oldest);
  // The highlighted row is checked by Ctrl+S and found by the mouse.
  QTest::keyClick(List(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Checked(), std::vector<int>{99});
  // End has scrolled to the last row, so its cell must lie inside the viewport. The click then
  // goes to where the view places row 98 and must land on that very item, which fails if the view
  // still reckons with the removed row.
  const QRect cell = List()->visualItemRect(oldest);
  ASSERT_TRUE(List()->viewport()->rect().contains(cell.center()));
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                    List()->visualItemRect(Row(98)).center());
  EXPECT_EQ(List()->currentItem(), Row(98));
  EXPECT_EQ(frmMsgList->HighlightedRow(), Row(98));
}

}  // namespace
