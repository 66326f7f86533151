// Line-driven parser of one received Internet message (RFC 5322 header,
// RFC 2045/2046 MIME parts and transfer encodings). It reads the message in a
// single pass and reports what it finds through events; it keeps the header
// fields the program shows, but no parts and no data: whoever binds the events
// collects them. Bytes go through as they are: no character-set conversion and
// no decoding of encoded words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class TMimeDecode;

// Event types. Sender is the decoder that fires the event; its fields
// (CurrentLine, PartNumber, the part fields, InputPosition) may be read during
// the call.
using TMimeDecodeNotify = std::function<void(TMimeDecode* Sender)>;
// Data is valid only during the call; DataLen may be 0.
using TMimeDecodePartLine =
    std::function<void(TMimeDecode* Sender, const char* Data, std::size_t DataLen)>;
using TInlineDecodeBegin = std::function<void(TMimeDecode* Sender, const std::string& Filename)>;
// Line is the zero-terminated decoded text of one line of an inline block.
using TInlineDecodeLine = std::function<void(TMimeDecode* Sender, const char* Line)>;
using TInlineDecodeEnd = std::function<void(TMimeDecode* Sender, const std::string& Filename)>;

class TMimeDecode {
 public:
  TMimeDecode() = default;
  virtual ~TMimeDecode();
  TMimeDecode(const TMimeDecode&) = delete;
  TMimeDecode& operator=(const TMimeDecode&) = delete;

  // Events, bound by the owner. Each fires synchronously inside ParseMessage.
  TMimeDecodeNotify OnHeaderBegin;         // first non-empty line of the message header
  TMimeDecodeNotify OnHeaderLine;          // each non-empty, unfolded message header line
  TMimeDecodeNotify OnHeaderEnd;           // the empty line that ends the message header
  TMimeDecodeNotify OnPartHeaderBegin;     // start of each part header
  TMimeDecodeNotify OnPartHeaderLine;      // each part header line
  TMimeDecodeNotify OnPartHeaderEnd;       // end of each part header
  TMimeDecodeNotify OnPartBegin;           // before the first data of a part
  TMimeDecodePartLine OnPartLine;          // each piece of decoded part data
  TMimeDecodeNotify OnPartEnd;             // at a boundary line, and at the end of input
  TMimeDecodeNotify OnMessageEnd;          // once, at the end of input
  TInlineDecodeBegin OnInlineDecodeBegin;  // "begin 666" line of an inline uuencoded block
  TInlineDecodeLine OnInlineDecodeLine;    // each decoded line of an inline block
  TInlineDecodeEnd OnInlineDecodeEnd;      // "end" line of an inline block

  // Header fields of the message. Raw values are the rest of the unfolded
  // header line from its first non-blank byte after the colon.
  std::string From;
  std::string To;
  std::string Cc;
  int Priority = 0;  // 0 without a Priority/X-Priority header, else ParsePriority of it
  // Stream position when the current line was handed over: every byte read so
  // far, which may run ahead of the line by what is buffered.
  std::int64_t InputPosition = 0;
  std::string Subject;
  std::string Date;
  std::string TransferEncoding;  // Content-Transfer-Encoding token, lower-case
  std::string ContentType;       // Content-Type token, lower-case
  // Fields of the current part.
  std::string PartContentType;
  std::string PartTransferEncoding;
  int PartNumber = 0;  // 0 for a single body and a multipart preamble, then 1, 2, ...
  bool PartHeaderBegun = false;
  std::string PartName;         // name parameter of Content-Type
  std::string PartDisposition;  // Content-Disposition token, lower-case
  std::string PartContentId;    // Content-ID without its angle brackets
  std::string PartFileName;     // from Content-Disposition, else Content-Description
  std::string PartCharset;      // charset parameter of Content-Type
  bool PartDataBegun = false;   // OnPartBegin has fired for the current part
  bool InHeader = false;        // in a message or part header: lines are unfolded
  std::int64_t LineCount = 0;   // lines of the current header, or of the single body
  // The line buffer; allocated only during ParseMessage. Read-only for handlers.
  char* LineBuffer = nullptr;
  std::size_t LineBufferSize = 0;
  // The current line inside LineBuffer, zero-terminated, without CR LF. Valid
  // only while an event runs; the decodings rewrite it in place.
  char* CurrentLine = nullptr;
  std::string Boundary;       // "--" + lower-case boundary of the message; empty if single part
  bool InlineActive = false;  // inside an inline "begin 666" block
  void (TMimeDecode::*LineHandler)() = nullptr;  // handler of the current parser state
  std::string UUFileName;                        // file name of the current uuencoded block
  // "--" + lower-case boundary of every part header's Content-Type, in the order
  // met; filled and emptied within ParseMessage.
  std::vector<std::string> NestedBoundaries;

  // Parses everything from the stream's current position to its end. Raises
  // nothing of its own; exceptions of the stream or of a handler pass through
  // after the line buffer is released, and the fields then hold what was parsed
  // up to that line.
  void ParseMessage(std::istream& Stream);
  // The same for a message held in memory.
  void ParseMessage(std::string_view Text);

  // Importance of a Priority or X-Priority value: 1 when it mentions "urgent",
  // 5 for "non-priority", else its leading decimal number, 3 when it has none.
  static int ParsePriority(std::string_view Text);

 protected:
  // Each fires the event of the same name when a handler is bound, and does
  // nothing else. The parser fires every one of its events through them.
  virtual void DoHeaderBegin();
  virtual void DoHeaderLine();
  virtual void DoHeaderEnd();
  virtual void DoPartHeaderBegin();
  virtual void DoPartHeaderLine();
  virtual void DoPartHeaderEnd();
  virtual void DoPartBegin();
  virtual void DoPartLine(const char* Data, std::size_t DataLen);
  virtual void DoPartEnd();
  virtual void DoMessageEnd();

  // Parser states (LineHandler), each taking CurrentLine.
  void HandleHeaderLine();
  void HandleBodyLine();
  void HandlePreambleLine();
  void HandlePartHeaderLine();
  void HandlePartBodyLine();

  // Transfer decodings of CurrentLine; the result reaches EmitData.
  void DecodeBase64Line();
  void DecodeQuotedPrintableLine();
  void DecodeUULine();
  void DecodePlainLine();
  // The one path of part data to OnPartLine; inline blocks of parts without a
  // content type are taken out on the way.
  void EmitData(const char* Data, std::size_t Len);
  // True when the data belongs to an inline uuencoded block (and was consumed).
  bool ScanInlineLine(const char* Data, std::size_t Len);

 private:
  void ReadLines(std::streambuf* In, std::int64_t StartPosition);
  void ResetState();
  void EndMessage();
  void EndPart();
  void BeginPartHeader();
  void EndPartHeader();
  void DecodeByEncoding(const std::string& Encoding);
  bool IsBoundaryLine();
  void AddNestedBoundary(std::string B);
  void GrowLineBuffer();
  void ReleaseLineBuffer();

  std::size_t FCurrentLen = 0;  // length of CurrentLine, which may hold zero bytes
  // NestedBoundaries once more, for looking a line up.
  std::unordered_set<std::string> FNestedBoundarySet;
  std::size_t FLongestNestedBoundary = 0;
  std::string FLowerLine;  // the line in lower case, while it is looked up
};

// Token readers over a zero-terminated header line. Each takes a position and
// returns the position after what it read. Delimiter is the byte at which the
// token ended (0 at the end of the line); a blank there means the token was
// followed by blanks, even when a ":", ";" or "=" came after them.

// First position that is not TAB, LF, CR or space.
const char* SkipBlanks(const char* P);
// A header or parameter name, lower-cased.
const char* ReadToken(const char* P, std::string& Token, char& Delimiter);
// A header value token, lower-cased; comments in parentheses are not kept as
// such: text inside them joins the token when it touches it.
const char* ReadValue(const char* P, std::string& Value, char& Delimiter);
// A parameter value: in double quotes kept unchanged, else lower-cased.
const char* ReadParam(const char* P, std::string& Value, char& Delimiter);
// A file-name parameter value: in double quotes kept unchanged (the position
// stays on the closing quote), else the whole rest of the line (the position
// stays at its start).
const char* ReadFileName(const char* P, std::string& Value);

// Value of a hexadecimal digit ("0"-"9", "A"-"F", "a"-"f"); other bytes give
// their low four bits plus 9.
int HexValue(char C);
// Value of a uuencoded character: (code - 32) and 63, so space and "`" give 0.
int UUValue(char C);
// Decodes the four uuencoded characters at Group into Out: yields the first
// byte when Count >= 1, the second when Count >= 2, the third when Count >= 3.
// Returns the number of bytes written (0 to 3).
int UUDecodeGroup(const char* Group, int Count, unsigned char* Out);
