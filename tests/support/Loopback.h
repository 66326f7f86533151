// Loopback TCP for tests, benchmarks and fuzz targets: a socket that listens
// on an ephemeral port of a local address, and plain client connections to
// such a port. Every socket is close-on-exec.
//
//   LoopbackListener listener;               // 127.0.0.1, a free port
//   std::thread server([&] { int c = listener.accept(); ... ::close(c); });
//   client.Port = listener.port();
//
//   int fd = ConnectLoopback(port);          // a raw client, closed by the caller
#pragma once

#include <string>

class LoopbackListener {
 public:
  // Listens at once on an ephemeral port of `address`, a numeric IPv4 or
  // IPv6 address, with room for `backlog` connections that wait to be
  // accepted (0: as few as the system allows). Raises std::invalid_argument
  // for an address that is not numeric, std::runtime_error with the system's
  // reason when it cannot listen.
  explicit LoopbackListener(const std::string& address = "127.0.0.1", int backlog = 16);
  // Closes the listening socket; accepted sockets belong to their callers.
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return FFd; }
  int port() const { return FPort; }
  const std::string& address() const { return FAddress; }

  // Waits at most timeoutMs (-1: without limit) for the next connection and
  // returns its socket, which the caller closes; -1 when none came in time
  // or the listener is closed.
  int accept(int timeoutMs = -1) const;
  // Stops listening; the port is free again (and connects to it are
  // refused) until another program takes it.
  void close();

 private:
  std::string FAddress;
  int FFd = -1;
  int FPort = 0;
};

// A port of 127.0.0.1 that no one listens on right now. Another program may
// take it before the caller binds it.
int FreeLoopbackPort();

// Connects to port of a numeric local address and returns the connected
// socket, which the caller closes. Raises std::runtime_error with the
// system's reason (for example a refused connection).
int ConnectLoopback(int port, const std::string& address = "127.0.0.1");
