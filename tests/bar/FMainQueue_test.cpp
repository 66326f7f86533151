// The bar's task queue and the handlers of the worker's events, with the
// real worker thread against the scripted POP3 server and Dovecot: rows of
// the tasks window, its pages, the error list, the size question, the sound
// and the slide-out, deletions and the removal of an account. Rules that
// need an exact order of events are driven through the handlers themselves
// (the bar's worker then never asks for work).
#include "bar/FMain.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bar/MessageCache.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Dovecot.h"
#include "tests/support/Loopback.h"
#include "tests/support/ScriptedServer.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"

namespace {

using namespace pop3script;
using Rows = std::vector<std::string>;

// The image of row Row of the tasks window's task list: 0 running, -1 none.
int TaskImage(int Row) {
  // Row must exist: topLevelItem gives null for a row past the end, and the next line dereferences
  // it. Copies of one icon share a cacheKey, so equal keys mean the row carries the first task
  // image; any other icon counts as -1.
  QTreeWidgetItem* item = frmTasks->lvTasks->topLevelItem(Row);
  return item->icon(0).cacheKey() == frmTasks->ilsTasks[0].cacheKey() ? 0 : -1;
}

// Read back through FromScreenText so that the label's text compares with the plain string
// literals of the tests.
std::string Status() {
  return FromScreenText(frmTasks->lblStatus->text());
}

// A menu item of the check command, as the menus build them.
std::unique_ptr<QAction> MenuItem(int Tag) {
  // The Tag property tells the click handler what to check: -1 for all accounts, otherwise the
  // account's index. The caller owns the action; a temporary used as MenuItem(0).get() lives until
  // the end of the full expression, which covers the handler call.
  auto item = std::make_unique<QAction>();
  item->setProperty("Tag", Tag);
  return item;
}

// The bar is a member, so it is built before the test body and destroyed after it. Servers and
// ports declared as locals of a test are therefore gone before the bar is.
class Queue : public ::testing::Test {
 protected:
  BarFixture bar;
};

// The script holds one session per active account, parted by accept(). The accounts log in with
// different names, so a check run with the wrong account's data would meet a line the script
// doesn't expect.
TEST_F(Queue, TimedCheckOfTwoAccounts) {
  ScriptedServer server;
  Login(server);
  Listing(server, {"a1"});
  Header(server, 1, HeaderOf("Hello"));
  Quit(server);
  server.accept();
  Login(server, "eve", "pw");
  Listing(server, {"b1", "b2"});
  Header(server, 1, HeaderOf("One"));
  Header(server, 2, HeaderOf("Two"));
  Quit(server);
  server.start();
  bar.AddAccount("Work", server.port());
  bar.AddAccount("Home", server.port(), "eve", "pw");
  // The last argument makes the account inactive: it gets no row at the start-up check, and its
  // MailList must still be empty at the end.
  bar.AddAccount("Off", server.port(), "x", "y", false);
  bar.Create();
  // The start-up check: one row per active account; only the first runs.
  EXPECT_EQ(BarFixture::TaskRows(), (Rows{"Check email on 'Work'...", "Check email on 'Home'..."}));
  EXPECT_EQ(TaskImage(0), 0);
  EXPECT_EQ(TaskImage(1), -1);
  EXPECT_FALSE(frmTasks->isVisible());
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(BarFixture::FinishScript(server, 2)) << server.errorText();
  ASSERT_EQ(frmMain->FItems.size(), 3u);
  EXPECT_EQ(frmMain->FItems[0].Caption, "Hello (Work)");
  EXPECT_EQ(frmMain->FItems[2].Caption, "Two (Home)");
  EXPECT_EQ(frmMain->FItems[2].AccountIndex, 1);
  // MsgNum counts within the account's own mailbox: "Two" is the third item of the bar but message
  // 2 of Home.
  EXPECT_EQ(frmMain->FItems[2].MsgNum, 2);
  EXPECT_TRUE(BarFixture::TaskRows().empty());
  EXPECT_TRUE(BarFixture::ErrorRows().empty());
  EXPECT_EQ(Status(), "");
  // Each listing reaches its own account at the worker's next request.
  ASSERT_TRUE(BarFixture::WaitUntil([] { return Accounts[1].MailList.size() == 2; }));
  // Waiting for the second account is enough for both, since the first account's listing was
  // handed over at an earlier request.
  EXPECT_EQ(Accounts[0].MailList, Rows{MessageIdOfUid("a1")});
  EXPECT_EQ(Accounts[1].MailList, (Rows{MessageIdOfUid("b1"), MessageIdOfUid("b2")}));
  EXPECT_TRUE(Accounts[2].MailList.empty());
}

// The silent ports take a connection and say nothing, so a check stays the running one until
// CancelTask ends it. That holds the queue still while the rows are compared.
TEST_F(Queue, RunningTaskShowsItsStatusAndChecksAreNotQueuedTwice) {
  SilentPort a, b, c;
  bar.AddAccount("A", a.port());
  bar.AddAccount("B", b.port());
  bar.AddAccount("C", c.port(), "bob", "secret", false);
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitUntil([&] { return a.Connected(); }));
  EXPECT_EQ(Status(), "Connecting to 127.0.0.1...");
  EXPECT_EQ(BarFixture::TaskRows(), (Rows{"Check email on 'A'...", "Check email on 'B'..."}));

  // A queued check blocks every timed check, whatever its account.
  frmMain->tmrCheckTimer(nullptr);
  EXPECT_EQ(BarFixture::TaskRows().size(), 2u);
  // "All accounts" queues nothing either, yet shows the Tasks page.
  frmTasks->pcTasks->setCurrentIndex(1);
  frmMain->mnuMainCheckNowClick(MenuItem(-1).get());
  EXPECT_EQ(BarFixture::TaskRows().size(), 2u);
  EXPECT_TRUE(frmTasks->isVisible());
  EXPECT_EQ(frmTasks->pcTasks->currentIndex(), 0);
  // One account: not while its check waits or runs; an inactive one is
  // checked on demand.
  frmMain->mnuMainCheckNowClick(MenuItem(0).get());
  frmMain->mnuMainCheckNowClick(MenuItem(1).get());
  frmMain->mnuMainCheckNowClick(MenuItem(2).get());
  frmMain->mnuMainCheckNowClick(MenuItem(7).get());
  // Of the four clicks only one adds a row: 0 is running, 1 is waiting, 2 is inactive but asked
  // for by name, and 7 is no account at all.
  EXPECT_EQ(BarFixture::TaskRows(),
            (Rows{"Check email on 'A'...", "Check email on 'B'...", "Check email on 'C'..."}));
  EXPECT_FALSE(frmMain->Stick);

  // Cancel ends the running task only; it leaves with an error row, and the
  // next row becomes the running one.
  frmMain->CancelTask();
  // A connection at B's port proves that the worker has moved on, so the rows read next already
  // lack A's task.
  ASSERT_TRUE(BarFixture::WaitUntil([&] { return b.Connected(); }));
  EXPECT_EQ(BarFixture::TaskRows(), (Rows{"Check email on 'B'...", "Check email on 'C'..."}));
  EXPECT_EQ(TaskImage(0), 0);
  EXPECT_EQ(TaskImage(1), -1);
  EXPECT_EQ(BarFixture::ErrorRows(), Rows{"The task was cancelled. (A)"});
  EXPECT_EQ(frmTasks->pcTasks->currentIndex(), 1);
  frmMain->CancelTask();
  ASSERT_TRUE(BarFixture::WaitUntil([&] { return c.Connected(); }));
  frmMain->CancelTask();
  ASSERT_TRUE(BarFixture::WaitIdle());
  // The last task has gone while errors are listed: the window stays on
  // its Errors page.
  EXPECT_TRUE(frmTasks->isVisible());
  EXPECT_EQ(frmTasks->pcTasks->currentIndex(), 1);
  // One row for each of the three cancelled checks; rows of earlier failures are kept when later
  // ones arrive.
  EXPECT_EQ(BarFixture::ErrorRows().size(), 3u);
}

// The account is inactive so that Create() queues nothing and the one check is started by hand.
// The window is shown by that click and must hide again once the queue is empty and no error is
// listed.
TEST_F(Queue, LastTaskGoneWithoutErrorsHidesTheWindow) {
  ScriptedServer server;
  Login(server);
  Listing(server, {});
  Quit(server);
  server.start();
  bar.AddAccount("Work", server.port(), "bob", "secret", false);
  bar.Create();
  frmMain->mnuMainCheckNowClick(MenuItem(-1).get());
  // Tag -1 means all active accounts, and there is none, so the queue stays empty. The next click
  // names the account and does queue it.
  EXPECT_TRUE(BarFixture::TaskRows().empty());
  frmMain->mnuMainCheckNowClick(MenuItem(0).get());
  EXPECT_TRUE(frmTasks->isVisible());
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Check email on 'Work'..."});
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_FALSE(frmTasks->isVisible());
  EXPECT_TRUE(BarFixture::FinishScript(server)) << server.errorText();
}

// The first two flags set the case up; Sounds and Stick are what must come of it. Stick is also
// the value expected in FNewMail.
struct NewMailCase {
  const char* Name;
  bool PlaySound;
  bool AllRead;
  int Sounds;
  bool Stick;
};

class NewMail : public Queue, public ::testing::WithParamInterface<NewMailCase> {};

// In the SoundOn case m2 is already read and m1 and m3 are new: two new messages, yet exactly one
// sound.
TEST_P(NewMail, SoundOnceAtTheEndAndTheBarStaysOut) {
  const NewMailCase& c = GetParam();
  ScriptedServer server;
  Login(server);
  Listing(server, {"m1", "m2", "m3"});
  Header(server, 1, HeaderOf("One"));
  Header(server, 2, HeaderOf("Two"));
  Header(server, 3, HeaderOf("Three"));
  Quit(server);
  server.start();
  // Options, accounts and read lists are set before Create(), because Create() itself starts the
  // check that uses them.
  AppOptions.PlaySound = c.PlaySound;
  AppOptions.SoundFile = bar.Program.file("new mail.wav");
  const int a = bar.AddAccount("Work", server.port());
  Accounts[a].ReadList = {MessageIdOfUid("m2")};
  if (c.AllRead)
    Accounts[a].ReadList = {MessageIdOfUid("m1"), MessageIdOfUid("m2"), MessageIdOfUid("m3")};
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(BarFixture::FinishScript(server)) << server.errorText();
  ASSERT_EQ(frmMain->FItems.size(), 3u);
  // A message in the ReadList still gets its item; the list only decides the item's Read flag. m2
  // is in the list in all cases, m1 only when AllRead is set.
  EXPECT_EQ(frmMain->FItems[1].Read, true);
  EXPECT_EQ(frmMain->FItems[0].Read, c.AllRead);
  const auto sounds = bar.Desktop->Of("sound");
  ASSERT_EQ(static_cast<int>(sounds.size()), c.Sounds);
  // With no sound expected the list is empty, and sounds[0] would be out of bounds.
  if (c.Sounds) {
    EXPECT_EQ(sounds[0].Target, AppOptions.SoundFile);
  }
  EXPECT_EQ(frmMain->Stick, c.Stick);
  EXPECT_EQ(frmMain->FNewMail, c.Stick);
  // No file and no sound device: nothing is reported either way.
  EXPECT_TRUE(BarFixture::ErrorRows().empty());
}

// SoundOff shows that the bar stays out for new mail whether or not a sound is played; only
// AllAlreadyRead leaves it alone.
INSTANTIATE_TEST_SUITE_P(Checks, NewMail,
                         ::testing::Values(NewMailCase{"SoundOn", true, false, 1, true},
                                           NewMailCase{"SoundOff", false, false, 0, true},
                                           NewMailCase{"AllAlreadyRead", true, true, 0, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Nothing listens on the free port, so the connect is refused at once and no script is needed.
TEST_F(Queue, ConnectionFailureListsTheAccountAndDropsTheTask) {
  const int a = bar.AddAccount("Work", FreeLoopbackPort());
  Accounts[a].MailList = {MessageIdOfUid("kept")};
  Accounts[a].ReadList = {MessageIdOfUid("kept")};
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_EQ(BarFixture::ErrorRows(),
            Rows{"Could not connect to the mail server! (Work) The server refused the connection: "
                 "check the host name and port."});
  EXPECT_TRUE(frmTasks->isVisible());
  EXPECT_EQ(frmTasks->pcTasks->currentIndex(), 1);
  // FErrors is the bar's own list beside the rows of the tasks window; closing the window below
  // must empty it too.
  EXPECT_EQ(frmMain->FErrors.size(), 1u);
  // The failed check keeps what the account knew.
  ASSERT_TRUE(BarFixture::WaitForRequest());
  // Checked only after the worker's next request, since that is when a listing is carried into the
  // account. Checked earlier, a wrongly emptied list could go unseen.
  EXPECT_EQ(Accounts[a].MailList, Rows{MessageIdOfUid("kept")});
  EXPECT_EQ(Accounts[a].ReadList, Rows{MessageIdOfUid("kept")});
  // Close empties the error list and the bar's indicator.
  frmTasks->cmdClose->click();
  EXPECT_TRUE(frmMain->FErrors.empty());
  EXPECT_FALSE(frmTasks->isVisible());
}

// Answer is the button given to the question box. CacheFlag is the byte expected at the head of
// the cache file, and Download the expected state of the two download commands in the read window.
struct SizeCase {
  const char* Name;
  int Answer;
  const char* Command;  // what the worker then asks; nullptr: nothing
  int CacheFlag;        // -1: no cache file
  bool Download;
};

class SizeQuestion : public Queue, public ::testing::WithParamInterface<SizeCase> {};

// The first session only lists the message; the second retrieves it. The worker asks for the size
// with LIST before any text, and the answer to the box decides between TOP, RETR and going
// straight to QUIT.
TEST_P(SizeQuestion, AnswersDecideWhatIsFetched) {
  const SizeCase& c = GetParam();
  ScriptedServer server;
  Login(server);
  Listing(server, {"big"});
  Header(server, 1, HeaderOf("Large"));
  Quit(server);
  server.accept();
  Login(server);
  Confirm(server, 1, "big");
  // 204800 bytes are 200 * 1024, the "200 kb" of the question, and lie above the MaxSize of 102400
  // set below.
  server.expect("LIST 1\r\n").send("+OK 1 204800\r\n");
  // Both commands get the same reply, so the cases differ only in the command sent and in the flag
  // byte of the cache. Without a command the next line the server expects is QUIT.
  if (c.Command) {
    server.expect(std::string(c.Command) + "\r\n")
        .send("+OK\r\nSubject: Large\r\n\r\nline 1\r\n.\r\n");
  }
  Quit(server);
  server.start();
  AppOptions.MaxWarning = true;
  AppOptions.MaxSize = 100 * 1024;
  // This is the 30 both in the text of the question and in the expected "TOP 1 30".
  AppOptions.MaxLines = 30;
  AppOptions.MaxAsk = true;
  bar.Answers = {c.Answer};
  bar.AddAccount("Work", server.port());
  bar.Create();
  // The first session must have ended before the click: an open connection can serve the next task
  // too, and then the script's second login would never come.
  ASSERT_TRUE(BarFixture::WaitForQuits(server, 1));
  // Preset to the opposite of what is expected, so that the check at the end can't pass on a state
  // left unchanged.
  frmRead->tbDownload->setEnabled(!c.Download);
  // Hot spots of items start at hsFirstItem; the 0 is the index of the item clicked, which is
  // message 1.
  frmMain->FHotSpot = 0 + hsFirstItem;
  frmMain->DropdownClick();
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Retrieve email 1..."});
  EXPECT_TRUE(frmTasks->isVisible());
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(BarFixture::FinishScript(server, 2)) << server.errorText();
  ASSERT_EQ(bar.Boxes.size(), 1u);
  EXPECT_EQ(bar.Boxes[0].Text,
            "The message is larger than 100 kb (200 kb), do you want to download only the first "
            "30 lines?");
  EXPECT_EQ(bar.Boxes[0].Caption, "Retrieve message");
  EXPECT_EQ(bar.Boxes[0].Flags, unsigned(MB_YESNOCANCEL | MB_ICONQUESTION));
  EXPECT_EQ(bar.Boxes[0].Owner, frmMain);
  const std::string cache = CacheFileOf(MessageIdOfUid("big"));
  if (c.CacheFlag < 0) {
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_EQ(frmRead->Caption(), "Retrieving message...");
  } else {
    ASSERT_TRUE(std::filesystem::exists(cache));
    // The file is the flag byte followed by the message, without the "+OK" line and the closing
    // dot. The byte is built with a count because it can be zero, which would end a C string:
    // YesFirstLines gives 0 and then "Subject: Large".
    EXPECT_EQ(ReadFileBytes(cache),
              std::string(1, char(c.CacheFlag)) + "Subject: Large\r\n\r\nline 1\r\n");
  }
  EXPECT_EQ(frmRead->tbDownload->isEnabled(), c.Download);
  EXPECT_EQ(frmRead->mnuToolsDownload->isEnabled(), c.Download);
  EXPECT_TRUE(BarFixture::ErrorRows().empty());
}

// A message cut to its first lines leaves the download commands enabled, so the rest can still be
// fetched; the whole message disables them, and so does Cancel.
INSTANTIATE_TEST_SUITE_P(Answers, SizeQuestion,
                         ::testing::Values(SizeCase{"YesFirstLines", IDYES, "TOP 1 30", 0, true},
                                           SizeCase{"NoWholeMessage", IDNO, "RETR 1", 1, false},
                                           SizeCase{"CancelNothing", IDCANCEL, nullptr, -1, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A first check of five messages, then the deletions the test scripts.
class Deletion : public Queue {
 protected:
  // After is called while the script is being written, before the server starts. It adds what
  // follows the login of the second session and must end with its own Quit. The function returns
  // void because a failing ASSERT leaves it with a plain return.
  void Start(const std::function<void(ScriptedServer&)>& After) {
    Login(server);
    Listing(server, {"u1", "u2", "u3", "u4", "u5"});
    for (int n = 1; n <= 5; ++n) Header(server, n, HeaderOf("S" + std::to_string(n)));
    Quit(server);
    server.accept();
    Login(server);
    After(server);
    server.start();
    bar.AddAccount("Work", server.port());
    bar.Create();
    // Waits for the first QUIT so that the deletion queued by the test opens the second scripted
    // session.
    ASSERT_TRUE(BarFixture::WaitForQuits(server, 1));
    ASSERT_EQ(frmMain->FItems.size(), 5u);
  }

  // The message numbers in the order of the bar's items, so one comparison covers both the order
  // and the renumbering.
  std::vector<int> Numbers() const {
    std::vector<int> numbers;
    for (const TTickerItem& item : frmMain->FItems) numbers.push_back(item.MsgNum);
    return numbers;
  }

  // A member and not a local of Start, since the server must go on running for the test body. As a
  // member of the derived class it is destroyed before the bar.
  ScriptedServer server;
};

TEST_F(Deletion, DeleteOneRemovesTheItemAndRenumbersTheLaterOnes) {
  Start([](ScriptedServer& s) {
    Delete(s, 2, "u2");
    Quit(s);
  });
  // The first argument is the index of the item, counted from 0, while messages count from 1:
  // index 1 is message 2. After it goes, 3, 4 and 5 become 2, 3 and 4.
  frmMain->QueueDeleteMessage(1, 0);
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Remove email 2..."});
  EXPECT_TRUE(frmTasks->isVisible());
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(BarFixture::FinishScript(server, 2)) << server.errorText();
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(frmMain->FItems[1].Caption, "S3 (Work)");
  EXPECT_TRUE(BarFixture::ErrorRows().empty());
  EXPECT_FALSE(frmTasks->isVisible());
}

// The server keeps its numbers for the whole session, but the bar renumbers its items at each
// deletion. Going down keeps the two in step for what is still to come: with 5 and 3 gone, S2 is
// still number 2. Starting with 2 would make S3 the bar's number 2 while the server still calls it
// 3.
TEST_F(Deletion, DeleteThreeNumbersFromTheHighestDown) {
  Start([](ScriptedServer& s) {
    Delete(s, 5, "u5");
    Delete(s, 3, "u3");
    Delete(s, 2, "u2");
    Quit(s);
  });
  // Disabled first, as otherwise the check at the end would hold without the worker's message to
  // the window.
  frmMsgList->SetListEnabled(false);
  frmMain->QueueDeleteMessages({1, 2, 4}, 0, frmMsgList->Handle);
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Remove multiple messages..."});
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(BarFixture::FinishScript(server, 2)) << server.errorText();
  ASSERT_EQ(frmMain->FItems.size(), 2u);
  EXPECT_EQ(frmMain->FItems[0].Caption, "S1 (Work)");
  EXPECT_EQ(frmMain->FItems[1].Caption, "S4 (Work)");
  // S4 falls from 4 to 3 when message 3 goes, and to 2 when message 2 goes; the deletion of 5
  // doesn't touch it.
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
  // The worker's end of the task enables the list again.
  EXPECT_TRUE(BarFixture::WaitUntil([] { return frmMsgList->lvMessages->isEnabled(); }));
}

// The server's -ERR concerns one message only: the session still ends with QUIT, and neither the
// items nor their numbers change.
TEST_F(Deletion, RefusedDeletionKeepsTheItemAndSaysSo) {
  Start([](ScriptedServer& s) {
    Delete(s, 3, "u3", "-ERR locked");
    Quit(s);
  });
  frmMain->QueueDeleteMessage(2, 0);
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(BarFixture::FinishScript(server, 2)) << server.errorText();
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(BarFixture::ErrorRows(),
            Rows{"Message 3 could not be removed from the server! (Work)"});
  EXPECT_EQ(frmTasks->pcTasks->currentIndex(), 1);
}

TEST_F(Queue, RemovingAnAccountDropsItsQueuedTasksAndKeepsTheOthersOnTheirs) {
  SilentPort a, b, c;
  bar.AddAccount("A", a.port());
  bar.AddAccount("B", b.port());
  bar.AddAccount("C", c.port());
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitUntil([&] { return a.Connected(); }));
  // A deletion of B waits too; its window is told when it is dropped.
  TTickerItem item;
  // The item is made by hand because the silent ports never send a listing from which the bar
  // could make one.
  item.AccountIndex = 1;
  item.MsgNum = 4;
  item.MessageId = MessageIdOfUid("b4");
  frmMain->AddTickerItem(std::move(item));
  frmMsgList->SetListEnabled(false);
  frmMain->QueueDeleteMessages({0}, 1, frmMsgList->Handle);
  EXPECT_EQ(BarFixture::TaskRows().size(), 4u);

  // All three calls take the index the account had before its removal. Accounts closes the gap
  // first, then the queue is adjusted to the new indices, then the items of the removed account
  // go.
  DeleteAccount(1);
  frmMain->AccountRemoved(1);
  frmMain->DeleteAccountItems(1);
  EXPECT_EQ(BarFixture::TaskRows(), (Rows{"Check email on 'A'...", "Check email on 'C'..."}));
  // C's check was queued with account index 2 and must now say 1; with the old index it would
  // point past the end of the two accounts left.
  EXPECT_EQ(frmMain->FTaskQueue[1].AccountIndex, 1);
  EXPECT_TRUE(frmMain->FItems.empty());
  EXPECT_TRUE(BarFixture::WaitUntil([] { return frmMsgList->lvMessages->isEnabled(); }));
  // The running check goes on naming A; C's check runs with C's data.
  frmMain->CancelTask();
  ASSERT_TRUE(BarFixture::WaitUntil([&] { return c.Connected(); }));
  // B's port was never reached, so its check was really dropped and not merely hidden from the
  // rows.
  EXPECT_FALSE(b.Connected());
  EXPECT_EQ(BarFixture::ErrorRows(), Rows{"The task was cancelled. (A)"});
  frmMain->CancelTask();
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_EQ(BarFixture::ErrorRows(),
            (Rows{"The task was cancelled. (A)", "The task was cancelled. (C)"}));
}

TEST_F(Queue, RemovingTheAccountOfTheRunningCheckMakesItAnOrphan) {
  SilentPort silent;
  bar.AddAccount("A", silent.port());
  // B is inactive, so A's check is the only task. Its MailList is filled so that a listing stored
  // under the wrong account would show.
  const int b = bar.AddAccount("B", silent.port(), "b", "b", false);
  Accounts[b].MailList = {MessageIdOfUid("b-listed")};
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitUntil([&] { return silent.Connected(); }));
  DeleteAccount(0);
  frmMain->AccountRemoved(0);
  frmMain->DeleteAccountItems(0);
  // It stays at the head until the worker ends it.
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Check email on 'A'..."});
  frmMain->CancelTask();
  ASSERT_TRUE(BarFixture::WaitIdle());
  // Without an account the row has no name in parentheses, unlike "The task was cancelled. (A)"
  // for an account that still exists.
  EXPECT_EQ(BarFixture::ErrorRows(), Rows{"The task was cancelled."});
  // Its listing goes to no account, though B now has A's index.
  ASSERT_TRUE(BarFixture::WaitForRequest());
  EXPECT_EQ(Accounts[0].AccountName, "B");
  EXPECT_EQ(Accounts[0].MailList, Rows{MessageIdOfUid("b-listed")});
}

// Each row gives the two numbers posted and the value and maximum then expected. A size of -1 is
// unknown and leaves the bar as it was: after 5000 of 20000, the message 7000 of -1 still shows
// 5000 of 20000.
TEST_F(Queue, ProgressShowsTheShareReceived) {
  bar.Create();
  struct Row {
    WPARAM received;
    LPARAM size;
    int value;
    int maximum;
  };
  for (const Row& row :
       {Row{5000, 20000, 5000, 20000}, Row{7000, -1, 5000, 20000}, Row{900, 1000, 900, 1000}}) {
    // A posted message is handled later by the window's event loop, hence the wait instead of a
    // direct comparison.
    PostMessage(frmTasks->Handle, WM_TASKPROGRESS, row.received, row.size);
    ASSERT_TRUE(BarFixture::WaitUntil([&] {
      return frmTasks->pbProgress->value() == row.value &&
             frmTasks->pbProgress->maximum() == row.maximum;
    })) << row.received;
  }
  PostMessage(frmTasks->Handle, WM_TASKPROGRESS, 5000, 20000);
  ASSERT_TRUE(BarFixture::WaitUntil([] { return frmTasks->pbProgress->value() == 5000; }));
  EXPECT_DOUBLE_EQ(double(frmTasks->pbProgress->value()) / frmTasks->pbProgress->maximum(), 0.25);
}

TEST_F(Queue, TwoAccountsOnOneMailboxKeepTheirOwnItems) {
  ScriptedServer server;
  // Both accounts name the same mailbox; one connection serves both.
  Login(server);
  // Two listings follow one login: the second account's check goes over the connection of the
  // first. Each account asks for the header itself, although the MessageId is the same.
  Listing(server, {"same"});
  Header(server, 1, HeaderOf("Twice"));
  Listing(server, {"same"});
  Header(server, 1, HeaderOf("Twice"));
  Quit(server);
  server.accept();
  Login(server);
  // "same" has moved from number 1 to 2. Only the header of "new" is asked for, since the first
  // account already knows the other message.
  Listing(server, {"new", "same"});
  Header(server, 1, HeaderOf("New"));
  Quit(server);
  server.start();
  bar.AddAccount("First", server.port());
  bar.AddAccount("Second", server.port());
  bar.Create();
  // The shared session must be over before the click below, so that the third check logs in anew
  // as scripted.
  ASSERT_TRUE(BarFixture::WaitForQuits(server, 1));
  ASSERT_EQ(frmMain->FItems.size(), 2u);
  frmMain->mnuMainCheckNowClick(MenuItem(0).get());
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(BarFixture::FinishScript(server, 2)) << server.errorText();
  // Two items from the first session and one for "new". Matching known messages by MessageId alone
  // would also have changed the second account's number.
  ASSERT_EQ(frmMain->FItems.size(), 3u);
  // The known message of the first account moved to number 2; the second
  // account's item, same MessageId, was not checked.
  EXPECT_EQ(frmMain->FItems[0].AccountIndex, 0);
  EXPECT_EQ(frmMain->FItems[0].MsgNum, 2);
  EXPECT_EQ(frmMain->FItems[1].AccountIndex, 1);
  EXPECT_EQ(frmMain->FItems[1].MsgNum, 1);
}

TEST_F(Queue, FailedSaveBecomesAnErrorRowAndTheCheckEndsAsUsual) {
  ScriptedServer server;
  Login(server);
  Listing(server, {"n1"});
  Header(server, 1, HeaderOf("News"));
  Quit(server);
  server.start();
  // A folder where the settings file should be: every save is refused.
  SettingsFile = bar.Program.file("settings.d");
  // The folder is made before Create(), so the settings can't be written at any time during the
  // check.
  std::filesystem::create_directories(SettingsFile);
  AppOptions.PlaySound = true;
  AppOptions.SoundFile = "/nowhere/ding.wav";
  bar.AddAccount("Work", server.port());
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(BarFixture::FinishScript(server)) << server.errorText();
  const Rows errors = BarFixture::ErrorRows();
  ASSERT_EQ(errors.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // what follows the file name is left open and printed if the test fails.
  EXPECT_EQ(errors[0].rfind("Unable to write to " + SettingsFile, 0), 0u) << errors[0];
  // The request for the sound is recorded even though the file doesn't exist. It shows, with the
  // new item and Stick, that the failed save didn't cut the end of the check short.
  EXPECT_EQ(bar.Desktop->Of("sound").size(), 1u);
  EXPECT_TRUE(frmMain->Stick);
  EXPECT_EQ(frmMain->FItems.size(), 1u);
}

TEST_F(Queue, CheckAndDeletionAgainstDovecot) {
  Dovecot dovecot;
  dovecot.addUser("eve", "Other-Pass 7");
  for (const char* subject : {"First", "Second", "Third"})
    dovecot.addMessage(dovecot.user(), std::string("From: a@b\r\nSubject: ") + subject +
                                           "\r\n\r\nBody of " + subject + "\r\n");
  dovecot.addMessage("eve", "From: c@d\r\nSubject: Eve's\r\n\r\nHi\r\n");
  dovecot.start();
  bar.AddAccount("Main", dovecot.port(), dovecot.user(), dovecot.password());
  bar.AddAccount("Eve", dovecot.port(), "eve", "Other-Pass 7");
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitIdle());
  // Three messages of the first user and one of eve, in the order of the accounts; so index 3
  // below is Eve's.
  ASSERT_EQ(frmMain->FItems.size(), 4u);
  EXPECT_EQ(frmMain->FItems[3].Caption, "Eve's (Eve)");
  EXPECT_TRUE(BarFixture::ErrorRows().empty());
  frmMain->QueueDeleteMessage(1, 0);
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_EQ(frmMain->FItems.size(), 3u);
  EXPECT_EQ(frmMain->FItems[1].Caption, "Third (Main)");
  EXPECT_EQ(frmMain->FItems[1].MsgNum, 2);
  // Counted in the server's own mail folder: the deletion took effect there and not just in the
  // bar's items.
  EXPECT_EQ(dovecot.messageFiles(dovecot.user()).size(), 2u);
  // The next check agrees with the server: nothing new, nothing gone.
  frmMain->mnuMainCheckNowClick(MenuItem(0).get());
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_EQ(frmMain->FItems.size(), 3u);
  EXPECT_TRUE(BarFixture::ErrorRows().empty());
}

// --- The handlers driven directly ----------------------------------------------

class Handlers : public ::testing::Test {
 protected:
  // The idle worker must be chosen before Create(), which makes the bar's worker. Both accounts
  // are inactive, so the start-up check queues nothing and each test begins with an empty queue.
  void SetUp() override {
    BarFixture::UseIdleWorker();
    bar.AddAccount("A", 1100, "a", "a", false);
    bar.AddAccount("B", 1100, "b", "b", false);
    bar.Create();
  }

  // Hands the head to the test's worker, as the worker's request does.
  bool Take() { return BarFixture::HandOver(worker); }

  // Queues a check as a click in the menu does, with the same rules: nothing is added for an index
  // without an account.
  void Check(int Account) { frmMain->mnuMainCheckNowClick(MenuItem(Account).get()); }

  // Reports a new message as the worker would. The lines may be a local, since the handler is
  // called directly and has returned before they go. Uid serves as the subject and as the source
  // of the MessageId.
  void NewMessage(const std::string& Uid, int Num) {
    TNVLines lines = HeaderOf(Uid);
    frmMain->ThreadMessage(&worker, &lines, MessageIdOfUid(Uid), Num);
  }

  BarFixture bar;
  // Stands in for the bar's own worker: the handlers read the current task and the listing from
  // the worker passed to them, so tests set Task and Known on this one.
  TNVThread worker{30000};
};

TEST_F(Handlers, ATaskThatEndedWithoutItsLastEventLeavesAtTheNextRequest) {
  Check(0);
  Check(1);
  ASSERT_TRUE(Take());
  // The worker asks again without the check having ended.
  ASSERT_TRUE(Take());
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Check email on 'B'..."});
  EXPECT_EQ(BarFixture::ErrorRows(), Rows{"The task \"Check email on 'A'...\" did not finish."});
  EXPECT_EQ(worker.Task.AccountIndex, 1);
  // Removing the head twice takes nothing else.
  frmMain->ThreadCheckDone(&worker);
  // This check is queued but not handed over. The late error belongs to B's task, which has
  // already left, so it must not take the waiting row with it.
  Check(0);
  frmMain->ThreadError(&worker, 1, "late");
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Check email on 'A'..."});
}

// Message numbers start at 1 and item and account indices at 0. With one item and two accounts,
// each call below goes past an end or under the start, and must change neither the queue nor the
// items.
TEST_F(Handlers, IndicesOutOfRangeAreIgnored) {
  Check(0);
  ASSERT_TRUE(Take());
  NewMessage("x", 1);
  ASSERT_EQ(frmMain->FItems.size(), 1u);
  frmMain->ThreadKnownMessage(&worker, MessageIdOfUid("x"), 0);
  frmMain->ThreadKnownMessage(&worker, MessageIdOfUid("x"), -3);
  EXPECT_EQ(frmMain->FItems[0].MsgNum, 1);
  NewMessage("y", 0);
  EXPECT_EQ(frmMain->FItems.size(), 1u);
  frmMain->QueueDeleteMessage(5, 0);
  frmMain->QueueDeleteMessage(-1, 0);
  frmMain->QueueDeleteMessages({3, -2}, 9, 0);
  frmMain->mnuMainCheckNowClick(MenuItem(9).get());
  frmMain->FHotSpot = 40;
  frmMain->DropdownClick();
  frmMain->MarkRead(7, true);
  frmMain->DeleteTickerItem(3, true);
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Check email on 'A'..."});
  EXPECT_EQ(frmMain->FItems.size(), 1u);
}

TEST_F(Handlers, OrphanedCheckCreatesNothingStoresNothingPrunesNothing) {
  Accounts[1].MailList = {MessageIdOfUid("b1")};
  Check(1);
  ASSERT_TRUE(Take());
  // B still exists here, so its item is made; the same call after the removal must make none.
  NewMessage("b1", 1);
  Check(0);
  // B goes while its check runs; A's check waits behind it.
  DeleteAccount(1);
  frmMain->AccountRemoved(1);
  frmMain->DeleteAccountItems(1);
  EXPECT_TRUE(frmMain->FItems.empty());
  NewMessage("b2", 2);
  EXPECT_TRUE(frmMain->FItems.empty());
  frmMain->ThreadCheckDone(&worker);
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Check email on 'A'..."});
  // Stands for the listing the orphaned check leaves in the worker. The next request would
  // normally store it; here it must not reach account 0, whose check is handed over by that same
  // request.
  worker.Known = {"listing of B"};
  ASSERT_TRUE(Take());
  EXPECT_TRUE(Accounts[0].MailList.empty());
  EXPECT_EQ(worker.Task.AccountIndex, 0);
  EXPECT_EQ(worker.Task.User, "a");
}

TEST_F(Handlers, CheckDonePrunesOnlyTheItemsOfItsAccount) {
  Check(0);
  ASSERT_TRUE(Take());
  NewMessage("a1", 1);
  NewMessage("a2", 2);
  worker.Known = {MessageIdOfUid("a1"), MessageIdOfUid("a2")};
  frmMain->ThreadCheckDone(&worker);
  Check(1);
  ASSERT_TRUE(Take());
  NewMessage("b1", 1);
  // B's listing contains neither a1 nor a2. If pruning ignored the account, both would go here and
  // the count below would be 1, not 3.
  worker.Known = {MessageIdOfUid("b1")};
  frmMain->ThreadCheckDone(&worker);
  ASSERT_EQ(frmMain->FItems.size(), 3u);
  // A's next listing holds only a2; B's item stays.
  Check(0);
  ASSERT_TRUE(Take());
  worker.Known = {MessageIdOfUid("a2")};
  // Reported before the end of the check, as a known message keeps its item and only takes the new
  // number: a2 goes from 2 to 1, and the pruning then removes a1 alone.
  frmMain->ThreadKnownMessage(&worker, MessageIdOfUid("a2"), 1);
  frmMain->ThreadCheckDone(&worker);
  ASSERT_EQ(frmMain->FItems.size(), 2u);
  EXPECT_EQ(frmMain->FItems[0].MessageId, MessageIdOfUid("a2"));
  EXPECT_EQ(frmMain->FItems[0].MsgNum, 1);
  EXPECT_EQ(frmMain->FItems[1].MessageId, MessageIdOfUid("b1"));
}

TEST_F(Handlers, NoSizeQuestionForDownloadAllOrWithoutMaxAsk) {
  TNVTaskInfo task;
  task.Kind = tkRetrieve;
  task.AccountIndex = 0;
  task.MsgNum = 1;
  task.Extra = 1;
  frmMain->AddTask(task);
  ASSERT_TRUE(Take());
  // 9 is none of the answers 0, 1 and 2 expected below, so the first comparison proves that the
  // handler wrote one.
  std::uint8_t answer = 9;
  frmMain->ThreadAskSize(&worker, 500000, answer);
  EXPECT_EQ(answer, 0);
  AppOptions.MaxAsk = false;
  // Changed in the worker's copy of the task, because that is the task the handler is asked about;
  // the copy was made when the task was handed over.
  worker.Task.Extra = 0;
  frmMain->ThreadAskSize(&worker, 500000, answer);
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(bar.Boxes.empty());
  // Answering the size question doesn't end the task, so its row is still there.
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Retrieve email 1..."});
  // While the worker is being stopped nobody is asked: nothing is fetched.
  AppOptions.MaxAsk = true;
  worker.Terminate();
  frmMain->ThreadAskSize(&worker, 500000, answer);
  EXPECT_EQ(answer, 2);
  EXPECT_TRUE(bar.Boxes.empty());
}

}  // namespace
