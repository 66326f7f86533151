// The mail worker against a real Dovecot POP3 server on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "mail/UPOP3.h"
#include "platform/Log.h"
#include "tests/support/Dovecot.h"
#include "tests/support/TestCA.h"
#include "tests/support/WorkerWindow.h"

using ::testing::ElementsAre;

namespace {

std::string Message(int n) {
  return "From: sender" + std::to_string(n) + "@example.org\r\nTo: nvtest@example.org\r\n" +
         "Subject: message " + std::to_string(n) + "\r\n\r\nBody of message " + std::to_string(n) +
         ".\r\n.leading dot\r\n";
}

std::string Name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

class WorkerDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= Count; ++n)
      Files.push_back(Name(dovecot.addMessage(dovecot.user(), Message(n))));
    dovecot.start();
  }

  TNVTaskInfo Task(std::uint8_t Kind, std::int32_t MsgNum = -1) {
    TNVTaskInfo t = w.Task(Kind, dovecot.port(), MsgNum);
    dovecot.prepare(t);
    return t;
  }

  // Runs a check and returns the ids it listed, in order.
  std::vector<std::string> CheckAll() {
    const std::size_t before = w.Only("done").size();
    w.Add(Task(tkCheck));
    EXPECT_TRUE(w.RunAll());
    EXPECT_EQ(w.Only("done").size(), before + 1);
    const int calls = w.GetTaskCalls;
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.GetTaskCalls > calls; }, WorkerWindow::kWait));
    return w.MailLists[0];
  }

  // Names of the files still in the maildir, once Dovecot has processed QUIT.
  std::vector<std::string> FilesLeft(std::size_t expected) {
    (void)QTest::qWaitFor([&] { return dovecot.messageFiles(dovecot.user()).size() == expected; },
                          WorkerWindow::kWait);
    std::vector<std::string> names;
    for (const std::string& p : dovecot.messageFiles(dovecot.user())) names.push_back(Name(p));
    return names;
  }

  // The MessageIds the listing must give, worked out apart from the code
  // under test: Qt's MD5 of each UIDL, which Dovecot makes of the message's
  // uid and the mailbox's uid validity (%08Xu%08Xv, in lower-case digits), the validity read from
  // the header line of the maildir's dovecot-uidlist ("3 V<validity> ...").
  std::vector<std::string> ExpectedIds() {
    std::ifstream in(dovecot.maildir(dovecot.user()) + "/dovecot-uidlist");
    std::string version, validity;
    in >> version >> validity;
    EXPECT_EQ(validity.substr(0, 1), "V");
    const unsigned long v = std::stoul(validity.substr(1));
    std::vector<std::string> ids;
    for (int uid = 1; uid <= Count; ++uid) {
      char uidl[17];
      std::snprintf(uidl, sizeof uidl, "%08x%08lx", unsigned(uid), v);
      ids.push_back(QCryptographicHash::hash(QByteArray(uidl), QCryptographicHash::Md5)
                        .toHex()
                        .toStdString());
    }
    return ids;
  }

  static constexpr int Count = 10;
  Dovecot dovecot;
  WorkerWindow w;
  std::vector<std::string> Files;
};

TEST_F(WorkerDovecot, CheckReportsNewMessagesOnceAndKnownOnesByPosition) {
  const std::vector<std::string> ids = CheckAll();
  ASSERT_EQ(ids.size(), std::size_t(Count));
  EXPECT_EQ(ids, ExpectedIds());
  const std::vector<std::string> results = w.Only("result");
  ASSERT_EQ(results.size(), std::size_t(Count));
  for (int n = 1; n <= Count; ++n) {
    // The header only: From, To, Subject and the blank line after them.
    EXPECT_EQ(results[n - 1], "result " + std::to_string(n) + " " + ids[n - 1] + " lines=4");
  }
  w.Log.clear();
  EXPECT_EQ(CheckAll(), ids);
  EXPECT_TRUE(w.Only("result").empty());
  EXPECT_TRUE(w.Only("status Retrieving message information").empty());
  const std::vector<std::string> known = w.Only("known");
  ASSERT_EQ(known.size(), std::size_t(Count));
  EXPECT_EQ(known[4], "known " + ids[4] + " 5");
  // The queue ran empty between the checks, which ended the connection.
  EXPECT_EQ(w.Only("status Connecting").size(), 1u);
}

TEST_F(WorkerDovecot, RetrieveGivesTheMessageUnstuffed) {
  const std::vector<std::string> ids = CheckAll();
  TNVTaskInfo t = Task(tkRetrieve, 3);
  t.MessageIds = {ids[2]};
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.ResultIds.back(), ids[2]);
  EXPECT_THAT(w.Retrieved,
              ElementsAre("From: sender3@example.org", "To: nvtest@example.org",
                          "Subject: message 3", "", "Body of message 3.", ".leading dot"));
  EXPECT_FALSE(w.Progress.empty());
  EXPECT_EQ(w.Progress.back().second, std::int64_t(Message(3).size()));
}

TEST_F(WorkerDovecot, DeleteOneRemovesThatMessage) {
  const std::vector<std::string> ids = CheckAll();
  TNVTaskInfo t = Task(tkDeleteOne, 2);
  t.MessageIds = {ids[1]};
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("result").back(), "result 2 task=2 deleted");
  std::vector<std::string> expected = Files;
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(FilesLeft(Count - 1), expected);
}

TEST_F(WorkerDovecot, DeleteSeveralFromTheHighestDown) {
  const std::vector<std::string> ids = CheckAll();
  w.Log.clear();
  TNVTaskInfo t = Task(tkDeleteSeveral, 0);
  t.ExtraList = {"4", "7", "9"};
  t.MessageIds = {ids[3], ids[6], ids[8]};
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_THAT(w.Only("result"), ElementsAre("result 0 task=9 deleted", "result 0 task=7 deleted",
                                            "result 0 task=4 deleted", "result 1 task=-1 kept"));
  EXPECT_THAT(w.Only("status Removing"),
              ElementsAre("status Removing message 9...", "status Removing message 7...",
                          "status Removing message 4..."));
  std::vector<std::string> expected;
  for (int n = 1; n <= Count; ++n)
    if (n != 4 && n != 7 && n != 9) expected.push_back(Files[n - 1]);
  EXPECT_EQ(FilesLeft(Count - 3), expected);
}

// Another mail client deletes message 1 after the check: number 3 now names
// the message that was number 4, which must not be deleted in its place; the
// message meant, now number 2, is.
TEST_F(WorkerDovecot, NumberThatNowNamesAnotherMessageDeletesTheOneMeant) {
  const std::vector<std::string> ids = CheckAll();
  {
    TNVPOP3 other;
    dovecot.prepare(other);
    other.Connect(10000);
    other.DeleteMessage(1);
    other.Disconnect();
  }
  std::vector<std::string> expected(Files.begin() + 1, Files.end());
  ASSERT_EQ(FilesLeft(Count - 1), expected);
  TNVTaskInfo t = Task(tkDeleteOne, 3);
  t.MessageIds = {ids[2]};
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("result").back(), "result 2 task=2 deleted");
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(FilesLeft(Count - 2), expected);
}

// The same for a retrieve: it fetches the message meant, under its new
// number, and says so by its MessageId.
TEST_F(WorkerDovecot, NumberThatNowNamesAnotherMessageRetrievesTheOneMeant) {
  const std::vector<std::string> ids = CheckAll();
  ASSERT_TRUE(std::filesystem::remove(dovecot.messageFiles(dovecot.user()).front()));
  TNVTaskInfo t = Task(tkRetrieve, 3);
  t.MessageIds = {ids[2]};
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("result").back(), "result 2 lines=6 answer=0");
  EXPECT_EQ(w.ResultIds.back(), ids[2]);
  EXPECT_EQ(w.Retrieved.front(), "From: sender3@example.org");
}

TEST_F(WorkerDovecot, ApopLoginAndWrongPassword) {
  TNVTaskInfo good = Task(tkCheck);
  good.APOP = true;
  TNVTaskInfo bad = Task(tkCheck);
  bad.APOP = true;
  bad.Password = "wrong";
  w.Add(good);
  w.Add(bad);
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_EQ(w.Only("error"),
            std::vector<std::string>{"error 1 Could not connect to the mail server!"});
  EXPECT_TRUE(w.Queue.empty());
}

// A server without TLS and an account that sends its password only over
// TLS: no login reaches the server, and the error says why. Without the
// setting the same server takes the login in the clear.
TEST_F(WorkerDovecot, PasswordOnlyOverTLSLeavesAServerWithoutIt) {
  for (const bool apop : {false, true}) {
    TNVTaskInfo t = Task(tkCheck);
    t.APOP = apop;
    t.RequireTLS = true;
    w.Add(t);
  }
  TNVTaskInfo plain = Task(tkCheck);
  w.Add(plain);
  ASSERT_TRUE(w.RunAll());
  const std::string error = "error 1 Could not connect to the mail server!";
  EXPECT_EQ(w.Only("error"), (std::vector<std::string>{error, error}));
  ASSERT_EQ(w.Causes.size(), 2u);
  EXPECT_EQ(w.Causes[0].rfind("The server offers no encrypted connection", 0), 0u) << w.Causes[0];
  EXPECT_EQ(w.Causes[1], w.Causes[0]);
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_FALSE(w.Worker->SecureLogin);
  // One login in all: the one without the setting.
  const std::string log = dovecot.log();
  std::size_t logins = 0;
  for (std::size_t at = log.find("Login: "); at != std::string::npos;
       at = log.find("Login: ", at + 1))
    ++logins;
  EXPECT_EQ(logins, 1u) << log;
}

// ---- Over TLS -------------------------------------------------------------

// The worker against Dovecot over TLS, from the first byte (true) or after
// STLS: the same events, texts and results as in the clear.
class WorkerDovecotTLS : public ::testing::TestWithParam<bool> {
 protected:
  void Start(const TestCertificate& certificate) {
    dovecot.enableTls(certificate);
    for (int n = 1; n <= 3; ++n) dovecot.addMessage(dovecot.user(), Message(n));
    dovecot.start();
    w.Worker->Client->Socket.TrustFile = ca.caFile();
    if (GetParam()) w.Worker->Client->ImplicitTLSPort = dovecot.tlsPort();
  }

  TNVTaskInfo Task(std::uint8_t Kind, std::int32_t MsgNum = -1) {
    TNVTaskInfo t = w.Task(Kind, GetParam() ? dovecot.tlsPort() : dovecot.port(), MsgNum);
    dovecot.prepare(t);
    t.Port = GetParam() ? dovecot.tlsPort() : dovecot.port();
    return t;
  }

  TestCA ca;
  Dovecot dovecot;
  WorkerWindow w;
};

TEST_P(WorkerDovecotTLS, CheckAndRetrieveAsInTheClear) {
  Start(ca.issue({"127.0.0.1"}));
  // The retrieve names message 2 of the check's listing, as the bar's item
  // of it would.
  TNVGetTaskEvent handOver = w.Worker->OnGetTask;
  // By value: the worker asks again while the fixture stops it, after this
  // body has returned.
  w.Worker->OnGetTask = [this, handOver](TNVThread* s, bool& HasTask) {
    if (!w.Queue.empty() && w.Queue.front().Kind == tkRetrieve && s->Known.size() > 1)
      w.Queue.front().MessageIds = {s->Known[1]};
    handOver(s, HasTask);
  };
  w.Add(Task(tkCheck));
  w.Add(Task(tkRetrieve, 2));
  ASSERT_TRUE(w.RunAll()) << dovecot.log();
  ASSERT_EQ(w.Only("result").size(), 4u);
  const std::vector<std::string> results = w.Only("result");
  const std::string id1 = results[0].substr(9, 32);
  const std::string id2 = results[1].substr(9, 32);
  const std::string id3 = results[2].substr(9, 32);
  // One connection for both tasks.
  EXPECT_THAT(
      w.Log, ElementsAre("status Connecting to 127.0.0.1...", "status Retrieving message list...",
                         "status Retrieving message information...", "result 1 " + id1 + " lines=4",
                         "status Retrieving message information...", "result 2 " + id2 + " lines=4",
                         "status Retrieving message information...", "result 3 " + id3 + " lines=4",
                         "done", "status ", "status Retrieving message size...",
                         "status Retrieving message...", "result 2 lines=6 answer=0", "status "));
  EXPECT_THAT(w.Retrieved,
              ElementsAre("From: sender2@example.org", "To: nvtest@example.org",
                          "Subject: message 2", "", "Body of message 2.", ".leading dot"));
  ASSERT_FALSE(w.Progress.empty());
  EXPECT_EQ(w.Progress.back().second, std::int64_t(Message(2).size()));
  // The bytes received, which the progress never shows beyond the size.
  EXPECT_EQ(w.Progress.back().first, std::int64_t(Message(2).size()));
  EXPECT_NE(w.Worker->Client->Socket.TLSVersion(), "");
}

TEST_P(WorkerDovecotTLS, RefusedCertificateIsAConnectErrorWithItsCauseInTheLog) {
  std::vector<std::string> lines;
  std::mutex lock;
  const TLogSink previous = SetLogSink([&](const std::string& Line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(Line);
  });
  Start(ca.issue({"mail.example.org"}));
  w.Add(Task(tkCheck));
  const bool ran = w.RunAll();
  SetLogSink(previous);
  ASSERT_TRUE(ran);
  EXPECT_THAT(w.Log, ElementsAre("status Connecting to 127.0.0.1...",
                                 "error 1 Could not connect to the mail server!", "status "));
  EXPECT_TRUE(w.Queue.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(
      lines[0].find("Could not connect to the mail server!: EIdCertificateError: The server's "
                    "certificate was refused: The certificate is NOT trusted. The name in "
                    "the certificate does not match"),
      std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find(dovecot.password()), std::string::npos);
  EXPECT_EQ(dovecot.log().find("Login:"), std::string::npos) << dovecot.log();
  // The trusted authority, another name: the user learns the name.
  EXPECT_EQ(w.Causes, std::vector<std::string>{"The server's certificate was refused: it was "
                                               "issued to another server name."});
}

// With the setting on, the login goes over TLS (after STLS, or from the
// first byte), and the worker says that it did.
TEST_P(WorkerDovecotTLS, PasswordOnlyOverTLSLogsInOverIt) {
  Start(ca.issue({"127.0.0.1"}));
  TNVTaskInfo t = Task(tkCheck);
  t.RequireTLS = true;
  w.Add(t);
  ASSERT_TRUE(w.RunAll());
  EXPECT_EQ(w.Only("done").size(), 1u);
  EXPECT_TRUE(w.Only("error").empty());
  EXPECT_TRUE(w.Worker->SecureLogin);
  const std::string log = dovecot.log();
  const std::size_t login = log.find("Login: ");
  ASSERT_NE(login, std::string::npos) << log;
  EXPECT_NE(log.find("TLS", login), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Upgrades, WorkerDovecotTLS, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Implicit" : "STLS");
});

}  // namespace
