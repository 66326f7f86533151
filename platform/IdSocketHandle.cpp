#include "platform/IdSocketHandle.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/ScopeGuard.h"

namespace {

// strerror_r has a GNU and an XSI form; take the text from whichever this
// library provides.
[[maybe_unused]] const char* PickText(int, const char* buf) {
  return buf;
}
[[maybe_unused]] const char* PickText(const char* text, const char*) {
  return text;
}

std::string SystemText(int error) {
  char buf[256] = {0};
  return PickText(strerror_r(error, buf, sizeof buf), buf);
}

[[noreturn]] void RaiseSocketError(int error) {
  throw EIdSocketError(error, SystemText(error));
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until Deadline for poll(): -1 without a deadline.
int Remaining(bool limited, Clock::time_point deadline) {
  if (!limited) return -1;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// ---------------------------------------------------------------- TIdBuffer

size_t TIdBuffer::Find(char C, size_t From) const {
  if (From >= Size()) return npos;
  const void* hit = std::memchr(Data() + From, static_cast<unsigned char>(C), Size() - From);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - Data()) : npos;
}

std::string TIdBuffer::Extract(size_t N) {
  std::string out(Data(), N);
  Remove(N);
  return out;
}

void TIdBuffer::Remove(size_t N) {
  FHead += N;
  if (FHead == FTail) FHead = FTail = 0;
}

char* TIdBuffer::Reserve(size_t N) {
  if (FCapacity - FTail >= N) return FData.get() + FTail;
  const size_t size = Size();
  // Moving the data to the front costs no more than the bytes taken since
  // the last move, so reading stays linear however the lines are cut.
  if (FHead >= size && size + N <= FCapacity) {
    std::memmove(FData.get(), Data(), size);
  } else {
    size_t capacity = FCapacity ? FCapacity * 2 : 4096;
    if (capacity < size + N) capacity = size + N;
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (size) std::memcpy(grown.get(), Data(), size);
    FData = std::move(grown);
    FCapacity = capacity;
  }
  FHead = 0;
  FTail = size;
  return FData.get() + FTail;
}

// ---------------------------------------------------------- TIdSocketHandle

TIdSocketHandle::TIdSocketHandle() {
  FWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FWake < 0) RaiseSocketError(errno);
}

TIdSocketHandle::~TIdSocketHandle() {
  Close();
  std::unique_lock lock(FLock);
  if (FFd >= 0) ::close(FFd);
  ::close(FWake);
}

int TIdSocketHandle::Acquire() {
  std::lock_guard lock(FLock);
  if (FFd < 0 || FClosedHere) return -1;
  ++FUsers;
  return FFd;
}

TIdSocketHandle::TUse::TUse(TIdSocketHandle& Handle) : Fd(Handle.Acquire()), FHandle(Handle) {
  if (Fd < 0) {
    Handle.CheckForDisconnect();
    throw EIdNotConnected();
  }
}

void TIdSocketHandle::Release() {
  std::lock_guard lock(FLock);
  --FUsers;
  if (FClosedHere && FUsers == 0 && FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
}

void TIdSocketHandle::Close() {
  std::lock_guard lock(FLock);
  if (FClosedHere || (FFd < 0 && !FConnecting)) return;
  FClosedHere = true;
  FClosed = true;
  uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(FWake, &one, sizeof one);
  // A connect still looking up the name has no descriptor yet; it sees the
  // flag before it makes one.
  if (FFd < 0) return;
  // shutdown() and the wake-up end a wait in another thread at once; the
  // descriptor is closed by whoever uses it last, never under a waiting call.
  ::shutdown(FFd, SHUT_RDWR);
  if (FUsers == 0) {
    ::close(FFd);
    FFd = -1;
  }
}

short TIdSocketHandle::WaitFor(int Fd, short Events, int TimeoutMs) {
  const bool limited = TimeoutMs > 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? TimeoutMs : 0);
  for (;;) {
    pollfd fds[2] = {{Fd, Events, 0}, {FWake, POLLIN, 0}};
    const int r = ::poll(fds, 2, Remaining(limited, deadline));
    if (r < 0) {
      if (errno == EINTR) continue;
      RaiseSocketError(errno);
    }
    if (fds[1].revents || FClosedHere) throw EIdConnClosedGracefully();
    if (r == 0) return 0;
    if (fds[0].revents) return fds[0].revents;
  }
}

void TIdSocketHandle::Connect(const std::string& Host, int Port, int TimeoutMs) {
  {
    std::unique_lock lock(FLock);
    if (FFd >= 0 && !FClosed) throw EIdAlreadyConnected();
  }
  Close();
  {
    // Only a non-blocking look from another thread can still hold the old
    // descriptor; it lets go at once.
    std::unique_lock lock(FLock);
    while (FFd >= 0) {
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
    uint64_t drained;
    [[maybe_unused]] auto got = ::read(FWake, &drained, sizeof drained);
    FClosed = false;
    FClosedHere = false;
    FOpened = false;
    FConnecting = true;
    FSecure = false;
  }
  FTls.reset();
  struct Connecting {
    TIdSocketHandle* self;
    ~Connecting() {
      std::lock_guard lock(self->FLock);
      self->FConnecting = false;
    }
  } connecting{this};
  InputBuffer.Clear();

  const bool limited = TimeoutMs > 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? TimeoutMs : 0);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: it hides ::1 on hosts whose only IPv6 address is the
  // loopback one.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(Port);
  const int gai = ::getaddrinfo(Host.c_str(), service.c_str(), &hints, &found);
  if (gai != 0) {
    if (gai == EAI_SYSTEM) RaiseSocketError(errno);
    throw EIdSocketError(gai, gai_strerror(gai));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

  int lastError = ECONNREFUSED;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    const int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    {
      // Published at once, so that Close() from another thread can end the
      // wait for the connection too.
      std::lock_guard lock(FLock);
      if (FClosedHere) {
        ::close(fd);
        throw EIdConnClosedGracefully();
      }
      FFd = fd;
      FUsers = 1;
    }
    auto discard = [this, fd] {
      std::lock_guard lock(FLock);
      ::close(fd);
      FFd = -1;
      FUsers = 0;
    };
    int error = 0;
    try {
      if (::connect(fd, ai->ai_addr, ai->ai_addrlen) < 0) {
        if (errno != EINPROGRESS) {
          error = errno;
        } else if (WaitFor(fd, POLLOUT, limited ? std::max(1, Remaining(true, deadline)) : 0) ==
                   0) {
          discard();
          throw EIdConnectTimeout();
        } else {
          socklen_t len = sizeof error;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0) error = errno;
        }
      }
    } catch (const EIdConnClosedGracefully&) {
      discard();
      throw;
    }
    if (error != 0) {
      discard();
      lastError = error;
      continue;
    }
    // Commands are whole lines written at once; waiting for more to send
    // only delays the reply.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    {
      std::lock_guard lock(FLock);
      FOpened = true;
    }
    Release();
    return;
  }
  RaiseSocketError(lastError);
}

bool TIdSocketHandle::Connected() {
  int fd;
  bool secure;
  {
    std::lock_guard lock(FLock);
    if (FClosedHere) return false;
    // A connect under way counts as open, so that Close() is called to end
    // it. Its socket is not looked at: a refused address would mark the
    // connection to the next one closed.
    if (FConnecting) return true;
    if (FFd < 0) return false;
    ++FUsers;
    fd = FFd;
    secure = FSecure;
  }
  if (!FClosed && secure) {
    // Unread TLS records (a session ticket, the server's goodbye) are no
    // sign of life; the end of the server's stream is.
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) FClosed = true;
  } else if (!FClosed) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      char c;
      const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        FClosed = true;
    }
  }
  Release();
  return !FClosed;
}

void TIdSocketHandle::CheckForDisconnect() const {
  bool opened;
  {
    std::lock_guard lock(FLock);
    opened = FOpened;
  }
  if (opened && FClosed) throw EIdConnClosedGracefully();
}

void TIdSocketHandle::Broken() {
  if (FClosedHere) throw EIdConnClosedGracefully();
  FClosed = true;
}

namespace {

short PollEvents(TTlsWait Wait) {
  return Wait == TTlsWait::Read ? POLLIN : POLLOUT;
}

}  // namespace

size_t TIdSocketHandle::ReadFromStack(int TimeoutMs) {
  const TUse use(*this);
  const int fd = use.Fd;
  const size_t want = RecvBufferSize ? RecvBufferSize : 1;
  while (FTls) {
    char* room = InputBuffer.Reserve(want);
    TTlsWait wait = TTlsWait::Read;
    long n;
    try {
      n = FTls->Recv(fd, room, want, wait);
    } catch (const EIdException&) {
      Broken();
      throw;
    }
    if (n > 0) {
      InputBuffer.Commit(static_cast<size_t>(n));
      return static_cast<size_t>(n);
    }
    if (n == 0) {
      FClosed = true;
      return 0;
    }
    if (WaitFor(fd, PollEvents(wait), TimeoutMs) == 0) throw EIdReadTimeout();
  }
  for (;;) {
    char* room = InputBuffer.Reserve(want);
    const ssize_t n = ::recv(fd, room, want, MSG_DONTWAIT);
    if (n > 0) {
      InputBuffer.Commit(static_cast<size_t>(n));
      return static_cast<size_t>(n);
    }
    if (n == 0) {
      FClosed = true;
      return 0;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      if (WaitFor(fd, POLLIN, TimeoutMs) == 0) throw EIdReadTimeout();
      continue;
    }
    if (FClosedHere) throw EIdConnClosedGracefully();
    FClosed = true;
    RaiseSocketError(error);
  }
}

void TIdSocketHandle::Write(std::string_view Data) {
  CheckForDisconnect();
  const TUse use(*this);
  const int fd = use.Fd;
  while (FTls && !Data.empty()) {
    TTlsWait wait = TTlsWait::Write;
    long n;
    try {
      n = FTls->Send(fd, Data.data(), Data.size(), wait);
    } catch (const EIdException&) {
      Broken();
      throw;
    }
    if (n > 0)
      Data.remove_prefix(static_cast<size_t>(n));
    else
      WaitFor(fd, PollEvents(wait), 0);
  }
  while (!Data.empty()) {
    const ssize_t n = ::send(fd, Data.data(), Data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      Data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      WaitFor(fd, POLLOUT, 0);
      continue;
    }
    if (FClosedHere) throw EIdConnClosedGracefully();
    FClosed = true;
    RaiseSocketError(error);
  }
}

void TIdSocketHandle::StartTLS(const std::string& HostName, int TimeoutMs) {
  CheckForDisconnect();
  const TUse use(*this);
  // Once TLS was asked for, nothing more may go out in the clear.
  TScopeGuard closeOnFailure([this] { Close(); });
  if (FTls) throw EIdTLSError("TLS is already on");
  // RFC 2595 section 3.1 (and the STARTTLS injection flaws): what came
  // before the handshake is not protected by it.
  if (InputBuffer.Size() != 0) throw EIdTLSError("The server sent data ahead of the TLS handshake");
  auto tls = std::make_unique<TTlsSession>(HostName, TrustFile);
  const bool limited = TimeoutMs > 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? TimeoutMs : 0);
  TTlsWait wait = TTlsWait::Read;
  for (;;) {
    bool done;
    try {
      done = tls->Handshake(use.Fd, wait);
    } catch (const EIdException&) {
      Broken();
      throw;
    }
    if (done) break;
    if (WaitFor(use.Fd, PollEvents(wait), limited ? std::max(1, Remaining(true, deadline)) : 0) ==
        0)
      throw EIdTLSError("The TLS handshake timed out");
  }
  FTls = std::move(tls);
  std::lock_guard lock(FLock);
  FSecure = true;
  closeOnFailure.Dismiss();
}

std::string TIdSocketHandle::TLSVersion() const {
  return FTls ? FTls->Version() : std::string();
}
