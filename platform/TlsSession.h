// TLS for the byte transport: one client session (GnuTLS) over a connected
// non-blocking socket. The socket transport (IdSocketHandle) does all the
// waiting, so that closing the socket from another thread ends a TLS wait as
// it ends a plain one; a session only encrypts, decrypts and says what it
// waits for.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "platform/IdException.h"

// TLS could not be set up or broke down: the server's certificate was
// refused (the message says why), the handshake failed or timed out, the
// trust store could not be read, or the server broke the TLS protocol.
class EIdTLSError : public EIdException {
 public:
  using EIdException::EIdException;
};

// The server's certificate was refused. The message gives the library's
// whole account; Reason says why in a few words for a user ("it has
// expired").
class EIdCertificateError : public EIdTLSError {
 public:
  EIdCertificateError(const std::string& Message, std::string Why)
      : EIdTLSError(Message), Reason(std::move(Why)) {}
  std::string Reason;
};

// What a session call has to wait for on the socket before it can go on.
enum class TTlsWait { Read, Write };

// One TLS client session. Used by one thread at a time; the socket is passed
// to every call, and the caller keeps it open during the call.
class TTlsSession {
 public:
  // A session that speaks TLS 1.2 or newer and accepts only a certificate
  // that chains to the trust store and is issued to HostName (a DNS name,
  // which is also sent as the server name, or an IPv4/IPv6 address).
  // TrustFile: a PEM file of CA certificates; empty: the system's trust
  // store. Raises EIdTLSError when the trust store cannot be read or holds no
  // certificate.
  TTlsSession(const std::string& HostName, const std::string& TrustFile);
  ~TTlsSession();
  TTlsSession(const TTlsSession&) = delete;
  TTlsSession& operator=(const TTlsSession&) = delete;

  // Takes the handshake as far as the socket allows: true when it is done;
  // false when it must wait for Wait first. Raises EIdTLSError (a refused
  // certificate with the reasons, any other failure with the library's
  // text), EIdSocketError when the socket fails.
  bool Handshake(int Fd, TTlsWait& Wait);

  // Decrypted bytes into Buf: their number; 0 when the server ended the
  // stream (with or without TLS's own goodbye); -1 when it must wait for
  // Wait first. Raises EIdTLSError, EIdSocketError.
  long Recv(int Fd, char* Buf, std::size_t Size, TTlsWait& Wait);

  // Sends some of Data: the number of bytes taken (at least 1), or -1 when
  // it must wait for Wait first; the next call must then offer the same
  // bytes again. Raises EIdTLSError, EIdSocketError.
  long Send(int Fd, const char* Data, std::size_t Size, TTlsWait& Wait);

  // The protocol version in use once the handshake is done ("TLS1.3").
  std::string Version() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};
