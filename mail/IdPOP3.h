// POP3 client (RFC 1939): USER/PASS or APOP login, UIDL, LIST, RETR, TOP,
// DELE and QUIT; over TLS from the first byte on ImplicitTLSPort (RFC 8314),
// and on any other port after STLS (RFC 2595) when the server's
// capabilities (CAPA, RFC 2449) list it. With RequireTLS, no login is sent
// unless TLS is on (RFC 2595 section 2.1).
//
// Used by one thread; DropConnection() and IsConnected() may also be called
// from another one to close the socket under a read that waits. No exception
// text ever holds the password.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/IdTCPConnection.h"
#include "mail/Lines.h"

// Lower-case hexadecimal APOP digest (RFC 1939 section 7): MD5 of the
// greeting's timestamp, angle brackets included, followed by the password.
std::string APOPDigest(const std::string& Timestamp, const std::string& Password);

// The timestamp of an APOP greeting text: from its first "<" through the
// first ">" after it; empty when there is none.
std::string APOPTimestamp(const std::string& Greeting);

// RequireTLS is on and the server offers no TLS: it leaves STLS out of its
// capabilities or refuses CAPA. Nothing of the login has been sent.
class EIdTLSNotOffered : public EIdTLSError {
 public:
  using EIdTLSError::EIdTLSError;
};

// APOP is asked for and the greeting holds no timestamp: the server does not
// take APOP logins. Nothing of the login has been sent.
class EIdAPOPNotOffered : public EIdException {
 public:
  using EIdException::EIdException;
};

// The server refused USER, PASS or APOP: a wrong user name or password, or
// a login the server does not take now. The message is the server's text.
class EIdLoginRefused : public EIdProtocolReplyError {
 public:
  using EIdProtocolReplyError::EIdProtocolReplyError;
};

class TIdPOP3 : public TIdTCPClient {
 public:
  // Reply codes of ReadReply.
  static constexpr int32_t kOK = 1;   // "+OK"
  static constexpr int32_t kERR = 2;  // "-ERR"
  // Longest line of a multi-line response (a message, its top lines, the
  // UIDL listing): mail may hold lines far over the reply limit, but a
  // server must not make the client buffer without bound.
  static constexpr int32_t kMaxCaptureLineLength = 64 * 1024 * 1024;
  // The most "TOP n 0" may send: a message's header, with room to spare.
  static constexpr int64_t kMaxHeaderBytes = int64_t{4} << 20;
  // The most a message may send ("RETR n", "TOP n m"): the build setting
  // NV_MAX_MESSAGE_MIB, 128 MiB unless the build raises it.
  static const int64_t kMaxMessageBytes;
  // The most a message announced with Announced bytes (by "LIST n" or in
  // RETR's "+OK" line; 0 or less: none) may send: twice that and 64 KiB,
  // at most kMaxMessageBytes. Servers count a line end as one byte or two,
  // and the wire adds a dot to lines that begin with one, so a line of one
  // dot takes twice what it counts for; beyond that, the server sent more
  // than it announced.
  static int64_t MessageBound(int64_t Announced);

  // CaptureMaxLineLength is kMaxCaptureLineLength; replies keep
  // MaxLineLength.
  TIdPOP3();
  ~TIdPOP3() override = default;

  std::string Username;
  std::string Password;
  bool APOP = false;
  // Send a login only over TLS; a server without it is left before the
  // login.
  bool RequireTLS = false;
  // The port on which the server speaks TLS from the first byte (pop3s).
  int32_t ImplicitTLSPort = 995;

  // TCP connect within Timeout milliseconds; on ImplicitTLSPort the TLS
  // handshake; the greeting; on any other port "CAPA", and when the server
  // lists STLS, "STLS" and the TLS handshake (nothing else is asked again);
  // then the login. The certificate is checked as StartTLS() says. The
  // connect's own failures pass unchanged; any later failure disconnects
  // before it is raised again: EIdLoginRefused for a refused login,
  // EIdProtocolReplyError for another refusal (with the server's text),
  // EIdAPOPNotOffered for an APOP greeting without a timestamp, EIdTLSNotOffered
  // when RequireTLS is on and the server offers no TLS, EIdTLSError when TLS
  // was offered but could not be set up (a refused STLS, a refused
  // certificate (EIdCertificateError), a failed handshake). Once TLS is due,
  // no login is sent unless it is on.
  void Connect(int32_t Timeout) override;
  // Sends "QUIT" when connected (no reply is read), then closes. Never raises.
  void Disconnect() noexcept override;
  // Reads a reply: 1 for "+OK", 2 for "-ERR" (either in any letter case);
  // any other status word raises EIdException "Unrecognized POP3 Response
  // Header:" with the reply's text. Then CheckReply. The password is masked
  // wherever a reply would carry it into an error text.
  int32_t ReadReply(const TIdReplyCodes& AllowedCodes) override;
  // True while the connection runs over TLS.
  bool OverTLS() const { return !Socket.TLSVersion().empty(); }

  // "UIDL" (MsgNum < 0: all, the listing is appended to Dest) or "UIDL n"
  // (Dest becomes the reply's text). False on "-ERR", Dest untouched.
  bool ListUniqueIds(TNVLines& Dest, int32_t MsgNum = -1);
  // "UIDL" (all), handing each line of the listing to Each as it arrives
  // (the view lasts for the call only). False on "-ERR".
  bool ListUniqueIds(const std::function<void(std::string_view Line)>& Each);
  // "LIST n": the size in bytes, -1 when the reply holds none. "-ERR" raises
  // EIdProtocolReplyError. The size bounds a later RETR or TOP of n in the
  // same session.
  int32_t RetrieveMessageSize(int32_t MsgNum);
  // "RETR n": appends the message's lines, unstuffed and without line ends.
  // False on "-ERR", Dest untouched. A message that runs past MessageBound
  // of its announced size raises EIdResponseTooLarge (Dest then holds what
  // came so far); the connection must then be dropped.
  bool RetrieveMessage(int32_t MsgNum, TNVLines& Dest);
  // "DELE n": true; "-ERR" raises EIdProtocolReplyError.
  bool DeleteMessage(int32_t MsgNum);

 private:
  std::string HidePassword(std::string Text) const;
  // "CAPA": true when the server lists STLS; false when it lists no STLS or
  // refuses the command.
  bool OffersSTLS();
  // USER and PASS, or APOP with the greeting's timestamp.
  void Login(const std::string& Greeting);

 protected:
  // MessageBound of the size LIST gave for MsgNum in this session, or of
  // Announced when that is larger.
  int64_t BoundOf(int32_t MsgNum, int64_t Announced) const;

 private:
  // The last "LIST n" answered in this session: n and the size (-1: none).
  int32_t FListedNum = 0;
  int64_t FListedSize = -1;
};

class TNVPOP3 : public TIdPOP3 {
 public:
  // "TOP n m": appends the header and the first LineCount body lines. False
  // on "-ERR", Dest untouched. A response that runs past kMaxHeaderBytes
  // (LineCount 0) or the message's bound (see RetrieveMessage) raises
  // EIdResponseTooLarge.
  bool RetrieveTop(int32_t MsgNum, TNVLines& Dest, int32_t LineCount);
  // The same in two halves: SendTop writes the command, ReadTop reads its
  // reply (for the same MsgNum and LineCount), so that the server works on
  // it meanwhile. No other command may go out between the two.
  void SendTop(int32_t MsgNum, int32_t LineCount);
  bool ReadTop(int32_t MsgNum, TNVLines& Dest, int32_t LineCount);
};
