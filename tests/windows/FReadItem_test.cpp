// The reader and the bar's items: the reader names its item by the item's
// Key, follows it while other items go, and is left cleared, with commands
// that do nothing, once its own item has gone.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <memory>
#include <sstream>
#include <string>

#include "bar/FMain.h"
#include "bar/USkin.h"
#include "mail/UOptions.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "windows/FRead.h"

namespace {

// The fixture owns the application, the reader and the skin, while AppOptions, Accounts and
// SkinData are globals that outlive a test, so SetUp resets them each time.
class ReaderItemTest : public ::testing::Test {
 protected:
  // SkinData is set before the main form is created, and the form exists before items are added to
  // it. The items a, b and c end up at indexes 0, 1 and 2.
  void SetUp() override {
    SkinData = &FSkin;
    AppOptions = TOptions();
    Accounts.clear();
    FApp = std::make_unique<TApplication>();
    FApp->CreateForm(frmMain);
    reader = NewForm<TfrmRead>();
    for (const char* id : {"a", "b", "c"}) {
      TTickerItem item;
      item.MessageId = id;
      item.Caption = id;
      frmMain->AddTickerItem(std::move(item));
    }
  }
  // The answerer goes first because the tests' lambdas capture their locals by reference. The
  // reader is destroyed while frmMain still exists, and SkinData is nulled because FSkin dies with
  // the fixture.
  void TearDown() override {
    SetMessageBoxAnswerer({});
    reader.reset();
    frmMain->StopWorker();
    FApp->DestroyForms();
    FApp.reset();
    SkinData = nullptr;
  }

  // Points the reader at an item and loads a fixed message from memory, with no server involved.
  // Its two parts, split by the boundary "b", give the body text "body" and one attachment, a.txt.
  void Show(int index) {
    reader->ClearMessage();
    reader->Button = index;
    reader->EnableToolbar(false);
    std::istringstream stream(
        "Subject: shown\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Type: text/plain\r\n\r\nbody\r\n--b\r\nContent-Disposition: attachment; "
        "filename=a.txt\r\n\r\nfile\r\n--b--\r\n");
    reader->LoadMessage(stream);
    reader->EnableToolbar(true);
  }

  TSkinData FSkin;
  std::unique_ptr<TApplication> FApp;
  std::unique_ptr<TfrmRead> reader;
};

TEST_F(ReaderItemTest, ButtonFollowsItsItemWhileOthersGo) {
  reader->Button = 2;
  EXPECT_EQ(reader->Button.Key(), frmMain->FItems[2].Key);
  // With index 0 gone, item c moves from 2 to 1, and Button must report the new index without
  // being assigned again.
  frmMain->DeleteTickerItem(0, false);
  EXPECT_EQ(static_cast<int>(reader->Button), 1);
  EXPECT_EQ(frmMain->FItems[reader->Button].MessageId, "c");
  reader->Button = -1;
  EXPECT_EQ(static_cast<int>(reader->Button), -1);
  EXPECT_EQ(reader->Button.Key(), 0u);
  // An index past the end reads back as -1, just like an explicit -1.
  reader->Button = 99;
  EXPECT_EQ(static_cast<int>(reader->Button), -1);
}

TEST_F(ReaderItemTest, AReaderWhoseItemHasGoneIsLeftCleared) {
  Show(1);
  ASSERT_EQ(reader->rtfBody->Text(), "body\r\n");
  ASSERT_EQ(reader->mnuAttachments->actions().size(), 1);
  // The key is saved before the deletion, since Button no longer yields it afterwards.
  const std::uint64_t key = reader->Button.Key();
  // A check finds the message gone from the server.
  frmMain->DeleteTickerItem(1, false);
  EXPECT_EQ(static_cast<int>(reader->Button), -1);
  // The bar points the reader's Button at its item again after the change.
  reader->Button = frmMain->ItemIndexOfKey(key);
  EXPECT_EQ(reader->FMessage, nullptr);
  EXPECT_TRUE(reader->rtfBody->IsEmpty());
  EXPECT_TRUE(reader->txtSubject->text().isEmpty());
  EXPECT_TRUE(reader->mnuAttachments->actions().isEmpty());
  EXPECT_TRUE(reader->cmdAttachment->isHidden());
  EXPECT_EQ(reader->Caption(), "No Subject");
  for (QAction* b : {reader->tbMarkRead, reader->tbDelete, reader->tbPrevious, reader->tbNext,
                     reader->tbDownload})
    EXPECT_FALSE(b->isEnabled());
}

TEST_F(ReaderItemTest, CommandsOnAGoneItemDoNothing) {
  Show(0);
  // The handlers below are called directly, so they must cope with the missing item even though
  // the buttons are disabled.
  frmMain->DeleteTickerItem(0, false);
  // With confirmation on and a Yes ready, a delete that went ahead would show up in the asked
  // count.
  AppOptions.DeleteConfirm = true;
  int asked = 0;
  SetMessageBoxAnswerer([&](const TMessageBoxRequest&) {
    ++asked;
    return IDYES;
  });
  // Counted after the deletion, so that only tasks queued by the three commands could change it.
  const std::size_t tasks = frmMain->FTaskQueue.size();
  reader->tbDeleteClick(reader->tbDelete);
  reader->tbMarkReadClick(reader->tbMarkRead);
  reader->tbDownloadClick(reader->tbDownload);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(frmMain->FTaskQueue.size(), tasks);
  EXPECT_EQ(frmMain->FItems.size(), 2u);
}

TEST_F(ReaderItemTest, TheDeleteQuestionAnsweredNoLeavesEverything) {
  Show(1);
  AppOptions.DeleteConfirm = true;
  // A copy of the request, kept so that its fields can be checked after the handler returns.
  TMessageBoxRequest seen{};
  SetMessageBoxAnswerer([&](const TMessageBoxRequest& request) {
    seen = request;
    return IDNO;
  });
  reader->tbDeleteClick(reader->tbDelete);
  EXPECT_EQ(seen.Owner, reader.get());
  EXPECT_EQ(seen.Caption, "Delete message");
  EXPECT_EQ(seen.Text,
            "Are you sure you want to delete this message?\r\n\r\nNote: The message will be "
            "removed from the server, \r\nthis action can not be reversed!");
  EXPECT_EQ(seen.Flags, MB_YESNO | MB_ICONQUESTION);
  // After a No the toolbar and the body must be as they were, ready for further use.
  EXPECT_TRUE(reader->tbDelete->isEnabled());
  EXPECT_EQ(reader->rtfBody->Text(), "body\r\n");
}

}  // namespace
