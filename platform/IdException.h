// The failures of a TCP connection and of the line protocols above it. Each
// carries the text shown to the user; none ever carries a password.
#pragma once

#include <string>

#include "platform/SysUtils.h"

class EIdException : public Exception {
 public:
  using Exception::Exception;
};

// A system call on the socket failed; the message is the system's text for
// the error, LastError its errno (or the getaddrinfo code for a failed look-up).
class EIdSocketError : public EIdException {
 public:
  EIdSocketError(int lastError, const std::string& message)
      : EIdException(message), LastError(lastError) {}
  int LastError;
};

// "Connect timed out."
class EIdConnectTimeout : public EIdException {
 public:
  EIdConnectTimeout() : EIdException("Connect timed out.") {}
};

// "Read Timeout"
class EIdReadTimeout : public EIdException {
 public:
  EIdReadTimeout() : EIdException("Read Timeout") {}
};

// "Connection Closed Gracefully." The server closed the connection, or the
// socket was closed on this side (also by another thread, to end a read).
class EIdConnClosedGracefully : public EIdException {
 public:
  EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
};

// "Not Connected"
class EIdNotConnected : public EIdException {
 public:
  EIdNotConnected() : EIdException("Not Connected") {}
};

// "Already connected."
class EIdAlreadyConnected : public EIdException {
 public:
  EIdAlreadyConnected() : EIdException("Already connected.") {}
};

// "Max line length exceeded."
class EIdReadLnMaxLineLengthExceeded : public EIdException {
 public:
  EIdReadLnMaxLineLengthExceeded() : EIdException("Max line length exceeded.") {}
};

// "The server sent more than it announced." A multi-line response that runs
// past the bound its reader set (the size the server announced, with room to
// spare, or what such a response can hold at most).
class EIdResponseTooLarge : public EIdException {
 public:
  EIdResponseTooLarge() : EIdException("The server sent more than it announced.") {}
};

// "Object type not supported."
class EIdObjectTypeNotSupported : public EIdException {
 public:
  EIdObjectTypeNotSupported() : EIdException("Object type not supported.") {}
};

// A server reply whose code the command does not allow. The message is the
// reply's text lines, each followed by CR LF.
class EIdProtocolReplyError : public EIdException {
 public:
  EIdProtocolReplyError(int replyErrorCode, const std::string& message)
      : EIdException(message), ReplyErrorCode(replyErrorCode) {}
  int ReplyErrorCode;
};
