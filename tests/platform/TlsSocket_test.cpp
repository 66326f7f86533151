// The byte transport over TLS against a scripted TLS server: which names a
// certificate must carry, where trust comes from, large transfers both
// ways, and how the end of the server's stream shows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/IdSocketHandle.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCA.h"

namespace {

// Milliseconds allowed for each connect, handshake or read.
constexpr int kTimeout = 20000;

// Made on first use and then shared by the tests of this program, so the certificates issued and
// the trust file handed to clients belong to the same authority.
TestCA& CA() {
  static TestCA ca;
  return ca;
}

// Reads until the buffer holds `size` bytes.
void ReadAtLeast(TIdSocketHandle& socket, size_t size) {
  // One read may bring part of a line or more than one, so the loop goes by the buffer's size and
  // not by the number of reads. A read of 0 bytes is the end of the stream. ASSERT_GT needs a
  // function that returns void, and leaves only this one.
  while (socket.InputBuffer.Size() < size)
    ASSERT_GT(socket.ReadFromStack(kTimeout), 0u) << "the stream ended early";
}

struct NameCase {
  const char* name;
  std::string host;                   // what the client connects to and checks
  std::vector<std::string> issuedTo;  // the certificate's names
  std::string address;                // where the server listens
  bool accepted;
};

// GoogleTest finds this function through the argument's type and prints the row's name instead of
// its raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class HostName : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostName, MustBeInTheCertificate) {
  const NameCase& c = GetParam();
  ScriptedServer server(c.address);
  // For an accepted name the script greets and waits for a farewell inside TLS; for a refused one
  // it expects the client to break off the handshake.
  if (c.accepted)
    server.tls(CA().issue(c.issuedTo)).send("hello\r\n").expect("bye\r\n");
  else
    server.tlsRefused(CA().issue(c.issuedTo));
  server.start();
  TIdSocketHandle socket;
  // The test CA is trusted in both kinds of case, so only the name can be the ground for a
  // refusal.
  socket.TrustFile = CA().caFile();
  // This makes a plain connection. It succeeds for refused names too, as the certificate is first
  // seen in StartTLS.
  socket.Connect(c.host, server.port(), kTimeout);
  if (c.accepted) {
    ASSERT_NO_THROW(socket.StartTLS(c.host, kTimeout)) << server.errorText();
    // Five letters and the line break make 7 bytes.
    ReadAtLeast(socket, 7);
    EXPECT_EQ(socket.InputBuffer.Extract(7), "hello\r\n");
    socket.Write("bye\r\n");
  } else {
    try {
      socket.StartTLS(c.host, kTimeout);
      FAIL() << "a certificate for other names passed";
    } catch (const EIdTLSError& e) {
      // An unknown issuer raises the same exception type, so only the text shows that the name was
      // the reason.
      EXPECT_NE(std::string(e.what()).find("The name in the certificate does not match"),
                std::string::npos)
          << e.what();
    }
    // A failed handshake must close the socket and not leave it open in plain text, or the next
    // write would send a password unencrypted.
    EXPECT_FALSE(socket.Connected());
    EXPECT_THROW(socket.Write("PASS x\r\n"), EIdConnClosedGracefully);
  }
  socket.Close();
  EXPECT_TRUE(server.finish()) << server.errorText();
  if (!c.accepted) {
    // The same seen from the server: nothing of the refused write has arrived.
    EXPECT_EQ(server.received().find("PASS"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostName,
    ::testing::Values(NameCase{"DnsName", "localhost", {"localhost"}, "127.0.0.1", true},
                      NameCase{"DnsNameInAnyCase", "LocalHost", {"localhost"}, "127.0.0.1", true},
                      NameCase{"IPv4Address", "127.0.0.1", {"127.0.0.1"}, "127.0.0.1", true},
                      NameCase{"IPv6Address", "::1", {"::1"}, "::1", true},
                      NameCase{"AddressNotNamed", "127.0.0.1", {"localhost"}, "127.0.0.1", false},
                      NameCase{"NameNotNamed", "localhost", {"127.0.0.1"}, "127.0.0.1", false},
                      NameCase{"OtherName", "localhost", {"mail.example.org"}, "127.0.0.1", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Trust, EmptyTrustFileMeansTheSystemStore) {
  // The program's own setting: a test CA is unknown there.
  ScriptedServer server;
  server.tlsRefused(CA().issue({"127.0.0.1"}));
  server.start();
  TIdSocketHandle socket;
  // Nothing in this test sets the field, so this is the value a new socket starts with.
  EXPECT_EQ(socket.TrustFile, "");
  socket.Connect("127.0.0.1", server.port(), kTimeout);
  try {
    socket.StartTLS("127.0.0.1", kTimeout);
    FAIL() << "the test CA is trusted without being named";
  } catch (const EIdTLSError& e) {
    // The certificate names the very address that is checked, so the complaint must be about the
    // issuer and not the name.
    EXPECT_NE(std::string(e.what()).find("issuer is unknown"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(Trust, UnreadableTrustFileFailsAndCloses) {
  ScriptedServer server;
  // The server's script has no TLS, since the client has to give up before its handshake begins.
  server.accept();
  server.start();
  TIdSocketHandle socket;
  socket.TrustFile = "/nonexistent/ca.pem";
  socket.Connect("127.0.0.1", server.port(), kTimeout);
  try {
    socket.StartTLS("127.0.0.1", kTimeout);
    FAIL() << "TLS without a trust store";
  } catch (const EIdTLSError& e) {
    EXPECT_NE(std::string(e.what()).find("Could not read the trust store /nonexistent/ca.pem"),
              std::string::npos)
        << e.what();
  }
  // The cause lies on the client's side, yet the connection is closed all the same, so no caller
  // can go on in plain text.
  EXPECT_FALSE(socket.Connected());
  EXPECT_TRUE(server.finish()) << server.errorText();
  // Not even the first bytes of a handshake were sent: the trust store is read before that.
  EXPECT_EQ(server.received(), "");
}

TEST(Transfer, MegabytesBothWays) {
  std::string block;
  // Grows to at least 3 MiB (3 << 20 is 3145728 bytes). The lines are numbered, so a lost, doubled
  // or swapped piece changes the block, which a repeated byte would hide.
  for (int i = 0; block.size() < (3u << 20); ++i) block += "line " + std::to_string(i) + "\r\n";
  ScriptedServer server;
  // The server takes in the whole block before it sends its own. If both sides wrote at once, each
  // could fill the other's buffers and wait for ever.
  server.tls(CA().issue({"127.0.0.1"})).expect(block).send(block);
  server.start();
  TIdSocketHandle socket;
  socket.TrustFile = CA().caFile();
  socket.Connect("127.0.0.1", server.port(), kTimeout);
  socket.StartTLS("127.0.0.1", kTimeout);
  // More than the socket holds: the write waits for the server to read.
  socket.Write(block);
  ReadAtLeast(socket, block.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes on a difference.
  EXPECT_TRUE(socket.InputBuffer.View() == block) << "the bytes changed on their way";
  socket.Close();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(EndOfStream, ServerGoodbyeShowsInConnectedUnread) {
  // TLS leaves records the client has not asked for in the socket (a session
  // ticket, the server's goodbye); the end of the stream still shows.
  ScriptedServer server;
  server.tls(CA().issue({"127.0.0.1"})).send("+OK\r\n").close();
  server.start();
  TIdSocketHandle socket;
  socket.TrustFile = CA().caFile();
  socket.Connect("127.0.0.1", server.port(), kTimeout);
  socket.StartTLS("127.0.0.1", kTimeout);
  // Takes just the five bytes of the reply, so the goodbye behind it is left for Connected() to
  // find.
  ReadAtLeast(socket, 5);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The goodbye may come a little after the data, hence the repeated question. Nothing in the loop
  // reads, so Connected() has to notice the end by itself; the deadline keeps a failure from
  // hanging the test.
  while (socket.Connected() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(socket.Connected());
  EXPECT_THROW(socket.CheckForDisconnect(), EIdConnClosedGracefully);
  socket.Close();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

TEST(EndOfStream, PlainConnectionHasNoTLSVersion) {
  ScriptedServer server;
  server.send("+OK\r\n");
  server.start();
  TIdSocketHandle socket;
  socket.Connect("127.0.0.1", server.port(), kTimeout);
  // StartTLS has not been called, so there is no version to name.
  EXPECT_EQ(socket.TLSVersion(), "");
  ReadAtLeast(socket, 5);
  socket.Close();
  EXPECT_TRUE(server.finish()) << server.errorText();
}

}  // namespace
