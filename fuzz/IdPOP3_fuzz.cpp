// Feeds arbitrary server bytes to a whole POP3 session: login, UIDL, LIST,
// RETR, TOP and DELE. The first byte picks the login and the line limit; the
// rest is what the server says, after which it closes the connection.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "mail/IdPOP3.h"
#include "tests/support/Loopback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::string script(reinterpret_cast<const char*>(data + 1), size - 1);
  // One listener for the whole run: every input is one connection to it.
  static LoopbackListener listener;

  // The server says everything at once and closes; what the client writes is
  // left unread.
  std::thread server([&script] {
    const int conn = listener.accept();
    if (conn < 0) return;
    size_t sent = 0;
    while (sent < script.size()) {
      const ssize_t n = ::send(conn, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(conn, SHUT_WR);
    char sink[4096];
    while (::recv(conn, sink, sizeof sink, 0) > 0) {
    }
    ::close(conn);
  });

  TNVPOP3 client;
  client.Host = "127.0.0.1";
  client.Port = listener.port();
  client.Username = "user";
  client.Password = "secret";
  client.APOP = mode & 1;
  client.MaxLineLength = (mode & 2) ? 8 : 16384;
  client.MaxLineAction = (mode & 4) ? maSplit : maException;
  client.Socket.RecvBufferSize = (mode & 8) ? 1 : 65536;
  try {
    client.Connect(5000);
    TNVLines lines;
    auto attempt = [&](auto&& step) {
      try {
        step();
      } catch (const EIdConnClosedGracefully&) {
        throw;
      } catch (const EIdException&) {
      }
    };
    attempt([&] { client.ListUniqueIds(lines); });
    attempt([&] { client.ListUniqueIds(lines, 1); });
    attempt([&] { client.RetrieveMessageSize(1); });
    attempt([&] { client.RetrieveMessage(1, lines); });
    attempt([&] { client.RetrieveTop(1, lines, 0); });
    attempt([&] { client.DeleteMessage(1); });
  } catch (const EIdException&) {
  }
  client.Disconnect();
  server.join();
  return 0;
}
