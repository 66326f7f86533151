/*
 * Plays a scripted server to one client at a time. The chained calls append to FSteps, start()
 * lets run() carry them out on a thread, and finish() waits for the end and tells whether FErrors
 * stayed empty. readSome() and writeAll() use the TLS session while FTls is set and the plain
 * socket otherwise. FLock guards what the test may read meanwhile, but FSteps is read without it,
 * so the script must be complete before start(). The waits in waitConn(), acceptOne() and
 * readSome() also watch FStop, through which the destructor ends them.
 */
#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// A client that never connects or never writes must not hang the test
// program for ever; the tests' own waits are far shorter.
constexpr int kStepTimeoutMs = 60000;

// Makes received bytes readable in an error message: CR and LF become \r and \n, other bytes
// outside 32..126 become hex, such as \x00 for a zero byte. The text is cut with "..." once it
// passes 200 characters.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
    if (out.size() > 200) return out + "...";
  }
  return out;
}

}  // namespace

// Owns the GnuTLS objects of one connection. The session goes first because it refers to the
// credentials; the null checks cover a handshake that failed halfway through its setup.
struct ScriptedServer::Tls {
  gnutls_certificate_credentials_t cred = nullptr;
  gnutls_session_t session = nullptr;
  ~Tls() {
    if (session) gnutls_deinit(session);
    if (cred) gnutls_certificate_free_credentials(cred);
  }
};

ScriptedServer::ScriptedServer(const std::string& address)
    : FListener(address), FPort(FListener.port()) {
  // An eventfd turns readable once written to, so it can sit in the same poll() as a socket.
  FStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FStop < 0) throw std::runtime_error("ScriptedServer: eventfd failed");
}

ScriptedServer::~ScriptedServer() {
  // Nothing reads the event back, so it stays readable and ends every later poll as well as the
  // current one. The thread is joined before the connection and FStop are closed, because it uses
  // both.
  uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(FStop, &one, sizeof one);
  if (FThread.joinable()) FThread.join();
  closeConnection();
  ::close(FStop);
}

ScriptedServer& ScriptedServer::accept() {
  FSteps.push_back({Step::Accept, nullptr});
  return *this;
}
ScriptedServer& ScriptedServer::send(std::string bytes) {
  // The bytes are shared rather than copied, so one large message can serve several steps or
  // servers.
  return send(std::make_shared<const std::string>(std::move(bytes)));
}
ScriptedServer& ScriptedServer::send(std::shared_ptr<const std::string> bytes) {
  FSteps.push_back({Step::Send, std::move(bytes)});
  return *this;
}
ScriptedServer& ScriptedServer::sendByteByByte(std::string bytes) {
  FSteps.push_back({Step::SendBytewise, std::make_shared<const std::string>(std::move(bytes))});
  return *this;
}
ScriptedServer& ScriptedServer::sendEndlessly(std::string bytes, long long atMost) {
  FSteps.push_back({Step::SendEndlessly, std::make_shared<const std::string>(std::move(bytes))});
  // An atMost of 0 means no limit.
  FSteps.back().atMost = atMost;
  return *this;
}
ScriptedServer& ScriptedServer::expect(std::string bytes) {
  FSteps.push_back({Step::Expect, std::make_shared<const std::string>(std::move(bytes))});
  return *this;
}
ScriptedServer& ScriptedServer::expectClosed() {
  FSteps.push_back({Step::ExpectClosed, nullptr});
  return *this;
}
ScriptedServer& ScriptedServer::close() {
  FSteps.push_back({Step::Close, nullptr});
  return *this;
}
ScriptedServer& ScriptedServer::greet(std::string greeting) {
  return send(std::move(greeting)).expect(kCapa).send(kCapabilities);
}
ScriptedServer& ScriptedServer::greetOverSTLS(std::string greeting,
                                              const TestCertificate& certificate) {
  // The capability list offers STLS, the client's "STLS" is answered in plain text, and only then
  // does the handshake start; steps added after this one run inside TLS.
  return send(std::move(greeting))
      .expect(kCapa)
      .send("+OK Capability list follows\r\nUSER\r\nSTLS\r\n.\r\n")
      .expect("STLS\r\n")
      .send("+OK Begin TLS negotiation\r\n")
      .tls(certificate);
}

ScriptedServer& ScriptedServer::tls(const TestCertificate& certificate,
                                    const std::string& priority) {
  // The certificate travels in the step's bytes field, its key and the priority string in their
  // own.
  FSteps.push_back({Step::Tls, std::make_shared<const std::string>(certificate.cert),
                    certificate.key, priority});
  return *this;
}
ScriptedServer& ScriptedServer::tlsRefused(const TestCertificate& certificate,
                                           const std::string& priority) {
  FSteps.push_back({Step::TlsRefused, std::make_shared<const std::string>(certificate.cert),
                    certificate.key, priority});
  return *this;
}

void ScriptedServer::start() {
  FThread = std::thread([this] { run(); });
}

bool ScriptedServer::finish(int timeoutMs) {
  std::unique_lock lock(FLock);
  if (!FDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FFinished; })) {
    // Appended directly, since fail() would lock FLock, which is already held here. The script's
    // thread keeps running after a timeout; the destructor stops it.
    FErrors += "script did not finish in time\n";
    return false;
  }
  return FErrors.empty();
}

std::string ScriptedServer::received() const {
  std::lock_guard lock(FLock);
  return FReceived;
}

bool ScriptedServer::waitForReceived(const std::string& bytes, int timeoutMs) const {
  std::unique_lock lock(FLock);
  // Searches everything received so far, over all connections, so bytes that came before the call
  // count too.
  return FArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return FReceived.find(bytes) != std::string::npos; });
}

std::string ScriptedServer::errorText() const {
  std::lock_guard lock(FLock);
  return FErrors;
}

int ScriptedServer::connections() const {
  std::lock_guard lock(FLock);
  return FConnections;
}

void ScriptedServer::fail(const std::string& what) {
  std::lock_guard lock(FLock);
  FErrors += what + "\n";
}

void ScriptedServer::closeConnection() {
  // The session is freed before its socket is closed. FConn at -1 tells run() to accept a new
  // client for the next step.
  FTls.reset();
  if (FConn >= 0) ::close(FConn);
  FConn = -1;
}

// True when the connection has something to report, false on a timeout, a poll error or the stop.
// An error or hang-up also counts as true, so the caller's next socket call finds out what
// happened.
bool ScriptedServer::waitConn(short events) {
  pollfd fds[2] = {{FConn, events, 0}, {FStop, POLLIN, 0}};
  return ::poll(fds, 2, kStepTimeoutMs) > 0 && !fds[1].revents;
}

bool ScriptedServer::handshake(const Step& step) {
  FTls = std::make_unique<Tls>();
  Tls& t = *FTls;
  const gnutls_datum_t certData{
      reinterpret_cast<unsigned char*>(const_cast<char*>(step.bytes->data())),
      static_cast<unsigned>(step.bytes->size())};
  const gnutls_datum_t keyData{reinterpret_cast<unsigned char*>(const_cast<char*>(step.key.data())),
                               static_cast<unsigned>(step.key.size())};
  auto check = [this](int r, const char* what) {
    if (r < 0) fail(std::string("TLS ") + what + ": " + gnutls_strerror(r));
    return r >= 0;
  };
  if (!check(gnutls_certificate_allocate_credentials(&t.cred), "credentials") ||
      !check(gnutls_certificate_set_x509_key_mem(t.cred, &certData, &keyData, GNUTLS_X509_FMT_PEM),
             "certificate") ||
      !check(gnutls_init(&t.session, GNUTLS_SERVER | GNUTLS_NONBLOCK), "session") ||
      !check(step.priority.empty()
                 ? gnutls_set_default_priority(t.session)
                 : gnutls_priority_set_direct(t.session, step.priority.c_str(), nullptr),
             "priority") ||
      !check(gnutls_credentials_set(t.session, GNUTLS_CRD_CERTIFICATE, t.cred), "credentials"))
    return false;
  // Non-blocking, so that the stop ends every wait.
  ::fcntl(FConn, F_SETFL, ::fcntl(FConn, F_GETFL) | O_NONBLOCK);
  gnutls_transport_set_int(t.session, FConn);
  for (;;) {
    // A non-blocking handshake is called again until it succeeds or fails for good; between calls
    // it waits in the direction that GnuTLS was blocked on.
    const int r = gnutls_handshake(t.session);
    if (r == GNUTLS_E_SUCCESS) return true;
    if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED || !gnutls_error_is_fatal(r)) {
      if (!waitConn(gnutls_record_get_direction(t.session) ? POLLOUT : POLLIN)) {
        fail("TLS handshake: the client went silent");
        return false;
      }
      continue;
    }
    // For TlsRefused a fatal error is the wanted outcome, so it isn't recorded.
    if (step.kind == Step::Tls) fail(std::string("TLS handshake failed: ") + gnutls_strerror(r));
    // Back to a plain, blocking socket: without FTls, writeAll() takes its plain path, which
    // treats EAGAIN as a failure.
    FTls.reset();
    ::fcntl(FConn, F_SETFL, ::fcntl(FConn, F_GETFL) & ~O_NONBLOCK);
    return false;
  }
}

bool ScriptedServer::acceptOne() {
  // The previous client's connection ends before the next one is awaited.
  closeConnection();
  pollfd fds[2] = {{FListener.fd(), POLLIN, 0}, {FStop, POLLIN, 0}};
  const int r = ::poll(fds, 2, kStepTimeoutMs);
  if (r <= 0 || fds[1].revents) {
    fail("no client connected");
    return false;
  }
  FConn = ::accept4(FListener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (FConn < 0) {
    fail(std::string("accept failed: ") + std::strerror(errno));
    return false;
  }
  // Without Nagle's delay, the single bytes of sendByteByByte() leave at once instead of being
  // gathered into larger segments.
  int on = 1;
  ::setsockopt(FConn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::lock_guard lock(FLock);
  ++FConnections;
  return true;
}

// Returns the number of bytes read and recorded, 0 when the client has closed, or a negative value
// on a timeout, an error or the stop.
long ScriptedServer::readSome(char* buf, size_t max) {
  while (FTls) {
    // Tries to read before polling, because GnuTLS may already hold decrypted bytes that poll() on
    // the socket wouldn't show.
    const ssize_t n = gnutls_record_recv(FTls->session, buf, max);
    if (n > 0) {
      std::lock_guard lock(FLock);
      FReceived.append(buf, static_cast<size_t>(n));
      FArrived.notify_all();
      return n;
    }
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
      if (!waitConn(gnutls_record_get_direction(FTls->session) ? POLLOUT : POLLIN)) return -1;
      continue;
    }
    if (n < 0 && !gnutls_error_is_fatal(static_cast<int>(n))) continue;
    // The client's goodbye, a bare close or a reset: the client has closed.
    return 0;
  }
  pollfd fds[2] = {{FConn, POLLIN, 0}, {FStop, POLLIN, 0}};
  const int r = ::poll(fds, 2, kStepTimeoutMs);
  if (r <= 0 || fds[1].revents) return -1;
  const ssize_t n = ::recv(FConn, buf, max, 0);
  if (n > 0) {
    std::lock_guard lock(FLock);
    FReceived.append(buf, static_cast<size_t>(n));
    FArrived.notify_all();
  }
  // A reset by the client counts as its closing the connection.
  if (n < 0 && errno == ECONNRESET) return 0;
  return n;
}

bool ScriptedServer::writeAll(const char* data, size_t size) {
  while (FTls && size > 0) {
    const ssize_t n = gnutls_record_send(FTls->session, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
      if (!waitConn(POLLOUT)) {
        fail("TLS send: the client stopped reading");
        return false;
      }
      // The retry passes the same data and size, as GnuTLS requires after an interrupted send.
      continue;
    }
    fail(std::string("TLS send failed: ") + gnutls_strerror(static_cast<int>(n)));
    return false;
  }
  while (size > 0) {
    const ssize_t n = ::send(FConn, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(std::string("send failed: ") + std::strerror(errno));
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void ScriptedServer::run() {
  bool ok = true;
  bool closedLast = false;
  for (size_t i = 0; ok && i < FSteps.size(); ++i) {
    const Step& step = FSteps[i];
    closedLast = false;
    // Any step can open the conversation: without a connection it first accepts one. After
    // expectClosed(), for example, a following send() waits for the next client.
    if (FConn < 0 && step.kind != Step::Accept && !acceptOne()) {
      ok = false;
      break;
    }
    switch (step.kind) {
      case Step::Accept:
        ok = acceptOne();
        break;
      case Step::Send:
        ok = writeAll(step.bytes->data(), step.bytes->size());
        break;
      case Step::SendBytewise:
        for (size_t k = 0; ok && k < step.bytes->size(); ++k)
          ok = writeAll(step.bytes->data() + k, 1);
        break;
      case Step::SendEndlessly: {
        const std::string& chunk = *step.bytes;
        size_t at = 0;
        long long sent = 0;
        // The limit is checked between sends, so the total may pass it by less than one chunk:
        // with 4-byte chunks and atMost 10, three full sends give 12.
        while (step.atMost == 0 || sent < step.atMost) {
          const ssize_t n = ::send(FConn, chunk.data() + at, chunk.size() - at,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) {
            // Carries on where a partial send stopped and wraps at the end: in a 10-byte chunk, 7
            // bytes sent leave at = 7, and 3 more bring it back to 0.
            at = (at + static_cast<size_t>(n)) % chunk.size();
            sent += n;
            FEndless += n;
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitConn(POLLOUT)) continue;
            fail("step " + std::to_string(i + 1) + ": the client neither read on nor closed");
            ok = false;
          }
          // Anything else: the client has closed the connection.
          break;
        }
        break;
      }
      case Step::Expect: {
        std::string got;
        const std::string& want = *step.bytes;
        while (got.size() < want.size()) {
          char buf[4096];
          // Asks only for the bytes still missing, so whatever the client sent beyond them is left
          // for the next step. If 4 of the 6 bytes of "STLS\r\n" have come, at most 2 more are
          // read.
          const long n = readSome(buf, std::min(sizeof buf, want.size() - got.size()));
          if (n <= 0) break;
          got.append(buf, static_cast<size_t>(n));
        }
        if (got != want) {
          fail("step " + std::to_string(i + 1) + ": expected \"" + Printable(want) + "\", got \"" +
               Printable(got) + "\"" + (got.size() < want.size() ? " and EOF" : ""));
          ok = false;
        }
        break;
      }
      case Step::ExpectClosed: {
        char buf[4096];
        long n;
        // Bytes that arrive before the close are no error; readSome() records them.
        while ((n = readSome(buf, sizeof buf)) > 0) {
        }
        if (n < 0) {
          fail("step " + std::to_string(i + 1) + ": the client did not close the connection");
          ok = false;
        }
        closeConnection();
        closedLast = true;
        break;
      }
      case Step::Close:
        // Half-close: the client sees the end of the stream at once, and what
        // it still writes (a goodbye) is recorded rather than reset.
        if (FTls) {
          int r;
          while ((r = gnutls_bye(FTls->session, GNUTLS_SHUT_WR)) == GNUTLS_E_AGAIN ||
                 r == GNUTLS_E_INTERRUPTED)
            if (!waitConn(POLLOUT)) break;
        }
        ::shutdown(FConn, SHUT_WR);
        break;
      case Step::Tls:
        ok = handshake(step);
        break;
      case Step::TlsRefused:
        // Only a completed handshake fails this step. After a refusal the script goes on with ok
        // still true.
        if (handshake(step)) {
          fail("step " + std::to_string(i + 1) + ": the client accepted the certificate");
          ok = false;
        }
        break;
    }
  }
  // After a script that went well, keeps reading until the client closes, so its last words are
  // recorded and the socket isn't closed under unread data, which would reset the connection.
  if (ok && !closedLast && FConn >= 0) {
    char buf[4096];
    while (readSome(buf, sizeof buf) > 0) {
    }
  }
  closeConnection();
  std::lock_guard lock(FLock);
  // Set after the connection is closed, and on failure too, so finish() needn't wait out its
  // timeout when a step has failed.
  FFinished = true;
  FDone.notify_all();
}
