/*
 * Opens listening and client TCP sockets on numeric local addresses for both IPv4 and IPv6.
 * AddressOf() turns the text into a sockaddr that the listener's constructor and ConnectLoopback()
 * share, and SystemError() turns errno into the exception both raise. A listener holds one
 * descriptor from construction until close().
 */
#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// The socket address of a numeric address and port, and its length.
socklen_t AddressOf(const std::string& address, int port, sockaddr_storage& storage) {
  storage = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    return sizeof *v4;
  }
  if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    return sizeof *v6;
  }
  throw std::invalid_argument("not a numeric address: " + address);
}

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

LoopbackListener::LoopbackListener(const std::string& address, int backlog) : FAddress(address) {
  sockaddr_storage storage;
  // With port 0 the kernel picks a free port at bind(); getsockname() then writes the chosen one
  // back into the same storage.
  socklen_t len = AddressOf(address, 0, storage);
  FFd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FFd < 0) throw SystemError("listen on " + address);
  auto* addr = reinterpret_cast<sockaddr*>(&storage);
  if (::bind(FFd, addr, len) < 0 || ::listen(FFd, backlog) < 0 ||
      ::getsockname(FFd, addr, &len) < 0) {
    // Built before close(), which may change errno.
    const auto error = SystemError("listen on " + address);
    ::close(FFd);
    throw error;
  }
  FPort = ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(addr)->sin_port
                                             : reinterpret_cast<sockaddr_in6*>(addr)->sin6_port);
}

LoopbackListener::~LoopbackListener() {
  close();
}

int LoopbackListener::accept(int timeoutMs) const {
  if (FFd < 0) return -1;
  pollfd p{FFd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return -1;
  return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
}

void LoopbackListener::close() {
  if (FFd >= 0) ::close(FFd);
  // The -1 makes a second close() do nothing, such as the destructor's after an explicit one, and
  // makes accept() return -1 at once.
  FFd = -1;
}

int FreeLoopbackPort() {
  // The temporary listener is destroyed once port() has been read, which releases the port.
  return LoopbackListener("127.0.0.1", 0).port();
}

int ConnectLoopback(int port, const std::string& address) {
  sockaddr_storage storage;
  const socklen_t len = AddressOf(address, port, storage);
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SystemError("connect to " + address);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), len) < 0) {
    const auto error = SystemError("connect to " + address + ":" + std::to_string(port));
    ::close(fd);
    throw error;
  }
  return fd;
}
