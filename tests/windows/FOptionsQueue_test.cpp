// Removing an account from the options dialog while the bar's worker has
// work for it: a check that waits in the queue, a check that is running, and
// the items of the accounts that stay. The bar runs with its real worker
// against POP3 peers on 127.0.0.1.
#include "windows/FOptions.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bar/USkin.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Loopback.h"
#include "tests/support/ScriptedServer.h"
#include "windows/FMsgList.h"

namespace {

using namespace pop3script;
using Rows = std::vector<std::string>;

// A POP3 peer that the test speaks for, one step at a time, while the
// window thread runs: so a check can be held at any point.
class HeldServer {
 public:
  ~HeldServer() {
    if (FConn >= 0) ::close(FConn);
  }
  int port() const { return FListen.port(); }

  bool Accept() {
    return BarFixture::WaitUntil([this] {
      FConn = FListen.accept(0);
      if (FConn >= 0) ::fcntl(FConn, F_SETFL, O_NONBLOCK);
      return FConn >= 0;
    });
  }
  bool Send(const std::string& bytes) {
    return ::send(FConn, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Waits for the client's next line to be Line, running the window thread.
  bool Expect(const std::string& Line) {
    const bool came = BarFixture::WaitUntil([&] {
      char buf[512];
      const ssize_t n = ::recv(FConn, buf, sizeof buf, 0);
      if (n > 0) FReceived.append(buf, static_cast<std::size_t>(n));
      return FReceived.size() >= Line.size();
    });
    if (!came || FReceived.compare(0, Line.size(), Line) != 0) {
      ADD_FAILURE() << "expected " << Line << "got " << FReceived;
      return false;
    }
    FReceived.erase(0, Line.size());
    return true;
  }

 private:
  LoopbackListener FListen{"127.0.0.1", 4};
  int FConn = -1;
  std::string FReceived;
};

// One check of a mailbox holding one message.
void OneMessage(ScriptedServer& Server, const std::string& Uid, const std::string& Subject) {
  Login(Server);
  Listing(Server, {Uid});
  Header(Server, 1, HeaderOf(Subject));
  Quit(Server);
  Server.start();
}

class OptionsQueue : public ::testing::Test {
 protected:
  void SetUp() override { SkinNames = {"Default"}; }
  void TearDown() override {
    dlg.reset();
    SkinNames.clear();
  }

  // Opens the options dialog and removes account Index with a Yes; During
  // runs in the dialog's loop after the removal, before it closes.
  void RemoveInDialog(int Index, std::function<void()> During = {}) {
    dlg = NewForm<TfrmOptions>();
    QTimer::singleShot(0, [&, Index] {
      dlg->pcOptions->setCurrentWidget(dlg->tsAccounts);
      dlg->lvAccounts->setCurrentItem(dlg->lvAccounts->topLevelItem(Index));
      bar.Answers = {IDYES};
      dlg->cmdAccRemove->click();
      if (During) During();
      dlg->cmdCancel->click();
    });
    dlg->ShowModal();
  }

  std::vector<int> ItemAccounts() const {
    std::vector<int> accounts;
    for (const TTickerItem& item : frmMain->FItems) accounts.push_back(item.AccountIndex);
    return accounts;
  }
  Rows ItemCaptions() const {
    Rows captions;
    for (const TTickerItem& item : frmMain->FItems) captions.push_back(item.Caption);
    return captions;
  }

  BarFixture bar;
  std::unique_ptr<TfrmOptions> dlg;
};

TEST_F(OptionsQueue, RemovingAnAccountWhoseCheckWaitsDropsItAndTheOthersKeepTheirAccounts) {
  SilentPort a, b;
  ScriptedServer c;
  OneMessage(c, "c1", "For C");
  bar.AddAccount("A", a.port());
  bar.AddAccount("B", b.port());
  bar.AddAccount("C", c.port());
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitUntil([&] { return a.Connected(); }));
  ASSERT_EQ(BarFixture::TaskRows().size(), 3u);

  RemoveInDialog(1, [&] {
    EXPECT_EQ(BarFixture::TaskRows(), (Rows{"Check email on 'A'...", "Check email on 'C'..."}));
    EXPECT_EQ(frmMain->FTaskQueue[1].AccountIndex, 1);
  });
  ASSERT_EQ(Accounts.size(), 2u);
  EXPECT_EQ(Accounts[1].AccountName, "C");

  // A is let go; C's check runs with C's data and its message is C's.
  frmMain->CancelTask();
  EXPECT_TRUE(BarFixture::FinishScript(c)) << c.errorText();
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_FALSE(b.Connected());
  EXPECT_EQ(ItemCaptions(), Rows{"For C (C)"});
  EXPECT_EQ(ItemAccounts(), std::vector<int>{1});
  ASSERT_TRUE(BarFixture::WaitUntil([] { return !Accounts[1].MailList.empty(); }));
  EXPECT_EQ(Accounts[1].MailList, Rows{MessageIdOfUid("c1")});
  EXPECT_TRUE(Accounts[0].MailList.empty());
}

TEST_F(OptionsQueue, RemovingTheAccountOfTheRunningCheckLandsNothingOnAnother) {
  HeldServer a;
  ScriptedServer b;
  OneMessage(b, "b1", "For B");
  bar.AddAccount("A", a.port());
  bar.AddAccount("B", b.port());
  bar.Create();
  // A's check is running and has asked for the listing.
  ASSERT_TRUE(a.Accept());
  ASSERT_TRUE(a.Send("+OK POP3 ready\r\n"));
  ASSERT_TRUE(a.Expect(ScriptedServer::kCapa));
  ASSERT_TRUE(a.Send(ScriptedServer::kCapabilities));
  ASSERT_TRUE(a.Expect("USER bob\r\n"));
  ASSERT_TRUE(a.Send("+OK\r\n"));
  ASSERT_TRUE(a.Expect("PASS secret\r\n"));
  ASSERT_TRUE(a.Send("+OK logged in\r\n"));
  ASSERT_TRUE(a.Expect("UIDL\r\n"));

  RemoveInDialog(0, [&] {
    // A keeps running without an account; B now has index 0.
    EXPECT_EQ(BarFixture::TaskRows(), (Rows{"Check email on 'A'...", "Check email on 'B'..."}));
    ASSERT_EQ(Accounts.size(), 1u);
    EXPECT_EQ(Accounts[0].AccountName, "B");
    // Its new message arrives while the dialog is open.
    ASSERT_TRUE(a.Send("+OK\r\n1 a1\r\n.\r\n"));
    ASSERT_TRUE(a.Expect("TOP 1 0\r\n"));
    std::string header = "+OK\r\n";
    for (std::string_view line : HeaderOf("For A")) (header += line) += "\r\n";
    ASSERT_TRUE(a.Send(header + ".\r\n"));
    ASSERT_TRUE(a.Expect("QUIT\r\n"));
    ASSERT_TRUE(a.Send("+OK bye\r\n"));
    EXPECT_TRUE(BarFixture::FinishScript(b)) << b.errorText();
    EXPECT_TRUE(BarFixture::WaitIdle());
  });

  EXPECT_EQ(ItemCaptions(), Rows{"For B (B)"});
  EXPECT_EQ(ItemAccounts(), std::vector<int>{0});
  EXPECT_EQ(BarFixture::ListRows(), Rows{"For B"});
  ASSERT_TRUE(BarFixture::WaitUntil([] { return !Accounts[0].MailList.empty(); }));
  EXPECT_EQ(Accounts[0].MailList, Rows{MessageIdOfUid("b1")});
  EXPECT_TRUE(BarFixture::ErrorRows().empty());
}

TEST_F(OptionsQueue, RemovingTheFirstOfThreeKeepsTheOthersItemsOnTheirAccounts) {
  ScriptedServer a, b, c;
  OneMessage(a, "a1", "For A");
  OneMessage(b, "b1", "For B");
  OneMessage(c, "c1", "For C");
  bar.AddAccount("A", a.port());
  bar.AddAccount("B", b.port());
  bar.AddAccount("C", c.port());
  bar.Create();
  for (ScriptedServer* s : {&a, &b, &c})
    EXPECT_TRUE(BarFixture::FinishScript(*s)) << s->errorText();
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_EQ(ItemCaptions(), (Rows{"For A (A)", "For B (B)", "For C (C)"}));

  RemoveInDialog(0);
  EXPECT_EQ(ItemCaptions(), (Rows{"For B (B)", "For C (C)"}));
  EXPECT_EQ(ItemAccounts(), (std::vector<int>{0, 1}));
  EXPECT_EQ(BarFixture::ListRows(), (Rows{"For B", "For C"}));

  // A read mark goes to the item's own account.
  frmMain->MarkRead(1, true);
  EXPECT_EQ(Accounts[1].AccountName, "C");
  EXPECT_EQ(Accounts[1].ReadList, Rows{MessageIdOfUid("c1")});
  EXPECT_TRUE(Accounts[0].ReadList.empty());
}

}  // namespace
