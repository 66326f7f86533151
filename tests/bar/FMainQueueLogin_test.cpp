// The bar's side of the login: an account that must send its password only
// over TLS (on, off, or learned at its first login over TLS and saved once),
// and the cause of each failed connect in the tasks window's error list. The
// real worker runs against the scripted server, which checks every byte.
#include "bar/FMain.h"

#include <QDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mail/UPOP3.h"
#include "platform/IniFiles.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Loopback.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCA.h"
#include "windows/FTasks.h"

namespace {

using namespace pop3script;
using Rows = std::vector<std::string>;

const std::string kConnectFailed = "Could not connect to the mail server! (Work) ";
const std::string kNoTLS =
    "The server offers no encrypted connection, and the account sends its password only over "
    "one. To send it unprotected all the same, clear \"Send the password only over an encrypted "
    "connection\" under Options, Accounts, Edit.";

// The bar's worker trusts the test's authority, and waits ReadTimeoutMs for
// a reply.
void TrustTheTestCA(int ReadTimeoutMs = 20000) {
  TfrmMain::WorkerFactory = [ReadTimeoutMs] {
    auto worker = std::make_unique<TNVThread>(30000);
    worker->Client->Socket.TrustFile = SharedTestCA().caFile();
    worker->Client->ReadTimeout = ReadTimeoutMs;
    return worker;
  };
}

// A session over STLS: "bob" logs in and lists an empty mailbox; the idle
// worker ends it.
ScriptedServer& LoginOverSTLS(ScriptedServer& s) {
  return s.greetOverSTLS("+OK POP3 ready\r\n", LoopbackCertificate())
      .expect("USER bob\r\n")
      .send("+OK\r\n")
      .expect("PASS secret\r\n")
      .send("+OK\r\n");
}

void SessionOverSTLS(ScriptedServer& s) {
  LoginOverSTLS(s);
  Listing(s, {});
  Quit(s);
}

const std::string kSessionOverSTLS =
    ScriptedServer::kCapaSTLS + "USER bob\r\nPASS secret\r\nUIDL\r\nQUIT\r\n";

bool NoLoginByteIn(const std::string& Received) {
  for (const char* word : {"USER", "PASS", "APOP", "AUTH", "secret"})
    if (Received.find(word) != std::string::npos) return false;
  return true;
}

std::string KeyInFile() {
  return TIniFile(SettingsFile).ReadString("Account=Work", "RequireTLS", "none");
}

// One check of every active account, as the timer runs it, to its end.
bool CheckAndWait(ScriptedServer& Server, int Quits) {
  frmMain->tmrCheckTimer(nullptr);
  return BarFixture::WaitIdle() && BarFixture::WaitForQuits(Server, Quits);
}

// Two sessions over STLS, then one with STLS stripped from the capabilities.
// Between the first and the second session the test takes the key out of
// the file: a learned key is written once, at the first login over TLS, and
// not again.
struct SettingCase {
  const char* Name;
  bool RequireTLS;
  bool Pending;       // the file held no key for the account
  bool LoginInClear;  // the stripped session gets USER and PASS
  bool Learns;        // the first session writes the key
};

class RequireTLSSetting : public ::testing::TestWithParam<SettingCase> {
 protected:
  BarFixture bar;
};

TEST_P(RequireTLSSetting, DecidesWhatAStrippedSessionGets) {
  const SettingCase& c = GetParam();
  ScriptedServer server;
  SessionOverSTLS(server);
  server.accept();
  SessionOverSTLS(server);
  server.accept().greet("+OK POP3 ready\r\n");
  if (c.LoginInClear) {
    server.expect("USER bob\r\n").send("+OK\r\n").expect("PASS secret\r\n").send("+OK\r\n");
    Listing(server, {});
  }
  Quit(server);
  server.start();
  TrustTheTestCA();
  const int a = bar.AddAccount("Work", server.port());
  Accounts[a].RequireTLS = c.RequireTLS;
  Accounts[a].RequireTLSPending = c.Pending;
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_TRUE(BarFixture::WaitForQuits(server, 1));
  // The next request for work carries the login over TLS into the account.
  ASSERT_TRUE(BarFixture::WaitForRequest());
  EXPECT_EQ(Accounts[a].RequireTLS, c.RequireTLS || c.Learns);
  EXPECT_FALSE(Accounts[a].RequireTLSPending);
  EXPECT_EQ(KeyInFile(), c.Learns ? "1" : "none");
  TIniFile(SettingsFile).DeleteKey("Account=Work", "RequireTLS");

  ASSERT_TRUE(CheckAndWait(server, 2));
  ASSERT_TRUE(BarFixture::WaitForRequest());
  EXPECT_EQ(KeyInFile(), "none");
  EXPECT_TRUE(BarFixture::ErrorRows().empty());

  ASSERT_TRUE(CheckAndWait(server, 3));
  EXPECT_TRUE(server.finish(5000)) << server.errorText();
  const std::string received = server.received();
  const std::string twice = kSessionOverSTLS + kSessionOverSTLS;
  ASSERT_EQ(received.substr(0, twice.size()), twice);
  const std::string stripped = received.substr(twice.size());
  if (c.LoginInClear) {
    EXPECT_EQ(stripped, "CAPA\r\nUSER bob\r\nPASS secret\r\nUIDL\r\nQUIT\r\n");
    EXPECT_TRUE(BarFixture::ErrorRows().empty());
  } else {
    EXPECT_EQ(stripped, "CAPA\r\nQUIT\r\n");
    EXPECT_TRUE(NoLoginByteIn(stripped)) << stripped;
    EXPECT_EQ(BarFixture::ErrorRows(), Rows{kConnectFailed + kNoTLS});
  }
}

INSTANTIATE_TEST_SUITE_P(Accounts, RequireTLSSetting,
                         ::testing::Values(SettingCase{"On", true, false, false, false},
                                           SettingCase{"Off", false, false, true, false},
                                           SettingCase{"Learned", false, true, false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A task queued before the account learned its setting gets it too: its
// session, stripped, hears no login. (The first session breaks off in the
// listing, so that the second task needs a connection of its own.)
TEST(RequireTLSLearned, ReachesTheTasksAlreadyQueued) {
  BarFixture bar;
  ScriptedServer server;
  LoginOverSTLS(server)
      .expect("UIDL\r\n")
      .send("+WHAT\r\n")
      .expect("QUIT\r\n")
      .accept()
      .greet("+OK POP3 ready\r\n")
      .expect("QUIT\r\n");
  TrustTheTestCA();
  const int a = bar.AddAccount("Work", server.port());
  Accounts[a].RequireTLSPending = true;
  bar.Create();
  // Queued while the first check waits for the server's greeting, with the
  // account's setting still off.
  TNVTaskInfo second = TaskFor(tkCheck, a);
  EXPECT_FALSE(second.RequireTLS);
  frmMain->AddTask(second);
  server.start();
  ASSERT_TRUE(BarFixture::WaitIdle());
  ASSERT_TRUE(BarFixture::WaitForQuits(server, 2));
  EXPECT_TRUE(server.finish(5000)) << server.errorText();
  EXPECT_EQ(server.received(),
            "CAPA\r\nSTLS\r\nUSER bob\r\nPASS secret\r\nUIDL\r\nQUIT\r\nCAPA\r\nQUIT\r\n");
  EXPECT_TRUE(Accounts[a].RequireTLS);
  EXPECT_EQ(BarFixture::ErrorRows(),
            (Rows{"Server error: Mailbox could not be checked! (Work)", kConnectFailed + kNoTLS}));
}

// Each cause of a failed connect, in the error list after the text of the
// failure and the account's name, the whole of it on screen.
struct CauseCase {
  const char* Name;
  // Scripts the server (or picks another port) and sets the account up;
  // returns the port.
  std::function<int(ScriptedServer&, TAccount&)> Setup;
  std::string Cause;
};

class ConnectFailureCause : public ::testing::TestWithParam<CauseCase> {
 protected:
  BarFixture bar;
};

TEST_P(ConnectFailureCause, ShowsInTheErrorList) {
  const CauseCase& c = GetParam();
  ScriptedServer server;
  TAccount setup;
  const int port = c.Setup(server, setup);
  server.start();
  TrustTheTestCA(1000);
  const int a = bar.AddAccount("Work", port);
  Accounts[a].RequireTLS = setup.RequireTLS;
  bar.Create();
  ASSERT_TRUE(BarFixture::WaitIdle());
  const Rows rows = BarFixture::ErrorRows();
  EXPECT_EQ(rows, Rows{kConnectFailed + c.Cause});
  ASSERT_EQ(frmTasks->lvErrors->topLevelItemCount(), 1);
  // The row is as high as its text needs in the column's width.
  QTreeWidget* list = frmTasks->lvErrors;
  const QRect row = list->visualItemRect(list->topLevelItem(0));
  const QRect text = list->fontMetrics().boundingRect(
      QRect(0, 0, list->columnWidth(0) - list->iconSize().width() - 8, 10000), Qt::TextWordWrap,
      list->topLevelItem(0)->text(0));
  EXPECT_GE(row.height(), text.height()) << row.height() << " " << text.height();
  EXPECT_EQ(frmTasks->pcTasks->currentIndex(), 1);
  for (const std::string& row : rows) EXPECT_EQ(row.find("secret"), std::string::npos) << row;
  // For people to look at.
  const QString folder = QStringLiteral(NV_BUILD_DIR "/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(frmTasks->grab().save(folder + "/FTasks-" + c.Name + ".png"));
  bar.Destroy();
  server.finish(5000);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ConnectFailureCause,
    ::testing::Values(
        CauseCase{"CertificateRefused",
                  [](ScriptedServer& s, TAccount&) {
                    s.send("+OK POP3 ready\r\n")
                        .expect("CAPA\r\n")
                        .send("+OK\r\nSTLS\r\n.\r\n")
                        .expect("STLS\r\n")
                        .send("+OK\r\n")
                        .tlsRefused(SharedTestCA().issue({"mail.example.org"}));
                    return s.port();
                  },
                  "The server's certificate was refused: it was issued to another server name."},
        CauseCase{"NoEncryption",
                  [](ScriptedServer& s, TAccount& a) {
                    a.RequireTLS = true;
                    s.greet("+OK POP3 ready\r\n").expect("QUIT\r\n");
                    return s.port();
                  },
                  kNoTLS},
        CauseCase{"LoginRefused",
                  [](ScriptedServer& s, TAccount&) {
                    s.greet("+OK POP3 ready\r\n")
                        .expect("USER bob\r\n")
                        .send("+OK\r\n")
                        .expect("PASS secret\r\n")
                        .send("-ERR [AUTH] PASS secret is wrong\r\n")
                        .expect("QUIT\r\n");
                    return s.port();
                  },
                  "The server refused the login: check the user name and password."},
        CauseCase{"NoAnswer",
                  [](ScriptedServer& s, TAccount&) {
                    s.accept();  // and no greeting
                    return s.port();
                  },
                  "The server did not answer within 1 second."},
        CauseCase{"ConnectionRefused",
                  [](ScriptedServer&, TAccount&) { return FreeLoopbackPort(); },
                  "The server refused the connection: check the host name and port."}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
