// A scripted TCP server on loopback for client tests: each test says what the
// server sends and which bytes it expects from the client, in order, and the
// script runs in the server's own thread.
//
//   ScriptedServer server;
//   server.send("+OK ready\r\n").expect("USER bob\r\n").send("+OK\r\n")
//         .expect("PASS secret\r\n").send("-ERR no\r\n");
//   server.start();
//   ... run the client against server.port() ...
//   client.Disconnect();
//   EXPECT_TRUE(server.finish()) << server.errorText();
//   EXPECT_EQ(server.received(), "USER bob\r\nPASS secret\r\nQUIT\r\n");
//
// The first step waits for a connection; accept() waits for the next one.
// After its last step the server keeps reading what the client writes until
// the client closes the connection.
//
// POP3 logins begin with the exchange that greet() scripts: the greeting,
// then the client's "CAPA" (kCapa in received()) answered without STLS.
// tls() turns the connection into TLS, as a server does after "STLS" or on
// its TLS port; received() holds what the client wrote inside TLS as plain
// bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Loopback.h"
#include "tests/support/TestCA.h"

class ScriptedServer {
 public:
  // Listens at once on an ephemeral port of `address`, a numeric IPv4 or
  // IPv6 address.
  explicit ScriptedServer(const std::string& address = "127.0.0.1");
  // Ends whatever is still running (closing its sockets) and joins.
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return FPort; }

  // What a POP3 client sends after the greeting.
  static inline const std::string kCapa = "CAPA\r\n";
  // A POP3 server's capabilities without STLS.
  static inline const std::string kCapabilities =
      "+OK Capability list follows\r\nTOP\r\nUSER\r\nUIDL\r\n.\r\n";

  // Steps of the script, run in the order given.
  // Closes the current connection (if any) and waits for the next one.
  ScriptedServer& accept();
  // Sends the bytes in one write.
  ScriptedServer& send(std::string bytes);
  // Sends a large block without copying it per step.
  ScriptedServer& send(std::shared_ptr<const std::string> bytes);
  // Sends the bytes one write per byte, so that the client gets them in
  // many small pieces.
  ScriptedServer& sendByteByByte(std::string bytes);
  // Sends the bytes again and again, as a server that never ends its
  // response would, until the client closes the connection (which ends the
  // step as planned), or once atMost bytes have gone (0: no such end), so
  // that a client that takes it all cannot fill the test machine's memory.
  // Plain connections only.
  ScriptedServer& sendEndlessly(std::string bytes, long long atMost = 0);
  // Reads exactly as many bytes as given and records a failure (and ends the
  // script) when they differ or the client closes first.
  ScriptedServer& expect(std::string bytes);
  // Reads until the client closes the connection.
  ScriptedServer& expectClosed();
  // Ends the server's side of the stream, even in the middle of a reply; what
  // the client still writes is read and recorded. Inside TLS, TLS's own
  // goodbye (close_notify) goes first.
  ScriptedServer& close();
  // A POP3 greeting, then kCapa expected and answered with kCapabilities.
  ScriptedServer& greet(std::string greeting);
  // What a client writes to go into TLS after greetOverSTLS's greeting.
  static inline const std::string kCapaSTLS = kCapa + "STLS\r\n";
  // A POP3 greeting, kCapa answered with capabilities that list STLS,
  // "STLS" accepted, and the TLS handshake with this certificate.
  ScriptedServer& greetOverSTLS(std::string greeting, const TestCertificate& certificate);
  // The server's side of a TLS handshake with this certificate; the steps
  // after it go through TLS. A failed handshake fails the script. Priority:
  // the versions and ciphers the server allows, in GnuTLS's terms (empty:
  // the library's defaults).
  ScriptedServer& tls(const TestCertificate& certificate, const std::string& priority = "");
  // The same handshake, which the client must refuse (its certificate check
  // fails, or it speaks none of the versions allowed): after it the server
  // reads, in the clear, whatever the client still writes, until the client
  // closes. A handshake that succeeds fails the script.
  ScriptedServer& tlsRefused(const TestCertificate& certificate, const std::string& priority = "");

  // Runs the script in the server's thread.
  void start();
  // Waits (at most timeoutMs) until the script and the trailing read have
  // ended; true when every step passed.
  bool finish(int timeoutMs = 30000);

  // Every byte the clients wrote, over all connections, in order.
  std::string received() const;
  // Waits (at most timeoutMs) until the bytes the clients wrote contain
  // `bytes`; true when they do.
  bool waitForReceived(const std::string& bytes, int timeoutMs = 30000) const;
  // Failures recorded so far, one per line.
  std::string errorText() const;
  // Connections accepted so far.
  int connections() const;
  // Bytes sent so far by sendEndlessly steps.
  long long endlessBytes() const { return FEndless.load(); }

 private:
  struct Step {
    enum Kind {
      Accept,
      Send,
      SendBytewise,
      SendEndlessly,
      Expect,
      ExpectClosed,
      Close,
      Tls,
      TlsRefused
    };
    Step(Kind k, std::shared_ptr<const std::string> b, std::string certKey = {},
         std::string tlsPriority = {})
        : kind(k), bytes(std::move(b)), key(std::move(certKey)), priority(std::move(tlsPriority)) {}
    Kind kind;
    std::shared_ptr<const std::string> bytes;  // for Tls steps: the certificate
    std::string key;                           // for Tls steps
    std::string priority;                      // for Tls steps
    long long atMost = 0;                      // for SendEndlessly steps
  };
  void run();
  bool acceptOne();
  // The handshake of a Tls step; true when it succeeded.
  bool handshake(const Step& step);
  // Waits until the connection is ready for `events`; false on the stop or
  // the step time-out.
  bool waitConn(short events);
  // Reads into buf up to max bytes; 0 when the peer closed, -1 on stop/error.
  long readSome(char* buf, size_t max);
  bool writeAll(const char* data, size_t size);
  void closeConnection();
  void fail(const std::string& what);

  LoopbackListener FListener;
  int FPort = 0;
  int FConn = -1;
  int FStop = -1;  // eventfd that ends every wait of the server thread
  struct Tls;
  std::unique_ptr<Tls> FTls;  // the TLS session of the connection, if any
  std::vector<Step> FSteps;
  std::thread FThread;

  mutable std::mutex FLock;
  std::condition_variable FDone;
  mutable std::condition_variable FArrived;
  bool FFinished = false;
  std::string FReceived;
  std::string FErrors;
  int FConnections = 0;
  std::atomic<long long> FEndless{0};
};
