// The POP3 client's way into TLS against a scripted server that checks every
// byte the client writes (inside TLS as plain bytes): the capability question,
// STLS, TLS from the first byte, and the refusals after which no login may
// follow.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mail/IdPOP3.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCA.h"

namespace {

using Lines = TNVLines;

const char kPassword[] = "Tide-Pool 77";
const std::string kStamp = "<1896.697170952@dbc.mtview.ca.us>";
const std::string kUserPass = std::string("USER bob\r\nPASS ") + kPassword + "\r\n";
const std::string kStartTls = "+OK Begin TLS negotiation\r\n";

void Prepare(TNVPOP3& client, const ScriptedServer& server) {
  client.Host = "127.0.0.1";
  client.Port = server.port();
  client.Username = "bob";
  client.Password = kPassword;
  client.ReadTimeout = 20000;  // a hang fails the test instead
  // Certificates issued by the shared test authority verify because of this file. One from another
  // authority is refused, which the untrusted cases below rely on.
  client.Socket.TrustFile = SharedTestCA().caFile();
}

// Looks only at what the client sent, so a USER in the server's capability list does not count.
// APOP is not covered: the tests that call this log in with USER and PASS, and NoLoginByteIn below
// takes in the rest.
bool NoLoginIn(const std::string& received) {
  return received.find("USER") == std::string::npos && received.find("PASS") == std::string::npos &&
         received.find(kPassword) == std::string::npos;
}

// ---- The capability question ----------------------------------------------

// After the greeting, what the server's capabilities make the client do.
struct CapaCase {
  const char* name;
  std::string capa;  // the reply to CAPA
  bool upgrades;     // STLS and TLS before the login
};

// Google Test finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failing case would show up as a dump of the struct's bytes instead of its name.
void PrintTo(const CapaCase& c, std::ostream* os) {
  *os << c.name;
}

// The bool chooses APOP instead of USER and PASS, so each capability reply is tried with both
// kinds of login.
class Capabilities : public ::testing::TestWithParam<std::tuple<CapaCase, bool>> {};

TEST_P(Capabilities, DecideBetweenSTLSAndTheClear) {
  const auto& [c, apop] = GetParam();
  const std::string login = apop ? "APOP bob " + APOPDigest(kStamp, kPassword) + "\r\n" : kUserPass;
  ScriptedServer server;
  server.send("+OK POP3 ready " + kStamp + "\r\n").expect("CAPA\r\n").send(c.capa);
  if (c.upgrades) server.expect("STLS\r\n").send(kStartTls).tls(LoopbackCertificate());
  // Cuts the login into lines and answers each with +OK: the USER form gives two steps, the APOP
  // form one. The string must end in CR LF; otherwise find() returns npos, npos + 2 wraps round to
  // 1, and the loop would not end.
  for (size_t at = 0; at < login.size();) {
    const size_t end = login.find("\r\n", at) + 2;
    server.expect(login.substr(at, end - at)).send("+OK\r\n");
    at = end;
  }
  server.expect("UIDL\r\n").send("+OK\r\n1 a\r\n.\r\n").expect("QUIT\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.APOP = apop;
  std::vector<int64_t> work;
  // Set before Connect, so that work reported for the capability list would land in the vector too
  // and spoil the exact comparison below.
  client.OnWork = [&](TIdComponent*, TWorkMode, int64_t n) { work.push_back(n); };
  ASSERT_NO_THROW(client.Connect(10000)) << server.errorText();
  EXPECT_EQ(client.Socket.TLSVersion().empty(), !c.upgrades);
  // Only the listing is work; the capabilities are not.
  Lines ids;
  EXPECT_TRUE(client.ListUniqueIds(ids));
  EXPECT_EQ(ids, Lines{"1 a"});
  // Running totals: "1 a" with its CR LF is 5 bytes, and the closing dot line adds 3, which makes
  // 8. The +OK line is left out.
  EXPECT_EQ(work, (std::vector<int64_t>{5, 8}));
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
  // The greeting's timestamp still serves APOP after STLS (no new greeting
  // comes), and nothing is asked twice.
  EXPECT_EQ(server.received(),
            "CAPA\r\n" + std::string(c.upgrades ? "STLS\r\n" : "") + login + "UIDL\r\nQUIT\r\n");
}

// Shared by the Capabilities and RequiredTLS suites. STLS counts only as the first word of a line,
// in capitals or not, with or without parameters: behind SASL or inside XSTLS it offers nothing.
// The line ".." in the last case is a stuffed dot and must not end the list before the real
// closing dot.
const auto kCapaCases = ::testing::Values(
    CapaCase{"NoSTLS", "+OK Capability list follows\r\nTOP\r\nUSER\r\nUIDL\r\n.\r\n", false},
    CapaCase{"CapaRefused", "-ERR unknown command\r\n", false},
    CapaCase{"EmptyList", "+OK\r\n.\r\n", false},
    CapaCase{"STLSOnlyAsAParameter", "+OK\r\nSASL PLAIN STLS\r\nXSTLS\r\n.\r\n", false},
    CapaCase{"STLS", "+OK\r\nTOP\r\nUSER\r\nSTLS\r\nUIDL\r\n.\r\n", true},
    CapaCase{"STLSInLowerCase", "+OK\r\nstls\r\n.\r\n", true},
    CapaCase{"STLSWithParameters", "+OK\r\nSTLS x\r\n..\r\n.\r\n", true});

// The suffix keeps the two logins apart, as in NoSTLS and NoSTLSAPOP. Google Test refuses a suite
// in which two parameters yield the same name, and a name may hold only letters, digits and
// underscores.
std::string CapaName(const ::testing::TestParamInfo<std::tuple<CapaCase, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "APOP" : "");
}

INSTANTIATE_TEST_SUITE_P(Replies, Capabilities, ::testing::Combine(kCapaCases, ::testing::Bool()),
                         CapaName);

// ---- The password only over TLS --------------------------------------------

// Nothing of a login may leave the client in the clear: no command of one,
// the password, or an APOP digest (whose timestamp the server chose).
bool NoLoginByteIn(const std::string& received) {
  for (const std::string& word :
       {std::string("USER"), std::string("PASS"), std::string("APOP"), std::string("AUTH"),
        std::string(kPassword), APOPDigest(kStamp, kPassword)})
    if (received.find(word) != std::string::npos) return false;
  return true;
}

// With RequireTLS the capabilities decide between STLS and leaving: a server
// that offers no TLS (STLS left out, CAPA refused) hears only CAPA and QUIT.
class RequiredTLS : public ::testing::TestWithParam<std::tuple<CapaCase, bool>> {};

TEST_P(RequiredTLS, LogsInOverSTLSOrNotAtAll) {
  const auto& [c, apop] = GetParam();
  const std::string login = apop ? "APOP bob " + APOPDigest(kStamp, kPassword) + "\r\n" : kUserPass;
  ScriptedServer server;
  server.send("+OK POP3 ready " + kStamp + "\r\n").expect("CAPA\r\n").send(c.capa);
  if (c.upgrades) {
    server.expect("STLS\r\n").send(kStartTls).tls(LoopbackCertificate());
    for (size_t at = 0; at < login.size();) {
      const size_t end = login.find("\r\n", at) + 2;
      server.expect(login.substr(at, end - at)).send("+OK\r\n");
      at = end;
    }
  }
  // Both ways end in QUIT: after a login it comes from Disconnect, after a refusal from Connect
  // itself before it raises.
  server.expect("QUIT\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.APOP = apop;
  client.RequireTLS = true;
  if (c.upgrades) {
    ASSERT_NO_THROW(client.Connect(10000)) << server.errorText();
    EXPECT_TRUE(client.OverTLS());
    client.Disconnect();
  } else {
    try {
      client.Connect(10000);
      FAIL() << "logged in without TLS";
    } catch (const EIdTLSNotOffered& e) {
      // True only for CapaRefused. The other cases without STLS get a proper list, even if an
      // empty one, and so the second text.
      const bool refused = c.capa.rfind("-ERR", 0) == 0;
      EXPECT_STREQ(e.what(), refused ? "The server offers no TLS: it refused CAPA"
                                     : "The server offers no TLS: no STLS among its capabilities");
    }
    EXPECT_FALSE(client.IsConnected());
  }
  EXPECT_TRUE(server.finish()) << server.errorText();
  const std::string received = server.received();
  EXPECT_EQ(received, "CAPA\r\n" + (c.upgrades ? "STLS\r\n" + login : std::string()) + "QUIT\r\n");
  // Only for the refusals: received() also holds what came in through TLS, as plain bytes, and
  // there the login belongs.
  if (!c.upgrades) {
    EXPECT_TRUE(NoLoginByteIn(received)) << received;
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, RequiredTLS, ::testing::Combine(kCapaCases, ::testing::Bool()),
                         CapaName);

// Here STLS is offered but then answered with -ERR. No handshake has begun, so the client can
// still say QUIT in the clear; it is the login that must stay away.
TEST(RequiredTLS, RefusedSTLSSendsNoLogin) {
  ScriptedServer server;
  server.send("+OK POP3 ready " + kStamp + "\r\n")
      .expect("CAPA\r\n")
      .send("+OK\r\nSTLS\r\n.\r\n")
      .expect("STLS\r\n")
      .send("-ERR not today\r\n")
      .expect("QUIT\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.RequireTLS = true;
  EXPECT_THROW(client.Connect(10000), EIdTLSError);
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_EQ(server.received(), "CAPA\r\nSTLS\r\nQUIT\r\n");
}

// With or without the password only over TLS.
TEST(ImplicitTLS, NoCapabilityQuestionOnTheTLSPort) {
  for (const bool requireTLS : {false, true}) {
    ScriptedServer server;
    server.tls(LoopbackCertificate())
        .send("+OK POP3 ready\r\n")
        .expect("USER bob\r\n")
        .send("+OK\r\n")
        .expect(std::string("PASS ") + kPassword + "\r\n")
        .send("+OK\r\n")
        .expect("QUIT\r\n");
    server.start();
    TNVPOP3 client;
    Prepare(client, server);
    // Port already holds the server's port, and making ImplicitTLSPort equal to it is what selects
    // TLS from the first byte. With the default the two would differ, and the client would wait
    // for a greeting in the clear.
    client.ImplicitTLSPort = server.port();
    client.RequireTLS = requireTLS;
    ASSERT_NO_THROW(client.Connect(10000)) << server.errorText();
    EXPECT_NE(client.Socket.TLSVersion(), "");
    EXPECT_TRUE(client.OverTLS());
    client.Disconnect();
    EXPECT_TRUE(server.finish()) << server.errorText();
    EXPECT_EQ(server.received(), kUserPass + "QUIT\r\n");
  }
}

TEST(ImplicitTLS, PortOf995IsTheDefault) {
  EXPECT_EQ(TNVPOP3().ImplicitTLSPort, 995);
}

// ---- No login once TLS was offered and failed ------------------------------

struct FailureCase {
  const char* name;
  bool implicit;                                    // on the TLS port, else after STLS
  std::function<void(ScriptedServer&)> afterOffer;  // from the STLS command (or the connect) on
  const char* reason;                               // part of the error text
  // Looked at only for the cases after STLS. Once the server has said +OK to STLS it waits for a
  // handshake, so a QUIT in the clear fits only where STLS itself was refused.
  bool quits;                                       // a QUIT in the clear is still fine
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<FailureCase> FailureCases() {
  // Issued by the trusted test authority, but for a name the client does not connect to, so the
  // name is the only thing wrong. Static, so that the STLS case and the implicit case share one
  // certificate.
  auto otherHost = [] {
    static const TestCertificate c = SharedTestCA().issue({"mail.example.org"});
    return c;
  };
  auto untrusted = [] {
    static TestCA other("Some Other CA");
    static const TestCertificate c = other.issue({"localhost", "127.0.0.1"});
    return c;
  };
  // The table outlives this function, so the scripts hold otherHost and untrusted by copy ([=]). A
  // capture by reference would dangle by the time the tests run.
  return {
      {"STLSRefused", false,
       [](ScriptedServer& s) { s.expect("STLS\r\n").send("-ERR not now\r\n").expect("QUIT\r\n"); },
       "The server refused STLS: not now", true},
      {"CertificateForAnotherHost", false,
       [=](ScriptedServer& s) { s.expect("STLS\r\n").send(kStartTls).tlsRefused(otherHost()); },
       "The name in the certificate does not match", false},
      {"UntrustedCertificate", false,
       [=](ScriptedServer& s) { s.expect("STLS\r\n").send(kStartTls).tlsRefused(untrusted()); },
       "The certificate issuer is unknown", false},
      {"DataAheadOfTheHandshake", false,
       [](ScriptedServer& s) {
         // The extra line goes out in the clear, in the same send as the +OK. Were it kept and
         // read after the handshake, it would pass for a reply that came through TLS, so the
         // client has to raise instead.
         s.expect("STLS\r\n").send(kStartTls + "+OK USER and PASS in the clear\r\n");
       },
       "The server sent data ahead of the TLS handshake", false},
      {"ServerClosesInTheHandshake", false,
       [](ScriptedServer& s) { s.expect("STLS\r\n").send(kStartTls).close(); },
       "the server closed the connection", false},
      {"ImplicitForAnotherHost", true, [=](ScriptedServer& s) { s.tlsRefused(otherHost()); },
       "The name in the certificate does not match", false},
      {"ImplicitUntrusted", true, [=](ScriptedServer& s) { s.tlsRefused(untrusted()); },
       "The certificate issuer is unknown", false},
      {"ImplicitPlainServer", true, [](ScriptedServer& s) { s.send("+OK POP3 ready\r\n"); },
       "TLS handshake failed", false},
      // TLS 1.2 is the oldest the client speaks (RFC 8996).
      {"ImplicitTLS11", true,
       [](ScriptedServer& s) {
         // A GnuTLS priority string: -VERS-ALL takes out every protocol version and +VERS-TLS1.1
         // puts one back, so the server has nothing to offer that the client accepts.
         s.tlsRefused(LoopbackCertificate(), "NORMAL:-VERS-ALL:+VERS-TLS1.1");
       },
       "unsupported version", false},
  };
}

class TLSFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TLSFailure, RaisesAndSendsNoLogin) {
  const FailureCase& c = GetParam();
  ScriptedServer server;
  if (!c.implicit)
    server.send("+OK POP3 ready\r\n").expect("CAPA\r\n").send("+OK\r\nSTLS\r\nUSER\r\n.\r\n");
  c.afterOffer(server);
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  if (c.implicit) client.ImplicitTLSPort = server.port();
  try {
    client.Connect(10000);
    FAIL() << "logged in";
  } catch (const EIdTLSError& e) {
    EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
  }
  // A failed upgrade has to leave the object ready for its caller: no connection, no TLS version
  // left over, and a Disconnect that does not raise.
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.Socket.TLSVersion(), "");
  EXPECT_NO_THROW(client.Disconnect());
  EXPECT_TRUE(server.finish()) << server.errorText();
  const std::string received = server.received();
  EXPECT_TRUE(NoLoginIn(received)) << received;
  if (!c.implicit) {
    // CAPA and STLS with their line ends are 6 bytes each, hence 12. Only the start is compared,
    // because bytes of a handshake may follow.
    EXPECT_EQ(received.substr(0, 12), "CAPA\r\nSTLS\r\n");
    EXPECT_EQ(received.find("QUIT") != std::string::npos, c.quits);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TLSFailure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused certificate says why in a user's words, beside the library's
// whole account.
struct CertificateCase {
  const char* name;
  std::function<TestCertificate()> certificate;
  const char* reason;
};

void PrintTo(const CertificateCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedCertificate : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(RefusedCertificate, SaysWhy) {
  const CertificateCase& c = GetParam();
  ScriptedServer server;
  server.tlsRefused(c.certificate());
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.ImplicitTLSPort = server.port();
  try {
    client.Connect(10000);
    FAIL() << "logged in";
  } catch (const EIdCertificateError& e) {
    // Reason holds the user's words alone and is compared whole. what() opens with a fixed
    // sentence and goes on with more, so only its start is compared.
    EXPECT_EQ(e.Reason, c.reason);
    EXPECT_EQ(std::string(e.what()).rfind("The server's certificate was refused: ", 0), 0u)
        << e.what();
  }
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_TRUE(NoLoginIn(server.received()));
}

// The two numbers given to issue() are the start and the end of validity in seconds from now: -10
// * 86400 to -86400 ended a day ago, 86400 to 10 * 86400 begins in a day. With two faults at once
// both reasons appear, the name first, joined by ", and ".
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCertificate,
    ::testing::Values(
        CertificateCase{"ForAnotherHost", [] { return SharedTestCA().issue({"mail.example.org"}); },
                        "it was issued to another server name"},
        CertificateCase{"Untrusted",
                        [] {
                          static TestCA other("Some Other CA");
                          return other.issue({"localhost", "127.0.0.1"});
                        },
                        "it does not come from an authority this computer trusts"},
        CertificateCase{"Expired",
                        [] { return SharedTestCA().issue({"127.0.0.1"}, -10 * 86400, -86400); },
                        "it has expired"},
        CertificateCase{"NotYetValid",
                        [] { return SharedTestCA().issue({"127.0.0.1"}, 86400, 10 * 86400); },
                        "it is not valid yet"},
        CertificateCase{
            "ExpiredForAnotherHost",
            [] { return SharedTestCA().issue({"mail.example.org"}, -10 * 86400, -86400); },
            "it was issued to another server name, and it has expired"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The transport's properties over TLS ----------------------------------

// A server that has let "bob" in over STLS.
ScriptedServer& LoggedInOverTLS(ScriptedServer& server) {
  // Only appends steps and returns the same server, so a test goes on chaining its own before
  // start(). What follows tls() is exchanged inside TLS.
  return server.send("+OK ready\r\n")
      .expect("CAPA\r\n")
      .send("+OK\r\nSTLS\r\n.\r\n")
      .expect("STLS\r\n")
      .send(kStartTls)
      .tls(LoopbackCertificate())
      .expect("USER bob\r\n")
      .send("+OK\r\n")
      .expect(std::string("PASS ") + kPassword + "\r\n")
      .send("+OK\r\n");
}

// 0 sends the reply byte by byte, 1 makes the client read byte by byte, and 2 is the plain block
// that both must match.
class TLSFeeds : public ::testing::TestWithParam<int> {};

// Lines cut at any point, in TLS records of one byte each or read from the
// session one byte at a time, arrive as in the clear.
TEST_P(TLSFeeds, LinesArriveWhole) {
  const int feed = GetParam();
  const std::string reply = "+OK 31 octets\r\nSubject: x\r\n\r\n..dotted\r\nlast\r\n.\r\n";
  ScriptedServer server;
  LoggedInOverTLS(server).expect("RETR 1\r\n");
  if (feed == 0)
    server.sendByteByByte(reply);
  else
    server.send(reply);
  server.expect("QUIT\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  ASSERT_NO_THROW(client.Connect(10000)) << server.errorText();
  // Set after the login, so that only the retrieve runs with the tiny buffer.
  if (feed == 1) client.Socket.RecvBufferSize = 1;
  std::vector<int64_t> work;
  client.OnWork = [&](TIdComponent*, TWorkMode, int64_t n) { work.push_back(n); };
  Lines lines;
  EXPECT_TRUE(client.RetrieveMessage(1, lines));
  EXPECT_EQ(lines, (Lines{"Subject: x", "", ".dotted", "last"}));
  // Running totals of bytes on the wire, line ends included: "Subject: x" is 12, the empty line
  // makes 14, "..dotted" with both its dots adds 10 for 24, "last" adds 6 for 30, and the closing
  // dot 3 for 33. How the bytes were cut up must not show here.
  EXPECT_EQ(work, (std::vector<int64_t>{12, 14, 24, 30, 33}));
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

std::string FeedName(int feed) {
  return feed == 0 ? "OneByteRecords" : feed == 1 ? "OneByteReads" : "Block";
}

INSTANTIATE_TEST_SUITE_P(Feeds, TLSFeeds, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return FeedName(info.param); });

TEST(TLSTransport, ServerGoingAwayInAMessageEndsTheConnection) {
  ScriptedServer server;
  LoggedInOverTLS(server).expect("RETR 1\r\n").send("+OK\r\nline one\r\nline t").close();
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  ASSERT_NO_THROW(client.Connect(10000)) << server.errorText();
  Lines lines;
  EXPECT_THROW(client.RetrieveMessage(1, lines), EIdConnClosedGracefully);
  // Complete lines stay with the caller. "line t" had no line end when the connection closed, so
  // it is not handed over.
  EXPECT_EQ(lines, Lines{"line one"});
  EXPECT_FALSE(client.IsConnected());
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_EQ(server.received(), "CAPA\r\nSTLS\r\n" + kUserPass + "RETR 1\r\n");
}

TEST(TLSTransport, ReadTimeoutEndsASilentServer) {
  ScriptedServer server;
  LoggedInOverTLS(server).expect("RETR 1\r\n").send("+OK\r\nfirst line\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  ASSERT_NO_THROW(client.Connect(10000)) << server.errorText();
  // Lowered only after Connect, so that a slow handshake or login cannot run into the short
  // time-out. The server sends no closing dot, so the retrieve keeps waiting after its first line.
  client.ReadTimeout = 300;
  Lines lines;
  EXPECT_THROW(client.RetrieveMessage(1, lines), EIdReadTimeout);
  EXPECT_EQ(lines, Lines{"first line"});
  client.DropConnection();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(TLSTransport, ReadTimeoutBoundsTheHandshake) {
  ScriptedServer server;
  server.send("+OK ready\r\n").expect("CAPA\r\n").send("+OK\r\nSTLS\r\n.\r\n").expect("STLS\r\n");
  server.send(kStartTls);  // and then no handshake
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  // Set before Connect this time, because the handshake takes place inside Connect. It is far
  // below the 10000 given to Connect, so the read time-out is what ends the wait.
  client.ReadTimeout = 300;
  try {
    client.Connect(10000);
    FAIL() << "connected";
  } catch (const EIdTLSError& e) {
    EXPECT_STREQ(e.what(), "The TLS handshake timed out");
  }
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_TRUE(NoLoginIn(server.received()));
}

// A drop from another thread ends a wait inside TLS at once: in the
// handshake after STLS or on the TLS port, and in a read. The client waits
// without a time-out, so only the drop can end it.
struct DropCase {
  const char* name;
  std::function<void(ScriptedServer&)> script;
  std::string waitFor;  // what the server has received when the drop comes
  bool implicit;
  bool inRead;  // the drop ends a RETR, else the connect
};

void PrintTo(const DropCase& c, std::ostream* os) {
  *os << c.name;
}

class TLSDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(TLSDrop, EndsTheWaitAtOnce) {
  const DropCase& c = GetParam();
  ScriptedServer server;
  c.script(server);
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.ReadTimeout = 0;
  if (c.implicit) client.ImplicitTLSPort = server.port();
  // Waits until the server has seen the given bytes, which proves that the client has sent them
  // and goes on to wait for an answer. An earlier drop would hit the connection at some other
  // point.
  std::thread dropper([&] {
    server.waitForReceived(c.waitFor);
    client.DropConnection();
  });
  try {
    client.Connect(10000);
    Lines lines;
    // Reached only when Connect has returned, which must not happen in the two handshake cases.
    EXPECT_TRUE(c.inRead);
    client.RetrieveMessage(1, lines);
    FAIL() << "the wait did not end";
  } catch (const EIdConnClosedGracefully&) {
  }
  // The thread uses client and server by reference, so it has to end before they go out of scope
  // and before their state is looked at.
  dropper.join();
  EXPECT_FALSE(client.IsConnected());
  client.Disconnect();  // sends nothing now
  server.finish();
  EXPECT_EQ(server.received().find("QUIT"), std::string::npos);
  if (!c.inRead) {
    EXPECT_TRUE(NoLoginIn(server.received()));
  }
}

// In both handshake cases the script stops before the server's own part of the handshake, so the
// client has sent its first record and hangs there. In the read case RETR can be waited for as
// plain text although it came through TLS.
INSTANTIATE_TEST_SUITE_P(
    Waits, TLSDrop,
    ::testing::Values(
        // A TLS record begins with its type: 0x16 for a handshake.
        DropCase{"InTheSTLSHandshake",
                 [](ScriptedServer& s) {
                   s.send("+OK ready\r\n")
                       .expect("CAPA\r\n")
                       .send("+OK\r\nSTLS\r\n.\r\n")
                       .expect("STLS\r\n")
                       .send(kStartTls);
                 },
                 "STLS\r\n\x16", false, false},
        DropCase{"InTheImplicitHandshake", [](ScriptedServer& s) { s.accept(); }, "\x16", true,
                 false},
        DropCase{"InARead",
                 [](ScriptedServer& s) {
                   LoggedInOverTLS(s).expect("RETR 1\r\n").send("+OK\r\nfirst line\r\n");
                 },
                 "RETR 1\r\n", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
