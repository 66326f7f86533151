#include "mail/IdPOP3.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/MD5.h"
#include "platform/ScopeGuard.h"

std::string TIdPOP3::HidePassword(std::string Text) const {
  return MaskSecret(std::move(Text), Password);
}

std::string APOPDigest(const std::string& Timestamp, const std::string& Password) {
  return MD5Hex({Timestamp, Password});
}

std::string APOPTimestamp(const std::string& Greeting) {
  const size_t open = Greeting.find('<');
  if (open == std::string::npos) return std::string();
  const size_t close = Greeting.find('>', open);
  if (close == std::string::npos) return std::string();
  return Greeting.substr(open, close - open + 1);
}

namespace {

// The size a "+OK" to RETR announces, as in "+OK 120 octets" (RFC 1939
// section 7); 0 when it names none.
int64_t AnnouncedOctets(const TIdRFCReply& Reply) {
  if (Reply.Text.empty()) return 0;
  const std::string& text = Reply.Text.front();
  int32_t octets = 0;
  if (!IdStrToInt(std::string_view(text).substr(0, text.find(' ')), octets)) return 0;
  return octets > 0 ? octets : 0;
}

}  // namespace

// The largest message the client takes, in MiB; a build may raise it.
#ifndef NV_MAX_MESSAGE_MIB
#define NV_MAX_MESSAGE_MIB 128
#endif
const int64_t TIdPOP3::kMaxMessageBytes = int64_t{NV_MAX_MESSAGE_MIB} << 20;

int64_t TIdPOP3::MessageBound(int64_t Announced) {
  if (Announced <= 0 || Announced >= kMaxMessageBytes / 2) return kMaxMessageBytes;
  return std::min(2 * Announced + (int64_t{64} << 10), kMaxMessageBytes);
}

int64_t TIdPOP3::BoundOf(int32_t MsgNum, int64_t Announced) const {
  const int64_t listed = MsgNum == FListedNum ? FListedSize : -1;
  return MessageBound(std::max(listed, Announced));
}

TIdPOP3::TIdPOP3() {
  Port = 110;
  CaptureMaxLineLength = kMaxCaptureLineLength;
}

int32_t TIdPOP3::ReadReply(const TIdReplyCodes& AllowedCodes) {
  ReadReplyLines();
  if (IdSameText(LastReply.TextCode(), "+OK")) {
    LastReply.SetNumericCode(kOK);
  } else if (IdSameText(LastReply.TextCode(), "-ERR")) {
    LastReply.SetNumericCode(kERR);
  } else {
    throw EIdException("Unrecognized POP3 Response Header:\n\"" +
                       HidePassword(IdJoinLines(LastReply.Text)) + "\"");
  }
  // Servers that echo the command line (or a wrong port's echo service) must
  // not carry the password into an error text.
  try {
    return CheckReply(LastReply.NumericCode(), AllowedCodes);
  } catch (const EIdProtocolReplyError& e) {
    throw EIdProtocolReplyError(e.ReplyErrorCode, HidePassword(e.what()));
  }
}

bool TIdPOP3::OffersSTLS() {
  if (SendCommand("CAPA", -1) != kOK) return false;
  bool stls = false;
  // Read line by line rather than captured: the listing is no work that
  // OnWork reports.
  for (std::string line = ReadLine(); line != "."; line = ReadLine()) {
    // RFC 2449 section 5: a tag, case-insensitive, then its parameters.
    if (IdSameText(std::string_view(line).substr(0, line.find(' ')), "STLS")) stls = true;
  }
  return stls;
}

void TIdPOP3::Connect(int32_t Timeout) {
  // Sizes and numbers belong to one session.
  FListedNum = 0;
  FListedSize = -1;
  TIdTCPClient::Connect(Timeout);
  TScopeGuard disconnectOnFailure([this] { Disconnect(); });
  const bool implicitTLS = Port == ImplicitTLSPort;
  if (implicitTLS) StartTLS();
  ReadReply({kOK});
  // RFC 1939 section 7: only the greeting line carries the timestamp; STLS
  // brings no new greeting (RFC 2595 section 4), so it stays the one.
  const std::string greeting = LastReply.Text.empty() ? std::string() : LastReply.Text.front();
  // The capabilities listed before TLS are not asked again: only STLS
  // mattered, and it has been used (RFC 2595 section 4).
  if (!implicitTLS) {
    if (OffersSTLS()) {
      try {
        SendCommand("STLS", kOK);
      } catch (const EIdProtocolReplyError&) {
        throw EIdTLSError("The server refused STLS:" +
                          (LastReply.Text.empty() ? std::string() : LastReply.Text.front()));
      }
      StartTLS();
    } else if (RequireTLS) {
      // Whoever stripped STLS from the list (or refused CAPA) may read
      // what follows: not even an APOP digest goes out.
      throw EIdTLSNotOffered(LastReply.NumericCode() == kERR
                                 ? "The server offers no TLS: it refused CAPA"
                                 : "The server offers no TLS: no STLS among its capabilities");
    }
  }
  Login(greeting);
  disconnectOnFailure.Dismiss();
}

void TIdPOP3::Login(const std::string& Greeting) {
  std::string timestamp;
  if (APOP) {
    timestamp = APOPTimestamp(Greeting);
    if (timestamp.empty()) throw EIdAPOPNotOffered("Server do not support APOP (no timestamp)");
  }
  try {
    if (!APOP) {
      SendCommand("USER " + Username, kOK);
      SendCommand("PASS " + Password, kOK);
      return;
    }
    SendCommand("APOP " + Username + " " + APOPDigest(timestamp, Password), kOK);
  } catch (const EIdProtocolReplyError& e) {
    throw EIdLoginRefused(e.ReplyErrorCode, e.what());
  }
}

void TIdPOP3::Disconnect() noexcept {
  if (IsConnected()) {
    // A server that has gone away cannot take its goodbye; the socket is
    // closed all the same, and the caller is already ending the connection.
    try {
      WriteLine("QUIT");
    } catch (const EIdException&) {
    }
  }
  TIdTCPClient::Disconnect();
}

bool TIdPOP3::ListUniqueIds(TNVLines& Dest, int32_t MsgNum) {
  if (MsgNum < 0) {
    if (SendCommand("UIDL", -1) != kOK) return false;
    CaptureLines(&Dest, ".", true);
    return true;
  }
  if (SendCommand("UIDL " + std::to_string(MsgNum), -1) != kOK) return false;
  TNVLines text;
  for (const std::string& line : LastReply.Text) text.push_back(line);
  Dest = std::move(text);
  return true;
}

bool TIdPOP3::ListUniqueIds(const std::function<void(std::string_view Line)>& Each) {
  if (SendCommand("UIDL", -1) != kOK) return false;
  CaptureLines(Each, ".", true);
  return true;
}

int32_t TIdPOP3::RetrieveMessageSize(int32_t MsgNum) {
  FListedNum = 0;
  FListedSize = -1;
  SendCommand("LIST " + std::to_string(MsgNum), kOK);
  if (LastReply.Text.empty() || LastReply.Text.front().empty()) return -1;
  const std::string& s = LastReply.Text.front();
  const size_t blank = s.find(' ');
  int32_t size = 0;
  const std::string_view rest =
      blank == std::string::npos ? std::string_view(s) : std::string_view(s).substr(blank + 1);
  if (!IdStrToInt(rest, size)) return -1;
  FListedNum = MsgNum;
  FListedSize = size;
  return size;
}

bool TIdPOP3::RetrieveMessage(int32_t MsgNum, TNVLines& Dest) {
  if (SendCommand("RETR " + std::to_string(MsgNum), -1) != kOK) return false;
  const int64_t octets = AnnouncedOctets(LastReply);
  CaptureLines(&Dest, ".", true, octets, BoundOf(MsgNum, octets));
  return true;
}

bool TIdPOP3::DeleteMessage(int32_t MsgNum) {
  SendCommand("DELE " + std::to_string(MsgNum), kOK);
  return true;
}

bool TNVPOP3::RetrieveTop(int32_t MsgNum, TNVLines& Dest, int32_t LineCount) {
  SendTop(MsgNum, LineCount);
  return ReadTop(MsgNum, Dest, LineCount);
}

void TNVPOP3::SendTop(int32_t MsgNum, int32_t LineCount) {
  WriteLine("TOP " + std::to_string(MsgNum) + " " + std::to_string(LineCount));
}

bool TNVPOP3::ReadTop(int32_t MsgNum, TNVLines& Dest, int32_t LineCount) {
  if (ReadReply(TIdReplyCodes{}) != kOK) return false;
  CaptureLines(&Dest, ".", true, 0, LineCount == 0 ? kMaxHeaderBytes : BoundOf(MsgNum, 0));
  return true;
}
