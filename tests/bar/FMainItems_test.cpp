// The bar's ticker items, read marks and cached messages: the results of
// checks, retrieves and deletions with the real worker against the scripted
// server (and Dovecot), the message list rows, the reader and the cache
// files; the rules that need an exact order of events are driven through the
// handlers themselves.
#include "bar/FMain.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bar/MessageCache.h"
#include "mail/UGlobal.h"
#include "platform/IniFiles.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Dovecot.h"
#include "tests/support/Processes.h"
#include "tests/support/ScriptedServer.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"

namespace fs = std::filesystem;

namespace {

using namespace pop3script;
using Rows = std::vector<std::string>;

// Tests name a message by the uid the server lists. The read lists, the ticker items and the cache
// file names go by the id derived from it, so expected values have to pass through here first.
std::string Id(const std::string& Uid) {
  return MessageIdOfUid(Uid);
}

std::string CacheOf(const std::string& Uid) {
  return CacheFileOf(Id(Uid));
}

// The data values of the message list's rows, in row order.
std::vector<int> RowData() {
  std::vector<int> data;
  // A row's data value is the index of its item in FItems, not the row's own position. With read
  // items left out of the list the two differ: rows S1 and S3 of three items give 0 and 2.
  for (int r = 0; r < frmMsgList->lvMessages->topLevelItemCount(); ++r)
    data.push_back(TfrmMsgList::RowData(frmMsgList->lvMessages->topLevelItem(r)));
  return data;
}

// In the rows checked below, image 0 stands for an unread message and image 2 for a read one.
std::vector<int> RowImages() {
  std::vector<int> images;
  for (int r = 0; r < frmMsgList->lvMessages->topLevelItemCount(); ++r)
    images.push_back(TfrmMsgList::RowImage(frmMsgList->lvMessages->topLevelItem(r)));
  return images;
}

std::vector<std::string> Captions() {
  std::vector<std::string> captions;
  for (const TTickerItem& item : frmMain->FItems) captions.push_back(item.Caption);
  return captions;
}

std::vector<int> Numbers() {
  std::vector<int> numbers;
  for (const TTickerItem& item : frmMain->FItems) numbers.push_back(item.MsgNum);
  return numbers;
}

std::string ShownSubject() {
  // Gives an empty string when no message is loaded, so a test can reset FMessage and then tell
  // from the subject whether something was loaded again.
  return frmRead->FMessage && frmRead->FMessage->Decoder ? frmRead->FMessage->Decoder->Subject
                                                         : std::string();
}

// Opens item Index as a click on its bar button does.
void Open(int Index) {
  // The hot spot counts from hsFirstItem, so the item's index has to be shifted by it before the
  // click handler runs.
  frmMain->FHotSpot = Index + hsFirstItem;
  frmMain->DropdownClick();
}

// Lines end in CRLF and none starts with a dot, so the text can go into a RETR answer unchanged
// and be compared byte for byte with the cache file.
std::string Message(const std::string& Subject, int Lines = 3) {
  std::string text = "From: ann@example.com\r\nSubject: " + Subject + "\r\n\r\n";
  for (int i = 0; i < Lines; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// Message n confirmed as Uid, then "RETR n" answered with Text (already
// dot-safe).
void Retrieve(ScriptedServer& Server, int Num, const std::string& Uid, const std::string& Text) {
  Confirm(Server, Num, Uid);
  // The announced size is exactly the text's length. The closing dot line is part of the protocol
  // and is not counted.
  Server.expect("LIST " + std::to_string(Num) + "\r\n")
      .send("+OK " + std::to_string(Num) + " " + std::to_string(Text.size()) + "\r\n")
      .expect("RETR " + std::to_string(Num) + "\r\n")
      .send("+OK\r\n" + Text + ".\r\n");
}

// --- With the real worker ---------------------------------------------------------

class Items : public ::testing::Test {
 protected:
  // A first check of the messages Uids (subjects S1, S2, ...), then what
  // After scripts on a second connection.
  void Start(const std::vector<std::string>& Uids,
             const std::function<void(ScriptedServer&)>& After = {}) {
    // Both connections are scripted before the server starts, and the account's lists are filled
    // before Create, because Create sets off the first check. Lists filled later would come too
    // late to decide which messages count as read or already listed.
    Login(server);
    Listing(server, Uids);
    for (std::size_t n = 1; n <= Uids.size(); ++n) {
      if (std::find(known.begin(), known.end(), Uids[n - 1]) != known.end()) continue;
      Header(server, static_cast<int>(n), HeaderOf("S" + std::to_string(n)));
    }
    Quit(server);
    if (After) {
      server.accept();
      Login(server);
      After(server);
    }
    server.start();
    account = bar.AddAccount("Work", server.port());
    for (const std::string& uid : read) Accounts[account].ReadList.push_back(Id(uid));
    for (const std::string& uid : known) Accounts[account].MailList.push_back(Id(uid));
    bar.Create();
    // The first connection's QUIT marks the end of the scripted check, so whatever a test queues
    // afterwards belongs to the connection scripted by After.
    ASSERT_TRUE(BarFixture::WaitUntil(
        [&] { return server.received().find("QUIT\r\n") != std::string::npos; }));
  }

  // Quits is the number of connections the script plays to their QUIT: two when After was given,
  // one when the test needs just the first check.
  bool Finish(int Quits = 2) { return BarFixture::FinishScript(server, Quits); }

  BarFixture bar;
  ScriptedServer server;
  int account = 0;
  std::vector<std::string> read;   // uids marked read before the start
  std::vector<std::string> known;  // uids the account lists already
};

TEST_F(Items, NewUnreadAndReadItems) {
  read = {"u2"};
  Start({"u1", "u2", "u3"});
  ASSERT_EQ(frmMain->FItems.size(), 3u);
  EXPECT_EQ(Captions(), (Rows{"S1 (Work)", "S2 (Work)", "S3 (Work)"}));
  const TTickerItem& first = frmMain->FItems[0];
  EXPECT_EQ(first.AccountIndex, 0);
  EXPECT_EQ(first.MsgNum, 1);
  EXPECT_EQ(first.MessageId, Id("u1"));
  EXPECT_FALSE(first.Read);
  EXPECT_TRUE(frmMain->FItems[1].Read);
  EXPECT_EQ(first.Hint,
            "Account: Work\r\nFrom: ann@example.com\r\nTo: bob@example.com\r\n"
            "Date: Tue, 4 Mar 2025 10:20:30 +0000");
  // Rows for the unread ones only.
  EXPECT_EQ(BarFixture::ListRows(), (Rows{"S1", "S3"}));
  // Item 1 is read and has no row, yet the row of S3 keeps data value 2, its index among all
  // items.
  EXPECT_EQ(RowData(), (std::vector<int>{0, 2}));
  EXPECT_EQ(RowImages(), (std::vector<int>{0, 0}));
  QTreeWidgetItem* row = frmMsgList->lvMessages->topLevelItem(0);
  EXPECT_EQ(row->text(1), "ann@example.com");
  EXPECT_EQ(row->text(2), "Bob (bob@example.com)");
  EXPECT_FALSE(row->text(3).isEmpty());
  EXPECT_EQ(row->text(4), "Work");
  EXPECT_TRUE(Finish(1)) << server.errorText();
}

TEST_F(Items, ShowAllDownListsReadItemsWithTheirImage) {
  // Start is not used here because Show all has to be ticked between creating the windows and the
  // check that fills the list. The account is therefore added so that Create does not check it,
  // and the check is started through the menu handler.
  Login(server);
  Listing(server, {"u1", "u2"});
  Header(server, 1, HeaderOf("S1"));
  Header(server, 2, HeaderOf("S2"));
  Quit(server);
  server.start();
  bar.AddAccount("Work", server.port(), "bob", "secret", false);
  Accounts[0].ReadList = {Id("u1")};
  bar.Create();
  frmMsgList->tbShowAll->setChecked(true);
  QAction work;
  // The menu handler takes the account from the action's Tag property; 0 is the index of the
  // account just added.
  work.setProperty("Tag", 0);
  frmMain->mnuMainCheckNowClick(&work);
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_EQ(BarFixture::ListRows(), (Rows{"S1", "S2"}));
  EXPECT_EQ(RowImages(), (std::vector<int>{2, 0}));
  // Marking read keeps the row and changes its image.
  frmMain->MarkRead(1, true);
  EXPECT_EQ(RowImages(), (std::vector<int>{2, 2}));
  EXPECT_TRUE(Finish(1)) << server.errorText();
}

TEST_F(Items, ReadMarksAreStoredAndTheLastRowHidesTheReader) {
  Start({"u1", "u2"});
  // The reader opens before the message has arrived, so this test needs no script for a second
  // connection.
  Open(1);
  ASSERT_TRUE(BarFixture::WaitUntil([] { return frmRead->isVisible(); }));
  frmMain->MarkRead(0, true);
  // With Show all off, a message marked read loses its row. The reader is on S2, whose row is
  // still there, so it stays open.
  EXPECT_EQ(BarFixture::ListRows(), Rows{"S2"});
  EXPECT_EQ(Accounts[0].ReadList, Rows{Id("u1")});
  // Read marks are stored one per key, X0, X1 and so on, numbered by their place in ReadList.
  EXPECT_EQ(TIniFile(SettingsFile).ReadString("Account=Work", "X0", ""), Id("u1"));
  EXPECT_TRUE(frmRead->isVisible());
  frmMain->MarkRead(1, true);
  EXPECT_TRUE(BarFixture::ListRows().empty());
  EXPECT_FALSE(frmRead->isVisible());
  // SelItem points at a row of the list. The row is gone once its message is marked read, so the
  // pointer has to be cleared with it.
  EXPECT_EQ(frmRead->SelItem, nullptr);
  EXPECT_EQ(TIniFile(SettingsFile).ReadString("Account=Work", "X1", ""), Id("u2"));
  // Marking again changes nothing.
  frmMain->MarkRead(1, true);
  // A second mark for the same message must not add a duplicate id: the list keeps its two
  // entries.
  EXPECT_EQ(Accounts[0].ReadList.size(), 2u);
}

TEST_F(Items, MarkAllReadMarksEveryUnreadItem) {
  read = {"u2"};
  Start({"u1", "u2", "u3", "u4"});
  frmMain->MarkAllRead();
  EXPECT_TRUE(BarFixture::ListRows().empty());
  // The mark that was there before stays in front and the new ones are appended in item order.
  // That makes u4 the fourth entry, stored under X3.
  EXPECT_EQ(Accounts[0].ReadList, (Rows{Id("u2"), Id("u1"), Id("u3"), Id("u4")}));
  for (const TTickerItem& item : frmMain->FItems) EXPECT_TRUE(item.Read);
  EXPECT_EQ(TIniFile(SettingsFile).ReadString("Account=Work", "X3", ""), Id("u4"));
}

TEST_F(Items, AMessageThatLeftTheServerTakesItsItemMarkAndCacheFile) {
  read = {"u1", "u3"};
  Start({"u1", "u2", "u3"}, [](ScriptedServer& s) {
    // The second listing lacks u1. No headers are scripted, since u2 and u3 already have items and
    // need not be fetched again.
    Listing(s, {"u2", "u3"});
    Quit(s);
  });
  // A cache file is one flag byte followed by the message text. Flag 1 says that the text is the
  // whole message.
  WriteFileBytes(CacheOf("u1"), "\x01" + Message("S1"));
  WriteFileBytes(CacheOf("u2"), "\x01" + Message("S2"));
  frmMain->mnuMainCheckNowClick(nullptr);
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(Finish()) << server.errorText();
  EXPECT_EQ(Captions(), (Rows{"S2 (Work)", "S3 (Work)"}));
  // The remaining items take the numbers of the new listing: u2 goes from 2 to 1 and u3 from 3 to
  // 2.
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Accounts[0].ReadList, Rows{Id("u3")});
  EXPECT_FALSE(fs::exists(CacheOf("u1")));
  EXPECT_TRUE(fs::exists(CacheOf("u2")));
  // Of the two items left only S2 is unread. Its row pointed at item 1 and has to point at item 0
  // now that the item before it is gone.
  EXPECT_EQ(RowData(), std::vector<int>{0});
  EXPECT_EQ(TIniFile(SettingsFile).ReadString("Account=Work", "X0", ""), Id("u3"));
  // The stored list has to shrink too. Had the old X1 stayed in the file, u3 would be listed twice
  // on the next load; the default "none" shows that the key is gone.
  EXPECT_EQ(TIniFile(SettingsFile).ReadString("Account=Work", "X1", "none"), "none");
}

TEST_F(Items, DeletingOneTakesItsMarkAndCacheFileAndRenumbersRows) {
  read = {"u2"};
  Start({"u1", "u2", "u3", "u4"}, [](ScriptedServer& s) {
    Delete(s, 2, "u2");
    Quit(s);
  });
  frmMsgList->tbShowAll->setChecked(true);
  WriteFileBytes(CacheOf("u2"), "\x01" + Message("S2"));
  // The read item gets its row as Show all would give it.
  auto* row = new QTreeWidgetItem(QStringList{"S2"});
  // The row is built by hand, so it needs the index of its item, 1, or the renumbering after the
  // deletion would not match rows to items.
  TfrmMsgList::SetRowData(row, 1);
  frmMsgList->SetRowImage(row, 2);
  frmMsgList->lvMessages->insertTopLevelItem(1, row);
  frmMain->QueueDeleteMessage(1, 0);
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(Finish()) << server.errorText();
  EXPECT_EQ(Captions(), (Rows{"S1 (Work)", "S3 (Work)", "S4 (Work)"}));
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(BarFixture::ListRows(), (Rows{"S1", "S3", "S4"}));
  // Rows behind the deleted one move down by one: S3 from 2 to 1 and S4 from 3 to 2.
  EXPECT_EQ(RowData(), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(Accounts[0].ReadList.empty());
  EXPECT_FALSE(fs::exists(CacheOf("u2")));
}

TEST_F(Items, DeletingThreeRenumbersWhatStays) {
  Start({"u1", "u2", "u3", "u4", "u5", "u6"}, [](ScriptedServer& s) {
    // Items 1, 3 and 5 are messages 2, 4 and 6, and the script expects them from the highest
    // number down.
    Delete(s, 6, "u6");
    Delete(s, 4, "u4");
    Delete(s, 2, "u2");
    Quit(s);
  });
  frmMain->QueueDeleteMessages({1, 3, 5}, 0, 0);
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(Finish()) << server.errorText();
  EXPECT_EQ(Captions(), (Rows{"S1 (Work)", "S3 (Work)", "S5 (Work)"}));
  // Each remaining message drops by the number of deleted ones before it: S3 goes from 3 to 2,
  // with message 2 gone, and S5 from 5 to 3, with 2 and 4 gone.
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(RowData(), (std::vector<int>{0, 1, 2}));
}

TEST_F(Items, RefusedOrUnconfirmedDeletionKeepsEverything) {
  read = {"u2"};
  Start({"u1", "u2", "u3"}, [](ScriptedServer& s) {
    Delete(s, 3, "u3");
    Delete(s, 2, "u2", "-ERR locked");
    // POP3 carries out deletions at QUIT. A refused QUIT therefore leaves message 3 on the server
    // although its DELE was accepted, so its item and cache file must stay as well.
    s.expect("QUIT\r\n").send("-ERR cannot commit\r\n");
  });
  WriteFileBytes(CacheOf("u3"), "\x01" + Message("S3"));
  frmMain->QueueDeleteMessages({1, 2}, 0, 0);
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(Finish()) << server.errorText();
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Accounts[0].ReadList, Rows{Id("u2")});
  EXPECT_TRUE(fs::exists(CacheOf("u3")));
  // Both messages are reported, in the order the server was asked: 3 for the failed commit, 2 for
  // the refused command.
  EXPECT_EQ(BarFixture::ErrorRows(),
            (Rows{"Message 3 could not be removed from the server! (Work)",
                  "Message 2 could not be removed from the server! (Work)"}));
}

TEST_F(Items, RetrievedMessageIsCachedAndOpenedFromTheCacheNextTime) {
  Start({"u1", "u2"}, [](ScriptedServer& s) {
    Retrieve(s, 2, "u2", Message("S2"));
    Quit(s);
  });
  // Enabled beforehand, so that finding the button disabled at the end shows that the arrival of
  // the whole message switched it off.
  frmRead->tbDownload->setEnabled(true);
  Open(1);
  EXPECT_TRUE(frmRead->isVisible());
  EXPECT_EQ(frmRead->Caption(), "Retrieving message...");
  // Button holds the index of the shown item and SelItem its row. The row is the last of two, so
  // going to the first is offered and going to the last is not.
  EXPECT_EQ(frmRead->Button, 1);
  EXPECT_EQ(frmRead->SelItem, frmMsgList->lvMessages->topLevelItem(1));
  EXPECT_TRUE(frmRead->tbFirst->isEnabled());
  EXPECT_FALSE(frmRead->tbLast->isEnabled());
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Retrieve email 2..."});
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(Finish()) << server.errorText();
  // The file keeps the CRLF line ends as they were received, with flag 1 in front for a whole
  // message. The source view below shows plain line feeds.
  EXPECT_EQ(ReadFileBytes(CacheOf("u2")), "\x01" + Message("S2"));
  EXPECT_EQ(ShownSubject(), "S2");
  EXPECT_EQ(FromScreenText(frmRead->rtfSource->toPlainText()),
            "From: ann@example.com\nSubject: S2\n\nline 0\nline 1\nline 2\n");
  EXPECT_FALSE(frmRead->tbDownload->isEnabled());

  // Next time: from the file, without a task.
  frmRead->FMessage.reset();
  Open(1);
  EXPECT_EQ(ShownSubject(), "S2");
  EXPECT_TRUE(BarFixture::TaskRows().empty());
}

struct CacheFlagCase {
  const char* Name;
  char Flag;
  bool Download;
};

class CacheFlag : public Items, public ::testing::WithParamInterface<CacheFlagCase> {};

TEST_P(CacheFlag, DecidesDownloadAll) {
  Start({"u1"});
  // The flag is put in as a string of one character. A literal holding a zero byte would end there
  // and add nothing to the file.
  WriteFileBytes(CacheOf("u1"), std::string(1, GetParam().Flag) + Message("S1"));
  // The button starts in the opposite state, so the expected one can come only from opening the
  // file.
  frmRead->tbDownload->setEnabled(!GetParam().Download);
  Open(0);
  EXPECT_EQ(frmRead->tbDownload->isEnabled(), GetParam().Download);
  EXPECT_EQ(frmRead->mnuToolsDownload->isEnabled(), GetParam().Download);
  EXPECT_EQ(ShownSubject(), "S1");
  EXPECT_TRUE(BarFixture::TaskRows().empty());
}

INSTANTIATE_TEST_SUITE_P(Flags, CacheFlag,
                         ::testing::Values(CacheFlagCase{"FirstLinesOnly", '\0', true},
                                           CacheFlagCase{"WholeMessage", '\x01', false}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct BadCacheCase {
  const char* Name;
  std::string Bytes;
};

class BadCacheFile : public Items, public ::testing::WithParamInterface<BadCacheCase> {};

TEST_P(BadCacheFile, IsRetrievedAgainAndReported) {
  Start({"u1"}, [](ScriptedServer& s) {
    Retrieve(s, 1, "u1", Message("S1"));
    Quit(s);
  });
  // Written after the first check and before the click, so the click is the first to read the
  // damaged file.
  WriteFileBytes(CacheOf("u1"), GetParam().Bytes);
  Open(0);
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Retrieve email 1..."});
  // The rows are copied before the retrieve finishes: the error comes from the click itself, which
  // then falls back to asking the server.
  const Rows errors = BarFixture::ErrorRows();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(CacheOf("u1")), std::string::npos) << errors[0];
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(Finish()) << server.errorText();
  EXPECT_EQ(ReadFileBytes(CacheOf("u1")), "\x01" + Message("S1"));
  EXPECT_EQ(ShownSubject(), "S1");
}

// The truncated text breaks off inside a line, at "li", while whole files end with a line end. The
// last case has a full text, but its flag 7 is neither 0 nor 1.
INSTANTIATE_TEST_SUITE_P(
    Files, BadCacheFile,
    ::testing::Values(BadCacheCase{"Empty", ""}, BadCacheCase{"FlagOnly", "\x01"},
                      BadCacheCase{"Truncated", "\x01Subject: S1\r\n\r\nline 0\r\nli"},
                      BadCacheCase{"BadFlag", "\x07Subject: S1\r\n\r\nline 0\r\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Items, UnreadableCacheFileIsRetrievedAgain) {
  Start({"u1"}, [](ScriptedServer& s) {
    Retrieve(s, 1, "u1", Message("S1"));
    Quit(s);
  });
  // A folder where the file should be cannot be read as a file.
  fs::create_directories(CacheOf("u1"));
  Open(0);
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Retrieve email 1..."});
  EXPECT_EQ(BarFixture::ErrorRows().size(), 1u);
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(Finish()) << server.errorText();
  EXPECT_EQ(ShownSubject(), "S1");
  // The folder stays what it was: the file could not replace it.
  EXPECT_TRUE(fs::is_directory(CacheOf("u1")));
  // One error comes from the failed read at the click and the second from the failed write after
  // the retrieve. The message is shown all the same.
  EXPECT_EQ(BarFixture::ErrorRows().size(), 2u);
}

// A pipe where the cache file should be is refused at once (a read would
// wait for a writer for ever), reported, and replaced by the retrieved file.
TEST_F(Items, ACacheFileThatIsAPipeIsRetrievedAgain) {
  Start({"u1"}, [](ScriptedServer& s) {
    Retrieve(s, 1, "u1", Message("S1"));
    Quit(s);
  });
  ASSERT_EQ(mkfifo(CacheOf("u1").c_str(), 0600), 0);
  // Should the click wait on the pipe after all, a writer ends the wait
  // and the time shows it.
  std::atomic<bool> opened{false};
  std::thread watchdog([&] {
    // A hundred waits of 50 ms make 5 seconds, more than the 4 allowed below. A click that hangs
    // on the pipe thus fails the test instead of blocking it for ever.
    for (int i = 0; i < 100 && !opened; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!opened) {
      // A non-blocking open for writing succeeds only while a reader has the pipe open. Opening
      // and closing it lets a waiting reader go on and see the end of the data.
      const int fd = open(CacheOf("u1").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  Open(0);
  const auto took = std::chrono::steady_clock::now() - start;
  // Set before the join, so that the watchdog leaves its loop at its next look, about 50 ms later
  // at most, instead of running its full time.
  opened = true;
  watchdog.join();
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_EQ(BarFixture::TaskRows(), Rows{"Retrieve email 1..."});
  const Rows errors = BarFixture::ErrorRows();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(CacheOf("u1") + ": it is not a regular file"), std::string::npos)
      << errors[0];
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(Finish()) << server.errorText();
  EXPECT_EQ(ShownSubject(), "S1");
  // A regular file now stands in the pipe's place, holding the flag and the whole message.
  EXPECT_EQ(ReadFileBytes(CacheOf("u1")), "\x01" + Message("S1"));
}

// One line is exactly 1000 bytes: 8 for the name, 990 letters and the CRLF. No blank line ever
// follows, so the header has no end.
const std::string kJunkHeader = "X-Junk: " + std::string(990, 'j') + "\r\n";

// A server that never ends the header of a new message: the check fails
// with its error row once the header's bound is passed, and the memory the
// bar's worker used stays within that bound.
TEST_F(Items, AnEndlessHeaderEndsTheCheckWithAnErrorRow) {
  // Scripted by hand because Start waits for a QUIT, and this connection breaks off in the middle
  // of the header.
  Login(server);
  Listing(server, {"u1"});
  server.expect("TOP 1 0\r\n").send("+OK\r\n").sendEndlessly(kJunkHeader, 256ll << 20);
  server.start();
  bar.AddAccount("Work", server.port());
  // Peak memory can only grow, so the difference taken after the check is what the run added to
  // the earlier peak.
  const long long before = PeakMemoryKiB();
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_EQ(BarFixture::ErrorRows(),
            Rows{"Server error: The server sent more than it announced! (Work)"});
  EXPECT_TRUE(frmMain->FItems.empty());
  // The server would stop by itself after 256 MiB. Staying below that shows that the client
  // dropped the connection first.
  EXPECT_LT(server.endlessBytes(), 256ll << 20);
  EXPECT_LT(PeakMemoryKiB() - before, 256 * 1024);
}

// Exit while a server sends a message without end: the worker's read ends
// with the connection it drops, and the shut-down is prompt.
TEST_F(Items, ExitDuringAnEndlessMessageIsPrompt) {
  Start({"u1"}, [](ScriptedServer& s) {
    Confirm(s, 1, "u1");
    // The announced 100,000,000 bytes leave room for 100,000 junk lines, so the size check cannot
    // end the retrieve before the exit does.
    s.expect("LIST 1\r\n").send("+OK 1 100000000\r\n");
    s.expect("RETR 1\r\n").send("+OK\r\n").sendEndlessly(kJunkHeader, 1ll << 30);
  });
  Open(0);
  // Waiting for more than 4 MiB makes sure that the worker is in the middle of reading when the
  // bar is destroyed.
  ASSERT_TRUE(BarFixture::WaitUntil([&] { return server.endlessBytes() > (4 << 20); }));
  const auto start = std::chrono::steady_clock::now();
  bar.Destroy();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(Items, CacheFileThatCannotBeWrittenLeavesTheOldOneWhole) {
  // With 400 lines the text is 3934 bytes, well over the 2000 byte file limit set below, so
  // writing the cache file is bound to fail part of the way.
  const std::string big = Message("S1 whole", 400);
  Start({"u1"}, [&](ScriptedServer& s) {
    Confirm(s, 1, "u1");
    s.expect("LIST 1\r\n").send("+OK 1 9000\r\n");
    s.expect("RETR 1\r\n").send("+OK\r\n" + big + ".\r\n");
    Quit(s);
  });
  // Flag 0 marks a copy holding just the first lines. The reader then offers to download the rest,
  // and the next check relies on that.
  const std::string old = std::string(1, '\0') + Message("S1 start", 1);
  WriteFileBytes(CacheOf("u1"), old);
  Open(0);
  EXPECT_TRUE(frmRead->tbDownload->isEnabled());
  // Download all, as the reader asks for it; the disk fills meanwhile.
  struct sigaction ignore {};
  struct sigaction saved_action {};
  ignore.sa_handler = SIG_IGN;
  // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
  // write fail with an error that the program can report.
  sigaction(SIGXFSZ, &ignore, &saved_action);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be put back without
  // special rights.
  small.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TNVTaskInfo task;
  task.Kind = tkRetrieve;
  task.Host = "127.0.0.1";
  task.Port = server.port();
  task.User = "bob";
  task.Password = "secret";
  task.MsgNum = 1;
  task.MessageIds = {Id("u1")};
  task.AccountIndex = 0;
  // The item is given by its index, which the reader keeps in Button, and the id in MessageIds
  // says which message is meant.
  task.Item = frmRead->Button;
  task.Extra = 1;
  frmMain->AddTask(task);
  // The result is kept, not asserted at once: a failed assertion would leave the test with the
  // file limit and the signal setting still changed for the tests that follow.
  const bool idle = BarFixture::WaitIdle();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &saved_action, nullptr);
  ASSERT_TRUE(idle);
  EXPECT_TRUE(Finish()) << server.errorText();
  EXPECT_EQ(ReadFileBytes(CacheOf("u1")), old);
  // The reader shows the new message even though it could not be stored; only the cache stays
  // behind.
  EXPECT_EQ(ShownSubject(), "S1 whole");
  const Rows errors = BarFixture::ErrorRows();
  ASSERT_EQ(errors.size(), 1u);
  // A search from the end limited to position 0 matches just at the start, so the row has to begin
  // with this text.
  EXPECT_EQ(errors[0].rfind("Unable to write to " + CacheOf("u1"), 0), 0u) << errors[0];
  // No temporary file is left behind.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(bar.Program.file("cache"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(Items, ReadOnlyCacheFolderLeavesTheOldFileWhole) {
  // Root is not bound by the permission bits, so the write would succeed and the test would prove
  // nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Start({"u1"}, [](ScriptedServer& s) {
    Retrieve(s, 1, "u1", Message("S1"));
    Quit(s);
  });
  const std::string folder = bar.Program.file("cache");
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  Open(0);
  ASSERT_TRUE(BarFixture::WaitIdle());
  // Put back before any check can end the test, since files in a folder without write permission
  // cannot be removed by an ordinary user.
  chmod(folder.c_str(), 0755);
  EXPECT_TRUE(Finish()) << server.errorText();
  // Nothing was cached beforehand, so the failed write leaves no file at all and one error row.
  EXPECT_FALSE(fs::exists(CacheOf("u1")));
  EXPECT_EQ(BarFixture::ErrorRows().size(), 1u);
}

TEST_F(Items, RetrieveResultLandsOnItsOwnItemAfterOthersWent) {
  // The low limit makes the announced 5000 bring up the size question, which gives the test a
  // moment inside the running retrieve to change the items.
  AppOptions.MaxWarning = true;
  AppOptions.MaxSize = 10;
  Start({"u1", "u2", "u3"}, [](ScriptedServer& s) {
    Confirm(s, 3, "u3");
    s.expect("LIST 3\r\n").send("+OK 3 5000\r\n");
    s.expect("RETR 3\r\n").send("+OK\r\n" + Message("S3") + ".\r\n");
    Quit(s);
  });
  Open(2);
  // While the size question is up, the first two items go (a check of
  // another kind, a deletion, the account dialog...).
  bar.Answers = {IDNO};
  bar.OnBox = [](const TMessageBoxRequest&) {
    // Index 0 is removed twice because the second item moves there once the first is gone. The
    // retrieved u3 thereby goes from index 2 to 0.
    frmMain->DeleteTickerItem(0, false);
    frmMain->DeleteTickerItem(0, false);
  };
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(Finish()) << server.errorText();
  ASSERT_EQ(frmMain->FItems.size(), 1u);
  // The result has to find its item by more than the index it was queued with: index 2 no longer
  // exists.
  EXPECT_EQ(frmRead->Button, 0);
  EXPECT_EQ(ShownSubject(), "S3");
  EXPECT_TRUE(fs::exists(CacheOf("u3")));
  EXPECT_FALSE(fs::exists(CacheOf("u1")));
}

TEST_F(Items, ItemRemovedWhileItsRetrieveRunsGetsNothing) {
  AppOptions.MaxWarning = true;
  AppOptions.MaxSize = 10;
  Start({"u1", "u2"}, [](ScriptedServer& s) {
    Confirm(s, 2, "u2");
    s.expect("LIST 2\r\n").send("+OK 2 5000\r\n");
    s.expect("RETR 2\r\n").send("+OK\r\n" + Message("S2") + ".\r\n");
    Quit(s);
  });
  Open(1);
  bar.Answers = {IDNO};
  // The item goes while its own retrieve waits for the answer. The script still sends the message,
  // so a result arrives that has no item to go to.
  bar.OnBox = [](const TMessageBoxRequest&) { frmMain->DeleteTickerItem(1, false); };
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(Finish()) << server.errorText();
  EXPECT_EQ(Captions(), Rows{"S1 (Work)"});
  EXPECT_FALSE(fs::exists(CacheOf("u2")));
  EXPECT_FALSE(frmRead->isVisible());
  // An index of -1 says that the reader belongs to no item. The late result is dropped without a
  // cache file or an error row.
  EXPECT_EQ(frmRead->Button, -1);
  EXPECT_TRUE(BarFixture::ErrorRows().empty());
}

TEST_F(Items, CheckRetrieveAndDeleteAgainstDovecot) {
  Dovecot dovecot;
  for (int i = 1; i <= 5; ++i)
    dovecot.addMessage(dovecot.user(), Message("D" + std::to_string(i), 20));
  dovecot.start();
  bar.AddAccount("Dove", dovecot.port(), dovecot.user(), dovecot.password());
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_EQ(frmMain->FItems.size(), 5u);
  Open(3);
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_EQ(ShownSubject(), "D4");
  // Taken now, because the item and its id are gone after the deletion that the path is needed to
  // check.
  const std::string cache = CacheFileOf(frmMain->FItems[3].MessageId);
  EXPECT_EQ(ReadFileBytes(cache), "\x01" + Message("D4", 20));
  frmMain->MarkRead(3, true);
  // These are D1, D3 and D4. D2 drops from number 2 to 1 and D5 from 5 to 2.
  frmMain->QueueDeleteMessages({0, 2, 3}, 0, 0);
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_EQ(Captions(), (Rows{"D2 (Dove)", "D5 (Dove)"}));
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(Accounts[0].ReadList.empty());
  EXPECT_EQ(dovecot.messageFiles(dovecot.user()).size(), 2u);
  EXPECT_TRUE(BarFixture::ErrorRows().empty());
  // A new check lets the real server number its messages afresh; the numbers worked out after the
  // deletion must agree with it.
  frmMain->mnuMainCheckNowClick(nullptr);
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_EQ(Captions(), (Rows{"D2 (Dove)", "D5 (Dove)"}));
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
}

// --- The handlers driven directly ----------------------------------------------

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before Create, so that no real worker picks up the queued tasks. They wait until
    // Take hands them to the test's own worker, and the test decides when each result arrives.
    BarFixture::UseIdleWorker();
    bar.AddAccount("A", 1100, "a", "a", false);
    bar.AddAccount("B", 1100, "b", "b", false);
    bar.AddAccount("C", 1100, "c", "c", false);
    bar.Create();
  }

  bool Take() { return BarFixture::HandOver(worker); }

  // Items of one check of Account, the uids given, numbered from 1.
  void Checked(int Account, const std::vector<std::string>& Uids) {
    // Plays a check as the worker would report it: the task is taken, each message is reported
    // with its header, and the listing is closed at the end. The uid serves as subject, so
    // captions read "a1 (A)".
    TNVTaskInfo task;
    task.Kind = tkCheck;
    task.AccountIndex = Account;
    frmMain->AddTask(task);
    ASSERT_TRUE(Take());
    int n = 0;
    for (const std::string& uid : Uids) {
      TNVLines lines = HeaderOf(uid);
      frmMain->ThreadMessage(&worker, &lines, Id(uid), ++n);
    }
    // Items of the account that are missing from Known are removed when the check is done, so the
    // ids of all its present items go in, including those from earlier checks.
    worker.Known.clear();
    for (const auto& item : frmMain->FItems)
      if (item.AccountIndex == Account) worker.Known.push_back(item.MessageId);
    frmMain->ThreadCheckDone(&worker);
  }

  // A deletion of item Index run to its result: Deleted says whether the
  // server removed it.
  void Deleted(int Index, bool Done) {
    // The outcome travels in worker.Deleted and the message comes without header lines. The id and
    // number are taken from the task, as this stands for a deletion of one message.
    frmMain->QueueDeleteMessage(Index, 0);
    ASSERT_TRUE(Take());
    worker.Deleted = Done;
    frmMain->ThreadMessage(&worker, nullptr, worker.Task.MessageIds.front(), worker.Task.MsgNum);
  }

  // A whole cached copy of every item, its subject the item's uid.
  void CacheAll() {
    // The caption "a1 (A)" is cut at its first space, which leaves the uid "a1". With these files
    // in place, opening an item needs no retrieve task.
    for (const TTickerItem& item : frmMain->FItems)
      WriteFileBytes(CacheFileOf(item.MessageId),
                     "\x01" + Message(item.Caption.substr(0, item.Caption.find(' '))));
  }

  BarFixture bar;
  TNVThread worker{30000};
};

TEST_F(Handlers, ASecondReportOfAMessageOnlyUpdatesItsNumber) {
  Checked(0, {"a1", "a2"});
  TNVTaskInfo task;
  task.AccountIndex = 0;
  frmMain->AddTask(task);
  ASSERT_TRUE(Take());
  TNVLines lines = HeaderOf("again");
  // The id is known already, so the new subject is ignored and no second item or row appears; just
  // the number changes, from 1 to 5.
  frmMain->ThreadMessage(&worker, &lines, Id("a1"), 5);
  ASSERT_EQ(frmMain->FItems.size(), 2u);
  EXPECT_EQ(frmMain->FItems[0].MsgNum, 5);
  EXPECT_EQ(frmMain->FItems[0].Caption, "a1 (A)");
  EXPECT_EQ(BarFixture::ListRows().size(), 2u);
}

TEST_F(Handlers, RemovingAnItemRenumbersRowsAndItsAccountsMessages) {
  Checked(0, {"a1", "a2", "a3"});
  Checked(1, {"b1", "b2", "b3"});
  // Removing item 3 of 6 (b1).
  frmMain->DeleteTickerItem(3, true);
  EXPECT_EQ(RowData(), (std::vector<int>{0, 1, 2, 3, 4}));
  // Of account B, b2 and b3 move from 2 and 3 to 1 and 2. The numbers of account A stay, since
  // each account counts its own messages.
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 1, 2}));
  EXPECT_EQ(BarFixture::ListRows(), (Rows{"a1", "a2", "a3", "b2", "b3"}));
  frmMain->DeleteTickerItem(0, false);
  // Passed false, the removal leaves the message numbers alone: a2 and a3 keep 2 and 3, although
  // their item indexes move down.
  EXPECT_EQ(Numbers(), (std::vector<int>{2, 3, 1, 2}));
}

TEST_F(Handlers, RemovedAccountTakesItsItemsAndTheLaterOnesMoveDown) {
  Checked(0, {"a1"});
  Checked(1, {"b1", "b2"});
  Checked(2, {"c1"});
  DeleteAccount(1);
  frmMain->AccountRemoved(1);
  frmMain->DeleteAccountItems(1);
  EXPECT_EQ(Captions(), (Rows{"a1 (A)", "c1 (C)"}));
  // The item of C pointed at account 2. With account 1 gone it has to point at 1, or its read mark
  // would be looked up in the wrong place.
  EXPECT_EQ(frmMain->FItems[1].AccountIndex, 1);
  EXPECT_EQ(RowData(), (std::vector<int>{0, 1}));
  // Read marks of the remaining account follow it.
  frmMain->MarkRead(1, false);
  EXPECT_EQ(Accounts[1].AccountName, "C");
  EXPECT_EQ(Accounts[1].ReadList, Rows{Id("c1")});
}

TEST_F(Handlers, DeletingTheShownMessageOpensTheOneAtItsRow) {
  Checked(0, {"a1", "a2", "a3"});
  CacheAll();
  Open(1);
  ASSERT_EQ(ShownSubject(), "a2");
  Deleted(1, true);
  EXPECT_TRUE(frmRead->isVisible());
  // Row 1 is now a3, so the reader moves to the message that took the deleted one's place and
  // loads it from the cache.
  EXPECT_EQ(ShownSubject(), "a3");
  EXPECT_EQ(frmRead->Button, 1);
  EXPECT_EQ(frmRead->SelItem, frmMsgList->lvMessages->topLevelItem(1));
  // The last row: the reader goes to the row that is now last.
  Deleted(1, true);
  EXPECT_EQ(ShownSubject(), "a1");
  EXPECT_EQ(frmRead->Button, 0);
  // No unread message left: the reader hides.
  Deleted(0, true);
  EXPECT_FALSE(frmRead->isVisible());
  EXPECT_TRUE(frmMain->FItems.empty());
  EXPECT_TRUE(BarFixture::TaskRows().empty());
}

TEST_F(Handlers, DeletingAnotherMessageLeavesTheReaderAlone) {
  Checked(0, {"a1", "a2", "a3"});
  CacheAll();
  Open(2);
  ASSERT_EQ(ShownSubject(), "a3");
  // Dropping the loaded message makes a reload visible: if the reader opened anything after the
  // deletion, FMessage would be set again.
  frmRead->FMessage.reset();
  Deleted(0, true);
  EXPECT_EQ(frmRead->FMessage, nullptr);
  // The reader still belongs to a3, whose index went from 2 to 1.
  EXPECT_EQ(frmRead->Button, 1);
  EXPECT_EQ(frmMain->FItems[frmRead->Button].MessageId, Id("a3"));
  EXPECT_NE(frmRead->SelItem, nullptr);
}

TEST_F(Handlers, RefusedDeletionOfTheShownMessageShowsItAgain) {
  Checked(0, {"a1", "a2"});
  CacheAll();
  Open(1);
  // Emptied first, so that the subject seen afterwards proves that the refusal loaded the message
  // again.
  frmRead->FMessage.reset();
  Deleted(1, false);
  EXPECT_TRUE(frmRead->isVisible());
  EXPECT_EQ(ShownSubject(), "a2");
  EXPECT_EQ(frmMain->FItems.size(), 2u);
  EXPECT_EQ(BarFixture::ErrorRows(), Rows{"Message 2 could not be removed from the server! (A)"});
}

TEST_F(Handlers, FailedDeletionTaskShowsTheMessageAgain) {
  Checked(0, {"a1", "a2"});
  CacheAll();
  Open(0);
  frmMain->QueueDeleteMessages({0, 1}, 0, 0);
  // Queueing the deletion of the shown message clears the reader at once, before the server has
  // answered. A failure therefore has to bring the text back.
  EXPECT_TRUE(FromScreenText(frmRead->rtfSource->toPlainText()).empty());
  ASSERT_TRUE(Take());
  frmRead->FMessage.reset();
  frmMain->ThreadError(&worker, 1, "Could not connect to the mail server!");
  EXPECT_EQ(ShownSubject(), "a1");
  EXPECT_FALSE(FromScreenText(frmRead->rtfSource->toPlainText()).empty());
}

TEST_F(Handlers, RowSteppingWrapsAround) {
  Checked(0, {"a1", "a2", "a3"});
  CacheAll();
  Open(2);
  frmMain->ReadNext();
  EXPECT_EQ(frmRead->Button, 0);
  frmMain->ReadPrevious();
  EXPECT_EQ(frmRead->Button, 2);
  frmMain->ReadFirst();
  EXPECT_EQ(frmRead->Button, 0);
  EXPECT_FALSE(frmRead->tbFirst->isEnabled());
  EXPECT_TRUE(frmRead->tbLast->isEnabled());
  frmMain->ReadLast();
  EXPECT_EQ(frmRead->Button, 2);
  EXPECT_FALSE(frmRead->tbLast->isEnabled());
  // Without a row of its own the reader does not move.
  frmMain->MarkRead(2, false);
  EXPECT_EQ(frmRead->SelItem, nullptr);
  frmMain->ReadNext();
  frmMain->ReadPrevious();
  EXPECT_EQ(frmRead->Button, 2);
}

TEST_F(Handlers, AnItemWithoutARowIsNotOpened) {
  Checked(0, {"a1"});
  frmMain->MarkRead(0, false);
  // The item still exists, but marking it read took its row away. The click neither shows the
  // reader nor queues a retrieve.
  Open(0);
  EXPECT_FALSE(frmRead->isVisible());
  EXPECT_TRUE(BarFixture::TaskRows().empty());
}

TEST_F(Handlers, ManyGoneAtOnceKeepRowsSelectionAndReader) {
  std::vector<std::string> uids;
  // Names that sort as they come: the list sorts by subject.
  for (int i = 0; i < 40; ++i) uids.push_back((i < 10 ? "m0" : "m") + std::to_string(i));
  Checked(0, uids);
  CacheAll();
  Open(39);
  QTreeWidget* list = frmMsgList->lvMessages;
  list->topLevelItem(1)->setSelected(true);
  list->topLevelItem(2)->setSelected(true);
  // The next listing keeps the odd ones.
  TNVTaskInfo task;
  task.AccountIndex = 0;
  frmMain->AddTask(task);
  ASSERT_TRUE(Take());
  worker.Known.clear();
  // The 20 even items are missing from the listing and go in one step, so rows, selection and
  // reader all have to be adjusted for many removals at once.
  for (int i = 1; i < 40; i += 2) worker.Known.push_back(Id(uids[i]));
  frmMain->ThreadCheckDone(&worker);
  ASSERT_EQ(frmMain->FItems.size(), 20u);
  EXPECT_EQ(BarFixture::ListRows().front(), "m01");
  EXPECT_EQ(BarFixture::ListRows().back(), "m39");
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(RowData(), expected);
  // Rows m01 and m02 were selected. m02 is gone, and its selection must not pass to the row that
  // took its place.
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->selectedItems().front()->text(0), "m01");
  // Item 39 had 20 even items before it, 0 to 38, so its index becomes 19.
  EXPECT_EQ(frmRead->Button, 19);
  EXPECT_EQ(frmRead->SelItem, list->topLevelItem(19));
  for (int i = 0; i < 40; i += 2) EXPECT_FALSE(fs::exists(CacheOf(uids[i])));
  EXPECT_TRUE(fs::exists(CacheOf("m39")));
}

TEST_F(Handlers, ABurstOfNewItemsEndsPainted) {
  Checked(0, {"a1"});
  // The painter keeps the scroll position within the items.
  frmMain->FScrollPos = 500;
  for (int i = 0; i < 200; ++i) {
    TTickerItem item;
    item.AccountIndex = 0;
    item.MessageId = Id("n" + std::to_string(i));
    frmMain->AddTickerItem(std::move(item));
  }
  EXPECT_TRUE(BarFixture::WaitUntil([] { return frmMain->FScrollPos <= 201; }));
}

}  // namespace
