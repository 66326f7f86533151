#include "platform/TlsSession.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

namespace {

// RFC 8996 retired everything before 1.2; the rest of the choice (ciphers,
// groups) is the system's policy.
constexpr const char* kVersions = "-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

class TCredentials {
 public:
  TCredentials() {
    if (gnutls_certificate_allocate_credentials(&FCred) < 0) throw std::bad_alloc();
  }
  ~TCredentials() { gnutls_certificate_free_credentials(FCred); }
  TCredentials(const TCredentials&) = delete;
  TCredentials& operator=(const TCredentials&) = delete;
  gnutls_certificate_credentials_t Get() const { return FCred; }

 private:
  gnutls_certificate_credentials_t FCred = nullptr;
};

std::shared_ptr<TCredentials> LoadTrust(const std::string& TrustFile) {
  auto cred = std::make_shared<TCredentials>();
  const int count = TrustFile.empty() ? gnutls_certificate_set_x509_system_trust(cred->Get())
                                      : gnutls_certificate_set_x509_trust_file(
                                            cred->Get(), TrustFile.c_str(), GNUTLS_X509_FMT_PEM);
  const std::string store =
      TrustFile.empty() ? std::string("the system's trust store") : "the trust store " + TrustFile;
  if (count < 0) throw EIdTLSError("Could not read " + store + ": " + gnutls_strerror(count));
  if (count == 0) throw EIdTLSError("No certificate found in " + store);
  return cred;
}

// The system's store is read once: it holds a few hundred certificates, and
// credentials may serve any number of sessions in any thread.
std::shared_ptr<TCredentials> Trust(const std::string& TrustFile) {
  if (!TrustFile.empty()) return LoadTrust(TrustFile);
  static std::mutex lock;
  static std::shared_ptr<TCredentials> system;
  std::lock_guard guard(lock);
  if (!system) system = LoadTrust(std::string());
  return system;
}

bool IsAddress(const std::string& Host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, Host.c_str(), buf) == 1 || inet_pton(AF_INET6, Host.c_str(), buf) == 1;
}

std::string SystemText(int error) {
  char buf[256] = {0};
  // The GNU form returns the text; the XSI form fills buf.
  const auto text = strerror_r(error, buf, sizeof buf);
  if constexpr (std::is_same_v<decltype(text), const int>) {
    return buf;
  } else {
    return text;
  }
}

// Why a certificate was refused, in a user's words: the faults of Status
// that a user can tell apart, most telling first.
std::string RefusalReason(unsigned Status) {
  static const struct {
    unsigned Flag;
    const char* Words;
  } kFaults[] = {
      {GNUTLS_CERT_REVOKED, "it has been revoked"},
      {GNUTLS_CERT_SIGNER_NOT_FOUND, "it does not come from an authority this computer trusts"},
      {GNUTLS_CERT_UNEXPECTED_OWNER, "it was issued to another server name"},
      {GNUTLS_CERT_EXPIRED, "it has expired"},
      {GNUTLS_CERT_NOT_ACTIVATED, "it is not valid yet"},
      {GNUTLS_CERT_INSECURE_ALGORITHM, "it is signed in a way that is no longer safe"},
  };
  std::vector<const char*> found;
  for (const auto& fault : kFaults)
    if (Status & fault.Flag) found.push_back(fault.Words);
  if (found.empty()) return "it could not be verified";
  std::string reason = found[0];
  for (std::size_t i = 1; i < found.size(); ++i)
    reason += (i + 1 == found.size() ? ", and " : ", ") + std::string(found[i]);
  return reason;
}

}  // namespace

struct TTlsSession::TImpl {
  gnutls_session_t Session = nullptr;
  std::shared_ptr<TCredentials> Cred;
  // The socket of the call under way.
  int Fd = -1;
  // The errno of the last failed send or recv, for the socket's error text.
  int LastErrno = 0;
  // Bytes read from the socket ahead of the library's asking: it asks for a
  // record's 5-byte header and then for its body, two system calls per 16
  // KiB, where one read of 64 KiB serves several records.
  static constexpr size_t kReadAhead = 65536;
  std::unique_ptr<char[]> Ahead{new char[kReadAhead]};
  size_t AheadHead = 0;
  size_t AheadTail = 0;

  ~TImpl() {
    if (Session) gnutls_deinit(Session);
  }

  static ssize_t Push(gnutls_transport_ptr_t Ptr, const void* Data, size_t Size) {
    auto* self = static_cast<TImpl*>(Ptr);
    const ssize_t n = ::send(self->Fd, Data, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) self->Failed(errno);
    return n;
  }

  static ssize_t Pull(gnutls_transport_ptr_t Ptr, void* Data, size_t Size) {
    auto* self = static_cast<TImpl*>(Ptr);
    if (self->AheadHead == self->AheadTail) {
      // Asked for as much as a buffer holds: straight into it.
      if (Size >= kReadAhead) {
        const ssize_t n = ::recv(self->Fd, Data, Size, MSG_DONTWAIT);
        if (n < 0) self->Failed(errno);
        return n;
      }
      const ssize_t n = ::recv(self->Fd, self->Ahead.get(), kReadAhead, MSG_DONTWAIT);
      if (n <= 0) {
        if (n < 0) self->Failed(errno);
        return n;
      }
      self->AheadHead = 0;
      self->AheadTail = static_cast<size_t>(n);
    }
    const size_t n = std::min(Size, self->AheadTail - self->AheadHead);
    std::memcpy(Data, self->Ahead.get() + self->AheadHead, n);
    self->AheadHead += n;
    return static_cast<ssize_t>(n);
  }

  // Asked only when the library itself wants to wait (not with the
  // non-blocking use here); a close of the socket from another thread ends
  // the poll too.
  static int PullTimeout(gnutls_transport_ptr_t Ptr, unsigned int Ms) {
    auto* self = static_cast<TImpl*>(Ptr);
    if (self->AheadHead != self->AheadTail) return 1;
    pollfd p{self->Fd, POLLIN, 0};
    const int r = ::poll(
        &p, 1, Ms == GNUTLS_INDEFINITE_TIMEOUT ? -1 : static_cast<int>(std::min(Ms, 1u << 30)));
    if (r < 0) self->Failed(errno);
    return r;
  }

  void Failed(int Error) {
    LastErrno = Error;
    gnutls_transport_set_errno(Session, Error);
  }

  TTlsWait Direction() const {
    return gnutls_record_get_direction(Session) ? TTlsWait::Write : TTlsWait::Read;
  }

  // After GNUTLS_E_AGAIN: false when the call is to be repeated at once.
  // The library also answers so after a message it handled on its own (a
  // TLS 1.3 session ticket) while the next records already wait here, read
  // ahead, where no poll of the socket would see them. Tries counts the
  // repeats, so that a library that makes no progress still ends in a wait.
  bool MustWait(TTlsWait& Wait, int& Tries) {
    Wait = Direction();
    const bool buffered = AheadHead != AheadTail || gnutls_record_check_pending(Session) > 0;
    return !(Wait == TTlsWait::Read && buffered && ++Tries <= 64);
  }

  // Raises the exception for a failed library call R.
  [[noreturn]] void Raise(int R, const char* During) const {
    if (R == GNUTLS_E_PULL_ERROR || R == GNUTLS_E_PUSH_ERROR)
      throw EIdSocketError(LastErrno, SystemText(LastErrno));
    std::string text = std::string(During) + ": " + gnutls_strerror(R);
    if (R == GNUTLS_E_FATAL_ALERT_RECEIVED || R == GNUTLS_E_WARNING_ALERT_RECEIVED) {
      const char* alert = gnutls_alert_get_name(gnutls_alert_get(Session));
      if (alert) text += std::string(" (") + alert + ")";
    }
    throw EIdTLSError(text);
  }
};

TTlsSession::TTlsSession(const std::string& HostName, const std::string& TrustFile)
    : F(std::make_unique<TImpl>()) {
  F->Cred = Trust(TrustFile);
  int r = gnutls_init(&F->Session, GNUTLS_CLIENT | GNUTLS_NONBLOCK);
  if (r < 0) throw EIdTLSError(std::string("TLS could not be set up: ") + gnutls_strerror(r));
  const char* where = nullptr;
  r = gnutls_set_default_priority_append(F->Session, kVersions, &where, 0);
  if (r >= 0) r = gnutls_credentials_set(F->Session, GNUTLS_CRD_CERTIFICATE, F->Cred->Get());
  // RFC 6066 section 3: the server name is a host name, never an address.
  if (r >= 0 && !IsAddress(HostName))
    r = gnutls_server_name_set(F->Session, GNUTLS_NAME_DNS, HostName.data(), HostName.size());
  if (r < 0) throw EIdTLSError(std::string("TLS could not be set up: ") + gnutls_strerror(r));
  // The handshake then checks the chain and the name (RFC 6125) itself.
  gnutls_session_set_verify_cert(F->Session, HostName.c_str(), 0);
  // The transport keeps the time; the library must not keep its own.
  gnutls_handshake_set_timeout(F->Session, 0);
  gnutls_transport_set_ptr(F->Session, F.get());
  gnutls_transport_set_push_function(F->Session, &TImpl::Push);
  gnutls_transport_set_pull_function(F->Session, &TImpl::Pull);
  gnutls_transport_set_pull_timeout_function(F->Session, &TImpl::PullTimeout);
}

TTlsSession::~TTlsSession() = default;

bool TTlsSession::Handshake(int Fd, TTlsWait& Wait) {
  F->Fd = Fd;
  int tries = 0;
  for (;;) {
    const int r = gnutls_handshake(F->Session);
    if (r == GNUTLS_E_SUCCESS) return true;
    if (r == GNUTLS_E_AGAIN) {
      if (F->MustWait(Wait, tries)) return false;
      continue;
    }
    if (r == GNUTLS_E_INTERRUPTED || !gnutls_error_is_fatal(r)) continue;
    if (r == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
      const unsigned status = gnutls_session_get_verify_cert_status(F->Session);
      gnutls_datum_t out{};
      std::string why = "not verified";
      if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) == 0) {
        why.assign(reinterpret_cast<const char*>(out.data), out.size);
        gnutls_free(out.data);
        while (!why.empty() && why.back() == ' ') why.pop_back();
      }
      throw EIdCertificateError("The server's certificate was refused: " + why,
                                RefusalReason(status));
    }
    if (r == GNUTLS_E_PREMATURE_TERMINATION)
      throw EIdTLSError("TLS handshake failed: the server closed the connection");
    F->Raise(r, "TLS handshake failed");
  }
}

long TTlsSession::Recv(int Fd, char* Buf, std::size_t Size, TTlsWait& Wait) {
  F->Fd = Fd;
  int tries = 0;
  for (;;) {
    const ssize_t r = gnutls_record_recv(F->Session, Buf, Size);
    if (r >= 0) return static_cast<long>(r);
    if (r == GNUTLS_E_AGAIN) {
      if (F->MustWait(Wait, tries)) return -1;
      continue;
    }
    // Many servers close without TLS's goodbye; POP3 knows where its replies
    // end, so a cut stream shows as a cut reply.
    if (r == GNUTLS_E_PREMATURE_TERMINATION) return 0;
    // Warnings, and a TLS 1.2 server's renegotiation request, which a client
    // may ignore (RFC 5246 section 7.4.1.1).
    if (r == GNUTLS_E_INTERRUPTED || !gnutls_error_is_fatal(static_cast<int>(r))) continue;
    F->Raise(static_cast<int>(r), "TLS receive failed");
  }
}

long TTlsSession::Send(int Fd, const char* Data, std::size_t Size, TTlsWait& Wait) {
  F->Fd = Fd;
  for (;;) {
    const ssize_t r = gnutls_record_send(F->Session, Data, Size);
    if (r > 0) return static_cast<long>(r);
    if (r == GNUTLS_E_AGAIN) {
      Wait = F->Direction();
      return -1;
    }
    if (r == GNUTLS_E_INTERRUPTED) continue;
    F->Raise(static_cast<int>(r), "TLS send failed");
  }
}

std::string TTlsSession::Version() const {
  const char* name = gnutls_protocol_get_name(gnutls_protocol_get_version(F->Session));
  return name ? name : "";
}
