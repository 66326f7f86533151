// The POP3 client against a real Dovecot server started for each test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mail/IdPOP3.h"
#include "tests/support/Dovecot.h"
#include "tests/support/TestCA.h"

namespace {

// The lines of a stored message as a POP3 client hands them on: split at LF,
// the one CR before each LF dropped, no line after the final line end.
TNVLines LinesOf(const std::string& bytes) {
  // "a\r\n\r\nb" gives "a", "" and "b": blank lines are kept, and a last line without LF still
  // counts.
  TNVLines lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    // The end of the text stands in for a missing last LF; start then lands past the end and the
    // loop stops.
    if (lf == std::string::npos) lf = bytes.size();
    size_t end = lf;
    // The test end > start keeps an empty line from looking at the byte before its own start.
    if (end > start && bytes[end - 1] == '\r') --end;
    lines.push_back(bytes.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// The subject is also the left part of the Message-ID, so it must suit both places. The body has
// to bring its own CRLF line ends.
std::string Message(const std::string& subject, const std::string& body) {
  return "From: Sender <sender@example.org>\r\nTo: nvtest@example.org\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + body;
}

// The header lines of a message (up to the blank line), as TOP n 0 gives them
// with the blank line.
TNVLines HeaderOf(const TNVLines& lines, size_t bodyLines) {
  TNVLines out;
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    out.push_back(lines[i]);
    if (lines[i].empty()) break;
  }
  // Here i is the index of the blank line, so k = 1 is the first body line. Asking for more lines
  // than the body has gives the whole body, as TOP does.
  for (size_t k = 1; k <= bodyLines && i + k < lines.size(); ++k) out.push_back(lines[i + k]);
  return out;
}

// Gives each test its own server and mailbox. FMessages[i] is message number i + 1, and a message
// that a test adds before logging in becomes number 4.
class DovecotPOP3 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "dots" body has lines that POP3 must stuff with an extra dot, among them a lone "." that
    // would otherwise end the reply early. The 30 body lines of "lines" are more than the largest
    // TOP count used, so TOP really has to cut.
    FMessages = {Message("first", "Hello.\r\n"),
                 Message("dots", ".\r\n..\r\n.leading dot\r\n. blank\r\n...three\r\nend\r\n"),
                 Message("lines", LinesBody(30))};
    for (const auto& m : FMessages) FDovecot.addMessage(FDovecot.user(), m);
    FDovecot.start();
  }

  static std::string LinesBody(int n) {
    std::string body;
    for (int i = 1; i <= n; ++i) body += "body line " + std::to_string(i) + "\r\n";
    return body;
  }

  // Connect both opens the connection and logs in, so the login method has to be chosen before it.
  // Errors are left to the caller, which can then add the server's log to the failure.
  void Login(TNVPOP3& client, bool apop) {
    FDovecot.prepare(client);
    client.APOP = apop;
    client.Connect(10000);
  }

  Dovecot FDovecot;
  std::vector<std::string> FMessages;
};

TEST_F(DovecotPOP3, PlainAndAPOPLoginsBothList) {
  for (bool apop : {false, true}) {
    TNVPOP3 client;
    ASSERT_NO_THROW(Login(client, apop)) << FDovecot.log();
    EXPECT_TRUE(client.IsConnected());
    // Without STLS in its capabilities the server is spoken to in the clear.
    EXPECT_EQ(client.Socket.TLSVersion(), "");
    TNVLines ids;
    ASSERT_TRUE(client.ListUniqueIds(ids));
    ASSERT_EQ(ids.size(), FMessages.size());
    // "%08Xu%08Xv": the message's UID, then the mailbox's UID validity.
    for (size_t i = 0; i < ids.size(); ++i) {
      char uid[16];
      std::snprintf(uid, sizeof uid, "%08X", static_cast<unsigned>(i + 1));
      const std::string number = std::to_string(i + 1);
      // A line is the message number, a space and 16 hex digits, so message 2 begins "2 00000002"
      // and is 18 characters long.
      ASSERT_EQ(ids[i].size(), number.size() + 1 + 16) << ids[i];
      EXPECT_EQ(ids[i].substr(0, number.size() + 1), number + " ");
      EXPECT_EQ(ids[i].substr(number.size() + 1, 8), uid);
      // The validity belongs to the mailbox, so its eight digits must be the same on every line.
      EXPECT_EQ(ids[i].substr(ids[i].size() - 8), ids[0].substr(ids[0].size() - 8));
    }
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
  }
}

TEST_F(DovecotPOP3, RetrieveTopAndSizeMatchTheMaildir) {
  TNVPOP3 client;
  ASSERT_NO_THROW(Login(client, false)) << FDovecot.log();
  for (size_t i = 0; i < FMessages.size(); ++i) {
    const int n = static_cast<int>(i + 1);
    const auto lines = LinesOf(FMessages[i]);
    // The expected size counts the CRLF line ends but not the dots that stuffing adds on the wire.
    EXPECT_EQ(client.RetrieveMessageSize(n), static_cast<int>(FMessages[i].size()));
    TNVLines got;
    ASSERT_TRUE(client.RetrieveMessage(n, got));
    EXPECT_EQ(got, lines);
    // With 0 only the header and the blank line come back. With 10 the "lines" message is cut,
    // while the other two bodies are shorter and arrive whole.
    for (int top : {0, 10}) {
      TNVLines head;
      ASSERT_TRUE(client.RetrieveTop(n, head, top));
      EXPECT_EQ(head, HeaderOf(lines, static_cast<size_t>(top))) << "TOP " << n << " " << top;
    }
  }
  client.Disconnect();
}

// One refusal per server: Dovecot slows every later login from an address
// that has just failed.
class DovecotWrongPassword : public DovecotPOP3, public ::testing::WithParamInterface<bool> {};

TEST_P(DovecotWrongPassword, IsRefusedWithoutShowingIt) {
  TNVPOP3 client;
  FDovecot.prepare(client);
  // Set after prepare so that this is the password Connect uses.
  client.Password = "Wrong-Secret-99";
  client.APOP = GetParam();
  try {
    client.Connect(10000);
    // FAIL returns from the test, so the checks after the try block run only when the login was
    // refused.
    FAIL() << "a wrong password was accepted";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyErrorCode, 2);
    // The error text may be shown or logged by a caller, so it must not repeat the password.
    EXPECT_EQ(std::string(e.what()).find("Wrong-Secret-99"), std::string::npos);
  }
  EXPECT_FALSE(client.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Logins, DovecotWrongPassword, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "APOP" : "Plain");
});

TEST_F(DovecotPOP3, DeletedMessageIsGoneAtTheNextLogin) {
  TNVLines before;
  {
    TNVPOP3 client;
    ASSERT_NO_THROW(Login(client, false)) << FDovecot.log();
    ASSERT_TRUE(client.ListUniqueIds(before));
    // Stops here if the list is short, because before[0] and before[2] are read further down.
    ASSERT_EQ(before.size(), 3u);
    EXPECT_TRUE(client.DeleteMessage(2));
    // Numbers stay until the session ends; the deleted one is refused.
    TNVLines lines;
    // The two calls report a refusal differently: RetrieveMessage returns false and leaves no
    // lines, while DeleteMessage throws.
    EXPECT_FALSE(client.RetrieveMessage(2, lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_THROW(client.DeleteMessage(2), EIdProtocolReplyError);
    EXPECT_TRUE(client.RetrieveMessage(3, lines));
    EXPECT_EQ(lines, LinesOf(FMessages[2]));
    // POP3 removes marked messages only when the session is closed in order, so this must come
    // before the second login.
    client.Disconnect();
  }
  TNVPOP3 client;
  ASSERT_NO_THROW(Login(client, true)) << FDovecot.log();
  TNVLines ids;
  ASSERT_TRUE(client.ListUniqueIds(ids));
  // Compares identifiers without the message number, because the old message 3 is number 2 in the
  // new session.
  const auto uid = [](std::string_view line) { return line.substr(line.find(' ') + 1); };
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(uid(ids[0]), uid(before[0]));
  EXPECT_EQ(uid(ids[1]), uid(before[2]));
  TNVLines got;
  ASSERT_TRUE(client.RetrieveMessage(2, got));
  EXPECT_EQ(got, LinesOf(FMessages[2]));
  client.Disconnect();
  EXPECT_EQ(FDovecot.messageFiles(FDovecot.user()).size(), 2u);
}

TEST_F(DovecotPOP3, LargeMessageArrivesWhole) {
  std::string body;
  std::string line(70, 'x');
  for (size_t i = 0; body.size() < 5 * 1024 * 1024; ++i) {
    // One letter changes per line. From i = 70 on, a place gets a letter 18 steps (70 mod 26) from
    // the one it held, so such a line differs from the one before it and a lost or repeated line
    // shows up.
    line[i % 70] = static_cast<char>('a' + i % 26);
    // Every 97th line starts with a dot, so stuffing is also exercised throughout a long transfer.
    body += (i % 97 == 0 ? "." : "") + line + "\r\n";
  }
  const std::string big = Message("big", body);
  FDovecot.addMessage(FDovecot.user(), big);
  TNVPOP3 client;
  ASSERT_NO_THROW(Login(client, false)) << FDovecot.log();
  EXPECT_EQ(client.RetrieveMessageSize(4), static_cast<int>(big.size()));
  int64_t counted = 0;
  // Keeps only the latest value, as the count is a running total for the transfer and not the size
  // of one step.
  client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { counted = count; };
  TNVLines got;
  ASSERT_TRUE(client.RetrieveMessage(4, got));
  EXPECT_EQ(got, LinesOf(big));
  // Every byte on the wire counts: the message as the server stuffed it, and
  // the final ".\r\n".
  int64_t stuffed = static_cast<int64_t>(big.size()) + 3;
  // A line that starts with a dot travels with one more: ".leading dot" is sent as "..leading
  // dot". The lines in got are already unstuffed, so each of them adds 1.
  for (const auto& line : got) stuffed += !line.empty() && line[0] == '.';
  EXPECT_EQ(counted, stuffed);
  client.Disconnect();
}

TEST_F(DovecotPOP3, MessageWithAMegabyteLineArrivesWhole) {
  // HTML mail is often written as one line.
  std::string line = "<html><body>";
  for (int i = 0; line.size() < 1024 * 1024; ++i) line += "<p>cell " + std::to_string(i) + "</p>";
  line += "</body></html>";
  const std::string big = Message("oneline", "start\r\n" + line + "\r\nend\r\n");
  FDovecot.addMessage(FDovecot.user(), big);
  TNVPOP3 client;
  ASSERT_NO_THROW(Login(client, false)) << FDovecot.log();
  TNVLines got;
  ASSERT_TRUE(client.RetrieveMessage(4, got));
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(got == LinesOf(big)) << "the message changed on its way";
  TNVLines top;
  // Two body lines are "start" and the long one, so the long line has to be the last one returned,
  // at its full length.
  ASSERT_TRUE(client.RetrieveTop(4, top, 2));
  EXPECT_TRUE(top == HeaderOf(LinesOf(big), 2));
  // back() needs at least one line.
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top.back().size(), line.size());
  client.Disconnect();
}

// ---- TLS ----------------------------------------------------------------

// How the client reaches TLS: from the first byte on the server's TLS port,
// or with STLS on the plain one.
enum class Upgrade { Implicit, STLS };

std::string UpgradeName(Upgrade u) {
  return u == Upgrade::Implicit ? "Implicit" : "STLS";
}

// Dovecot serving TLS with a certificate of a CA made for the test, issued
// to the names the client may use for it.
class DovecotTLS : public ::testing::Test {
 protected:
  // The certificate and the messages are in place before the server starts, so a test that wants
  // other messages must change FMessages before calling this.
  void Start(const TestCertificate& certificate) {
    FDovecot.enableTls(certificate);
    for (const auto& m : FMessages) FDovecot.addMessage(FDovecot.user(), m);
    FDovecot.start();
  }
  // Issued for both the name and the address of the local host, so the name check passes whichever
  // of them the client uses.
  void Start() { Start(FCa.issue({"localhost", "127.0.0.1"})); }

  // A client that trusts the test's CA, pointed at the server.
  void Prepare(TNVPOP3& client, Upgrade upgrade) {
    FDovecot.prepare(client);
    client.Socket.TrustFile = FCa.caFile();
    client.ReadTimeout = 20000;
    // Giving both settings the same port marks it as one where TLS starts with the first byte. For
    // STLS the port that prepare chose is kept.
    if (upgrade == Upgrade::Implicit) {
      client.Port = FDovecot.tlsPort();
      client.ImplicitTLSPort = FDovecot.tlsPort();
    }
  }

  // Waits (at most 10 s) for the server's first log line that holds `text`;
  // empty when none came.
  std::string LogLine(const std::string& text) {
    // The server writes its log independently of the client, so a line may appear only after the
    // client's call has returned; hence the polling.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::string log = FDovecot.log();
      const size_t at = log.find(text);
      if (at != std::string::npos) {
        const size_t begin = log.rfind('\n', at);
        const size_t end = log.find('\n', at);
        // Cuts out the line around the match. In "a\nb TLS c\nd" the match is at 4 and the line
        // ends are at 1 and 9, so 7 characters from index 2 are taken. On the first line begin is
        // npos, and the unsigned arithmetic wraps so that the length is just end.
        return log.substr(begin == std::string::npos ? 0 : begin + 1,
                          end == std::string::npos ? std::string::npos : end - begin - 1);
      }
      // Checked after the search, so the log is read at least once.
      if (std::chrono::steady_clock::now() > deadline) return std::string();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  TestCA FCa;
  Dovecot FDovecot;
  std::vector<std::string> FMessages = {Message("first", "Hello.\r\n"),
                                        Message("dots", ".\r\n..\r\n.leading dot\r\nend\r\n")};
};

// The parameters are the way into TLS and whether APOP is used.
class DovecotTLSLogin : public DovecotTLS,
                        public ::testing::WithParamInterface<std::tuple<Upgrade, bool>> {};

TEST_P(DovecotTLSLogin, SpeaksTLSAndListsAndRetrieves) {
  const auto [upgrade, apop] = GetParam();
  Start();
  TNVPOP3 client;
  Prepare(client, upgrade);
  client.APOP = apop;
  ASSERT_NO_THROW(client.Connect(10000)) << FDovecot.log();
  const std::string version = client.Socket.TLSVersion();
  // The plain login test expects an empty version, so this also shows that the connection did not
  // stay in the clear.
  EXPECT_TRUE(version == "TLS1.2" || version == "TLS1.3") << version;
  TNVLines ids;
  ASSERT_TRUE(client.ListUniqueIds(ids));
  EXPECT_EQ(ids.size(), FMessages.size());
  for (size_t i = 0; i < FMessages.size(); ++i) {
    TNVLines got;
    ASSERT_TRUE(client.RetrieveMessage(static_cast<int>(i + 1), got));
    EXPECT_EQ(got, LinesOf(FMessages[i]));
  }
  client.Disconnect();
  EXPECT_FALSE(client.IsConnected());
  // The server saw the login inside TLS.
  const std::string login = LogLine("Login: user=<" + FDovecot.user() + ">");
  // If no login line came in time, login is empty and both checks fail with the whole log shown.
  EXPECT_NE(login.find(apop ? "method=APOP" : "method=PLAIN"), std::string::npos) << FDovecot.log();
  EXPECT_NE(login.find(", TLS,"), std::string::npos) << FDovecot.log();
}

INSTANTIATE_TEST_SUITE_P(Modes, DovecotTLSLogin,
                         ::testing::Combine(::testing::Values(Upgrade::Implicit, Upgrade::STLS),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           // Yields names such as "ImplicitAPOP"; GoogleTest accepts only letters,
                           // digits and underscores here.
                           return UpgradeName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "APOP" : "Plain");
                         });

TEST_F(DovecotTLS, FiveMegabyteMessageArrivesWhole) {
  std::string body;
  std::string line(70, 'x');
  for (size_t i = 0; body.size() < 5 * 1024 * 1024; ++i) {
    line[i % 70] = static_cast<char>('a' + i % 26);
    body += (i % 97 == 0 ? "." : "") + line + "\r\n";
  }
  // Replaces the default messages before Start stores them, so the big one is message 1.
  FMessages = {Message("big", body)};
  Start();
  // Read into memory before the first login, so it does not matter if the server later renames the
  // file. at(0) throws when nothing was stored.
  const std::string stored = ReadFileBytes(FDovecot.messageFiles(FDovecot.user()).at(0));
  for (Upgrade upgrade : {Upgrade::Implicit, Upgrade::STLS}) {
    TNVPOP3 client;
    Prepare(client, upgrade);
    ASSERT_NO_THROW(client.Connect(10000)) << FDovecot.log();
    ASSERT_NE(client.Socket.TLSVersion(), "");
    EXPECT_EQ(client.RetrieveMessageSize(1), static_cast<int>(stored.size()));
    TNVLines got;
    ASSERT_TRUE(client.RetrieveMessage(1, got));
    EXPECT_TRUE(got == LinesOf(stored)) << "the message changed on its way";
    client.Disconnect();
  }
}

// A certificate the client must refuse: the login never starts, and no
// password reaches the server.
struct RefusedCertificate {
  const char* name;
  // Receives the CA the client trusts. A case can sign with it and get something else wrong, or
  // leave it aside and sign with another.
  std::function<TestCertificate(TestCA& trusted)> make;
  const char* reason;  // part of the error text
};

// Runs each bad certificate with both ways into TLS, because with STLS the session begins in the
// clear and the refusal comes in the middle of it.
class DovecotTLSRefused
    : public DovecotTLS,
      public ::testing::WithParamInterface<std::tuple<RefusedCertificate, Upgrade>> {};

TEST_P(DovecotTLSRefused, NoLoginIsSent) {
  const auto& [certificate, upgrade] = GetParam();
  Start(certificate.make(FCa));
  TNVPOP3 client;
  Prepare(client, upgrade);
  try {
    client.Connect(10000);
    FAIL() << "logged in over a refused certificate";
  } catch (const EIdTLSError& e) {
    // Checks the reason too, so that a handshake failing for some other cause does not pass as the
    // expected refusal.
    EXPECT_NE(std::string(e.what()).find(certificate.reason), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find(FDovecot.password()), std::string::npos);
  }
  EXPECT_FALSE(client.IsConnected());
  // Dovecot notes how each connection ended: this one in the handshake,
  // before any login could be tried.
  const std::string ended = LogLine("TLS handshaking");
  EXPECT_NE(ended.find("no auth attempts"), std::string::npos) << FDovecot.log();
  EXPECT_EQ(FDovecot.log().find("Login:"), std::string::npos) << FDovecot.log();
  EXPECT_EQ(FDovecot.log().find("auth failed"), std::string::npos) << FDovecot.log();
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, DovecotTLSRefused,
    ::testing::Combine(
        ::testing::Values(RefusedCertificate{"ForAnotherHost",
                                             [](TestCA& ca) {
                                               // The issuer is trusted here, so only the host name
                                               // can be the reason for refusal.
                                               return ca.issue({"mail.example.org"});
                                             },
                                             "The name in the certificate does not match"},
                          RefusedCertificate{"OfAnUntrustedCA",
                                             [](TestCA&) {
                                               // The names are right this time, so the unknown
                                               // issuer is the only thing wrong.
                                               TestCA other("Some Other CA");
                                               return other.issue({"localhost", "127.0.0.1"});
                                             },
                                             "issuer is unknown"}),
        ::testing::Values(Upgrade::Implicit, Upgrade::STLS)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + UpgradeName(std::get<1>(info.param));
    });

}  // namespace
