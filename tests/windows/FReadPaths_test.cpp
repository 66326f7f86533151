// The reader as the program drives it: messages of our own served by Dovecot,
// found by the bar's check, opened through the message list (a retrieve the
// first time, the cache file the next), and the reader's commands going back
// to the bar: mark as read and move on, delete, download all, and a check
// that takes away the message on show.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bar/MessageCache.h"
#include "mail/UOptions.h"
#include "platform/IniFiles.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Dovecot.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"
#include "windows/URLLabel.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(NV_TEST_DATA_DIR) + "/reader/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ShownSubject() {
  return frmRead->FMessage ? frmRead->FMessage->Decoder->Subject : std::string();
}

QTreeWidget* List() {
  return frmMsgList->lvMessages;
}

int Rows() {
  return List()->topLevelItemCount();
}

// The subject a row shows. The list sorts its rows as the user last chose,
// so the tests find rows by what they show.
std::string RowSubject(int Row) {
  return FromScreenText(List()->topLevelItem(Row)->text(0));
}

int RowOf(const std::string& Subject) {
  for (int r = 0; r < Rows(); ++r)
    if (RowSubject(r) == Subject) return r;
  return -1;
}

// Opens row Row of the message list as a double click does.
void OpenRow(int Row) {
  QTreeWidgetItem* row = List()->topLevelItem(Row);
  ASSERT_NE(row, nullptr);
  List()->clearSelection();
  List()->setCurrentItem(row);
  row->setSelected(true);
  frmMsgList->lvMessagesDblClick(List());
}

void Open(const std::string& Subject) {
  const int row = RowOf(Subject);
  ASSERT_GE(row, 0) << Subject;
  OpenRow(row);
}

// The caption of the message at Row: its number, its subject and where it
// stands.
std::string CaptionOf(int Row) {
  std::string caption = std::to_string(Row + 1) + ". " + RowSubject(Row);
  if (Row == Rows() - 1)
    caption += " (Last message)";
  else if (Row == 0)
    caption += " (First message)";
  return caption;
}

class ReaderPaths : public ::testing::Test {
 protected:
  // Dovecot serves Files in order; the bar checks them at its creation.
  void Start(const std::vector<std::string>& Files) {
    for (const std::string& file : Files) {
      texts.push_back(Fixture(file));
      dovecot.addMessage(dovecot.user(), texts.back());
    }
    dovecot.start();
    bar.AddAccount("Dove", dovecot.port(), dovecot.user(), dovecot.password());
    ASSERT_TRUE(bar.Create());
    ASSERT_TRUE(BarFixture::WaitIdle());
    ASSERT_TRUE(BarFixture::WaitUntil([&] { return Accounts[0].MailList.size() == Files.size(); }));
    ASSERT_EQ(List()->topLevelItemCount(), static_cast<int>(Files.size()));
  }

  // Writes the cache file of every item: the whole message (Flag 1) or its
  // first lines only (0), so that opening needs no server.
  void Cache(std::uint8_t Flag) {
    for (std::size_t i = 0; i < frmMain->FItems.size(); ++i)
      WriteCacheFile(CacheFileOf(frmMain->FItems[i].MessageId), Flag, texts[i]);
  }

  BarFixture bar;
  Dovecot dovecot;
  std::vector<std::string> texts;
};

TEST_F(ReaderPaths, OpensAMessageByRetrieveThenFromTheCache) {
  Start({"plain_and_html.eml", "attachments.eml", "html_only.eml"});
  Open("With attachments");
  EXPECT_TRUE(frmRead->isVisible());
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_TRUE(BarFixture::WaitUntil([] { return !ShownSubject().empty(); }));
  EXPECT_EQ(ShownSubject(), "With attachments");
  EXPECT_EQ(frmRead->Caption(), CaptionOf(RowOf("With attachments")));
  EXPECT_EQ(frmRead->rtfSource->Text(), texts[1]);
  EXPECT_EQ(frmRead->rtfBody->Text(), "Three files follow.\r\n");
  EXPECT_EQ(frmRead->mnuAttachments->actions().size(), 2);
  EXPECT_FALSE(frmRead->cmdAttachment->isHidden());
  EXPECT_FALSE(frmRead->pnlPriority->isHidden());
  EXPECT_EQ(frmRead->urlHeaderIP->Caption(), "192.0.2.7");
  EXPECT_TRUE(frmRead->tbMarkRead->isEnabled());
  EXPECT_FALSE(frmRead->tbDownload->isEnabled());
  const std::string cache = CacheFileOf(frmMain->FItems[1].MessageId);
  EXPECT_TRUE(fs::exists(cache));

  // Closed and opened again: from the file, no task.
  frmRead->close();
  EXPECT_EQ(frmRead->FMessage, nullptr);
  Open("With attachments");
  EXPECT_TRUE(BarFixture::TaskRows().empty());
  EXPECT_EQ(ShownSubject(), "With attachments");
  EXPECT_EQ(frmRead->mnuAttachments->actions().size(), 2);
  EXPECT_EQ(frmRead->rtfSource->Text(), texts[1]);

  // The HTML message is shown stripped.
  Open("HTML only");
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_TRUE(BarFixture::WaitUntil([] { return ShownSubject() == "HTML only"; }));
  EXPECT_EQ(frmRead->Caption(), CaptionOf(RowOf("HTML only")));
  EXPECT_EQ(frmRead->rtfBody->Text().find('<'), std::string::npos);
  EXPECT_TRUE(frmRead->cmdAttachment->isHidden());
}

// A message of a few megabytes, retrieved and then read from its cache file:
// each time the window loop goes on turning while it is taken in, and the
// reader shows it whole; closed, the reader holds none of it.
TEST_F(ReaderPaths, ALargeMessageIsTakenInWhileTheWindowLoopTurns) {
  std::string large =
      "From: ann@example.org\r\nSubject: Large\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
      "Content-Type: text/plain\r\n\r\n";
  for (int i = 0; i < 20000; ++i) large += "line " + std::to_string(i) + " of the body\r\n";
  large +=
      "--b1\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n";
  for (int i = 0; i < 40000; ++i) large += std::string(76, 'A' + i % 26) + "\r\n";
  large += "--b1--\r\n";
  texts.push_back(large);
  dovecot.addMessage(dovecot.user(), large);
  dovecot.start();
  bar.AddAccount("Dove", dovecot.port(), dovecot.user(), dovecot.password());
  ASSERT_TRUE(bar.Create());
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_EQ(Rows(), 1);
  // Turns of the window loop while the decoding panel shows.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (frmRead->pnlDecoding->isVisible()) ++ticks;
  });
  tick.start(0);
  for (const char* from : {"server", "cache file"}) {
    SCOPED_TRACE(from);
    Open("Large");
    ASSERT_TRUE(BarFixture::WaitUntil([] { return ShownSubject() == "Large"; }, 60000));
    ASSERT_TRUE(BarFixture::WaitIdle());
    EXPECT_EQ(frmRead->rtfSource->Text(), large);
    EXPECT_EQ(frmRead->rtfBody->Text().substr(0, 20), "line 0 of the body\r\n");
    EXPECT_EQ(frmRead->mnuAttachments->actions().size(), 1);
    EXPECT_TRUE(frmRead->tbMarkRead->isEnabled());
    EXPECT_TRUE(fs::exists(CacheFileOf(frmMain->FItems[0].MessageId)));
    const int before = ticks;
    frmRead->close();
    EXPECT_EQ(frmRead->FMessage, nullptr);
    EXPECT_TRUE(frmRead->rtfSource->IsEmpty());
    EXPECT_TRUE(frmRead->rtfBody->IsEmpty());
    EXPECT_GT(before, 0);
    ticks = 0;
  }
  // Closed while its cache file is read: nothing is shown, nothing fetched.
  QTimer::singleShot(0, frmRead, [] { frmRead->close(); });
  Open("Large");
  EXPECT_FALSE(frmRead->isVisible());
  EXPECT_EQ(frmRead->FMessage, nullptr);
  EXPECT_TRUE(frmRead->rtfSource->IsEmpty());
  EXPECT_TRUE(BarFixture::TaskRows().empty());
}

// The reader closed while its message is retrieved waits for nothing: the
// text goes to the cache file only, and the next opening reads it there.
TEST_F(ReaderPaths, AMessageRetrievedAfterTheReaderClosedIsOnlyCached) {
  Start({"plain_and_html.eml", "attachments.eml"});
  Open("With attachments");
  ASSERT_EQ(BarFixture::TaskRows().size(), 1u);
  frmRead->close();
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_FALSE(frmRead->isVisible());
  EXPECT_EQ(frmRead->FMessage, nullptr);
  EXPECT_TRUE(frmRead->rtfSource->IsEmpty());
  EXPECT_TRUE(fs::exists(CacheFileOf(frmMain->FItems[1].MessageId)));
  Open("With attachments");
  EXPECT_TRUE(BarFixture::TaskRows().empty());
  EXPECT_EQ(ShownSubject(), "With attachments");
  EXPECT_EQ(frmRead->rtfSource->Text(), texts[1]);
}

TEST_F(ReaderPaths, ACheckThatRemovesTheShownMessageLeavesTheReaderCleared) {
  Start({"plain_and_html.eml", "two_plain.eml"});
  Cache(1);
  Open("Two plain parts");
  ASSERT_EQ(ShownSubject(), "Two plain parts");
  // Another program deletes the message on the server; the next check finds
  // it gone.
  fs::remove(dovecot.messageFiles(dovecot.user()).at(1));
  frmMain->mnuMainCheckNowClick(nullptr);
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_TRUE(BarFixture::WaitUntil([] { return frmMain->FItems.size() == 1; }));
  EXPECT_EQ(static_cast<int>(frmRead->Button), -1);
  EXPECT_EQ(frmRead->FMessage, nullptr);
  EXPECT_TRUE(frmRead->rtfBody->IsEmpty());
  EXPECT_TRUE(frmRead->rtfSource->IsEmpty());
  EXPECT_TRUE(frmRead->txtSubject->text().isEmpty());
  EXPECT_EQ(frmRead->Caption(), "No Subject");
  EXPECT_FALSE(frmRead->tbDelete->isEnabled());
  EXPECT_FALSE(frmRead->tbMarkRead->isEnabled());
  // Its commands reach no other message.
  AppOptions.DeleteConfirm = false;
  frmRead->tbDeleteClick(frmRead->tbDelete);
  frmRead->tbMarkReadClick(frmRead->tbMarkRead);
  EXPECT_TRUE(BarFixture::TaskRows().empty());
  EXPECT_FALSE(frmMain->FItems[0].Read);
}

TEST_F(ReaderPaths, MarkAsReadOnTheLastRowOpensTheFirst) {
  Start({"plain_and_html.eml", "two_plain.eml", "html_single.eml"});
  Cache(1);
  const std::string last = RowSubject(2);
  OpenRow(2);
  ASSERT_EQ(ShownSubject(), last);
  EXPECT_EQ(frmRead->Caption(), CaptionOf(2));
  frmRead->mnuMessageMarkReadClick(frmRead->mnuMessageMarkRead);
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(RowOf(last), -1);
  EXPECT_EQ(ShownSubject(), RowSubject(0));
  EXPECT_EQ(frmRead->Caption(), CaptionOf(0));
  // On the first of two rows it moves to the row below, which is then the
  // only one.
  const std::string second = RowSubject(1);
  frmRead->tbMarkReadClick(frmRead->tbMarkRead);
  EXPECT_EQ(ShownSubject(), second);
  EXPECT_EQ(frmRead->Caption(), "1. " + second + " (Last message)");
}

TEST_F(ReaderPaths, MarkAsReadOnTheOnlyRowHidesTheReader) {
  Start({"two_plain.eml"});
  Cache(1);
  OpenRow(0);
  ASSERT_TRUE(frmRead->isVisible());
  EXPECT_EQ(frmRead->Caption(), "1. Two plain parts (Last message)");
  frmRead->tbMarkReadClick(frmRead->tbMarkRead);
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  EXPECT_FALSE(frmRead->isVisible());
}

TEST_F(ReaderPaths, WhenTheRowHasGoneTheCaptionHasNoNumberAndMarkAsReadGoesToRowZero) {
  Start({"plain_and_html.eml", "two_plain.eml", "html_single.eml"});
  Cache(0);
  Open("Two plain parts");
  ASSERT_EQ(ShownSubject(), "Two plain parts");
  ASSERT_TRUE(frmRead->tbDownload->isEnabled());
  // Marked read from the bar: the row goes, the reader stays.
  frmMain->MarkRead(1, true);
  EXPECT_EQ(RowOf("Two plain parts"), -1);
  EXPECT_EQ(frmRead->SelItem, nullptr);
  // Download all: the whole message comes back while the row is gone.
  frmRead->tbDownloadClick(frmRead->tbDownload);
  EXPECT_FALSE(frmRead->tbDownload->isEnabled());
  EXPECT_TRUE(frmRead->rtfBody->IsEmpty());
  EXPECT_EQ(BarFixture::TaskRows().size(), 1u);
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_TRUE(BarFixture::WaitUntil([] { return !frmRead->rtfBody->IsEmpty(); }));
  // No number; the end mark is the one the buttons were given at opening.
  EXPECT_EQ(frmRead->Caption().rfind("Two plain parts", 0), 0u) << frmRead->Caption();
  const std::string cache = CacheFileOf(frmMain->FItems[1].MessageId);
  std::ifstream in(cache, std::ios::binary);
  EXPECT_EQ(in.get(), 1);
  // Mark as read without a row: on to row 0.
  frmRead->tbMarkReadClick(frmRead->tbMarkRead);
  EXPECT_EQ(ShownSubject(), RowSubject(0));
  EXPECT_EQ(frmRead->Caption(), CaptionOf(0));
}

TEST_F(ReaderPaths, DeleteWithoutTheQuestionQueuesAtOnceAndMovesOn) {
  Start({"plain_and_html.eml", "two_plain.eml"});
  Cache(1);
  AppOptions.DeleteConfirm = false;
  Open("Plain and HTML");
  ASSERT_EQ(ShownSubject(), "Plain and HTML");
  frmRead->mnuMessageDeleteClick(frmRead->mnuMessageDelete);
  EXPECT_TRUE(bar.Boxes.empty());
  EXPECT_FALSE(frmRead->tbDelete->isEnabled());
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_TRUE(BarFixture::WaitUntil([] { return frmMain->FItems.size() == 1; }));
  EXPECT_EQ(dovecot.messageFiles(dovecot.user()).size(), 1u);
  // The reader goes on with the message now at its row, the only one.
  ASSERT_TRUE(BarFixture::WaitUntil([] { return ShownSubject() == "Two plain parts"; }));
  EXPECT_EQ(frmRead->Caption(), "1. Two plain parts (Last message)");
}

TEST_F(ReaderPaths, DeleteAsksFirstWhenTheSettingsSaySo) {
  Start({"plain_and_html.eml"});
  Cache(1);
  AppOptions.DeleteConfirm = true;
  OpenRow(0);
  bar.Answers = {IDNO};
  frmRead->tbDeleteClick(frmRead->tbDelete);
  ASSERT_EQ(bar.Boxes.size(), 1u);
  EXPECT_EQ(bar.Boxes[0].Caption, "Delete message");
  EXPECT_TRUE(BarFixture::TaskRows().empty());
  EXPECT_EQ(ShownSubject(), "Plain and HTML");
  EXPECT_TRUE(frmRead->tbDelete->isEnabled());
}

TEST_F(ReaderPaths, TheViewCommandsStepThroughTheList) {
  Start({"plain_and_html.eml", "two_plain.eml", "html_single.eml"});
  Cache(1);
  const std::string first = RowSubject(0), middle = RowSubject(1), last = RowSubject(2);
  OpenRow(2);
  frmRead->mnuViewNextClick(frmRead->mnuViewNext);  // wraps to the first
  EXPECT_EQ(ShownSubject(), first);
  frmRead->mnuViewPrevClick(frmRead->mnuViewPrev);  // wraps to the last
  EXPECT_EQ(ShownSubject(), last);
  frmRead->mnuViewFirstClick(frmRead->mnuViewFirst);
  EXPECT_EQ(ShownSubject(), first);
  EXPECT_FALSE(frmRead->tbFirst->isEnabled());
  // On the first row its menu item does nothing.
  int firsts = 0;
  QObject::connect(frmRead->tbFirst, &QAction::triggered, [&] { ++firsts; });
  frmRead->mnuViewFirstClick(frmRead->mnuViewFirst);
  EXPECT_EQ(firsts, 0);
  frmRead->tbNextClick(frmRead->tbNext);
  EXPECT_EQ(ShownSubject(), middle);
  frmRead->mnuViewLastClick(frmRead->mnuViewLast);
  EXPECT_EQ(ShownSubject(), last);
  EXPECT_FALSE(frmRead->tbLast->isEnabled());
  frmRead->mnuViewLastClick(frmRead->mnuViewLast);
  EXPECT_EQ(ShownSubject(), last);
}

}  // namespace

namespace {

TEST_F(ReaderPaths, ThePlacementIsKeptInTheReaderSection) {
  Start({"two_plain.eml"});
  Cache(1);
  OpenRow(0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frmRead));
  frmRead->setGeometry(110, 120, 600, 420);
  frmRead->close();
  {
    const TIniFile ini(SettingsFile);
    EXPECT_EQ(ini.ReadString("Reader", "Visible", ""), "0");
    EXPECT_EQ(ini.ReadString("Reader", "NormPos", ""), "110,120,710,540");
    EXPECT_EQ(ini.ReadString("Reader", "FormVersion", ""), "0");
  }
  frmRead->setGeometry(0, 0, 500, 300);
  OpenRow(0);
  EXPECT_EQ(frmRead->geometry(), QRect(110, 120, 600, 420));
  frmRead->setGeometry(130, 140, 610, 430);
  bar.Destroy();  // the end of the run with the reader open
  const TIniFile ini(SettingsFile);
  EXPECT_EQ(ini.ReadString("Reader", "Visible", ""), "1");
  EXPECT_EQ(ini.ReadString("Reader", "NormPos", ""), "130,140,740,570");
}

}  // namespace
