// The bar's task queue and the handlers of the worker's events, with the
// real worker thread against the scripted POP3 server and Dovecot: rows of
// the tasks window, its pages, the error list, the size question, the sound
// and the slide-out, deletions and the removal of an account.
#include "bar/FMain.h"

#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "tests/support/BarFixture.h"
#include "tests/support/ScriptedServer.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"

namespace {

using namespace pop3script;

class Queue : public ::testing::Test {
 protected:
  BarFixture bar;
};

TEST_F(Queue, TimedCheckOfTwoAccounts) {
  ScriptedServer server;
  Login(server);
  Listing(server, {"a1"});
  Header(server, 1, HeaderOf("Hello"));
  Quit(server);
  server.accept();
  Login(server, "eve", "pw");
  Listing(server, {});
  Quit(server);
  server.start();
  bar.AddAccount("Work", server.port());
  bar.AddAccount("Home", server.port(), "eve", "pw");
  bar.Create();
  EXPECT_EQ(BarFixture::TaskRows(),
            (std::vector<std::string>{"Check email on 'Work'...", "Check email on 'Home'..."}));
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(BarFixture::FinishScript(server, 2)) << server.errorText();
  ASSERT_EQ(frmMain->FItems.size(), 1u);
  EXPECT_EQ(frmMain->FItems[0].Caption, "Hello (Work)");
  EXPECT_FALSE(frmTasks->isVisible());
}

}  // namespace
