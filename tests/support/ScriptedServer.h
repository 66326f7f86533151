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
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Loopback.h"

class ScriptedServer {
 public:
  // Listens at once on an ephemeral port of `address`, a numeric IPv4 or
  // IPv6 address.
  explicit ScriptedServer(const std::string& address = "127.0.0.1");
  // Ends whatever is still running (closing its sockets) and joins.
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }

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
  // Reads exactly as many bytes as given and records a failure (and ends the
  // script) when they differ or the client closes first.
  ScriptedServer& expect(std::string bytes);
  // Reads until the client closes the connection.
  ScriptedServer& expectClosed();
  // Ends the server's side of the stream, even in the middle of a reply; what
  // the client still writes is read and recorded.
  ScriptedServer& close();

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

 private:
  struct Step {
    enum Kind { Accept, Send, SendBytewise, Expect, ExpectClosed, Close } kind;
    std::shared_ptr<const std::string> bytes;
  };
  void run();
  bool acceptOne();
  // Reads into buf up to max bytes; 0 when the peer closed, -1 on stop/error.
  long readSome(char* buf, size_t max);
  bool writeAll(const char* data, size_t size);
  void closeConnection();
  void fail(const std::string& what);

  LoopbackListener listener_;
  int port_ = 0;
  int conn_ = -1;
  int stop_ = -1;  // eventfd that ends every wait of the server thread
  std::vector<Step> steps_;
  std::thread thread_;

  mutable std::mutex lock_;
  std::condition_variable done_;
  mutable std::condition_variable arrived_;
  bool finished_ = false;
  std::string received_;
  std::string errors_;
  int connections_ = 0;
};
