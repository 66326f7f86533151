// Lines, replies, commands and captures of the text connection, against a
// scripted server. Stream cases run three ways: the server's bytes in one
// block, taken by the client one byte per read, and written by the server one
// byte per write.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "mail/IdTCPConnection.h"
#include "tests/support/Loopback.h"
#include "tests/support/ScriptedServer.h"

namespace {

// Lets a test hold up the name look-up of a connect, to drop the connection
// while it runs.
struct LookUpGate {
  // Guards hold and waiting, and is the mutex that waits on changed use. Both the connecting
  // thread and the test's helper thread touch these fields, so they are read and written with it
  // held.
  std::mutex lock;
  std::condition_variable changed;
  // While true, a look-up that reaches getaddrinfo sleeps. The test sets it before Connect and
  // must clear it again and notify, or the connecting thread sleeps on without limit.
  bool hold = false;
  // True from the moment a look-up is being held until it is let go. It tells the helper thread
  // that the connect has got as far as the name look-up and no further.
  bool waiting = false;
};

// The gate is a function-local static, so it is built on first use. A look-up made before this
// file's other globals exist still finds a working mutex.
LookUpGate& Gate() {
  static LookUpGate gate;
  return gate;
}

}  // namespace

// Every look-up of this program passes through here.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  // RTLD_NEXT asks for the next definition after this one in the search order, which is the
  // system's function. Calling getaddrinfo by name here would recurse into this wrapper. The
  // pointer is looked up once and kept.
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  {
    // The inner scope gives the mutex back before the real look-up runs, so a slow resolver never
    // keeps other threads away from the gate.
    std::unique_lock lock(Gate().lock);
    if (Gate().hold) {
      Gate().waiting = true;
      Gate().changed.notify_all();
      // The wait releases the mutex while it sleeps, which lets the helper thread take it, see
      // waiting and later clear hold. The condition is tested again after each wake-up, so a
      // spurious one does not open the gate.
      Gate().changed.wait(lock, [] { return !Gate().hold; });
      Gate().waiting = false;
    }
  }
  return real(node, service, hints, res);
}

namespace {

// A read that should have ended long ago fails the test instead of hanging.
constexpr int kReadTimeoutMs = 20000;

// One way of cutting the byte stream into pieces. Lines and replies must come out the same however
// the pieces fall, including a CR in one read and its LF in the next.
struct Feed {
  const char* name;
  // Goes into the client's RecvBufferSize. A size of 1 makes each read bring one byte even when
  // the server sent a whole block.
  size_t recvSize;
  bool serverByteByByte;
};

// GoogleTest finds this overload by argument-dependent look-up and prints the name in failure
// messages. Without it the parameter would be shown as raw bytes.
void PrintTo(const Feed& f, std::ostream* os) {
  *os << f.name;
}

// The first entry, one block and a large receive buffer, is also what the plain tests use as
// kFeeds[0], so its place in the array matters.
const Feed kFeeds[] = {
    {"Block", 65536, false}, {"ByteReads", 1, false}, {"ByteWrites", 65536, true}};

// Adds the bytes to the server's script. The tests call it before start(), and the script is then
// played to the client that connects.
void Serve(ScriptedServer& server, const Feed& feed, const std::string& bytes) {
  if (feed.serverByteByByte)
    server.sendByteByByte(bytes);
  else
    server.send(bytes);
}

// Sets everything up before Connect, so the receive size already holds for the first read. A test
// that wants another ReadTimeout has to assign it after this call, which would overwrite an
// earlier value.
void Open(TIdTCPClient& client, const ScriptedServer& server, const Feed& feed) {
  client.Host = "127.0.0.1";
  client.Port = server.port();
  client.ReadTimeout = kReadTimeoutMs;
  client.Socket.RecvBufferSize = feed.recvSize;
  client.Connect(10000);
}

// The outcomes a ReadLine case can expect, as plain values, so that a table row can name an
// exception type.
enum class Raises { Nothing, MaxLineLength, ClosedGracefully };

const char* Describe(Raises r) {
  switch (r) {
    case Raises::Nothing:
      return "nothing";
    case Raises::MaxLineLength:
      return "EIdReadLnMaxLineLengthExceeded";
    case Raises::ClosedGracefully:
      return "EIdConnClosedGracefully";
  }
  return "?";
}

// An exception of another type is reported as a failure on the spot and returned as Nothing. The
// caller expects something other than Nothing, so its comparison fails as well, but the test runs
// on and still closes the connection.
Raises Classify(const std::exception& e) {
  if (dynamic_cast<const EIdReadLnMaxLineLengthExceeded*>(&e)) return Raises::MaxLineLength;
  if (dynamic_cast<const EIdConnClosedGracefully*>(&e)) return Raises::ClosedGracefully;
  ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
  return Raises::Nothing;
}

// ------------------------------------------------------------------ ReadLine

struct LineCase {
  const char* name;
  std::string wire;
  // When false the connection stays open after the last byte, so a read that wants more than the
  // wire holds runs into the timeout instead of seeing an end of stream.
  bool serverCloses;
  // Counts the bytes before the LF, a CR included. 0 switches the limit off, as the 100000-byte
  // line of NoLimit shows.
  int32_t maxLineLength;
  TIdMaxLineAction action;
  std::vector<std::string> lines;  // read in order
  // Nothing means that no further ReadLine is tried, because on an open connection with no bytes
  // left it would wait for the timeout.
  Raises then;                     // what the next ReadLine raises
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Xs(size_t n) {
  return std::string(n, 'x');
}

// The limit rows show that the CR counts. With 16384, 16383 x's and CR LF put 16384 bytes before
// the LF and pass; 16384 x's and CR LF make 16385 and raise; 16384 x's and a bare LF pass. Only
// the one CR directly before the LF is stripped, so "text\r\r\n" gives "text\r". BytesAsTheyAre
// passes explicit lengths because a plain literal would end at its zero byte.
std::vector<LineCase> LineCases() {
  return {
      {"CRLF", "text\r\n", false, 16384, maException, {"text"}, Raises::Nothing},
      {"BareLF", "text\n", false, 16384, maException, {"text"}, Raises::Nothing},
      {"EmptyLine", "\r\n", false, 16384, maException, {""}, Raises::Nothing},
      {"BareLFEmpty", "\n\n", false, 16384, maException, {"", ""}, Raises::Nothing},
      {"CRCRLFKeepsOneCR", "text\r\r\n", false, 16384, maException, {"text\r"}, Raises::Nothing},
      {"CRInsideStays", "a\rb\r\n", false, 16384, maException, {"a\rb"}, Raises::Nothing},
      {"BytesAsTheyAre",
       std::string("a\0\xe9\xff\r\n", 6),
       false,
       16384,
       maException,
       {std::string("a\0\xe9\xff", 4)},
       Raises::Nothing},
      {"ManyLines",
       "one\r\ntwo\nthree\r\n",
       false,
       16384,
       maException,
       {"one", "two", "three"},
       Raises::Nothing},
      {"JustUnderLimit",
       Xs(16383) + "\r\n",
       false,
       16384,
       maException,
       {Xs(16383)},
       Raises::Nothing},
      {"LimitWithCRLF", Xs(16384) + "\r\n", false, 16384, maException, {}, Raises::MaxLineLength},
      {"LimitWithLF", Xs(16384) + "\n", false, 16384, maException, {Xs(16384)}, Raises::Nothing},
      // The server sends no more: the read must give up without waiting for
      // the rest of the line.
      {"OverLimitWithoutLF", Xs(16385), false, 16384, maException, {}, Raises::MaxLineLength},
      {"SplitLongLine",
       Xs(16390) + "\r\nnext\r\n",
       false,
       16384,
       maSplit,
       {Xs(16384), Xs(6), "next"},
       Raises::Nothing},
      {"SmallLimit", "abcdef\r\n", false, 4, maSplit, {"abcd", "ef"}, Raises::Nothing},
      {"NoLimit", Xs(100000) + "\r\n", false, 0, maException, {Xs(100000)}, Raises::Nothing},
      {"ClosedMidLine", "partial", true, 16384, maException, {}, Raises::ClosedGracefully},
      {"ClosedAfterLine",
       "whole\r\npart",
       true,
       16384,
       maException,
       {"whole"},
       Raises::ClosedGracefully},
      {"ClosedAfterCR", "line\r", true, 16384, maException, {}, Raises::ClosedGracefully},
      {"ClosedCleanly", "last\r\n", true, 16384, maException, {"last"}, Raises::ClosedGracefully},
  };
}

class ReadLineTest : public ::testing::TestWithParam<std::tuple<LineCase, Feed>> {};

TEST_P(ReadLineTest, ReadsLinesThenRaises) {
  const auto& [c, feed] = GetParam();
  ScriptedServer server;
  Serve(server, feed, c.wire);
  // The close is queued behind the bytes, so the client can receive all of them before it meets
  // the end of the stream.
  if (c.serverCloses) server.close();
  server.start();

  TIdTCPClient client;
  Open(client, server, feed);
  client.MaxLineLength = c.maxLineLength;
  client.MaxLineAction = c.action;
  for (const std::string& want : c.lines) EXPECT_EQ(client.ReadLine(), want);
  // Bytes left without an LF when the stream ends are not handed out as a line: "partial" followed
  // by a close raises instead of returning "partial".
  if (c.then != Raises::Nothing) {
    Raises got = Raises::Nothing;
    try {
      client.ReadLine();
    } catch (const std::exception& e) {
      got = Classify(e);
    }
    EXPECT_EQ(got, c.then) << "expected " << Describe(c.then);
  }
  if (c.then == Raises::MaxLineLength) {
    // The over-long line is still there to be read in pieces.
    EXPECT_GE(client.Socket.InputBuffer.Size(), static_cast<size_t>(c.maxLineLength) + 1);
    // The failed read consumed nothing. With a limit of 16384 at least 16385 bytes are still
    // buffered, and under maSplit the next read returns exactly the first 16384 of them.
    client.MaxLineAction = maSplit;
    EXPECT_EQ(client.ReadLine(), Xs(static_cast<size_t>(c.maxLineLength)));
  }
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// Builds names such as CRLF_ByteReads. GoogleTest wants them unique and made of letters, digits
// and underscores, so the names in the tables have to keep to that.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Case, Feed>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Combine runs each line case under each feed, so a row added to the table is covered for all the
// ways of cutting the stream.
INSTANTIATE_TEST_SUITE_P(Table, ReadLineTest,
                         ::testing::Combine(::testing::ValuesIn(LineCases()),
                                            ::testing::ValuesIn(kFeeds)),
                         CaseName<LineCase>);

// The texts are compared character by character, final full stops included: some of them end with
// one and others do not.
TEST(ReadLine, ErrorTexts) {
  EXPECT_STREQ(EIdReadLnMaxLineLengthExceeded().what(), "Max line length exceeded.");
  EXPECT_STREQ(EIdConnClosedGracefully().what(), "Connection Closed Gracefully.");
  EXPECT_STREQ(EIdReadTimeout().what(), "Read Timeout");
  EXPECT_STREQ(EIdNotConnected().what(), "Not Connected");
  EXPECT_STREQ(EIdAlreadyConnected().what(), "Already connected.");
  EXPECT_STREQ(EIdConnectTimeout().what(), "Connect timed out.");
  EXPECT_STREQ(EIdObjectTypeNotSupported().what(), "Object type not supported.");
}

TEST(ReadLine, NonBlankSkipsBlankLinesAndTrims) {
  ScriptedServer server;
  // Two blank lines come first, one of them made of spaces and a tab. The word is wrapped in
  // spaces and a control character, which the trimming must take off too.
  server.send("\r\n  \t\r\n \x01 word \r\n\r\n\r\n");
  server.start();
  TIdTCPClient client;
  Open(client, server, kFeeds[0]);
  // The argument bounds how many lines are read. The word stands on the third line, well within
  // 10.
  EXPECT_EQ(client.ReadNonBlankLine(10), "word");
  // Two blank lines are left and use up the bound of 2, so the result is empty. Trying for a third
  // line would end in a read timeout, as the server sends nothing more.
  EXPECT_EQ(client.ReadNonBlankLine(2), "");
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(ReadLine, TimeoutRaisesReadTimeout) {
  ScriptedServer server;
  server.send("no line end");
  server.start();
  TIdTCPClient client;
  Open(client, server, kFeeds[0]);
  // Shortened after Open, which had set the long timeout. The server keeps the connection open and
  // never sends an LF, so time is the one thing that can end this read.
  client.ReadTimeout = 100;
  EXPECT_THROW(client.ReadLine(), EIdReadTimeout);
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(ReadLine, DropFromAnotherThreadEndsAWaitingRead) {
  ScriptedServer server;
  // The answer has no line end, so the client receives bytes and still has to go on waiting inside
  // ReadLine.
  server.expect("WAIT\r\n").send("+OK but no more");
  server.start();
  TIdTCPClient client;
  Open(client, server, kFeeds[0]);
  client.ReadTimeout = 0;  // only the drop can end this read
  std::thread dropper([&] {
    // Waiting until the command has reached the server makes sure the connection is up and the
    // line written before the drop. Without it the drop could hit the WriteLine instead of the
    // read.
    server.waitForReceived("WAIT\r\n");
    client.DropConnection();
  });
  client.WriteLine("WAIT");
  EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
  dropper.join();
  EXPECT_FALSE(client.IsConnected());
  // A dropped connection reports a graceful close, unlike a client that has never connected, which
  // raises EIdNotConnected. The check of received() below shows that "MORE" did not go out.
  EXPECT_THROW(client.WriteLine("MORE"), EIdConnClosedGracefully);
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_EQ(server.received(), "WAIT\r\n");
}

// --------------------------------------------------------------- Transport

TEST(Transport, WriteAndReadBeforeAnyConnect) {
  TIdTCPClient client;
  EXPECT_FALSE(client.IsConnected());
  EXPECT_THROW(client.WriteLine("NOOP"), EIdNotConnected);
  EXPECT_THROW(client.ReadLine(), EIdNotConnected);
  // Both calls must do nothing without a connection. An exception from either would fail the test.
  client.Disconnect();
  client.DropConnection();
}

TEST(Transport, SecondConnectIsRefused) {
  ScriptedServer server;
  server.start();
  TIdTCPClient client;
  Open(client, server, kFeeds[0]);
  EXPECT_TRUE(client.IsConnected());
  // The refusal has to leave the first connection usable; the Disconnect and the server's finish
  // that follow belong to it.
  EXPECT_THROW(client.Connect(1000), EIdAlreadyConnected);
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(Transport, WriteAfterTheServerClosedRaises) {
  ScriptedServer server;
  server.send("bye\r\n").close();
  server.start();
  TIdTCPClient client;
  Open(client, server, kFeeds[0]);
  EXPECT_EQ(client.ReadLine(), "bye");
  // Meeting the end of the stream also marks the client as closed. IsConnected is false from here
  // on and the write below raises without a Disconnect in between.
  EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_THROW(client.WriteLine("QUIT"), EIdConnClosedGracefully);
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(Transport, RefusedConnectGivesTheSystemsText) {
  int port;
  {
    // The server is never started. It serves to obtain a port number, and leaving the inner scope
    // destroys it before the client tries that port.
    ScriptedServer closed;  // a port that was free a moment ago
    port = closed.port();
  }
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = port;
  try {
    client.Connect(5000);
    // FAIL returns from the test, so the checks after the try block run only when the expected
    // exception was caught.
    FAIL() << "connected to a closed port";
  } catch (const EIdSocketError& e) {
    // LastError carries the system's error number and what() the system's text for it, so a caller
    // can test the one and show the other.
    EXPECT_EQ(e.LastError, ECONNREFUSED);
    EXPECT_STREQ(e.what(), "Connection refused");
  }
  EXPECT_FALSE(client.IsConnected());
}

// A listening socket whose queue of connections is full, so that a further
// connect gets no answer at all.
class FullListener {
 public:
  // FListener has a member initializer, so it is already listening when this body asks for its
  // port. Nothing here accepts connections, so each one that completes stays in the queue.
  FullListener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(FListener.port()));
    // Connect until one is left waiting: that one proves the queue full.
    for (int i = 0; i < 16; ++i) {
      // Non-blocking, so connect returns at once and poll decides: a socket that becomes writable
      // has an outcome, and one that stays silent has had no answer.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      // Stored before connect is tried, so the destructor closes it whichever way the loop ends.
      FFillers.push_back(fd);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      pollfd p{fd, POLLOUT, 0};
      // A result of 0 means 500 ms passed without an answer, so the queue takes no more. The
      // connects before it normally finish at once on loopback.
      if (::poll(&p, 1, 500) == 0) return;
    }
    // ADD_FAILURE is used because FAIL contains a return statement and cannot be used in a
    // constructor.
    ADD_FAILURE() << "the listening queue never filled";
  }
  // The filling sockets stay open for the object's whole life and are closed here before the
  // listener, which is destroyed after this body has run.
  ~FullListener() {
    for (int fd : FFillers) ::close(fd);
  }
  int port() const { return FListener.port(); }

 private:
  LoopbackListener FListener{"127.0.0.1", 0};
  std::vector<int> FFillers;
};

TEST(Transport, ConnectWithoutAnswerTimesOut) {
  FullListener listener;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.port();
  try {
    // The 200 ms limit is for the connect alone. The full queue gives neither an acceptance nor a
    // refusal, so the limit is what ends the call.
    client.Connect(200);
    FAIL() << "connected";
  } catch (const EIdConnectTimeout& e) {
    EXPECT_STREQ(e.what(), "Connect timed out.");
  }
  EXPECT_FALSE(client.IsConnected());
}

TEST(Transport, DropFromAnotherThreadEndsAWaitingConnect) {
  FullListener listener;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.port();
  std::thread dropper([&] {
    // The connect counts as open for a drop as soon as it waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline of 30 seconds is shorter than the connect's 60. If the client never counts as
    // open, the loop still ends and the thread can be joined instead of spinning for ever.
    while (!client.IsConnected() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    client.DropConnection();
  });
  // The exception type tells what ended the call: running out of time would raise
  // EIdConnectTimeout instead.
  EXPECT_THROW(client.Connect(60000), EIdConnClosedGracefully);
  dropper.join();
  EXPECT_FALSE(client.IsConnected());
}

TEST(Transport, DropDuringTheNameLookUpEndsTheConnect) {
  ScriptedServer server;
  server.send("hello\r\n");
  server.start();
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = server.port();
  {
    // Set before the thread starts and before Connect, so the look-up cannot slip through ungated.
    // The host is numeric, yet the connect still goes through getaddrinfo, which the test relies
    // on.
    std::lock_guard lock(Gate().lock);
    Gate().hold = true;
  }
  std::thread dropper([&] {
    std::unique_lock lock(Gate().lock);
    EXPECT_TRUE(
        Gate().changed.wait_for(lock, std::chrono::seconds(30), [] { return Gate().waiting; }));
    // The gate's mutex is not held while the client is called. The connecting thread sleeps inside
    // the look-up meanwhile, because hold is still true.
    lock.unlock();
    // No socket exists yet, but the connect counts as open for a drop.
    EXPECT_TRUE(client.IsConnected());
    client.DropConnection();
    // The gate opens after the drop and not before it. In the other order the look-up could return
    // and the connect succeed before DropConnection ran.
    lock.lock();
    Gate().hold = false;
    Gate().changed.notify_all();
  });
  EXPECT_THROW(client.Connect(10000), EIdConnClosedGracefully);
  dropper.join();
  EXPECT_FALSE(client.IsConnected());
  // The drop ended that connect only.
  client.Connect(10000);
  EXPECT_EQ(client.ReadLine(), "hello");
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
  // One connection in total shows that the dropped connect never reached the server. The script's
  // single greeting was therefore still there for the second attempt.
  EXPECT_EQ(server.connections(), 1);
}

TEST(Transport, UnknownHostRaisesSocketError) {
  TIdTCPClient client;
  // The top-level name "invalid" is reserved and never resolves, so the look-up itself fails and
  // no server is needed.
  client.Host = "no-such-host.invalid";
  client.Port = 110;
  EXPECT_THROW(client.Connect(5000), EIdSocketError);
}

// Each pair holds the address the server listens on and the host given to the client.
class Addresses : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(Addresses, ConnectsByNameOrNumber) {
  const auto& [listenOn, host] = GetParam();
  ScriptedServer server(listenOn);
  server.send("hello\r\n");
  server.start();
  TIdTCPClient client;
  client.Host = host;
  client.Port = server.port();
  client.Connect(5000);
  EXPECT_EQ(client.ReadLine(), "hello");
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

INSTANTIATE_TEST_SUITE_P(Transport, Addresses,
                         ::testing::Values(std::make_pair("127.0.0.1", "127.0.0.1"),
                                           std::make_pair("127.0.0.1", "localhost"),
                                           std::make_pair("::1", "::1")),
                         [](const auto& info) {
                           // Host strings contain dots and colons, which test names may not, so
                           // each one is mapped to a word.
                           const std::string host = info.param.second;
                           return host == "::1"         ? std::string("IPv6")
                                  : host == "localhost" ? std::string("Name")
                                                        : std::string("IPv4");
                         });

TEST(Transport, ReconnectEmptiesTheReceiveBuffer) {
  ScriptedServer server;
  // The second accept comes after expectClosed, so the client's Disconnect is seen before the new
  // connection is served. The second line is sent on purpose and never read.
  server.send("first\r\nleft over\r\n").expectClosed().accept().send("second\r\n");
  server.start();
  TIdTCPClient client;
  Open(client, server, kFeeds[0]);
  EXPECT_EQ(client.ReadLine(), "first");
  // One small write on loopback arrives in one piece.
  EXPECT_EQ(client.Socket.InputBuffer.View(), "left over\r\n");
  client.Disconnect();
  // The same client object connects again. If the buffer survived, the next ReadLine would return
  // "left over" instead of "second".
  client.Connect(5000);
  EXPECT_EQ(client.ReadLine(), "second");
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_EQ(server.connections(), 2);
}

// ------------------------------------------------------------------- Replies

TEST(RFCReply, CodesFollowEachOther) {
  TIdRFCReply r;
  // A text that is not a number sets the numeric code to 0.
  r.SetTextCode("+OK");
  EXPECT_EQ(r.NumericCode(), 0);
  EXPECT_EQ(r.TextCode(), "+OK");
  r.SetNumericCode(2);
  EXPECT_EQ(r.TextCode(), "2");
  // Only a positive number rewrites the text. 0 and the -5 below change the numeric code and leave
  // "2" standing.
  r.SetNumericCode(0);
  EXPECT_EQ(r.TextCode(), "2");
  r.SetNumericCode(-5);
  EXPECT_EQ(r.NumericCode(), -5);
  EXPECT_EQ(r.TextCode(), "2");
  r.SetTextCode("250");
  EXPECT_EQ(r.NumericCode(), 250);
  // An empty text leaves the number at 250, while the non-numeric "-ERR" after it resets the
  // number to 0.
  r.SetTextCode("");
  EXPECT_EQ(r.NumericCode(), 250);
  EXPECT_EQ(r.TextCode(), "");
  r.SetTextCode("-ERR");
  EXPECT_EQ(r.NumericCode(), 0);
  r.Text = {"a", "b"};
  TIdRFCReply copy;
  // The target is filled first, so the checks after the assignment prove that its own code and
  // lines were replaced and not merged.
  copy.SetNumericCode(7);
  copy.Text = {"old"};
  copy = r;
  EXPECT_EQ(copy.NumericCode(), 0);
  EXPECT_EQ(copy.TextCode(), "-ERR");
  EXPECT_EQ(copy.Text, (std::vector<std::string>{"a", "b"}));
  copy.Clear();
  EXPECT_EQ(copy.NumericCode(), 0);
  EXPECT_EQ(copy.TextCode(), "");
  EXPECT_TRUE(copy.Text.empty());
}

TEST(RFCReply, ParseOfNoLinesLeavesItClear) {
  TIdRFCReply r;
  r.SetNumericCode(3);
  // Parsing clears the old reply even when it is given no lines, so the 3 set above cannot pass
  // for a new result.
  r.ParseReply({});
  EXPECT_EQ(r.NumericCode(), 0);
  EXPECT_TRUE(r.Text.empty());
}

struct ReplyCase {
  const char* name;
  std::string wire;
  std::string textCode;
  int32_t numericCode;
  std::vector<std::string> text;
  // Reading this line next proves that the parser took exactly the lines of the reply, neither one
  // too few nor one too many.
  std::string after;  // the next line, still unread
};

// The text of a line starts at its fifth character, whatever the code's length: "+OK ready" gives
// "ready", "-ERR no such message" keeps its blank, "middle line" becomes "le line" and "ab" leaves
// nothing. A dash in fourth place makes the reply go on until a line starts with the code and a
// blank, ignoring case, or is too short to hold both. Blank lines are skipped.
std::vector<ReplyCase> ReplyCases() {
  return {
      {"OKWithText", "+OK ready\r\nafter\r\n", "+OK", 0, {"ready"}, "after"},
      {"ERRKeepsItsBlank",
       "-ERR no such message\r\nafter\r\n",
       "-ERR",
       0,
       {" no such message"},
       "after"},
      {"OKAlone", "+OK\r\nafter\r\n", "+OK", 0, {""}, "after"},
      {"BlankLinesBefore", "\r\n   \r\n\r\n  +OK hi  \r\nafter\r\n", "+OK", 0, {"hi"}, "after"},
      {"ShortLine", "ab\r\nafter\r\n", "ab", 0, {""}, "after"},
      {"Numeric", "250 done\r\nafter\r\n", "250", 250, {"done"}, "after"},
      {"NumericContinued",
       "250-one\r\n250-two\r\n250 three\r\nafter\r\n",
       "250",
       250,
       {"one", "two", "three"},
       "after"},
      {"OKDashReadsOnToOKBlank",
       "+OK-first\r\nmiddle line\r\n+ok last\r\nafter\r\n",
       "+OK",
       0,
       {"first", "le line", "last"},
       "after"},
      {"OKDashStopsAtShortLine",
       "+OK-\r\nline one\r\nab\r\nafter\r\n",
       "+OK",
       0,
       {"", " one", ""},
       "after"},
      {"OKDashSkipsBlankLines",
       "+OK-x\r\n\r\n  \r\n+OK y\r\nafter\r\n",
       "+OK",
       0,
       {"x", "y"},
       "after"},
  };
}

void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplyTest : public ::testing::TestWithParam<std::tuple<ReplyCase, Feed>> {};

TEST_P(ReplyTest, ParsesTheReply) {
  const auto& [c, feed] = GetParam();
  ScriptedServer server;
  Serve(server, feed, c.wire);
  server.start();
  TIdTCPClient client;
  Open(client, server, feed);
  // Stores the result in LastReply, replacing what an earlier command left there.
  client.ReadReplyLines();
  EXPECT_EQ(client.LastReply.TextCode(), c.textCode);
  EXPECT_EQ(client.LastReply.NumericCode(), c.numericCode);
  EXPECT_EQ(client.LastReply.Text, c.text);
  EXPECT_EQ(client.ReadLine(), c.after);
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyTest,
                         ::testing::Combine(::testing::ValuesIn(ReplyCases()),
                                            ::testing::ValuesIn(kFeeds)),
                         CaseName<ReplyCase>);

TEST(CheckReply, EmptyListAllowsEveryCodeAndAListOnlyItsOwn) {
  TIdTCPClient client;
  // The given code comes back unchanged when it is allowed. With an empty list that holds for any
  // value, 0 and negative ones included.
  EXPECT_EQ(client.CheckReply(0, {}), 0);
  EXPECT_EQ(client.CheckReply(-1, {}), -1);
  EXPECT_EQ(client.CheckReply(250, {220, 250}), 250);
  // The exception takes its message from LastReply and not from the arguments, so the reply has to
  // be in place before CheckReply is called.
  client.LastReply.SetNumericCode(550);
  client.LastReply.Text = {" mailbox busy", "try later"};
  try {
    client.CheckReply(550, {250});
    FAIL() << "a code outside the list passed";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyErrorCode, 550);
    // The lines are joined with a CR LF after each one, the last included, and the leading blank
    // of the first is kept.
    EXPECT_STREQ(e.what(), " mailbox busy\r\ntry later\r\n");
  }
}

TEST(SendCommand, WritesTheLineAndChecksTheReply) {
  ScriptedServer server;
  // Each answer is sent once its command has arrived, so a reply can never be waiting before the
  // client has asked.
  server.expect("NOOP\r\n")
      .send("250 fine\r\n")
      .expect("HELP me\r\n")
      .send("500 what\r\n")
      .expect("ANY\r\n")
      .send("999 odd\r\n")
      .expect("LIST\r\n")
      .send("220 a\r\n");
  server.start();
  TIdTCPClient client;
  Open(client, server, kFeeds[0]);
  EXPECT_EQ(client.SendCommand("NOOP", 250), 250);
  // The rejected reply has been read completely before the exception, so the connection stays in
  // step and the next command gets its own answer.
  EXPECT_THROW(client.SendCommand("HELP me", 250), EIdProtocolReplyError);
  // -1 as the expected code accepts any reply, here 999. The call still returns the code that was
  // received.
  EXPECT_EQ(client.SendCommand("ANY", -1), 999);
  EXPECT_EQ(client.SendCommand("LIST", TIdReplyCodes{220, 250}), 220);
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
  EXPECT_EQ(server.received(), "NOOP\r\nHELP me\r\nANY\r\nLIST\r\n");
}

// ------------------------------------------------------------------ Captures

struct CaptureCase {
  const char* name;
  std::string wire;
  // When true, a line that starts with two dots loses the first, the way dots are escaped in mail
  // protocols. When false, lines are passed on as they came.
  bool unstuff;
  std::vector<std::string> lines;
  std::string after;  // the next line, still unread
};

// A single leading dot is kept: ".text" stays, while "..text" becomes ".text" and "..." becomes
// "..". The terminator has to match the whole line once its line end is off, so ".\n" ends a
// capture, but ". " and ".\r\r\n", which leaves ".\r", are ordinary lines.
std::vector<CaptureCase> CaptureCases() {
  return {
      {"DoubleDotAlone", "..\r\n.\r\nafter\r\n", true, {"."}, "after"},
      {"DoubleDotText", "..text\r\n...\r\n.\r\nafter\r\n", true, {".text", ".."}, "after"},
      {"SingleDotText", ".text\r\n.\r\nafter\r\n", true, {".text"}, "after"},
      {"DotBlank", ". \r\n .\r\n.\r\nafter\r\n", true, {". ", " ."}, "after"},
      {"NoUnstuff", "..x\r\n.\r\nafter\r\n", false, {"..x"}, "after"},
      {"TerminatorIsExact", ".\r\r\n. \r\n.\nafter\r\n", true, {".\r", ". "}, "after"},
      {"Empty", ".\r\nafter\r\n", true, {}, "after"},
      {"BlankLinesKept", "\r\n\r\nx\r\n.\r\n\r\n", true, {"", "", "x"}, ""},
      {"BareLFLines", "a\nb\n.\nafter\n", true, {"a", "b"}, "after"},
  };
}

void PrintTo(const CaptureCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureTest : public ::testing::TestWithParam<std::tuple<CaptureCase, Feed>> {};

TEST_P(CaptureTest, ToListStreamAndNowhere) {
  const auto& [c, feed] = GetParam();
  ScriptedServer server;
  // The same bytes are sent four times, once for each kind of destination below. The line after
  // each capture shows that it stopped right behind its terminator.
  Serve(server, feed, c.wire + c.wire + c.wire + c.wire);
  server.start();
  TIdTCPClient client;
  Open(client, server, feed);

  // Starts with an entry of its own, because a capture appends to the list and does not clear it.
  // The returned count covers the new lines and leaves out both "kept" and the terminator.
  TNVLines list{"kept"};
  EXPECT_EQ(client.CaptureLines(&list, ".", c.unstuff), static_cast<int32_t>(c.lines.size()));
  TNVLines want{"kept"};
  for (const auto& line : c.lines) want.push_back(line);
  EXPECT_EQ(list, want);
  EXPECT_EQ(client.ReadLine(), c.after);

  std::ostringstream stream;
  stream << "kept";
  EXPECT_EQ(client.CaptureLines(&stream, ".", c.unstuff), static_cast<int32_t>(c.lines.size()));
  std::string text = "kept";
  // Each line goes to the stream with CR LF, even in the case where the server ended its lines
  // with a bare LF.
  for (const auto& line : c.lines) text += line + "\r\n";
  EXPECT_EQ(stream.str(), text);
  EXPECT_EQ(client.ReadLine(), c.after);

  // With a null destination the lines are still read and counted, then thrown away, which keeps
  // the connection in step.
  EXPECT_EQ(client.CaptureLines(nullptr, ".", c.unstuff), static_cast<int32_t>(c.lines.size()));
  EXPECT_EQ(client.ReadLine(), c.after);

  std::vector<std::string> handed;
  const std::function<void(std::string_view)> each = [&](std::string_view line) {
    // The handler receives a view, and the line is copied into a string at once so the later
    // comparison does not depend on how long the view stays valid.
    handed.emplace_back(line);
  };
  EXPECT_EQ(client.CaptureLines(each, ".", c.unstuff), static_cast<int32_t>(c.lines.size()));
  EXPECT_EQ(handed, c.lines);
  EXPECT_EQ(client.ReadLine(), c.after);
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureTest,
                         ::testing::Combine(::testing::ValuesIn(CaptureCases()),
                                            ::testing::ValuesIn(kFeeds)),
                         CaseName<CaptureCase>);

TEST(Capture, OtherTerminator) {
  ScriptedServer server;
  server.send("a\r\n.\r\nEND\r\n");
  server.start();
  TIdTCPClient client;
  Open(client, server, kFeeds[0]);
  TNVLines lines;
  // With "END" as terminator a lone dot is an ordinary line and counts as one of the two.
  EXPECT_EQ(client.CaptureLines(&lines, "END", false), 2);
  EXPECT_EQ(lines, (TNVLines{"a", "."}));
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// The size a server announces only reserves room: a wrong one, far too small
// or far too large, captures the same lines and never reserves past the cap.
TEST(Capture, AnnouncedSizeOnlyReservesRoom) {
  // One response is 12 bytes long, so the values stand for no size given, one too small, one too
  // large and one absurdly large at 2 to the power of 40.
  const std::vector<int64_t> announced = {0, 7, 640, int64_t{1} << 40};
  std::string wire;
  for (std::size_t i = 0; i < announced.size(); ++i) wire += "a\r\n..bb\r\n.\r\n";
  ScriptedServer server;
  server.send(wire);
  server.start();
  TIdTCPClient client;
  Open(client, server, kFeeds[0]);
  for (int64_t size : announced) {
    TNVLines lines{"kept"};
    EXPECT_EQ(client.CaptureLines(&lines, ".", true, size), 2);
    EXPECT_EQ(lines, (TNVLines{"kept", "a", ".bb"}));
    // The extra 1 is for "kept", which was in the list before the capture. The text bound below
    // starts in the same way from a fresh list that holds the same entry.
    EXPECT_LE(lines.capacity(), 1 + TIdTCPConnection::kMaxReservedLines);
    EXPECT_LE(lines.TextCapacity(),
              TNVLines{"kept"}.TextCapacity() + TIdTCPConnection::kMaxReservedBytes);
  }
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// A line over the capture's limit among short ones, all arriving at once or
// byte by byte: it is handled where it stands, as ReadLine handles one.
class CaptureLimitTest : public ::testing::TestWithParam<Feed> {};

TEST_P(CaptureLimitTest, LongLineAmongShortOnes) {
  const Feed& feed = GetParam();
  const std::string wire = "a\r\n" + Xs(10) + "\r\nb\r\n.\r\n";
  ScriptedServer server;
  // Sent twice, because the split pass uses up the first copy and the raising pass works on the
  // second.
  Serve(server, feed, wire + wire);
  server.start();
  TIdTCPClient client;
  Open(client, server, feed);
  // This limit belongs to captures. ReadLine keeps its own, which is why the ten x's can be read
  // whole further down.
  client.CaptureMaxLineLength = 6;

  client.MaxLineAction = maSplit;
  TNVLines lines;
  // Splitting turns the long line into pieces of 6 and 4, and each piece counts as a line: "a",
  // two pieces and "b" make 4.
  EXPECT_EQ(client.CaptureLines(&lines, ".", true), 4);
  EXPECT_EQ(lines, (TNVLines{"a", Xs(6), Xs(4), "b"}));

  client.MaxLineAction = maException;
  lines.clear();
  EXPECT_THROW(client.CaptureLines(&lines, ".", true), EIdReadLnMaxLineLengthExceeded);
  // Lines before the long one were already handed over and stay in the list after the exception.
  EXPECT_EQ(lines, TNVLines{"a"});
  // The long line and what follows it are still there.
  EXPECT_EQ(client.ReadLine(), Xs(10));
  EXPECT_EQ(client.ReadLine(), "b");
  // Read to the end, so a server writing byte by byte is not cut off.
  EXPECT_EQ(client.ReadLine(), ".");
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// A step that raises (here the progress handler) ends the capture after the
// line it raised for: that line is taken, the lines after it stay buffered.
TEST_P(CaptureLimitTest, RaisingStepLeavesTheRestBuffered) {
  const Feed& feed = GetParam();
  ScriptedServer server;
  Serve(server, feed, "a\r\nb\r\nc\r\n.\r\n");
  server.start();
  TIdTCPClient client;
  Open(client, server, feed);
  int calls = 0;
  client.OnWork = [&](TIdComponent*, TWorkMode, int64_t) {
    // The second call reports "b", which has left the buffer but is not yet in the list. So the
    // list ends with "a", the next ReadLine returns "c", and "b" is in neither place.
    if (++calls == 2) throw std::runtime_error("stop");
  };
  TNVLines lines;
  EXPECT_THROW(client.CaptureLines(&lines, ".", true), std::runtime_error);
  EXPECT_EQ(lines, TNVLines{"a"});
  client.OnWork = nullptr;
  EXPECT_EQ(client.ReadLine(), "c");
  EXPECT_EQ(client.ReadLine(), ".");
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

// A bound on the bytes of a capture: what fits is taken; a response that
// runs past it raises as soon as that is known, without waiting for the end
// of a line that never comes.
TEST_P(CaptureLimitTest, ABoundOnTheBytesEndsAResponseThatRunsPastIt) {
  const Feed& feed = GetParam();
  struct Row {
    const char* name;
    std::string wire;  // sent, and then nothing more until the client closes
    // Counts raw bytes, line ends and terminator included. 0 means no bound.
    int64_t maxBytes;
    bool raises;
    TNVLines lines;
  };
  const std::string three = "a\r\nbb\r\n.\r\n";  // 10 bytes with the terminator
  // The lines take 3, 4 and 3 bytes. A bound of 10 fits exactly. With 9 both lines fit at 7 bytes,
  // but the terminator would reach 10. With 6 the second line would reach 7, so "a" alone is kept.
  const Row rows[] = {
      {"NoBound", three, 0, false, {"a", "bb"}},
      {"FitsExactly", three, 10, false, {"a", "bb"}},
      {"TerminatorPastTheBound", three, 9, true, {"a", "bb"}},
      {"LinePastTheBound", three, 6, true, {"a"}},
      {"UnendedLinePastTheBound", "a\r\n" + Xs(100), 50, true, {"a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server;
    Serve(server, feed, row.wire);
    server.start();
    TIdTCPClient client;
    Open(client, server, feed);
    TNVLines lines;
    const auto start = std::chrono::steady_clock::now();
    if (row.raises) {
      EXPECT_THROW(client.CaptureLines(&lines, ".", true, 0, row.maxBytes), EIdResponseTooLarge);
      // The read timeout is 20 seconds, so ending within 10 shows that the bound raised and not a
      // wait for an LF that never comes.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    } else {
      EXPECT_EQ(client.CaptureLines(&lines, ".", true, 0, row.maxBytes),
                static_cast<int32_t>(row.lines.size()));
    }
    EXPECT_EQ(lines, row.lines);
    client.Disconnect();
    // A server still writing byte by byte meets the closed connection.
    if (!row.raises) {
      EXPECT_TRUE(server.finish()) << server.errorText();
    }
  }
}

TEST(Capture, TheLineLimitStillAppliesBelowTheBound) {
  ScriptedServer server;
  server.send("a\r\n" + Xs(10) + "\r\n.\r\n");
  server.start();
  TIdTCPClient client;
  Open(client, server, kFeeds[0]);
  client.CaptureMaxLineLength = 6;
  TNVLines lines;
  // The bound of 1000 bytes is far off, so the line limit of 6 is what raises, with its own
  // exception type. The long line stays buffered for the ReadLine below.
  EXPECT_THROW(client.CaptureLines(&lines, ".", true, 0, 1000), EIdReadLnMaxLineLengthExceeded);
  EXPECT_EQ(client.ReadLine(), Xs(10));
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

INSTANTIATE_TEST_SUITE_P(Feeds, CaptureLimitTest, ::testing::ValuesIn(kFeeds),
                         [](const auto& info) { return std::string(info.param.name); });

class WorkTest : public ::testing::TestWithParam<Feed> {};

TEST_P(WorkTest, OnWorkCountsEveryLineOfACapture) {
  const Feed& feed = GetParam();
  ScriptedServer server;
  // In order: a reply, a capture of two lines, a capture with one bare-LF line, a single line, and
  // the start of a capture that the close cuts off.
  Serve(server, feed, "+OK reply\r\na\r\nbb\r\n.\r\nc\n.\r\n+OK\r\nd\r\n");
  server.close();
  server.start();
  TIdTCPClient client;
  Open(client, server, feed);
  std::vector<int64_t> counts;
  client.OnWork = [&](TIdComponent* sender, TWorkMode mode, int64_t count) {
    EXPECT_EQ(sender, &client);
    EXPECT_EQ(mode, wmRead);
    counts.push_back(count);
  };
  client.ReadReplyLines();
  // Reading a reply reports no work, and the same is checked for WriteLine and ReadLine further
  // down. Captures are what call the handler here.
  EXPECT_TRUE(counts.empty());
  TNVLines lines;
  EXPECT_EQ(client.CaptureLines(&lines, ".", true), 2);
  // The counts are running totals of raw bytes: 3 for "a", 4 more for "bb", 3 more for the
  // terminator.
  EXPECT_EQ(counts, (std::vector<int64_t>{3, 7, 10}));
  counts.clear();
  EXPECT_EQ(client.CaptureLines(&lines, ".", true), 1);
  // The total starts from 0 again, and a bare LF counts as the single byte it is: 2 for "c", then
  // 3 for the terminator.
  EXPECT_EQ(counts, (std::vector<int64_t>{2, 5}));
  counts.clear();
  client.WriteLine("QUIT");
  client.ReadLine();
  EXPECT_TRUE(counts.empty());
  // A capture cut off by the server still ends its unit of work: the next
  // one counts from 0 again.
  EXPECT_THROW(client.CaptureLines(&lines, ".", true), EIdConnClosedGracefully);
  EXPECT_EQ(counts, (std::vector<int64_t>{3}));
  counts.clear();
  // Had the broken capture left its unit open, this one would be nested in it and report 8 instead
  // of 5.
  client.BeginWork(wmRead);
  client.DoWork(wmRead, 5);
  client.EndWork(wmRead);
  EXPECT_EQ(counts, (std::vector<int64_t>{5}));
  client.Disconnect();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(Work, UnitsNestAndDirectionsCountApart) {
  TIdTCPClient client;
  std::vector<std::pair<TWorkMode, int64_t>> seen;
  client.OnWork = [&](TIdComponent*, TWorkMode mode, int64_t count) {
    seen.emplace_back(mode, count);
  };
  client.DoWork(wmRead, 4);  // outside any unit: nothing
  client.EndWork(wmRead);    // unbalanced: harmless
  client.BeginWork(wmRead);
  client.DoWork(wmRead, 4);
  client.BeginWork(wmRead);  // nested: the count goes on
  client.DoWork(wmRead, 1);
  client.DoWork(wmWrite, 9);  // no unit of writing: nothing
  client.EndWork(wmRead);
  client.DoWork(wmRead, 2);
  client.EndWork(wmRead);
  client.DoWork(wmRead, 8);
  client.BeginWork(wmWrite);
  client.DoWork(wmWrite, 3);
  client.EndWork(wmWrite);
  // The inner EndWork does not reset the total, so reading goes 4, 4 + 1 = 5, 5 + 2 = 7. The 8
  // comes after the outer unit has ended and is not reported, and writing starts from its own 0.
  EXPECT_EQ(seen, (std::vector<std::pair<TWorkMode, int64_t>>{
                      {wmRead, 4}, {wmRead, 5}, {wmRead, 7}, {wmWrite, 3}}));
}

INSTANTIATE_TEST_SUITE_P(Feeds, WorkTest, ::testing::ValuesIn(kFeeds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
