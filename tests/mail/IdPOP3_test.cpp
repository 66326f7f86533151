// The POP3 client's commands and reply rules against a scripted server that
// checks every byte the client writes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/IdPOP3.h"
#include "tests/support/ScriptedServer.h"

namespace {

using Lines = TNVLines;

const char kPassword[] = "Tide-Pool 77";
// What the client writes to log in as "bob", the capability question first.
const std::string kLogin = ScriptedServer::kCapa + "USER bob\r\nPASS " + kPassword + "\r\n";

// A test that needs another password or time-out has to set it after this call, which overwrites
// both.
void Prepare(TNVPOP3& client, const ScriptedServer& server, bool apop = false) {
  client.Host = "127.0.0.1";
  client.Port = server.port();
  client.Username = "bob";
  client.Password = kPassword;
  client.APOP = apop;
  client.ReadTimeout = 20000;  // a hang fails the test instead
}

// A server that has let "bob" in with USER and PASS (kLogin).
ScriptedServer& LoggedIn(ScriptedServer& server) {
  // greet() sends the greeting and also deals with the capability question that kLogin begins
  // with, which is why no step for it appears here. The same server comes back, so a test can
  // append its own steps.
  return server.greet("+OK POP3 ready\r\n")
      .expect("USER bob\r\n")
      .send("+OK\r\n")
      .expect(std::string("PASS ") + kPassword + "\r\n")
      .send("+OK logged in\r\n");
}

TEST(POP3, DefaultsOfANewClient) {
  TNVPOP3 client;
  EXPECT_EQ(client.Port, 110);
  EXPECT_FALSE(client.APOP);
  EXPECT_EQ(client.Username, "");
  EXPECT_EQ(client.Password, "");
  // Replies and mail have separate limits: 16384 bytes for a line of a reply, 64 * 1024 * 1024 =
  // 67108864 for a line of a message. A ReadTimeout of 0 waits without a time-out.
  EXPECT_EQ(client.MaxLineLength, 16384);
  EXPECT_EQ(client.CaptureMaxLineLength, 64 * 1024 * 1024);
  EXPECT_EQ(client.ReadTimeout, 0);
}

TEST(POP3, PlainLoginAndQuit) {
  ScriptedServer server;
  LoggedIn(server);
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  EXPECT_TRUE(client.IsConnected());
  client.Disconnect();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(server.finish()) << server.errorText();
  // The script ends with the login, yet finish() succeeds and received() still records the QUIT. A
  // test that depends on QUIT therefore has to expect it in the script or compare received().
  EXPECT_EQ(server.received(), kLogin + "QUIT\r\n");
}

TEST(POP3, DisconnectOfAClosedClientSendsNothing) {
  TNVPOP3 client;
  EXPECT_NO_THROW(client.Disconnect());
  ScriptedServer server;
  LoggedIn(server).close();
  server.start();
  Prepare(client, server);
  client.Connect(10000);
  Lines lines;
  // The client learns of the close only when it waits for the reply, after RETR has gone out. That
  // marks the session as over, so the two calls of Disconnect that follow write no QUIT.
  EXPECT_THROW(client.RetrieveMessage(1, lines), EIdConnClosedGracefully);
  EXPECT_NO_THROW(client.Disconnect());
  EXPECT_NO_THROW(client.Disconnect());
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_EQ(server.received(), kLogin + "RETR 1\r\n");
}

TEST(POP3, ConnectTwiceIsRefused) {
  ScriptedServer server;
  LoggedIn(server);
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  try {
    client.Connect(10000);
    FAIL() << "a second connect passed";
  } catch (const EIdAlreadyConnected& e) {
    EXPECT_STREQ(e.what(), "Already connected.");
  }
  // The refused call must leave the first session as it was, still connected and open to a normal
  // Disconnect.
  EXPECT_TRUE(client.IsConnected());
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(POP3, SameObjectConnectsAgain) {
  ScriptedServer server;
  // expectClosed() stands before accept() because the client has to close its first connection
  // before the second one is opened. LoggedIn then appends the same login once more to the same
  // script.
  LoggedIn(server).expect("QUIT\r\n").expectClosed().accept();
  LoggedIn(server);
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  client.Disconnect();
  client.Connect(10000);
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_EQ(server.connections(), 2);
}

// --------------------------------------------------------------------- APOP

TEST(APOP, DigestOfTheRFCExample) {
  // RFC 1939 section 7.
  EXPECT_EQ(APOPDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
            "c4c9334bac560ecc979e58001b3e22fb");
  EXPECT_EQ(APOPDigest("", ""), "d41d8cd98f00b204e9800998ecf8427e");
}

struct GreetingCase {
  const char* name;
  std::string greeting;
  std::string timestamp;  // empty: no APOP possible
};

void PrintTo(const GreetingCase& c, std::ostream* os) {
  *os << c.name;
}

class APOPGreeting : public ::testing::TestWithParam<GreetingCase> {};

// Both kinds of case end with QUIT and a close. With a timestamp they come from Disconnect;
// without one they come from Connect, which has nothing to hash, sends no APOP and raises an error
// of its own although the server has refused nothing.
TEST_P(APOPGreeting, TimestampOrRefusal) {
  const GreetingCase& c = GetParam();
  ScriptedServer server;
  server.greet(c.greeting);
  if (!c.timestamp.empty())
    server.expect("APOP bob " + APOPDigest(c.timestamp, kPassword) + "\r\n").send("+OK\r\n");
  server.expect("QUIT\r\n").expectClosed();
  server.start();
  TNVPOP3 client;
  Prepare(client, server, true);
  if (c.timestamp.empty()) {
    try {
      client.Connect(10000);
      FAIL() << "logged in without a timestamp";
    } catch (const EIdException& e) {
      EXPECT_STREQ(e.what(), "Server do not support APOP (no timestamp)");
    }
  } else {
    client.Connect(10000);
    client.Disconnect();
  }
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// The timestamp runs from the first < to the first > after it, brackets included: in "a>b <c.d@e>
// f>" the early > is passed over and the late one is not reached. <> counts as a timestamp
// although nothing stands in it. A greeting that goes on after "+OK-" is searched in its first
// line alone, so <late@x> is not found.
INSTANTIATE_TEST_SUITE_P(
    Table, APOPGreeting,
    ::testing::Values(GreetingCase{"RFCExample",
                                   "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n",
                                   "<1896.697170952@dbc.mtview.ca.us>"},
                      GreetingCase{"OKAlone", "+OK\r\n", ""},
                      GreetingCase{"OpenWithoutClose", "+OK ready <1896.697\r\n", ""},
                      GreetingCase{"CloseBeforeOpen", "+OK a>b <c.d@e> f>\r\n", "<c.d@e>"},
                      GreetingCase{"FirstOfTwo", "+OK <one@x><two@y>\r\n", "<one@x>"},
                      GreetingCase{"EmptyBrackets", "+OK <>\r\n", "<>"},
                      GreetingCase{"OnlyTheFirstLineCounts", "+OK-ready\r\n+OK <late@x>\r\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An MD5 digest is 16 bytes, written as two hex digits each. RFC 1939 asks for lower case, and a
// server that compares the text would refuse capitals.
TEST(APOP, DigestIsThirtyTwoLowerCaseHexDigits) {
  const std::string d = APOPDigest("<a@b>", "PASSWORD with Blanks");
  ASSERT_EQ(d.size(), 32u);
  EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// ------------------------------------------------------------- Refusals

// A command of the client, with what it sends, and what must happen when the
// server answers "-ERR".
struct RefusalCase {
  const char* name;
  // Null for the greeting case: there the -ERR is the first thing the server says, so neither a
  // greeting nor a command is scripted.
  std::function<void(ScriptedServer&)> before;  // script up to the command
  std::string command;                          // the line the client sends
  std::function<void(TNVPOP3&)> run;            // gives the command
  bool raises;                                  // else: returns false
  bool staysConnected;
  bool login = false;  // a refused login (EIdLoginRefused)
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<RefusalCase> RefusalCases() {
  // Does nothing but is not null, and that is enough to make the test greet the client and expect
  // a command.
  auto greetOnly = [](ScriptedServer&) {};
  auto afterUser = [](ScriptedServer& s) { s.expect("USER bob\r\n").send("+OK\r\n"); };
  auto loggedIn = [](ScriptedServer& s) {
    s.expect("USER bob\r\n").send("+OK\r\n");
    s.expect(std::string("PASS ") + kPassword + "\r\n").send("+OK\r\n");
  };
  auto login = [](TNVPOP3& c) { c.Connect(10000); };
  // The test hands over a client that has not connected yet, so each command after the login has
  // to log in first.
  auto connected = [](TNVPOP3& c) {
    if (!c.IsConnected()) c.Connect(10000);
  };
  // The table holds three ways to take -ERR. A refused greeting, USER or PASS raises and closes;
  // LIST and DELE raise but keep the session; UIDL, RETR and TOP return false and keep it. A
  // refused greeting is not a refused login, so its last flag stays false.
  return {
      {"Greeting", nullptr, "", login, true, false},
      {"User", greetOnly, "USER bob", login, true, false, true},
      {"Pass", afterUser, std::string("PASS ") + kPassword, login, true, false, true},
      {"List", loggedIn, "LIST 3",
       [=](TNVPOP3& c) {
         connected(c);
         c.RetrieveMessageSize(3);
       },
       true, true},
      {"Dele", loggedIn, "DELE 3",
       [=](TNVPOP3& c) {
         connected(c);
         c.DeleteMessage(3);
       },
       true, true},
      {"UidlAll", loggedIn, "UIDL",
       [=](TNVPOP3& c) {
         connected(c);
         // The entry put in beforehand shows that a refusal neither clears the caller's list nor
         // adds to it.
         Lines dest{"kept"};
         EXPECT_FALSE(c.ListUniqueIds(dest));
         EXPECT_EQ(dest, Lines{"kept"});
       },
       false, true},
      {"UidlOne", loggedIn, "UIDL 3",
       [=](TNVPOP3& c) {
         connected(c);
         Lines dest{"kept"};
         EXPECT_FALSE(c.ListUniqueIds(dest, 3));
         EXPECT_EQ(dest, Lines{"kept"});
       },
       false, true},
      {"Retr", loggedIn, "RETR 3",
       [=](TNVPOP3& c) {
         connected(c);
         Lines dest;
         EXPECT_FALSE(c.RetrieveMessage(3, dest));
         EXPECT_TRUE(dest.empty());
       },
       false, true},
      {"Top", loggedIn, "TOP 3 0",
       [=](TNVPOP3& c) {
         connected(c);
         Lines dest;
         EXPECT_FALSE(c.RetrieveTop(3, dest, 0));
         EXPECT_TRUE(dest.empty());
       },
       false, true},
  };
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ERRToEachCommand) {
  const RefusalCase& c = GetParam();
  ScriptedServer server;
  if (c.before) {
    server.greet("+OK ready\r\n");
    c.before(server);
    server.expect(c.command + "\r\n");
  }
  server.send("-ERR [AUTH] not now\r\n");
  // A failed login says goodbye before it closes; other commands leave the
  // session open for the next one.
  server.expect("QUIT\r\n").expectClosed();
  server.start();

  TNVPOP3 client;
  Prepare(client, server);
  try {
    c.run(client);
    EXPECT_FALSE(c.raises) << "nothing raised";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_TRUE(c.raises) << e.what();
    // 2 stands for -ERR, as 1 does for +OK. The text is the rest of the line after the four
    // characters of the status, so it keeps its leading blank and its CR LF.
    EXPECT_EQ(e.ReplyErrorCode, 2);
    EXPECT_STREQ(e.what(), " [AUTH] not now\r\n");
    // A refused login is a reply error of a more special class, so one handler catches both and
    // the cast tells them apart.
    EXPECT_EQ(dynamic_cast<const EIdLoginRefused*>(&e) != nullptr, c.login);
  }
  EXPECT_EQ(client.LastReply.NumericCode(), 2);
  EXPECT_EQ(client.IsConnected(), c.staysConnected);
  // Where the session is still open, this sends the QUIT that the script waits for. After a failed
  // login the QUIT has already gone out, and the call adds nothing.
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

INSTANTIATE_TEST_SUITE_P(Table, Refusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST beside the table: the parameterised cases run as Table/Refusal, so the names do not
// clash. APOP needs a timestamp in the greeting, which the table's common greeting lacks.
TEST(Refusal, APOPRefusedDisconnects) {
  ScriptedServer server;
  server.greet("+OK <ts@host>\r\n")
      .expect("APOP bob " + APOPDigest("<ts@host>", kPassword) + "\r\n")
      .send("-ERR [AUTH] Authentication failed.\r\n")
      .expect("QUIT\r\n")
      .expectClosed();
  server.start();
  TNVPOP3 client;
  Prepare(client, server, true);
  try {
    client.Connect(10000);
    FAIL() << "a refused APOP logged in";
  } catch (const EIdLoginRefused& e) {
    EXPECT_STREQ(e.what(), " [AUTH] Authentication failed.\r\n");
  }
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(server.finish()) << server.errorText();
}

struct EchoCase {
  const char* name;
  std::string status;
  std::string password;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
  *os << c.name;
}

class EchoingServer : public ::testing::TestWithParam<EchoCase> {};

// The server sends the password back twice, behind a status that is either known or not, and the
// error text has to mask it both ways. The mask is eight stars whatever the length, so the twelve
// characters of kPassword and the single "e" look the same.
TEST_P(EchoingServer, KeepsThePasswordOutOfErrorTexts) {
  const EchoCase& c = GetParam();
  ScriptedServer server;
  server.greet("+OK ready\r\n")
      .expect("USER bob\r\n")
      .send("+OK\r\n")
      .expect("PASS " + c.password + "\r\n")
      .send(c.status + " PASS " + c.password + " " + c.password + "\r\n")
      .expect("QUIT\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Password = c.password;
  const std::string header = "Unrecognized POP3 Response Header:\n\"";
  try {
    client.Connect(10000);
    FAIL() << "logged in";
  } catch (const EIdException& e) {
    std::string text = e.what();
    // Only the server's words are masked, never the client's own.
    if (c.status != "-ERR") {
      // The client's own header contains the letter e, so the short password would be found there.
      // Cutting the header off first leaves only the server's words to search.
      ASSERT_EQ(text.substr(0, header.size()), header);
      text.erase(0, header.size());
    }
    EXPECT_EQ(text.find(c.password), std::string::npos) << e.what();
    EXPECT_NE(text.find("PASS ******** ********"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(server.finish()) << server.errorText();
}

INSTANTIATE_TEST_SUITE_P(Replies, EchoingServer,
                         ::testing::Values(EchoCase{"Refusal", "-ERR", kPassword},
                                           EchoCase{"Unrecognised", "PASS", kPassword},
                                           EchoCase{"UnrecognisedShortPassword", "PASS", "e"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- Status words

struct StatusCase {
  const char* name;
  std::string status;  // the reply line to DELE 1, without CR LF
  int32_t code;        // 1, 2; 0 = not recognised
  // What is left of the line once its first four characters are gone: "+OKAY" leaves "Y" and "250
  // ok" leaves "ok", each with CR LF. Recognised replies do not reach the comparison, so their
  // cases leave this empty.
  std::string text;    // the reply's text, as in an error message
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class StatusWord : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusWord, RecognisedInAnyCaseOrRefused) {
  const StatusCase& c = GetParam();
  ScriptedServer server;
  LoggedIn(server).expect("DELE 1\r\n").send(c.status + "\r\n").expect("NOOP\r\n").send("+OK\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  try {
    // With -1 a recognised status is returned as its code, +OK and -ERR alike, and -ERR raises no
    // reply error. An unknown status raises all the same.
    client.SendCommand("DELE 1", -1);
    EXPECT_NE(c.code, 0) << "not refused";
    EXPECT_EQ(client.LastReply.NumericCode(), c.code);
    EXPECT_EQ(client.LastReply.TextCode(), std::to_string(c.code));
  } catch (const EIdProtocolReplyError& e) {
    // Has to stand before the EIdException handler, which would otherwise catch a reply error too
    // and compare it with the text for an unrecognised status.
    FAIL() << e.what();
  } catch (const EIdException& e) {
    EXPECT_EQ(c.code, 0) << e.what();
    EXPECT_EQ(std::string(e.what()), "Unrecognized POP3 Response Header:\n\"" + c.text + "\"");
  }
  // The session goes on either way.
  EXPECT_TRUE(client.IsConnected());
  // The refused line must have been consumed whole, or this NOOP would take the remains of it for
  // its own reply.
  EXPECT_EQ(client.SendCommand("NOOP", 1), 1);
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// +OK has to be followed by a blank, a tab or the end of the line, so +OKAY and +OK1 are refused.
// -ERR is taken by its first four characters, so -ERROR passes. Without the sign, as in "OK fine",
// the status is unknown.
INSTANTIATE_TEST_SUITE_P(Table, StatusWord,
                         ::testing::Values(StatusCase{"OKUpper", "+OK done", 1, ""},
                                           StatusCase{"OKLower", "+ok done", 1, ""},
                                           StatusCase{"OKMixed", "+oK", 1, ""},
                                           StatusCase{"ERRLower", "-err gone", 2, ""},
                                           StatusCase{"ERRMixed", "-ErR", 2, ""},
                                           StatusCase{"OKTab", "+OK\tdone", 1, ""},
                                           StatusCase{"OKAndLetters", "+OKAY", 0, "Y\r\n"},
                                           StatusCase{"OKAndDigit", "+OK1 x", 0, " x\r\n"},
                                           StatusCase{"NoSign", "OK fine", 0, "ine\r\n"},
                                           StatusCase{"Untagged", "* OK hello", 0, " hello\r\n"},
                                           StatusCase{"ERRORIsERR", "-ERROR bad", 2, ""},
                                           StatusCase{"Numeric", "250 ok", 0, "ok\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StatusWord, OKDashReadsOnToTheClosingLine) {
  ScriptedServer server;
  LoggedIn(server).expect("LIST 1\r\n").send("+OK-\r\n1 200\r\n+ok 1 300\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  // Only the first line of the reply is looked at, and it is empty.
  EXPECT_EQ(client.RetrieveMessageSize(1), -1);
  // "+OK-" opens a reply of several lines, which runs until a line with a plain status, here
  // "+ok". Each line loses its first four characters, whether they are a status or not: "+OK-"
  // leaves nothing, "1 200" leaves "0", and "+ok 1 300" leaves "1 300".
  EXPECT_EQ(client.LastReply.Text, (std::vector<std::string>{"", "0", "1 300"}));
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// ------------------------------------------------------------------ Commands

struct SizeCase {
  const char* name;
  std::string reply;
  int32_t size;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name;
}

class MessageSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MessageSize, ParsedFromTheListReply) {
  const SizeCase& c = GetParam();
  ScriptedServer server;
  LoggedIn(server).expect("LIST 7\r\n").send(c.reply + "\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  EXPECT_EQ(client.RetrieveMessageSize(7), c.size);
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// -1 stands for no usable size, while 0 is a real one. 99999999999 is over the int32_t limit of
// 2147483647 and gives -1 instead of a wrapped number. A word after the size spoils it; a second
// blank before it does not.
INSTANTIATE_TEST_SUITE_P(Table, MessageSize,
                         ::testing::Values(SizeCase{"NumberAndSize", "+OK 7 1234", 1234},
                                           SizeCase{"SizeAlone", "+OK 1234", 1234},
                                           SizeCase{"TwoBlanks", "+OK  1234", 1234},
                                           SizeCase{"MoreText", "+OK 7 1234 octets", -1},
                                           SizeCase{"OKAlone", "+OK", -1},
                                           SizeCase{"OKBlank", "+OK ", -1},
                                           SizeCase{"NotANumber", "+OK 7 big", -1},
                                           SizeCase{"TooLarge", "+OK 7 99999999999", -1},
                                           SizeCase{"Zero", "+ok 7 0", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Commands, EachCommandsExactLineAndResult) {
  ScriptedServer server;
  // The client passes numbers on as given: -1 for TOP and -3 for RETR go out unchanged, and it is
  // left to the server to refuse them.
  LoggedIn(server)
      .expect("UIDL\r\n")
      .send("+OK listing\r\n1 abc\r\n2 ..dotted\r\n..3\r\n.\r\n")
      .expect("UIDL 2\r\n")
      .send("+OK 2 .dotted\r\n")
      .expect("RETR 2\r\n")
      .send("+OK 40 octets\r\nSubject: x\r\n\r\n..\r\n...two\r\n.one\r\n\r\n.\r\n")
      .expect("TOP 2 0\r\n")
      .send("+OK\r\nSubject: x\r\n\r\n.\r\n")
      .expect("TOP 12 -1\r\n")
      .send("+OK\r\n.\r\n")
      .expect("DELE 2\r\n")
      .send("+OK marked\r\n")
      .expect("RETR -3\r\n")
      .send("-ERR no such message\r\n")
      .expect("QUIT\r\n")
      .expectClosed();
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);

  Lines ids{"kept"};
  EXPECT_TRUE(client.ListUniqueIds(ids));
  // A full listing is appended to what the list held. Only a dot at the start of a line is
  // unstuffed: "..3" becomes ".3", while the dots in "2 ..dotted" stay.
  EXPECT_EQ(ids, (Lines{"kept", "1 abc", "2 ..dotted", ".3"}));
  Lines one{"replaced", "too"};
  EXPECT_TRUE(client.ListUniqueIds(one, 2));
  // Asked for one message, the call replaces what the list held, unlike the full listing above.
  EXPECT_EQ(one, Lines{"2 .dotted"});
  Lines message;
  EXPECT_TRUE(client.RetrieveMessage(2, message));
  // Traced from the wire: ".." gives ".", "...two" gives "..two", and ".one", whose dot was not
  // doubled, keeps it. Only a dot alone on its line ends the message.
  EXPECT_EQ(message, (Lines{"Subject: x", "", ".", "..two", ".one", ""}));
  Lines head{"kept"};
  EXPECT_TRUE(client.RetrieveTop(2, head, 0));
  EXPECT_EQ(head, (Lines{"kept", "Subject: x", ""}));
  Lines none;
  EXPECT_TRUE(client.RetrieveTop(12, none, -1));
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(client.DeleteMessage(2));
  EXPECT_FALSE(client.RetrieveMessage(-3, none));
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

class ServerGoesAway : public ::testing::TestWithParam<bool> {};

TEST_P(ServerGoesAway, InTheMiddleOfAMessage) {
  const bool byteByByte = GetParam();
  ScriptedServer server;
  LoggedIn(server).expect("RETR 1\r\n");
  const std::string partial = "+OK\r\nline one\r\nline two\r\nline th";
  if (byteByByte)
    server.sendByteByByte(partial);
  else
    server.send(partial);
  server.close();
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  Lines lines;
  EXPECT_THROW(client.RetrieveMessage(1, lines), EIdConnClosedGracefully);
  // The unfinished "line th" is held back and the complete lines before it stay with the caller,
  // whether the bytes came in one block or one at a time.
  EXPECT_EQ(lines, (Lines{"line one", "line two"}));
  EXPECT_FALSE(client.IsConnected());
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_EQ(server.received(), kLogin + "RETR 1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Feeds, ServerGoesAway, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "ByteByByte" : "Block");
});

TEST(Commands, OnWorkCountsTheMessageNotTheReply) {
  ScriptedServer server;
  LoggedIn(server).expect("RETR 1\r\n").send("+OK 10 octets\r\na\r\nbb\r\n.\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  std::vector<int64_t> counts;
  client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { counts.push_back(count); };
  client.Connect(10000);
  Lines lines;
  EXPECT_TRUE(client.RetrieveMessage(1, lines));
  EXPECT_EQ(counts, (std::vector<int64_t>{3, 7, 10}));
  EXPECT_EQ(lines, (Lines{"a", "bb"}));
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(Commands, CancelFromAnotherThreadEndsARetrieve) {
  ScriptedServer server;
  LoggedIn(server).expect("RETR 1\r\n").send("+OK\r\nfirst line\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.ReadTimeout = 0;
  client.Connect(10000);
  std::thread canceller([&] {
    // Waits until RETR has reached the server, so that the drop falls into the retrieve and not
    // into the login. With ReadTimeout at 0 and a server that stays silent, the drop is what has
    // to end the wait.
    server.waitForReceived("RETR 1\r\n");
    if (client.IsConnected()) client.DropConnection();
  });
  Lines lines;
  EXPECT_THROW(client.RetrieveMessage(1, lines), EIdConnClosedGracefully);
  // The thread uses client and server by reference, so it must have ended before their state is
  // read and before they go out of scope.
  canceller.join();
  EXPECT_FALSE(client.IsConnected());
  client.Disconnect();  // sends nothing now
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_EQ(server.received().find("QUIT"), std::string::npos);
}

TEST(Commands, LineOverTheLimitLeavesTheRestOfTheMessage) {
  // 64 MiB before the LF, the CR counted: one byte too many.
  auto huge = std::make_shared<std::string>();
  // Room for the long line and the 23 bytes around it, 12 before and 11 after, so that the appends
  // need not move the 64 MiB.
  huge->reserve((64u << 20) + 32);
  *huge = "+OK\r\nshort\r\n";
  huge->append(64u << 20, 'y');
  huge->append("\r\nlast\r\n.\r\n");
  ScriptedServer server;
  LoggedIn(server).expect("RETR 1\r\n").send(huge);
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  Lines lines;
  try {
    client.RetrieveMessage(1, lines);
    FAIL() << "an over-long line passed";
  } catch (const EIdReadLnMaxLineLengthExceeded& e) {
    EXPECT_STREQ(e.what(), "Max line length exceeded.");
  }
  EXPECT_EQ(lines, Lines{"short"});
  // The over-long line ends the retrieve but not the connection. The rest of the message has not
  // been taken as lines, so the test gives no further command and only disconnects.
  EXPECT_TRUE(client.IsConnected());
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// Mail may hold lines far longer than any reply: HTML written on one line,
// or long encoded parameters.
struct LongLineCase {
  const char* name;
  std::size_t length;
  bool top;  // TOP n 1 instead of RETR n
};

class LongMessageLine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongMessageLine, ArrivesWhole) {
  std::string line(GetParam().length, 'z');
  // A marker letter every 1000 bytes makes a lost, doubled or swapped piece visible. The index
  // modulo 26 runs 0, 12, 24, 10 and so on, which gives a, m, y, k. It stays even, so no marker
  // equals the filler z, which would be 25.
  for (std::size_t i = 0; i < line.size(); i += 1000) line[i] = static_cast<char>('a' + i % 26);
  ScriptedServer server;
  // The long line starts with a single dot that is not doubled. The client keeps it, hence the
  // size() + 1 below. Even the shortest case, 100 * 1024 = 102400 bytes, is over the 16384 allowed
  // for a line of a reply, so the message limit has to apply.
  LoggedIn(server)
      .expect(GetParam().top ? "TOP 3 1\r\n" : "RETR 3\r\n")
      .send("+OK\r\nSubject: long\r\n\r\n." + line + "\r\n.\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  Lines lines;
  EXPECT_TRUE(GetParam().top ? client.RetrieveTop(3, lines, 1) : client.RetrieveMessage(3, lines));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Subject: long");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2].size(), line.size() + 1);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings, up to a megabyte
  // each, on a failure.
  EXPECT_TRUE(lines[2] == "." + line) << "the long line changed on its way";
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

INSTANTIATE_TEST_SUITE_P(Sizes, LongMessageLine,
                         ::testing::Values(LongLineCase{"Retrieve100KB", 100 * 1024, false},
                                           LongLineCase{"Retrieve1MB", 1024 * 1024, false},
                                           LongLineCase{"Top1MB", 1024 * 1024, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Commands, RepliesKeepTheirOwnLineLimit) {
  ScriptedServer server;
  // The 20000 letters stand in the status line of RETR, which is still a reply and falls under the
  // 16384 bytes of MaxLineLength; a message line of that length would pass. The QUIT in the script
  // shows that the failure leaves the session open.
  LoggedIn(server)
      .expect("RETR 1\r\n")
      .send("+OK " + std::string(20000, 'o') + "\r\n")
      .expect("QUIT\r\n")
      .expectClosed();
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  Lines lines;
  EXPECT_THROW(client.RetrieveMessage(1, lines), EIdReadLnMaxLineLengthExceeded);
  EXPECT_TRUE(lines.empty());
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(Commands, CaptureLineLimitIsExact) {
  // As for replies: the bytes before the LF count, a CR among them.
  ScriptedServer server;
  // With the limit at 100, 99 letters and a CR make exactly 100 and pass, and so do 100 letters
  // ended by a bare LF. In the second message 100 letters and a CR make 101 and raise.
  LoggedIn(server)
      .expect("RETR 1\r\n")
      .send("+OK\r\n" + std::string(99, 'a') + "\r\n" + std::string(100, 'b') + "\n.\r\n")
      .expect("RETR 2\r\n")
      .send("+OK\r\n" + std::string(100, 'c') + "\r\n.\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.CaptureMaxLineLength = 100;
  client.Connect(10000);
  Lines lines;
  EXPECT_TRUE(client.RetrieveMessage(1, lines));
  EXPECT_EQ(lines, (Lines{std::string(99, 'a'), std::string(100, 'b')}));
  lines.clear();
  EXPECT_THROW(client.RetrieveMessage(2, lines), EIdReadLnMaxLineLengthExceeded);
  EXPECT_TRUE(lines.empty());
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// --- Responses that never end -------------------------------------------

TEST(ResponseBound, TwiceTheAnnouncedSizeAnd64KiBUpToTheCap) {
  // The bound is twice the size plus 65536, cut at the cap; a size of 0 or below tells nothing and
  // gets the whole cap. For 100 that is 65736. At cap / 2 - 1 the sum is already over the cap.
  // Doubling 1 << 62 gives 2^63, one more than int64_t holds, so the cut has to be decided without
  // that multiplication.
  const int64_t cap = TNVPOP3::kMaxMessageBytes;
  EXPECT_GE(cap, int64_t{128} << 20);
  EXPECT_EQ(TNVPOP3::MessageBound(0), cap);
  EXPECT_EQ(TNVPOP3::MessageBound(-1), cap);
  EXPECT_EQ(TNVPOP3::MessageBound(100), 200 + 65536);
  EXPECT_EQ(TNVPOP3::MessageBound(cap / 4), cap / 2 + 65536);
  EXPECT_EQ(TNVPOP3::MessageBound(cap / 2 - 1), cap);
  EXPECT_EQ(TNVPOP3::MessageBound(int64_t{1} << 62), cap);
  EXPECT_LT(TNVPOP3::kMaxHeaderBytes, cap);
}

// A hostile or broken server answers with a response that never ends: the
// client takes what the bound allows and raises; the memory it used stays
// within that bound.
struct EndlessCase {
  const char* name;
  // The commands after the login, up to the "+OK" of the endless response.
  std::string script;
  std::string endless;  // sent again and again
  // Which calls the test makes. The server does not look at them: it sends the script straight
  // after the login, so the +OK lines in it must match, in number and order, the replies that
  // these calls read.
  enum { Top, Retr, ListRetr } commands;  // TOP 1 0; RETR 1; LIST 1 and RETR 1
  int64_t bound;
};

class EndlessResponse : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessResponse, RaisesOnceTheBoundIsPassed) {
  const auto& c = GetParam();
  ScriptedServer server;
  LoggedIn(server).send(c.script).sendEndlessly(c.endless);
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  Lines lines;
  if (c.commands == EndlessCase::Top) {
    EXPECT_THROW(client.RetrieveTop(1, lines, 0), EIdResponseTooLarge);
  } else {
    if (c.commands == EndlessCase::ListRetr) {
      // LIST comes first so that the client knows a size before RETR, whose own +OK names none in
      // this case.
      EXPECT_GT(client.RetrieveMessageSize(1), 0);
    }
    EXPECT_THROW(client.RetrieveMessage(1, lines), EIdResponseTooLarge);
  }
  EXPECT_LE(static_cast<int64_t>(lines.TextSize()), c.bound);
  // A lower figure would mean that the client gave up before the bound was used, on a response it
  // still has to accept.
  EXPECT_GT(server.endlessBytes(), c.bound) << "the server sent less than the bound";
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// 8 + 990 + 2 = 1000 bytes, far below both line limits, so it is the total and not a single line
// that stops the client.
const std::string kJunkHeader = "X-Junk: " + std::string(990, 'j') + "\r\n";

// A size from LIST gives a bound of 2 * 20000 + 65536 = 105536, one from the octets in the RETR
// reply 2 * 30000 + 65536 = 125536, and no size the whole cap. The case of one endless line
// contains no line end after its first header, so the bytes of an unfinished line have to count as
// they arrive.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndlessResponse,
    ::testing::Values(
        EndlessCase{"HeaderOfEndlessLines", "+OK\r\n", kJunkHeader, EndlessCase::Top,
                    TNVPOP3::kMaxHeaderBytes},
        EndlessCase{"HeaderOfOneEndlessLine", "+OK\r\nSubject: x\r\n",
                    std::string(65536, 'y'), EndlessCase::Top, TNVPOP3::kMaxHeaderBytes},
        EndlessCase{"MessageLargerThanListed", "+OK 1 20000\r\n+OK\r\n", kJunkHeader,
                    EndlessCase::ListRetr, TNVPOP3::MessageBound(20000)},
        EndlessCase{"MessageLargerThanItsOctets", "+OK 30000 octets\r\n", kJunkHeader,
                    EndlessCase::Retr, TNVPOP3::MessageBound(30000)},
        EndlessCase{"MessageWithoutASize", "+OK\r\n", kJunkHeader, EndlessCase::Retr,
                    TNVPOP3::kMaxMessageBytes}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that counts each line end as one byte, for a message of lines
// that each hold one dot: the wire carries twice the size it announced.
TEST(ResponseBound, AnHonestMiscountStillArrives) {
  std::string message;
  // Each line is 4 bytes on the wire, but the server counts the dot and the line end as one byte
  // each and so announces 40000. The message takes 80000 bytes and 3 more for the closing dot,
  // well within the bound of 2 * 40000 + 65536 = 145536.
  for (int i = 0; i < 20000; ++i) message += "..\r\n";
  ScriptedServer server;
  LoggedIn(server)
      .expect("LIST 1\r\n")
      .send("+OK 1 40000\r\n")
      .expect("RETR 1\r\n")
      .send("+OK 40000 octets\r\n" + message + ".\r\n");
  server.start();
  TNVPOP3 client;
  Prepare(client, server);
  client.Connect(10000);
  EXPECT_EQ(client.RetrieveMessageSize(1), 40000);
  Lines lines;
  EXPECT_TRUE(client.RetrieveMessage(1, lines));
  EXPECT_EQ(lines.size(), 20000u);
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

}  // namespace
