#include "mail/IdTCPConnection.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/ScopeGuard.h"

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

std::string Trim(std::string_view s) {
  size_t first = 0;
  size_t last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return std::string(s.substr(first, last - first));
}

}  // namespace

bool IdSameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char x = A[i], y = B[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string IdJoinLines(const std::vector<std::string>& Lines) {
  std::string out;
  for (const std::string& line : Lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

bool IdStrToInt(std::string_view Text, int32_t& Value) {
  size_t i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  if (i == Text.size()) return false;
  int64_t v = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return false;
    v = v * 10 + (Text[i] - '0');
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

// -------------------------------------------------------------- TIdRFCReply

void TIdRFCReply::Clear() {
  FNumericCode = 0;
  Text.clear();
  FTextCode.clear();
}

void TIdRFCReply::SetNumericCode(int32_t Value) {
  FNumericCode = Value;
  if (Value > 0) FTextCode = std::to_string(Value);
}

void TIdRFCReply::SetTextCode(const std::string& Value) {
  FTextCode = Value;
  if (Value.empty()) return;
  int32_t code = 0;
  FNumericCode = IdStrToInt(Value, code) ? code : 0;
}

void TIdRFCReply::ParseReply(const std::vector<std::string>& Lines) {
  Clear();
  if (Lines.empty()) return;
  std::string code = Trim(std::string_view(Lines.front()).substr(0, 4));
  if (code.size() == 4 && code[3] == '-') code.resize(3);
  SetTextCode(code);
  Text.reserve(Lines.size());
  for (const std::string& line : Lines) Text.push_back(line.size() > 4 ? line.substr(4) : "");
}

// --------------------------------------------------------- TIdTCPConnection

std::string_view TIdTCPConnection::PeekLine(size_t& Taken, int32_t MaxLength) {
  TIdBuffer& buf = Socket.InputBuffer;
  const size_t limit = MaxLength > 0 ? static_cast<size_t>(MaxLength) : 0;
  // Bytes already looked at are never searched again, so a long line that
  // arrives in many pieces costs no more than one pass over it.
  size_t searched = 0;
  for (;;) {
    size_t lf = TIdBuffer::npos;
    if (buf.Size() > 0) {
      lf = buf.Find('\n', searched);
      searched = buf.Size();
    }
    const bool tooLong = limit != 0 && (lf != TIdBuffer::npos ? lf > limit : searched > limit);
    if (tooLong) {
      if (MaxLineAction == maException) throw EIdReadLnMaxLineLengthExceeded();
      Taken = limit;
      return std::string_view(buf.Data(), limit);
    }
    if (lf != TIdBuffer::npos) {
      Taken = lf + 1;
      size_t length = lf;
      if (length > 0 && buf.Data()[length - 1] == '\r') --length;
      return std::string_view(buf.Data(), length);
    }
    // A server that closed the connection in the middle of a line ends the
    // read here, even though part of the line is buffered.
    Socket.CheckForDisconnect();
    Socket.ReadFromStack(ReadTimeout);
  }
}

void TIdTCPConnection::Consume(size_t N) {
  Socket.InputBuffer.Remove(N);
  DoWork(wmRead, static_cast<int64_t>(N));
}

std::string TIdTCPConnection::ReadLine() {
  size_t taken = 0;
  const std::string_view view = PeekLine(taken, MaxLineLength);
  std::string line(view);
  Consume(taken);
  return line;
}

std::string TIdTCPConnection::ReadNonBlankLine(int32_t MaxAttempts) {
  for (int32_t i = 0; i < MaxAttempts; ++i) {
    std::string line = Trim(ReadLine());
    if (!line.empty()) return line;
  }
  return std::string();
}

void TIdTCPConnection::ReadReplyLines() {
  constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();
  std::vector<std::string> lines;
  lines.push_back(ReadNonBlankLine(kNoLimit));
  const std::string& first = lines.front();
  if (first.size() > 3 && first[3] == '-') {
    const std::string prefix = first.substr(0, 3) + " ";
    for (;;) {
      lines.push_back(ReadNonBlankLine(kNoLimit));
      const std::string& line = lines.back();
      if (line.size() < 4) break;
      if (IdSameText(std::string_view(line).substr(0, 4), prefix)) break;
    }
  }
  LastReply.ParseReply(lines);
}

int32_t TIdTCPConnection::ReadReply(const TIdReplyCodes& AllowedCodes) {
  ReadReplyLines();
  return CheckReply(LastReply.NumericCode(), AllowedCodes);
}

int32_t TIdTCPConnection::CheckReply(int32_t Code, const TIdReplyCodes& AllowedCodes) {
  if (AllowedCodes.empty()) return Code;
  if (std::find(AllowedCodes.begin(), AllowedCodes.end(), Code) != AllowedCodes.end()) return Code;
  RaiseReplyError();
}

void TIdTCPConnection::RaiseReplyError() {
  throw EIdProtocolReplyError(LastReply.NumericCode(), IdJoinLines(LastReply.Text));
}

void TIdTCPConnection::WriteLine(const std::string& Text) {
  std::string line;
  line.reserve(Text.size() + 2);
  line += Text;
  line += "\r\n";
  Socket.Write(line);
}

void TIdTCPConnection::Write(std::string_view Bytes) {
  Socket.Write(Bytes);
}

int32_t TIdTCPConnection::SendCommand(const std::string& Command,
                                      const TIdReplyCodes& AllowedCodes) {
  WriteLine(Command);
  return ReadReply(AllowedCodes);
}

int32_t TIdTCPConnection::SendCommand(const std::string& Command, int32_t AllowedCode) {
  return SendCommand(Command, AllowedCode == -1 ? TIdReplyCodes{} : TIdReplyCodes{AllowedCode});
}

template <class Store>
int32_t TIdTCPConnection::Capture(const std::string& Terminator, bool Unstuff, uint64_t MaxBytes,
                                  Store&& store) {
  int32_t count = 0;
  const int32_t maxLength = CaptureMaxLineLength < 0 ? MaxLineLength : CaptureMaxLineLength;
  const size_t limit = maxLength > 0 ? static_cast<size_t>(maxLength) : 0;
  // Bytes taken so far, line ends included.
  uint64_t total = 0;
  const auto check = [&](uint64_t line) {
    if (MaxBytes != 0 && line > MaxBytes - total) throw EIdResponseTooLarge();
    total += line;
  };
  // One line taken from the buffer: true at the terminator.
  const auto take = [&](std::string_view line) {
    if (line == Terminator) return true;
    if (Unstuff && line.size() >= 2 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
    ++count;
    store(line);
    return false;
  };
  BeginWork(wmRead);
  TScopeGuard endWork([this] { EndWork(wmRead); });
  for (;;) {
    // The lines that are already whole in the receive buffer are taken in
    // one pass, which a large message spends most of its time in; their
    // bytes leave the buffer together, also when a step raises. Each still
    // counts as its own unit of work before it is stored.
    TIdBuffer& buf = Socket.InputBuffer;
    struct TTaken {
      TIdBuffer& Buffer;
      size_t Bytes = 0;
      ~TTaken() { Buffer.Remove(Bytes); }
    } taken{buf};
    const char* const data = buf.Data();
    const size_t size = buf.Size();
    bool ended = false;
    while (!ended && taken.Bytes < size) {
      const char* const first = data + taken.Bytes;
      const void* lf = std::memchr(first, '\n', size - taken.Bytes);
      if (!lf) break;
      const size_t before = static_cast<size_t>(static_cast<const char*>(lf) - first);
      // A line over the limit goes the way ReadLine's do.
      if (limit != 0 && before > limit) break;
      check(before + 1);
      const size_t length = before > 0 && first[before - 1] == '\r' ? before - 1 : before;
      taken.Bytes += before + 1;
      DoWork(wmRead, static_cast<int64_t>(before + 1));
      ended = take(std::string_view(first, length));
    }
    if (ended) break;
    if (taken.Bytes > 0) continue;
    // No whole line is buffered: read until one is, or the line is too long
    // (for the line limit, or for what is left of MaxBytes).
    int32_t peekLength = maxLength;
    bool bounded = false;
    if (MaxBytes != 0) {
      // A line of N bytes before its line feed takes N + 1.
      if (MaxBytes - total < 2) throw EIdResponseTooLarge();
      const uint64_t room = MaxBytes - total - 1;
      if (limit == 0 || room < limit) {
        peekLength = static_cast<int32_t>(std::min<uint64_t>(room, INT32_MAX));
        bounded = true;
      }
    }
    size_t n = 0;
    std::string_view line;
    try {
      line = PeekLine(n, peekLength);
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
      if (bounded) throw EIdResponseTooLarge();
      throw;
    }
    check(n);
    // The view outlives Consume(): taking bytes only moves the buffer's
    // front, and nothing is read into it before the next PeekLine().
    Consume(n);
    if (take(line)) break;
  }
  return count;
}

int32_t TIdTCPConnection::CaptureLines(TNVLines* Dest, const std::string& Terminator, bool Unstuff,
                                       int64_t ExpectedBytes, int64_t MaxBytes) {
  if (!Dest) return CaptureLines(nullptr, Terminator, Unstuff);
  // The announced size is the message's with CR LF line ends (RFC 1939
  // section 11), as the list stores it. Mail lines run up to 78 bytes with
  // their line end (RFC 5322 section 2.1.1, Base64 bodies); one line in 64
  // bytes reserves a little more index than such a body needs.
  constexpr int64_t kBytesPerLine = 64;
  if (ExpectedBytes > 0) {
    auto expected = static_cast<uint64_t>(ExpectedBytes);
    if (MaxBytes > 0) expected = std::min(expected, static_cast<uint64_t>(MaxBytes));
    Dest->reserve(
        static_cast<size_t>(std::min<uint64_t>(expected, kMaxReservedBytes)),
        static_cast<size_t>(std::min<uint64_t>(expected / kBytesPerLine, kMaxReservedLines)));
  }
  return Capture(Terminator, Unstuff, MaxBytes > 0 ? static_cast<uint64_t>(MaxBytes) : 0,
                 [Dest](std::string_view line) { Dest->push_back(line); });
}

int32_t TIdTCPConnection::CaptureLines(std::ostream* Dest, const std::string& Terminator,
                                       bool Unstuff) {
  if (!Dest) return CaptureLines(nullptr, Terminator, Unstuff);
  return Capture(Terminator, Unstuff, 0, [Dest](std::string_view line) {
    Dest->write(line.data(), static_cast<std::streamsize>(line.size()));
    Dest->write("\r\n", 2);
  });
}

int32_t TIdTCPConnection::CaptureLines(std::nullptr_t, const std::string& Terminator,
                                       bool Unstuff) {
  return Capture(Terminator, Unstuff, 0, [](std::string_view) {});
}

int32_t TIdTCPConnection::CaptureLines(const std::function<void(std::string_view Line)>& Each,
                                       const std::string& Terminator, bool Unstuff) {
  if (!Each) return CaptureLines(nullptr, Terminator, Unstuff);
  return Capture(Terminator, Unstuff, 0, Each);
}

// ------------------------------------------------------------- TIdTCPClient

void TIdTCPClient::Connect(int32_t ATimeout) {
  Socket.Connect(Host, Port, ATimeout);
}

void TIdTCPClient::StartTLS() {
  Socket.StartTLS(Host, ReadTimeout);
}
