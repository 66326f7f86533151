#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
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

ScriptedServer::ScriptedServer(const std::string& address)
    : listener_(address), port_(listener_.port()) {
  stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_ < 0) throw std::runtime_error("ScriptedServer: eventfd failed");
}

ScriptedServer::~ScriptedServer() {
  uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(stop_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  closeConnection();
  ::close(stop_);
}

ScriptedServer& ScriptedServer::accept() {
  steps_.push_back({Step::Accept, nullptr});
  return *this;
}
ScriptedServer& ScriptedServer::send(std::string bytes) {
  return send(std::make_shared<const std::string>(std::move(bytes)));
}
ScriptedServer& ScriptedServer::send(std::shared_ptr<const std::string> bytes) {
  steps_.push_back({Step::Send, std::move(bytes)});
  return *this;
}
ScriptedServer& ScriptedServer::sendByteByByte(std::string bytes) {
  steps_.push_back({Step::SendBytewise, std::make_shared<const std::string>(std::move(bytes))});
  return *this;
}
ScriptedServer& ScriptedServer::expect(std::string bytes) {
  steps_.push_back({Step::Expect, std::make_shared<const std::string>(std::move(bytes))});
  return *this;
}
ScriptedServer& ScriptedServer::expectClosed() {
  steps_.push_back({Step::ExpectClosed, nullptr});
  return *this;
}
ScriptedServer& ScriptedServer::close() {
  steps_.push_back({Step::Close, nullptr});
  return *this;
}

void ScriptedServer::start() {
  thread_ = std::thread([this] { run(); });
}

bool ScriptedServer::finish(int timeoutMs) {
  std::unique_lock lock(lock_);
  if (!done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_; })) {
    errors_ += "script did not finish in time\n";
    return false;
  }
  return errors_.empty();
}

std::string ScriptedServer::received() const {
  std::lock_guard lock(lock_);
  return received_;
}

bool ScriptedServer::waitForReceived(const std::string& bytes, int timeoutMs) const {
  std::unique_lock lock(lock_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return received_.find(bytes) != std::string::npos; });
}

std::string ScriptedServer::errorText() const {
  std::lock_guard lock(lock_);
  return errors_;
}

int ScriptedServer::connections() const {
  std::lock_guard lock(lock_);
  return connections_;
}

void ScriptedServer::fail(const std::string& what) {
  std::lock_guard lock(lock_);
  errors_ += what + "\n";
}

void ScriptedServer::closeConnection() {
  if (conn_ >= 0) ::close(conn_);
  conn_ = -1;
}

bool ScriptedServer::acceptOne() {
  closeConnection();
  pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {stop_, POLLIN, 0}};
  const int r = ::poll(fds, 2, kStepTimeoutMs);
  if (r <= 0 || fds[1].revents) {
    fail("no client connected");
    return false;
  }
  conn_ = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (conn_ < 0) {
    fail(std::string("accept failed: ") + std::strerror(errno));
    return false;
  }
  int on = 1;
  ::setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::lock_guard lock(lock_);
  ++connections_;
  return true;
}

long ScriptedServer::readSome(char* buf, size_t max) {
  pollfd fds[2] = {{conn_, POLLIN, 0}, {stop_, POLLIN, 0}};
  const int r = ::poll(fds, 2, kStepTimeoutMs);
  if (r <= 0 || fds[1].revents) return -1;
  const ssize_t n = ::recv(conn_, buf, max, 0);
  if (n > 0) {
    std::lock_guard lock(lock_);
    received_.append(buf, static_cast<size_t>(n));
    arrived_.notify_all();
  }
  // A reset by the client counts as its closing the connection.
  if (n < 0 && errno == ECONNRESET) return 0;
  return n;
}

bool ScriptedServer::writeAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(conn_, data, size, MSG_NOSIGNAL);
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
  for (size_t i = 0; ok && i < steps_.size(); ++i) {
    const Step& step = steps_[i];
    closedLast = false;
    if (conn_ < 0 && step.kind != Step::Accept && !acceptOne()) {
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
      case Step::Expect: {
        std::string got;
        const std::string& want = *step.bytes;
        while (got.size() < want.size()) {
          char buf[4096];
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
        ::shutdown(conn_, SHUT_WR);
        break;
    }
  }
  if (ok && !closedLast && conn_ >= 0) {
    char buf[4096];
    while (readSome(buf, sizeof buf) > 0) {
    }
  }
  closeConnection();
  std::lock_guard lock(lock_);
  finished_ = true;
  done_.notify_all();
}
