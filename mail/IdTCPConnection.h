// The text layer of a line-oriented client protocol: lines, replies,
// commands and captured multi-line responses over a TCP connection.
//
// A connection is read and written by one thread. DropConnection() and
// IsConnected() may also be called from another thread: dropping the
// connection ends a read that waits with EIdConnClosedGracefully.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "mail/Lines.h"
#include "platform/IdComponent.h"
#include "platform/IdException.h"
#include "platform/IdSocketHandle.h"

// Reads Text as a whole decimal integer (an optional sign, then digits, and
// nothing else) into Value; false when it is none or does not fit 32 bits.
bool IdStrToInt(std::string_view Text, int32_t& Value);

// True when A and B are equal but for the letter case of A to Z.
bool IdSameText(std::string_view A, std::string_view B);

// Every line followed by CR LF, as one string: how a reply's text is shown.
std::string IdJoinLines(const std::vector<std::string>& Lines);

// One reply of a server.
class TIdRFCReply {
 public:
  TIdRFCReply() = default;

  void Clear();

  // The reply's code as a number; 0 when none was set. A value above 0 also
  // sets TextCode to its decimal form.
  int32_t NumericCode() const { return FNumericCode; }
  void SetNumericCode(int32_t Value);

  // The status word of the first line as received ("+OK", "-ERR", "250"), or
  // the decimal form of NumericCode after that was set. A non-empty value
  // also sets NumericCode to its decimal value, or 0 when it is not a number.
  const std::string& TextCode() const { return FTextCode; }
  void SetTextCode(const std::string& Value);

  // Fills the reply from the lines of one server reply: the status word of
  // the first line, and every line from its fifth byte on.
  void ParseReply(const std::vector<std::string>& Lines);

  // The reply's lines, each from its fifth byte on.
  std::vector<std::string> Text;

 private:
  int32_t FNumericCode = 0;
  std::string FTextCode;
};

enum TIdMaxLineAction { maException, maSplit };

// Reply codes a command allows; empty = any.
using TIdReplyCodes = std::vector<int32_t>;

class TIdTCPConnection : public TIdComponent {
 public:
  TIdTCPConnection() = default;
  ~TIdTCPConnection() override = default;

  // The reply read last; every reply read overwrites it.
  TIdRFCReply LastReply;
  // Longest line accepted, in bytes before the LF (a CR before it counts);
  // 0 = no limit.
  int32_t MaxLineLength = 16384;
  // The same for the lines of a captured multi-line response (CaptureLines),
  // which may carry longer lines than replies do; -1 = MaxLineLength.
  int32_t CaptureMaxLineLength = -1;
  TIdMaxLineAction MaxLineAction = maException;
  // The most lines, and bytes of lines, one capture reserves room for ahead
  // (16 MB of index, 128 MB of text).
  static constexpr size_t kMaxReservedLines = size_t{1} << 20;
  static constexpr size_t kMaxReservedBytes = size_t{128} << 20;
  // Milliseconds one read waits for data; 0 = no limit.
  int32_t ReadTimeout = 0;
  // The socket and its receive buffer.
  TIdSocketHandle Socket;

  // One line without its line end (LF, or CR LF: only the one CR right before
  // the LF goes). Raises EIdReadLnMaxLineLengthExceeded (with maException;
  // the line stays buffered), EIdConnClosedGracefully when the server closes
  // before the line is complete, EIdReadTimeout and the socket's errors.
  std::string ReadLine();
  // The first of up to MaxAttempts lines that is not blank, trimmed of bytes
  // 0 to 32 at both ends; empty when all were blank.
  std::string ReadNonBlankLine(int32_t MaxAttempts);
  // Reads one reply (with its continuation lines) into LastReply.
  void ReadReplyLines();
  // Reads one reply and returns CheckReply of its code.
  virtual int32_t ReadReply(const TIdReplyCodes& AllowedCodes);
  // Returns Code when AllowedCodes is empty or holds it; otherwise raises
  // EIdProtocolReplyError for LastReply.
  virtual int32_t CheckReply(int32_t Code, const TIdReplyCodes& AllowedCodes);
  // Raises EIdProtocolReplyError with LastReply's code and its text lines,
  // each followed by CR LF, as the message.
  [[noreturn]] void RaiseReplyError();

  // Sends Text + CR LF in one write.
  void WriteLine(const std::string& Text);
  // Sends the bytes as they are.
  void Write(std::string_view Bytes);
  // WriteLine(Command), then ReadReply(AllowedCodes).
  int32_t SendCommand(const std::string& Command, const TIdReplyCodes& AllowedCodes);
  // The same with one allowed code; -1 = any code.
  int32_t SendCommand(const std::string& Command, int32_t AllowedCode = -1);

  // Reads lines up to the line that is exactly Terminator (not stored) and
  // returns how many were stored. Lines are limited by CaptureMaxLineLength,
  // and a longer one is handled as ReadLine handles one over MaxLineLength. With Unstuff a line
  // beginning ".." loses its first dot. A list gets each line appended, a stream each line + CR LF;
  // a null destination drops them. The bytes of every line taken, line end
  // included, count as one unit of read work (OnWork).
  //
  // ExpectedBytes is the size the server announced for the response, 0 when
  // it announced none: the list then reserves room for that many bytes of
  // lines (at most kMaxReservedBytes, kMaxReservedLines lines and MaxBytes),
  // so that a large message is stored in one piece. A wrong size costs only
  // memory.
  //
  // MaxBytes bounds the bytes the capture takes off the connection, line
  // ends and the terminator line included (0: no bound). A response that
  // runs past it raises EIdResponseTooLarge as soon as that is known, also
  // in the middle of a line; the rest stays on the connection, which the
  // caller then drops.
  int32_t CaptureLines(TNVLines* Dest, const std::string& Terminator, bool Unstuff,
                       int64_t ExpectedBytes = 0, int64_t MaxBytes = 0);
  int32_t CaptureLines(std::ostream* Dest, const std::string& Terminator, bool Unstuff);
  int32_t CaptureLines(std::nullptr_t, const std::string& Terminator, bool Unstuff);
  // The same, handing each line to Each as it arrives, so that it can be
  // worked on while the rest is still on its way; the view lasts for the
  // call only.
  int32_t CaptureLines(const std::function<void(std::string_view Line)>& Each,
                       const std::string& Terminator, bool Unstuff);

  // True while the socket is open and the server has not closed it (and while
  // a connect waits, so that a drop from another thread can end it).
  bool IsConnected() { return Socket.Connected(); }
  // Closes the socket at once, from any thread; a waiting read ends. Never
  // raises.
  void DropConnection() noexcept { Socket.Close(); }
  // Ends the connection; protocol clients say goodbye first. Also lets go of
  // the receive buffer's storage, which a long line may have grown. The
  // owner's call. Never raises.
  virtual void Disconnect() noexcept {
    Socket.Close();
    Socket.InputBuffer.Release();
  }

 private:
  // The next complete line in the receive buffer, reading more as needed:
  // its bytes without the line end, and in Taken the bytes it occupies. The
  // view stays valid until the buffer is read into again. MaxLength acts as
  // MaxLineLength does for ReadLine.
  std::string_view PeekLine(size_t& Taken, int32_t MaxLength);
  // Removes N bytes from the front of the receive buffer, counting them as
  // read work.
  void Consume(size_t N);
  template <class Store>
  int32_t Capture(const std::string& Terminator, bool Unstuff, uint64_t MaxBytes, Store&& store);
};

class TIdTCPClient : public TIdTCPConnection {
 public:
  std::string Host;
  int32_t Port = 0;

  // Connects to Host and Port within ATimeout milliseconds (<= 0: no limit).
  // Raises EIdAlreadyConnected, EIdConnectTimeout or EIdSocketError.
  virtual void Connect(int32_t ATimeout);
  // Turns the open connection into TLS (Socket.StartTLS): the server's
  // certificate must chain to Socket.TrustFile (empty: the system's trust
  // store) and be issued to Host; the handshake gets ReadTimeout. A failure
  // closes the connection and raises EIdTLSError, or the socket's errors.
  void StartTLS();
};
