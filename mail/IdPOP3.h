// POP3 client (RFC 1939): USER/PASS or APOP login, UIDL, LIST, RETR, TOP,
// DELE and QUIT; over TLS from the first byte on ImplicitTLSPort (RFC 8314),
// and on any other port after STLS (RFC 2595) when the server's
// capabilities (CAPA, RFC 2449) list it.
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

class TIdPOP3 : public TIdTCPClient {
 public:
  // Reply codes of ReadReply.
  static constexpr int32_t kOK = 1;   // "+OK"
  static constexpr int32_t kERR = 2;  // "-ERR"
  // Longest line of a multi-line response (a message, its top lines, the
  // UIDL listing): mail may hold lines far over the reply limit, but a
  // server must not make the client buffer without bound.
  static constexpr int32_t kMaxCaptureLineLength = 64 * 1024 * 1024;

  // CaptureMaxLineLength is kMaxCaptureLineLength; replies keep
  // MaxLineLength.
  TIdPOP3();
  ~TIdPOP3() override = default;

  std::string Username;
  std::string Password;
  bool APOP = false;
  // The port on which the server speaks TLS from the first byte (pop3s).
  int32_t ImplicitTLSPort = 995;

  // TCP connect within Timeout milliseconds; on ImplicitTLSPort the TLS
  // handshake; the greeting; on any other port "CAPA", and when the server
  // lists STLS, "STLS" and the TLS handshake (nothing else is asked again);
  // then the login. The certificate is checked as StartTLS() says. The
  // connect's own failures pass unchanged; any later failure disconnects
  // before it is raised again: EIdProtocolReplyError for a refusal (with the
  // server's text), EIdException for an APOP greeting without a timestamp,
  // EIdTLSError when TLS was offered but could not be set up (a refused
  // STLS, a refused certificate, a failed handshake). Once TLS is due, no
  // login is sent unless it is on.
  void Connect(int32_t Timeout) override;
  // Sends "QUIT" when connected (no reply is read), then closes. Never raises.
  void Disconnect() noexcept override;
  // Reads a reply: 1 for "+OK", 2 for "-ERR" (either in any letter case);
  // any other status word raises EIdException "Unrecognized POP3 Response
  // Header:" with the reply's text. Then CheckReply. The password is masked
  // wherever a reply would carry it into an error text.
  int32_t ReadReply(const TIdReplyCodes& AllowedCodes) override;

  // "UIDL" (MsgNum < 0: all, the listing is appended to Dest) or "UIDL n"
  // (Dest becomes the reply's text). False on "-ERR", Dest untouched.
  bool ListUniqueIds(TNVLines& Dest, int32_t MsgNum = -1);
  // "UIDL" (all), handing each line of the listing to Each as it arrives
  // (the view lasts for the call only). False on "-ERR".
  bool ListUniqueIds(const std::function<void(std::string_view Line)>& Each);
  // "LIST n": the size in bytes, -1 when the reply holds none. "-ERR" raises
  // EIdProtocolReplyError.
  int32_t RetrieveMessageSize(int32_t MsgNum);
  // "RETR n": appends the message's lines, unstuffed and without line ends.
  // False on "-ERR", Dest untouched.
  bool RetrieveMessage(int32_t MsgNum, TNVLines& Dest);
  // "DELE n": true; "-ERR" raises EIdProtocolReplyError.
  bool DeleteMessage(int32_t MsgNum);

 private:
  std::string HidePassword(std::string Text) const;
  // "CAPA": true when the server lists STLS; false when it lists no STLS or
  // refuses the command.
  bool OffersSTLS();
};

class TNVPOP3 : public TIdPOP3 {
 public:
  // "TOP n m": appends the header and the first LineCount body lines. False
  // on "-ERR", Dest untouched.
  bool RetrieveTop(int32_t MsgNum, TNVLines& Dest, int32_t LineCount);
};
