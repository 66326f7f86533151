/*
 * Checks how a running program is noticed and reached by another one: through named locks, and
 * through registered messages sent to whoever listens under the same name. Both live as files in
 * the runtime folder, which the fixture points to a fresh temporary folder before each test.
 * Messages are handed over by the event loop, so the tests wait for them or let TApplication run
 * its loop.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QHostInfo>
#include <QTimer>
#include <QtTest/QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Application.h"
#include "tests/support/TempDir.h"

namespace {

// Each test gets its own runtime folder, so locks and sockets of tests that
// run at the same time never meet.
class SingleInstance : public ::testing::Test {
 protected:
  // Runs before the test's body, and so before a lock or listener looks up the folder.
  void SetUp() override {
    previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path()));
  }
  void TearDown() override { qputenv("XDG_RUNTIME_DIR", previous); }
  TempDir runtime;
  QByteArray previous;
};

// The id of a process that has ended and been reaped.
qint64 DeadPid() {
  const pid_t child = fork();
  // _exit ends the child at once, without running the exit handlers it copied from the test
  // program.
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child stays in the process table and its id still counts as
  // in use.
  waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

TEST_F(SingleInstance, TheRuntimeFolderIsTheUsers) {
  EXPECT_EQ(RuntimeFolder(), runtime.path());
}

TEST_F(SingleInstance, ANameIsHeldUntilItsHolderGoes) {
  auto first = std::make_unique<TNamedMutex>("Probe");
  EXPECT_FALSE(first->AlreadyExists());
  // A temporary that is gone at the end of the statement. The name is held by this same process,
  // so it is the holding object that counts and not the process.
  EXPECT_TRUE(TNamedMutex("Probe").AlreadyExists());
  EXPECT_FALSE(TNamedMutex("Other").AlreadyExists());
  first.reset();
  EXPECT_FALSE(TNamedMutex("Probe").AlreadyExists());
}

TEST_F(SingleInstance, ALockLeftByAProcessThatEndedDoesNotBlock) {
  // Written as a lock of this program on this host, one value a line: process id, program name,
  // host name. As the host is this one, the id can be looked up here and belongs to no running
  // process.
  const QString contents =
      QString("%1\n%2\n%3\n")
          .arg(DeadPid())
          .arg(QCoreApplication::applicationName(), QHostInfo::localHostName());
  WriteFileBytes(runtime.file("Probe.lock"), contents.toStdString());
  EXPECT_FALSE(TNamedMutex("Probe").AlreadyExists());
}

TEST_F(SingleInstance, ALockThatCannotBeMadeRefusesNothing) {
  // AlreadyExists() answers false when the lock cannot be made at all, so a broken runtime folder
  // does not look like a second running program.
  EXPECT_FALSE(TNamedMutex("NoSuchFolder/Probe").AlreadyExists());
  // A pipe where the lock should be would be waited on for ever; a folder
  // cannot be locked either.
  ASSERT_EQ(mkfifo(runtime.file("Pipe.lock").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(runtime.file("Folder.lock").c_str(), 0700), 0);
  EXPECT_FALSE(TNamedMutex("Pipe").AlreadyExists());
  EXPECT_FALSE(TNamedMutex("Folder").AlreadyExists());
}

TEST_F(SingleInstance, RegisteredNamesKeepTheirIds) {
  const auto a = RegisterWindowMessage("ProbeMessageA");
  const auto b = RegisterWindowMessage("ProbeMessageB");
  // Registered messages on Windows have numbers from 0xC000 up, and the ids here keep to that.
  EXPECT_GE(a, 0xC000u);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessage("ProbeMessageA"), a);
}

TEST_F(SingleInstance, ABroadcastNoOneReceivesIsDropped) {
  EXPECT_FALSE(BroadcastRegisteredMessage(RegisterWindowMessage("ProbeUnheard"), 0, 0));
  // This number was not registered, so there is no name under which to look for a listener.
  EXPECT_FALSE(BroadcastRegisteredMessage(0x1234, 0, 0));
}

TEST_F(SingleInstance, AListenerReceivesWithItsParameters) {
  const auto msg = RegisterWindowMessage("ProbeHeard");
  std::vector<TAppMessage> got;
  TRegisteredMessageListener listener("ProbeHeard",
                                      [&](const TAppMessage& m) { got.push_back(m); });
  ASSERT_TRUE(listener.Listening());
  EXPECT_TRUE(BroadcastRegisteredMessage(msg, 7, -9));
  EXPECT_TRUE(BroadcastRegisteredMessage(msg, 0, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 10000));
  EXPECT_EQ(got[0].Msg, msg);
  EXPECT_EQ(got[0].WParam, 7);
  // A negative value, to see that the sign survives the way.
  EXPECT_EQ(got[0].LParam, -9);
}

TEST_F(SingleInstance, ASocketLeftByAnEndedProcessIsTakenOver) {
  // A file in the place of the socket, with nobody answering behind it. The listener has to
  // replace it, or it could not listen under this name.
  WriteFileBytes(runtime.file("ProbeLeftOver"), "");
  bool heard = false;
  TRegisteredMessageListener listener("ProbeLeftOver", [&](const TAppMessage&) { heard = true; });
  ASSERT_TRUE(listener.Listening());
  EXPECT_TRUE(BroadcastRegisteredMessage(RegisterWindowMessage("ProbeLeftOver"), 0, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return heard; }, 10000));
}

TEST_F(SingleInstance, TheWindowLoopHandsRegisteredMessagesToTheApplicationHook) {
  const auto msg = RegisterWindowMessage("ProbeLoop");
  TApplication app;
  std::vector<std::uint32_t> seen;
  app.OnMessage = [&](TAppMessage& Msg, bool& Handled) {
    // The hook is handed the message as not yet handled.
    EXPECT_FALSE(Handled);
    seen.push_back(Msg.Msg);
    // Ends the loop from inside the hook, so that Run() returns and the list can be checked.
    app.Terminate();
  };
  // Fires when Run() turns the loop, so the message is not sent before the application is running.
  QTimer::singleShot(0, [&] { BroadcastRegisteredMessage(msg, 0, 0); });
  app.Run();
  EXPECT_EQ(seen, std::vector<std::uint32_t>{msg});
}
