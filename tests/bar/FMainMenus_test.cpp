// The bar's menus under the offscreen platform: their items and captions, the
// account items, the drawing in the skin, every command through the message
// box answerer and the desktop recorder, the item menu's memory of its item,
// the keys, a second start, the hot key's message and the box for an
// exception that escapes a handler.
#include "bar/FMain.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bar/MenuStyle.h"
#include "bar/Norvane.h"
#include "bar/UPaint.h"
#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/HotKey.h"
#include "platform/SingleInstance.h"
#include "tests/support/BarFixture.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"
#include "windows/FAbout.h"
#include "windows/FMsgList.h"
#include "windows/FOptions.h"

namespace fs = std::filesystem;

namespace {

// DeleteCommand compares this text whole, so each \r\n pair and the space before the second line
// break are part of what is expected.
const char* const kDeleteQuestion =
    "Are you sure you want to delete this message?\r\n\r\nNote: The message will be removed from "
    "the server, \r\nthis action can not be reversed!";
const char* const kUpdateQuestion =
    "This will temporarily shutdown Norvane and check for any new updates, are you sure you want "
    "to continue?";

// Gives a test account with a name of its choice. It points at the local machine and stays
// inactive, so a test can fill Accounts with it freely.
TAccount Account(const std::string& name) {
  TAccount a;
  a.AccountName = name;
  a.POPHost = "127.0.0.1";
  a.POPPort = 1;
  a.Active = false;
  return a;
}

// The caption as the menu shows it: "&&" is one "&", a single "&" marks the
// mnemonic and is not shown.
QString Shown(const QString& caption) {
  // Walks the caption and, at an "&" with a character after it, skips to that character and keeps
  // it. "R&&D" gives "R&D" and "E&xit" gives "Exit". An "&" at the very end has nothing to skip to
  // and stays.
  QString shown;
  for (int i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

// Skin colours are TColor values while image pixels are read as QColor, so both sides of a
// comparison need the same type.
QColor Color(TColor c) {
  return ColorToQColor(c);
}

// The bar as the program creates it (with the reader, the message list and a
// worker that asks for no work), one inactive account; every box is noted
// and answered (BarFixture), the desktop's services recorded.
class Menus : public ::testing::Test {
 protected:
  // The idle worker is chosen before the bar exists, because Create() makes the bar with its
  // worker. The account becomes account 0, the one that AddItems() files its items under.
  void SetUp() override {
    BarFixture::UseIdleWorker();
    bar.AddAccount("Work", 1, "bob", "secret", false);
  }

  // Kept apart from SetUp() so that a test can first set options, replace the accounts or set
  // NewInstanceMsg, and have the bar created with them.
  void Create() { ASSERT_TRUE(bar.Create()); }

  // Unread items of account 0, numbered 1, 2, ... on the server.
  void AddItems(int count) {
    // Index and server number differ by one: the item at index 1 has MsgNum 2, which is why the
    // delete tests expect {2} for a click on item 1. The ids are 31 letters and one digit, so they
    // differ from each other for up to ten items.
    for (int i = 0; i < count; ++i) {
      TTickerItem item;
      item.Caption = "Subject " + std::to_string(i) + " (Work)";
      item.AccountIndex = 0;
      item.MsgNum = i + 1;
      item.MessageId = std::string(31, 'a') + char('0' + i);
      frmMain->AddTickerItem(std::move(item));
    }
  }

  // The item menu as a right click on item index opens it.
  void OpenItemMenuOn(int index) {
    // The hot spot must be set before popup(), since the bar notes the item under it as the menu
    // opens. popup() does not wait for the menu to close, so hiding it at once leaves the bar as
    // after a right click, with a command still to be triggered.
    frmMain->FHotSpot = hsFirstItem + index;
    frmMain->mnuButton->popup(frmMain->mapToGlobal(QPoint(200, 5)));
    frmMain->mnuButton->hide();
  }

  // Lists the flags in the bar's present item order, as ints, so that one comparison checks both
  // which items are left and which of them are read.
  std::vector<int> ReadFlags() const {
    std::vector<int> read;
    for (const TTickerItem& item : frmMain->FItems) read.push_back(item.Read);
    return read;
  }

  // The message numbers of the queued deletions.
  std::vector<int> QueuedDeletions() const {
    // Only tasks of kind 2 count as deletions here. The result holds server message numbers, not
    // item indexes, so it stays valid after items have moved.
    std::vector<int> numbers;
    for (const TNVTaskInfo& task : frmMain->FTaskQueue)
      if (task.Kind == 2) numbers.push_back(task.MsgNum);
    return numbers;
  }

  // Must stay declared before the two references below: members are initialised in order of
  // declaration, and both references are bound to parts of it.
  BarFixture bar;
  const TSkinData& FSkin = bar.Skin;
  std::vector<TMessageBoxRequest>& Boxes = bar.Boxes;
};

struct ItemRow {
  const char* Name;  // nullptr: a separator
  const char* Caption;
};

// Compares a menu with its rows by position. A separator row checks only that the action is a
// separator; the others check object name, raw caption with its "&", and that the item is enabled.
void ExpectItems(QMenu* menu, const std::vector<ItemRow>& rows) {
  const QList<QAction*> actions = menu->actions();
  // The sizes must agree before the loop, which indexes both lists with the same i. A mismatch
  // ends the comparison here and names the menu.
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(rows.size()))
      << menu->objectName().toStdString();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    if (!rows[i].Name) {
      EXPECT_TRUE(actions[i]->isSeparator());
      continue;
    }
    EXPECT_EQ(actions[i]->objectName().toStdString(), rows[i].Name);
    EXPECT_EQ(actions[i]->text().toStdString(), rows[i].Caption);
    EXPECT_TRUE(actions[i]->isEnabled());
  }
}

TEST_F(Menus, HoldTheirItemsCaptionsAndMnemonicsInOrder) {
  Create();
  ExpectItems(frmMain->mnuMain, {{"mnuMainMsgList", "&Message List"},
                                 {nullptr, nullptr},
                                 {"mnuMainCheckNow", "Check email &now..."},
                                 {"mnuMainOptions", "&Options"},
                                 {nullptr, nullptr},
                                 {"mnuMainUpdate", "Check for &update..."},
                                 {"mnuMainAbout", "&About..."},
                                 {"mnuMainHelp", "&Help"},
                                 {"mnuMainExit", "E&xit"}});
  ExpectItems(frmMain->mnuButton, {{"Markasread1", "&Mark as read"},
                                   {"Markallread1", "Mar&k all read"},
                                   {"Delete1", "&Delete"}});
  // The submenu is reached through its item, so the item must own up to the same menu object that
  // BuildAccountMenus() fills.
  EXPECT_EQ(frmMain->mnuMainCheckNow->menu(), frmMain->mnuMainCheckNowMenu);
  EXPECT_EQ(QKeySequence::mnemonic(frmMain->mnuMainExit->text()), QKeySequence("Alt+X"));
  // "&Mark as read" already takes Alt+M in this menu, so "Mar&k all read" marks its k instead.
  EXPECT_EQ(QKeySequence::mnemonic(frmMain->Markallread1->text()), QKeySequence("Alt+K"));
  // The skin draws the bar's menus; nothing else.
  for (QMenu* menu : {frmMain->mnuMain, frmMain->mnuMainCheckNowMenu, frmMain->mnuButton})
    EXPECT_EQ(menu->style(), frmMain->FMenuStyle) << menu->objectName().toStdString();
  EXPECT_NE(frmMsgList->mnuAccounts->style(), frmMain->FMenuStyle);
}

// Both account menus: the bar's submenu and the message list's.
TEST_F(Menus, AccountItemsFollowTheAccountsAndShowNamesAsTheyAre) {
  // Replaces the account from SetUp() before the bar is created. The names hold what a menu could
  // garble: a single "&", markup, a byte outside ASCII, and a doubled "&" that has to be shown as
  // two.
  Accounts = {Account("Work"), Account("R&D <b>Lab</b>"), Account("Priv\xe9 && co")};
  Create();
  QMenu* listMenu = frmMsgList->mnuAccounts;
  // Run after each rebuild. Both menus must hold two fixed items and then one per account, so
  // account i sits at position i + 2, while its tag is i itself.
  const auto check = [&](const std::vector<std::string>& names) {
    for (QMenu* menu : {frmMain->mnuMainCheckNowMenu, listMenu}) {
      SCOPED_TRACE(menu == listMenu ? "list's menu" : "bar's menu");
      const QList<QAction*> items = menu->actions();
      ASSERT_EQ(items.size(), static_cast<qsizetype>(names.size() + 2));
      EXPECT_EQ(items[0]->text(), "&All accounts");
      // The tag tells a command which account is meant. -1 can't be an index, so it stands for all
      // of them.
      EXPECT_EQ(TfrmMain::MenuTag(items[0]), -1);
      EXPECT_TRUE(items[1]->isSeparator());
      for (std::size_t i = 0; i < names.size(); ++i) {
        QAction* item = items[static_cast<qsizetype>(i + 2)];
        EXPECT_EQ(Shown(item->text()), ScreenText(names[i]));
        // An "&" in a name must not turn the next letter into a shortcut, so an account item has
        // no mnemonic at all.
        EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty()) << names[i];
        EXPECT_EQ(TfrmMain::MenuTag(item), static_cast<int>(i));
        // This holds for the message list's items too: the bar's main menu is the parent of both
        // sets and so owns them, whichever menu shows them.
        EXPECT_EQ(item->parent(), frmMain->mnuMain);
      }
    }
    // Each rebuild makes new actions, so the form's two pointers have to be set again to the ones
    // now in the submenu.
    EXPECT_EQ(frmMain->mnuMainCheckAll, frmMain->mnuMainCheckNowMenu->actions().value(0));
    EXPECT_EQ(frmMain->mnuMainCheckSep1, frmMain->mnuMainCheckNowMenu->actions().value(1));
  };

  frmMain->BuildAccountMenus();
  check({"Work", "R&D <b>Lab</b>", "Priv\xe9 && co"});
  // Position 2 is the first account's item. A QPointer turns null when its object is destroyed,
  // which lets the test see below that a rebuild frees the old items.
  QPointer<QAction> old = frmMain->mnuMainCheckNowMenu->actions().value(2);

  // Removing the first account moves the others down: "R&D <b>Lab</b>" had tag 1 and must have tag
  // 0 after the rebuild, or its command would act on the wrong account.
  Accounts.erase(Accounts.begin());
  frmMain->BuildAccountMenus();
  check({"R&D <b>Lab</b>", "Priv\xe9 && co"});
  EXPECT_TRUE(old.isNull()) << "the old items are freed";

  Accounts.push_back(Account("Home"));
  frmMain->BuildAccountMenus();
  check({"R&D <b>Lab</b>", "Priv\xe9 && co", "Home"});

  // With no accounts the two fixed items stay, so each menu still has two actions.
  Accounts.clear();
  frmMain->BuildAccountMenus();
  check({});
}

// Draws the open main menu and reads its pixels: the three frames, the
// items' ground and outline, the separator line and the caption colours.
TEST_F(Menus, AreDrawnInTheSkinsColoursAndFonts) {
  Create();
  QMenu* menu = frmMain->mnuMain;
  // Disabled and selected items are set up in the same menu, so that one picture shows the normal,
  // selected and disabled looks together.
  frmMain->mnuMainAbout->setEnabled(false);
  menu->popup(QPoint(0, 40));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  menu->setActiveAction(frmMain->mnuMainOptions);
  const QImage image = menu->grab().toImage();
  // Menu coordinates are used directly as image coordinates, which holds as long as one menu unit
  // is one pixel.
  const auto at = [&](int x, int y) { return image.pixelColor(x, y); };
  // Where the glyphs fall depends on the font, so captions are checked by asking whether a colour
  // occurs anywhere in the item. right() and bottom() of a QRect lie inside it, hence the "<=" in
  // both loops.
  const auto colours = [&](QRect r) {
    std::set<QRgb> found;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) found.insert(image.pixel(x, y));
    return found;
  };

  const QRect all = menu->rect();
  // The frame is read from the outside in at opposite corners: pixel 0 is the border, and pixels 1
  // and 2 have the normal ground. The first item then starts at FrameWidth.
  EXPECT_EQ(at(0, 0), Color(FSkin.MenuBorderColor));
  EXPECT_EQ(at(all.right(), all.bottom()), Color(FSkin.MenuBorderColor));
  EXPECT_EQ(at(1, 1), Color(FSkin.MenuNormalColor));
  EXPECT_EQ(at(2, all.bottom() - 2), Color(FSkin.MenuNormalColor));

  const QRect first = menu->actionGeometry(frmMain->mnuMainMsgList);
  EXPECT_EQ(first.topLeft(), QPoint(TMenuStyle::FrameWidth, TMenuStyle::FrameWidth));
  EXPECT_EQ(at(first.left(), first.top()), Color(FSkin.MenuNormalBorderColor));
  // Four pixels in is past the one-pixel outline and still short of the caption's 12-pixel indent,
  // so at mid-height this reads bare ground. The selected item is read at the same place.
  EXPECT_EQ(at(first.left() + 4, first.center().y()), Color(FSkin.MenuNormalColor));
  EXPECT_TRUE(colours(first).count(Color(FSkin.MenuNormalFont.Color).rgb()));

  // The item is 25 pixels wider than Qt makes it: the caption and its
  // 12-pixel indent fit with room to spare.
  const QFontMetrics selectedFont(FSkin.MenuSelectedFont.ToQFont());
  for (QAction* item : menu->actions()) {
    if (item->isSeparator()) continue;
    EXPECT_GT(menu->actionGeometry(item).width(),
              12 + selectedFont.horizontalAdvance(Shown(item->text())) + 25)
        << item->text().toStdString();
  }

  const QRect selected = menu->actionGeometry(frmMain->mnuMainOptions);
  EXPECT_EQ(at(selected.left(), selected.top()), Color(FSkin.MenuSelectedBorderColor));
  EXPECT_EQ(at(selected.right(), selected.bottom()), Color(FSkin.MenuSelectedBorderColor));
  EXPECT_EQ(at(selected.left() + 4, selected.center().y()), Color(FSkin.MenuSelectedColor));
  EXPECT_TRUE(colours(selected).count(Color(FSkin.MenuSelectedFont.Color).rgb()));

  const QRect disabled = menu->actionGeometry(frmMain->mnuMainAbout);
  // Finding the disabled colour is not enough, as the caption could be drawn twice. The normal
  // font colour must also be absent, which needs a skin where the two differ.
  EXPECT_TRUE(colours(disabled).count(Color(FSkin.MenuDisabledFont.Color).rgb()));
  EXPECT_FALSE(colours(disabled).count(Color(FSkin.MenuNormalFont.Color).rgb()));

  const QRect separator = menu->actionGeometry(menu->actions()[1]);
  // The line runs through the middle row from edge to edge: with top 30 and height 5, m is 32. Two
  // rows above it the ground must show, so the separator is a line and not a filled bar.
  const int m = separator.top() + separator.height() / 2;
  EXPECT_EQ(at(separator.left(), m), Color(FSkin.MenuSeparatorColor));
  EXPECT_EQ(at(separator.right(), m), Color(FSkin.MenuSeparatorColor));
  EXPECT_EQ(at(separator.left() + 4, m - 2), Color(FSkin.MenuNormalColor));
  menu->hide();
}

TEST_F(Menus, ItemMenuRemembersTheItemItWasOpenedOn) {
  Create();
  AddItems(3);
  OpenItemMenuOn(1);
  // What is remembered is the item's key, not its index, since indexes shift when items are
  // dropped.
  EXPECT_EQ(frmMain->FButtonMenuKey, frmMain->FItems[1].Key);
  // Opened from the menu button, the menu belongs to no item. The key must go back to 0, or a
  // command would act on the item of the previous opening.
  frmMain->FHotSpot = hsMenuButton;
  frmMain->mnuButton->popup(QPoint(10, 10));
  frmMain->mnuButton->hide();
  EXPECT_EQ(frmMain->FButtonMenuKey, 0u);
}

TEST_F(Menus, MarkAsReadActsOnTheClickedItemWhereverItHasMoved) {
  Create();
  AddItems(3);
  OpenItemMenuOn(1);
  // A check ends while the menu is open and drops the first item.
  frmMain->DeleteTickerItem(0, false);
  frmMain->Markasread1->trigger();
  // The clicked item moved from index 1 to 0, so the flags are {1, 0}. Going by the old index
  // would give {0, 1} and mark a message nobody clicked.
  EXPECT_EQ(ReadFlags(), (std::vector<int>{1, 0}));
  EXPECT_EQ(Accounts[0].ReadList, (std::vector<std::string>{frmMain->FItems[0].MessageId}));
}

TEST_F(Menus, ItemCommandsDoNothingWhenTheItemWentWhileTheMenuWasOpen) {
  // With the question switched on, a delete that still found an item would show a box, so the
  // empty box list below proves that the command stopped before asking.
  AppOptions.DeleteConfirm = true;
  Create();
  AddItems(3);
  OpenItemMenuOn(1);
  frmMain->DeleteTickerItem(1, false);
  frmMain->Markasread1->trigger();
  frmMain->Delete1->trigger();
  EXPECT_EQ(ReadFlags(), (std::vector<int>{0, 0}));
  EXPECT_TRUE(QueuedDeletions().empty());
  EXPECT_TRUE(Boxes.empty()) << "no question about a message that is gone";
}

TEST_F(Menus, MarkAllReadMarksEveryItem) {
  Create();
  AddItems(3);
  // The menu is opened on one item on purpose: this command must not be limited to it.
  OpenItemMenuOn(2);
  frmMain->Markallread1->trigger();
  EXPECT_EQ(ReadFlags(), (std::vector<int>{1, 1, 1}));
}

// What happens to item 1 of three under each answer, with the question on
// or off, and with the items changing while the question is open.
struct DeleteRow {
  // One case of the delete command. Answer matters only when Confirm is set, and Queued holds the
  // expected server numbers, not indexes.
  const char* Name;
  bool Confirm;
  int Answer;
  int RemoveWhileAsking;  // the index of an item the worker drops meanwhile; -1 none
  std::vector<int> Queued;
};

void PrintTo(const DeleteRow& row, std::ostream* os) {
  *os << row.Name;
}

class DeleteCommand : public Menus, public ::testing::WithParamInterface<DeleteRow> {};

// The clicked item must be looked up again after the question, since the item list can change
// while the box is open.
TEST_P(DeleteCommand, QueuesTheClickedMessageOnlyAfterAYes) {
  const DeleteRow& row = GetParam();
  AppOptions.DeleteConfirm = row.Confirm;
  Create();
  AddItems(3);
  OpenItemMenuOn(1);
  // Runs while the question is being asked, before the answer goes back to the command, and so
  // plays a worker that drops an item in that time.
  bar.OnBox = [&](const TMessageBoxRequest&) {
    if (row.RemoveWhileAsking >= 0) frmMain->DeleteTickerItem(row.RemoveWhileAsking, false);
  };
  bar.Answers = {row.Answer};
  frmMain->Delete1->trigger();
  EXPECT_EQ(QueuedDeletions(), row.Queued);
  if (!row.Confirm) {
    EXPECT_TRUE(Boxes.empty());
    return;
  }
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, kDeleteQuestion);
  EXPECT_EQ(Boxes[0].Caption, "Delete message");
  EXPECT_EQ(Boxes[0].Flags, unsigned(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(Boxes[0].Owner, frmMain);
}

// The first row answers No with the question off, so a queued 2 shows that no answer was sought.
// In the last row item 0 goes away and the clicked item moves to index 0, but its server number is
// still 2. When the clicked item itself goes, even a Yes queues nothing.
INSTANTIATE_TEST_SUITE_P(
    Menus, DeleteCommand,
    ::testing::Values(DeleteRow{"NoQuestionWhenOff", false, IDNO, -1, {2}},
                      DeleteRow{"Yes", true, IDYES, -1, {2}}, DeleteRow{"No", true, IDNO, -1, {}},
                      DeleteRow{"ItemGoneDuringTheQuestion", true, IDYES, 1, {}},
                      DeleteRow{"EarlierItemGoneDuringTheQuestion", true, IDYES, 0, {2}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The update command under each answer and each fate of the updater.
struct UpdateRow {
  // One case of the update command. Started means that the desktop was asked, whether or not it
  // managed to start the updater, so Started and Failure can both be true.
  const char* Name;
  int Answer;
  bool UpdaterPresent;
  bool StartSucceeds;
  bool Started;  // the desktop was asked to start it
  bool Ends;     // the program ends
  bool Failure;  // a box says it could not be started
};

void PrintTo(const UpdateRow& row, std::ostream* os) {
  *os << row.Name;
}

class UpdateCommand : public Menus, public ::testing::WithParamInterface<UpdateRow> {};

TEST_P(UpdateCommand, AsksThenStartsTheUpdaterBesideTheProgramAndEnds) {
  const UpdateRow& row = GetParam();
  RecordingDesktop* desktop = bar.Desktop;
  // Set before the command runs, because the recorder gives this result as soon as it is asked to
  // start something.
  desktop->Succeeds = row.StartSucceeds;
  const std::string updater = bar.Program.path() + "/pentrop";
  if (row.UpdaterPresent) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is made executable.
    std::ofstream(updater) << "#!/bin/sh\n";
    ::chmod(updater.c_str(), 0755);
  }
  Create();
  bar.Answers = {row.Answer};
  frmMain->mnuMainUpdate->trigger();

  // Only the first box is needed for the checks that follow. The exact number is checked further
  // down, once the start itself has been looked at.
  ASSERT_GE(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, kUpdateQuestion);
  EXPECT_EQ(Boxes[0].Caption, "Check for update...");
  // 0x24 is MB_YESNO (0x04) together with MB_ICONQUESTION (0x20).
  EXPECT_EQ(Boxes[0].Flags, 0x24u);
  EXPECT_EQ(Boxes[0].Owner, nullptr);
  const auto started = desktop->Of("program");
  ASSERT_EQ(started.size(), row.Started ? 1u : 0u);
  if (row.Started) {
    EXPECT_EQ(started[0].Target, updater);
    ASSERT_FALSE(started[0].Args.empty());
    // The updater gets the running program's own path as its first argument, in the encoding of
    // file names.
    EXPECT_EQ(started[0].Args[0],
              QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
  }
  // The program may end only when the updater really started. After a No, a missing updater or a
  // failed start it must go on running.
  EXPECT_EQ(bar.App->Terminated(), row.Ends);
  ASSERT_EQ(Boxes.size(), row.Failure ? 2u : 1u);
  if (row.Failure) {
    EXPECT_EQ(Boxes[1].Caption, "Check for update...");
    EXPECT_EQ(Boxes[1].Flags, unsigned(MB_OK | MB_ICONERROR));
    EXPECT_NE(Boxes[1].Text.find("could not be started"), std::string::npos);
    EXPECT_NE(Boxes[1].Text.find(updater), std::string::npos);
  }
}

// The two failing rows differ in how far they get: without the updater's file the desktop is never
// asked, while a failed start is recorded. Both show a second box and leave the program running.
INSTANTIATE_TEST_SUITE_P(
    Menus, UpdateCommand,
    ::testing::Values(UpdateRow{"No", IDNO, true, true, false, false, false},
                      UpdateRow{"Yes", IDYES, true, true, true, true, false},
                      UpdateRow{"YesWithoutTheUpdater", IDYES, false, true, false, false, true},
                      UpdateRow{"YesButTheStartFails", IDYES, true, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Menus, HelpOpensTheManualBesideTheProgramAndReportsNoFailure) {
  // The desktop is made to fail, so that the missing box below shows that a failure to open the
  // manual is passed over in silence.
  bar.Desktop->Succeeds = false;
  Create();
  frmMain->mnuMainHelp->trigger();
  const auto opened = bar.Desktop->Of("file");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Target, bar.Program.path() + "/norvane.html");
  EXPECT_TRUE(Boxes.empty());
}

// The build puts the manual beside the program; it covers every window and
// loads nothing from outside.
TEST(Manual, IsInstalledBesideTheProgramAndSelfContained) {
  const std::string installed = std::string(NV_BUILD_DIR) + "/norvane.html";
  const std::string source = std::string(NV_TEST_DATA_DIR) + "/../../resources/norvane.html";
  // Binary mode keeps line ends as they are, so the two copies are compared byte for byte.
  std::ifstream in(installed, std::ios::binary), src(source, std::ios::binary);
  ASSERT_TRUE(in) << installed;
  // The extra parentheses keep this from being read as a function declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string original((std::istreambuf_iterator<char>(src)), {});
  EXPECT_EQ(text, original);
  for (const char* section :
       {"id=\"bar\"", "id=\"menus\"", "id=\"list\"", "id=\"reader\"", "id=\"attachments\"",
        "id=\"tasks\"", "id=\"options\"", "id=\"accounts\"", "id=\"update\""})
    EXPECT_NE(text.find(section), std::string::npos) << section;
  // The search is for plain text anywhere in the page, so even an embedded picture with "src=" or
  // an address merely mentioned in a sentence fails the test.
  for (const char* outside : {"src=", "<script", "<link", "http:", "https:", "@import"})
    EXPECT_EQ(text.find(outside), std::string::npos) << outside;
}

// The dialogs of the main menu: created when opened, shown modally, freed.
// True when the command showed a Dialog modally.
template <class Dialog>
bool ShowsModalDialog(QAction* command) {
  // Two variables are needed: the pointer turns null once the dialog is freed, which is checked at
  // the end, while the flag keeps the fact that it had been there.
  QPointer<Dialog> shown;
  bool wasShown = false;
  // Must be queued before the trigger, which does not return until the modal dialog is closed. The
  // timer fires inside the dialog's own loop and closes it; without it the test would hang there.
  // The cast gives null for a dialog of another class, which is then left open.
  QTimer::singleShot(0, frmMain, [&] {
    // Runs in the dialog's modal loop.
    shown = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    wasShown = shown != nullptr;
    if (shown) shown->close();
  });
  command->trigger();
  EXPECT_TRUE(shown.isNull()) << "freed after use";
  return wasShown;
}

TEST_F(Menus, AboutAndOptionsShowTheirDialogsModally) {
  Create();
  EXPECT_TRUE(ShowsModalDialog<TfrmAbout>(frmMain->mnuMainAbout));
  EXPECT_TRUE(ShowsModalDialog<TfrmOptions>(frmMain->mnuMainOptions));
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(Menus, MessageListCommandShowsTheListOpenAndLetsTheBarGo) {
  Create();
  frmMain->mnuMainMsgList->trigger();
  EXPECT_TRUE(frmMain->FListShown);
  // Opening the list also clears Stick, so an auto-hiding bar is no longer held in view.
  EXPECT_FALSE(frmMain->Stick);
}

TEST_F(Menus, ExitClosesTheBarWhichEndsTheProgram) {
  Create();
  EXPECT_FALSE(bar.App->Terminated());
  // No box or question stands in between: by the time trigger() returns, the application must be
  // marked as terminated.
  frmMain->mnuMainExit->trigger();
  EXPECT_TRUE(bar.App->Terminated());
}

TEST_F(Menus, EscLetsAnAutoHiddenBarSlideAway) {
  AppOptions.AutoHide = true;
  Create();
  ASSERT_TRUE(frmMain->AutoHideActive());
  // A short slide keeps the test quick, as the wait below is three slides long: 180 ms.
  frmMain->SlideTime = 60;
  // Both places are worked out from the real screen and the bar's height, so the test doesn't
  // depend on the size of the offscreen screen.
  const QRect inView = AppBarGeometry::DockRect(frmMain->screen()->geometry(), TAppBarEdge::abeTop,
                                                frmMain->height());
  const QRect away = AppBarGeometry::HiddenRect(inView, TAppBarEdge::abeTop, TAppBar::HiddenStrip);
  // Stuck out, as after a check that brought mail.
  frmMain->Stick = true;
  frmMain->AppBarShow();
  QTRY_COMPARE(frmMain->geometry(), inView);
  // Another key leaves it where it is.
  int enter = VK_RETURN;
  frmMain->FormKeyDown(frmMain, enter, {});
  EXPECT_TRUE(frmMain->Stick);
  // Long enough for a slide to have started and finished, so the bar's unchanged place shows that
  // Return began none.
  QTest::qWait(3 * frmMain->SlideTime);
  EXPECT_FALSE(frmMain->Slid());
  EXPECT_EQ(frmMain->geometry(), inView);
  // Esc: it slides away at once, leaving its strip.
  int esc = VK_ESCAPE;
  frmMain->FormKeyDown(frmMain, esc, {});
  // Stick and Slid() change within the key handler, but the geometry reaches its end only when the
  // slide is over, so that check has to wait while these two don't.
  EXPECT_FALSE(frmMain->Stick);
  EXPECT_TRUE(frmMain->Slid());
  QTRY_COMPARE(frmMain->geometry(), away);
}

TEST_F(Menus, SecondStartSticksTheBarOutAndNothingElseDoes) {
  // Set before the bar is created, as the running program's message number. Messages are told
  // apart by this number alone, so the differently named one below must leave Stick as it is.
  NewInstanceMsg = RegisterWindowMessage("NorvaneNewInstance");
  Create();
  bar.App->DeliverMessage(TAppMessage{RegisterWindowMessage("SomethingElse"), 0, 0});
  EXPECT_FALSE(frmMain->Stick);
  bar.App->DeliverMessage(TAppMessage{NewInstanceMsg, 0, 0});
  EXPECT_TRUE(frmMain->Stick);
  TAppMessage other{NewInstanceMsg + 1, 0, 0};
  // Starts as true so that the false below can only come from the handler. The second call then
  // has to turn that false back into true.
  bool handled = true;
  frmMain->appEventsMessage(other, handled);
  EXPECT_FALSE(handled);
  TAppMessage again{NewInstanceMsg, 0, 0};
  frmMain->appEventsMessage(again, handled);
  EXPECT_TRUE(handled);
  // This is a global that outlives the fixture, so it is cleared for the tests that follow.
  NewInstanceMsg = 0;
}

// A handler that throws: the box names the sender (its name, else its
// class) and the exception's type, and the program goes on.
struct ThrowRow {
  // One case of a throwing handler. Throw is run as the handler's body, and Text is the whole
  // expected box text, line breaks included.
  const char* Name;
  const char* SenderName;  // nullptr: the sender has none
  std::function<void()> Throw;
  std::string Text;
};

void PrintTo(const ThrowRow& row, std::ostream* os) {
  *os << row.Name;
}

class FatalError : public Menus, public ::testing::WithParamInterface<ThrowRow> {};

TEST_P(FatalError, BoxNamesTheSenderAndTheExceptionsType) {
  const ThrowRow& row = GetParam();
  Create();
  QAction sender;
  if (row.SenderName) sender.setObjectName(QString::fromLatin1(row.SenderName));
  // The throw happens inside Fire(), which has to catch it and show the box before it returns. The
  // exception therefore never passes through Qt's signal code, and trigger() below comes back
  // normally.
  QObject::connect(&sender, &QAction::triggered, frmMain,
                   [&] { frmMain->Fire(&sender, row.Throw); });
  sender.trigger();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, row.Text);
  EXPECT_EQ(Boxes[0].Caption, "Fatal Application Error");
  EXPECT_EQ(Boxes[0].Flags, unsigned(MB_OK | MB_ICONERROR));
  // The program goes on: the menus still work.
  frmMain->mnuMainMsgList->trigger();
  EXPECT_TRUE(frmMain->FListShown);
}

// The rows cover a named sender, one without a name that is called by its class, and an exception
// class of the program's own. The type shown is that of the object thrown: std::out_of_range, not
// a base class.
INSTANTIATE_TEST_SUITE_P(
    Menus, FatalError,
    ::testing::Values(
        ThrowRow{"NamedSender", "mnuMainOptions",
                 [] { throw std::runtime_error("The disk is full"); },
                 "mnuMainOptions raised an exception of type std::runtime_error:\r\r\r\nThe disk "
                 "is full"},
        ThrowRow{"UnnamedSender", nullptr, [] { throw std::out_of_range("index 7"); },
                 "QAction raised an exception of type std::out_of_range:\r\r\r\nindex 7"},
        ThrowRow{"OwnExceptionClass", "tbDelete",
                 [] { throw EInvalidGraphic("button.bmp is no bitmap"); },
                 "tbDelete raised an exception of type EInvalidGraphic:\r\r\r\nbutton.bmp is no "
                 "bitmap"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Menus, HotKeyMessageOpensTheMainMenuAtTheBarsBottomLeftCorner) {
  Create();
  // Number 2 is not the bar's hot key, which is 1, so the message must be ignored and the menu
  // stay closed.
  TMessage other{WM_HOTKEY, 2, 0};
  frmMain->HandleHotKey(other);
  EXPECT_FALSE(frmMain->mnuMain->isVisible());

  QPoint openedAt;
  bool opened = false;
  QObject::connect(frmMain->mnuMain, &QMenu::aboutToShow, frmMain, [&] {
    // aboutToShow comes before the menu is on the screen, so its place is read one turn of the
    // event loop later. Hiding the menu there also ends the wait of whoever opened it.
    QTimer::singleShot(0, frmMain, [&] {
      opened = frmMain->mnuMain->isVisible();
      openedAt = frmMain->mnuMain->pos();
      frmMain->mnuMain->hide();
    });
  });
  // Built as the system sends it: the modifiers in the low half and the key in the high half. 'T'
  // is 0x54 and MOD_WIN is 8, which gives 0x540008. Posting it, rather than calling the handler,
  // tests the delivery too.
  ASSERT_TRUE(PostMessage(frmMain->Handle, WM_HOTKEY, 1, MOD_WIN | ('T' << 16)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }));
  // The menu's top left corner lies on the first row below the bar: a bar at top 0 with height 20
  // opens it at y = 20.
  EXPECT_EQ(openedAt, QPoint(frmMain->Left(), frmMain->Top() + frmMain->height()));
}

TEST_F(Menus, NoHotKeyWithoutAnXServerAndNothingSaid) {
  Create();
  // The offscreen platform has no X server to grab a key on. Both calls must report this by
  // returning false, with no exception and no box.
  EXPECT_FALSE(RegisterHotKey(frmMain->Handle, 1, MOD_WIN, 'T'));
  EXPECT_FALSE(UnregisterHotKey(frmMain->Handle, 1));
  EXPECT_TRUE(Boxes.empty());
}

}  // namespace
