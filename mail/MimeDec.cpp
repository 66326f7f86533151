#include "mail/MimeDec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <streambuf>

namespace {

constexpr std::size_t kInitialLineBufferSize = 2048;
constexpr std::size_t kMaxRead = 64 * 1024;
// Bytes allocated beyond LineBufferSize: the quoted-printable decoding may write
// its CR LF one byte past the zero that ends the last line of the input.
constexpr std::size_t kLineBufferSlack = 16;

inline char LowerAZ(char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C;
}

inline void LowerAZInPlace(std::string& S) {
  for (char& C : S) C = LowerAZ(C);
}

inline std::string LowerAZCopy(std::string_view S) {
  std::string R(S);
  LowerAZInPlace(R);
  return R;
}

inline int HexDigit(char C) {
  const unsigned char U = static_cast<unsigned char>(C);
  if (U >= '0' && U <= '9') return U - '0';
  return (U & 0x0F) + 9;
}

inline bool IsBlank(char C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

inline bool IsTokenStop(char C) {
  return C == 0 || C == ' ' || C == '\t' || C == ':' || C == ';' || C == '=';
}

// The end of every token: P stands on the byte that ended it. After blanks a
// following ":", ";" or "=" is stepped over, but the caller still sees the
// blank as the delimiter.
const char* FinishToken(const char* P, char& Delimiter) {
  Delimiter = *P;
  if (Delimiter == ' ' || Delimiter == '\t') {
    P = SkipBlanks(P);
    if (*P == ':' || *P == ';' || *P == '=') ++P;
  } else if (Delimiter != 0) {
    ++P;
  }
  return SkipBlanks(P);
}

// Case-insensitive (A to Z) prefix test over bounded data; Prefix is lower-case.
bool StartsWithLower(const char* S, std::size_t Len, std::string_view Prefix) {
  if (Len < Prefix.size()) return false;
  for (std::size_t K = 0; K < Prefix.size(); ++K)
    if (LowerAZ(S[K]) != Prefix[K]) return false;
  return true;
}

bool ContainsLower(std::string_view S, std::string_view Needle) {
  if (Needle.size() > S.size()) return false;
  for (std::size_t I = 0; I + Needle.size() <= S.size(); ++I)
    if (StartsWithLower(S.data() + I, S.size() - I, Needle)) return true;
  return false;
}

// Separator lines such as "--- cut here ---" around uuencoded blocks are not
// the block's own begin or end lines.
bool IsCutHereLine(std::string_view S) {
  return S.find("--") != std::string_view::npos && ContainsLower(S, "cut here");
}

// "begin 666 name": what follows the first blank of what follows the first
// blank; each step keeps at most 255 bytes.
std::string_view AfterFirstBlank(std::string_view S) {
  std::size_t B = S.find(' ');
  return S.substr(B == std::string_view::npos ? 0 : B + 1, 255);
}

std::string UUBlockFileName(std::string_view S) {
  return std::string(AfterFirstBlank(AfterFirstBlank(S)));
}

// Decodes Count bytes of uuencoded data from the groups in S; characters
// missing at the end of a short line count as blanks (value 0), as senders
// often strip trailing blanks. Out must hold 64 bytes.
std::size_t DecodeUUData(const char* S, std::size_t Len, int Count, unsigned char* Out) {
  std::size_t K = 0;
  for (std::size_t Pos = 0; Count > 0; Count -= 3, Pos += 4) {
    char Group[4];
    for (std::size_t J = 0; J < 4; ++J) Group[J] = Pos + J < Len ? S[Pos + J] : ' ';
    K += static_cast<std::size_t>(UUDecodeGroup(Group, Count, Out + K));
  }
  return K;
}

struct TBase64Table {
  unsigned char V[256];
  constexpr TBase64Table() : V() {
    for (int I = 0; I < 256; ++I) V[I] = 0xFF;
    for (int I = 0; I < 26; ++I) {
      V['A' + I] = static_cast<unsigned char>(I);
      V['a' + I] = static_cast<unsigned char>(26 + I);
    }
    for (int I = 0; I < 10; ++I) V['0' + I] = static_cast<unsigned char>(52 + I);
    V[static_cast<unsigned char>('+')] = 62;
    V[static_cast<unsigned char>('/')] = 63;
    V[static_cast<unsigned char>('=')] = 0x40;
  }
};
// RFC 4648 alphabet; "=" is 0x40, every other byte 0xFF.
constexpr TBase64Table Base64Values;

const char kCRLF[] = "\r\n";

char* ResizeLineBuffer(char* Old, std::size_t NewBytes) {
  char* P = static_cast<char*>(std::realloc(Old, NewBytes));
  if (P == nullptr) throw std::bad_alloc();
  return P;
}

// Reads a message held in memory without copying it first.
class TMemoryReadBuf : public std::streambuf {
 public:
  explicit TMemoryReadBuf(std::string_view Text) {
    char* Begin = const_cast<char*>(Text.data());
    setg(Begin, Begin, Begin + Text.size());
  }
};

}  // namespace

// ---------------------------------------------------------------- token readers

const char* SkipBlanks(const char* P) {
  while (IsBlank(*P)) ++P;
  return P;
}

const char* ReadToken(const char* P, std::string& Token, char& Delimiter) {
  P = SkipBlanks(P);
  const char* S = P;
  while (!IsTokenStop(*P)) ++P;
  Token.assign(S, P);
  LowerAZInPlace(Token);
  return FinishToken(P, Delimiter);
}

const char* ReadValue(const char* P, std::string& Value, char& Delimiter) {
  P = SkipBlanks(P);
  Value.clear();
  long Depth = 0;
  for (;; ++P) {
    const char C = *P;
    if (C == 0) break;
    if (C == '(') {
      ++Depth;
    } else if (C == ')') {
      --Depth;
    } else {
      if (Depth == 0 && IsTokenStop(C)) break;
      Value.push_back(LowerAZ(C));
    }
  }
  return FinishToken(P, Delimiter);
}

const char* ReadParam(const char* P, std::string& Value, char& Delimiter) {
  P = SkipBlanks(P);
  if (*P != '"') return ReadToken(P, Value, Delimiter);
  const char* S = ++P;
  while (*P != 0 && *P != '"') ++P;
  Value.assign(S, P);
  if (*P == '"') ++P;
  return FinishToken(P, Delimiter);
}

const char* ReadFileName(const char* P, std::string& Value) {
  P = SkipBlanks(P);
  if (*P != '"') {
    Value.assign(P);
    return P;
  }
  const char* S = ++P;
  while (*P != 0 && *P != '"') ++P;
  Value.assign(S, P);
  return P;
}

int HexValue(char C) {
  return HexDigit(C);
}

int UUValue(char C) {
  return (static_cast<unsigned char>(C) - 32) & 0x3F;
}

int UUDecodeGroup(const char* Group, int Count, unsigned char* Out) {
  const int A = UUValue(Group[0]), B = UUValue(Group[1]), C = UUValue(Group[2]),
            D = UUValue(Group[3]);
  int N = 0;
  if (Count >= 1) Out[N++] = static_cast<unsigned char>((A << 2) | (B >> 4));
  if (Count >= 2) Out[N++] = static_cast<unsigned char>((B << 4) | (C >> 2));
  if (Count >= 3) Out[N++] = static_cast<unsigned char>((C << 6) | D);
  return N;
}

namespace {

// Parameters of a Content-Disposition while Delimiter is ";". ReadFileName
// leaves the delimiter at "=", so only the first parameter with a value is
// looked at.
void ReadFileNameParameters(const char* P, char Delimiter, std::string& FileName) {
  std::string Param, Value;
  while (Delimiter == ';') {
    P = ReadToken(P, Param, Delimiter);
    if (Delimiter != '=') continue;
    P = ReadFileName(P, Value);
    if (Param == "filename") FileName = Value;
  }
}

}  // namespace

// ---------------------------------------------------------------- the decoder

TMimeDecode::~TMimeDecode() {
  ReleaseLineBuffer();
}

int TMimeDecode::ParsePriority(std::string_view Text) {
  const std::string V = LowerAZCopy(Text);
  if (V.find("urgent") != std::string::npos) return 1;
  if (V.find("non-priority") != std::string::npos) return 5;
  std::size_t B = 0, E = V.size();
  while (B < E && static_cast<unsigned char>(V[B]) <= 32) ++B;
  while (E > B && static_cast<unsigned char>(V[E - 1]) <= 32) --E;
  for (std::size_t K = B; K < E; ++K)
    if (V[K] == ' ' || V[K] == '\t') {
      E = K;
      break;
    }
  std::size_t K = B;
  const bool Negative = K < E && V[K] == '-';
  if (K < E && (V[K] == '-' || V[K] == '+')) ++K;
  if (K == E) return 3;
  long long N = 0;
  for (; K < E; ++K) {
    if (V[K] < '0' || V[K] > '9') return 3;
    N = N * 10 + (V[K] - '0');
    if (N > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return 3;
  }
  if (Negative) N = -N;
  if (N > std::numeric_limits<int>::max() || N < std::numeric_limits<int>::min()) return 3;
  return static_cast<int>(N);
}

void TMimeDecode::DoHeaderBegin() {
  if (OnHeaderBegin) OnHeaderBegin(this);
}
void TMimeDecode::DoHeaderLine() {
  if (OnHeaderLine) OnHeaderLine(this);
}
void TMimeDecode::DoHeaderEnd() {
  if (OnHeaderEnd) OnHeaderEnd(this);
}
void TMimeDecode::DoPartHeaderBegin() {
  if (OnPartHeaderBegin) OnPartHeaderBegin(this);
}
void TMimeDecode::DoPartHeaderLine() {
  if (OnPartHeaderLine) OnPartHeaderLine(this);
}
void TMimeDecode::DoPartHeaderEnd() {
  if (OnPartHeaderEnd) OnPartHeaderEnd(this);
}
void TMimeDecode::DoPartBegin() {
  if (OnPartBegin) OnPartBegin(this);
}
void TMimeDecode::DoPartLine(const char* Data, std::size_t DataLen) {
  if (OnPartLine) OnPartLine(this, Data, DataLen);
}
void TMimeDecode::DoPartEnd() {
  if (OnPartEnd) OnPartEnd(this);
}
void TMimeDecode::DoMessageEnd() {
  if (OnMessageEnd) OnMessageEnd(this);
}

void TMimeDecode::ParseMessage(std::istream& Stream) {
  std::streambuf* In = Stream.rdbuf();
  std::int64_t Position = 0;
  if (In != nullptr) {
    const std::streampos P = In->pubseekoff(0, std::ios::cur, std::ios::in);
    if (P != std::streampos(std::streamoff(-1))) Position = static_cast<std::int64_t>(P);
  }
  ReadLines(In, Position);
}

void TMimeDecode::ParseMessage(std::string_view Text) {
  TMemoryReadBuf In(Text);
  ReadLines(&In, 0);
}

void TMimeDecode::ReleaseLineBuffer() {
  std::free(LineBuffer);
  LineBuffer = nullptr;
  LineBufferSize = 0;
  CurrentLine = nullptr;
  FCurrentLen = 0;
  std::vector<std::string>().swap(NestedBoundaries);
  std::unordered_set<std::string>().swap(FNestedBoundarySet);
  std::string().swap(FLowerLine);
  FLongestNestedBoundary = 0;
}

void TMimeDecode::GrowLineBuffer() {
  // Doubling keeps a long line linear in its length; the buffer never shrinks
  // during a parse.
  const std::size_t NewSize = LineBufferSize * 2;
  LineBuffer = ResizeLineBuffer(LineBuffer, NewSize + kLineBufferSlack);
  LineBufferSize = NewSize;
}

void TMimeDecode::ReadLines(std::streambuf* In, std::int64_t Position) {
  ReleaseLineBuffer();
  LineBuffer = ResizeLineBuffer(nullptr, kInitialLineBufferSize + kLineBufferSlack);
  LineBufferSize = kInitialLineBufferSize;
  UUFileName.clear();
  struct TRelease {
    TMimeDecode* Self;
    ~TRelease() { Self->ReleaseLineBuffer(); }
  } Release{this};

  ResetState();
  InputPosition = Position;
  std::size_t Start = 0;  // first unconsumed byte
  std::size_t Len = 0;    // unconsumed bytes
  LineBuffer[0] = 0;
  for (;;) {
    // Two bytes stay free: one for the terminating zero, one for the look-ahead
    // of a header line's continuation.
    if (Start + Len + 2 >= LineBufferSize) {
      if (Start > LineBufferSize / 4 * 3) {
        std::memmove(LineBuffer, LineBuffer + Start, Len + 1);
        Start = 0;
      } else {
        GrowLineBuffer();
      }
      continue;
    }
    // Reads stay small enough that the LF search finds the bytes still in
    // the cache.
    const std::size_t Room = std::min(LineBufferSize - Start - Len - 2, kMaxRead);
    const std::streamsize N =
        In == nullptr ? 0 : In->sgetn(LineBuffer + Start + Len, static_cast<std::streamsize>(Room));
    if (N <= 0) break;
    Position += N;
    std::size_t Scan = Start + Len;
    Len += static_cast<std::size_t>(N);
    std::size_t End = Start + Len;
    LineBuffer[End] = 0;
    for (;;) {
      char* Lf = static_cast<char*>(std::memchr(LineBuffer + Scan, '\n', End - Scan));
      if (Lf == nullptr) break;
      const std::size_t I = static_cast<std::size_t>(Lf - LineBuffer);
      const std::size_t E = (I > Start && LineBuffer[I - 1] == '\r') ? I - 1 : I;
      if (InHeader) {
        // RFC 5322 folding: whether a header line goes on shows only in the
        // first byte of the next line, so fetch it when it is not buffered yet.
        if (I + 1 == End && In != nullptr) {
          if (End + 2 > LineBufferSize) GrowLineBuffer();
          if (In->sgetn(LineBuffer + End, 1) == 1) {
            ++Position;
            ++End;
            ++Len;
            LineBuffer[End] = 0;
          }
        }
        const char First = LineBuffer[Start];
        if (First != '\r' && First != '\n' && I + 1 < End &&
            (LineBuffer[I + 1] == '\t' || LineBuffer[I + 1] == ' ')) {
          LineBuffer[I] = ' ';
          LineBuffer[E] = ' ';
          LineBuffer[I + 1] = ' ';
          Scan = I + 2;
          continue;
        }
      }
      LineBuffer[E] = 0;
      CurrentLine = LineBuffer + Start;
      FCurrentLen = E - Start;
      InputPosition = Position;
      (this->*LineHandler)();
      LineBuffer[E] = '\n';
      Start = I + 1;
      Len = End - Start;
      Scan = Start;
    }
  }
  if (Len > 0) {
    // The last line had no LF; it is handed over as it is.
    CurrentLine = LineBuffer + Start;
    FCurrentLen = Len;
    (this->*LineHandler)();
  }
  // No line is current while the message ends.
  CurrentLine = nullptr;
  FCurrentLen = 0;
  EndMessage();
}

void TMimeDecode::ResetState() {
  From.clear();
  To.clear();
  Cc.clear();
  Priority = 0;
  InputPosition = 0;
  Subject.clear();
  Date.clear();
  TransferEncoding.clear();
  ContentType.clear();
  PartContentType.clear();
  PartTransferEncoding.clear();
  PartNumber = 0;
  PartHeaderBegun = false;
  PartName.clear();
  PartDisposition.clear();
  PartContentId.clear();
  PartFileName.clear();
  PartCharset.clear();
  PartDataBegun = false;
  InHeader = true;
  LineCount = 0;
  CurrentLine = nullptr;
  FCurrentLen = 0;
  Boundary.clear();
  InlineActive = false;
  LineHandler = &TMimeDecode::HandleHeaderLine;
  NestedBoundaries.clear();
  FNestedBoundarySet.clear();
  FLongestNestedBoundary = 0;
}

void TMimeDecode::EndMessage() {
  // A multipart message ends with OnPartEnd only when input stops inside a
  // part's data; a single body always does.
  if (Boundary.empty() || PartDataBegun) DoPartEnd();
  DoMessageEnd();
}

void TMimeDecode::EndPart() {
  PartDataBegun = false;
  DoPartEnd();
  BeginPartHeader();
}

void TMimeDecode::BeginPartHeader() {
  PartContentType.clear();
  PartTransferEncoding.clear();
  PartName.clear();
  PartDisposition.clear();
  PartContentId.clear();
  PartFileName.clear();
  PartCharset.clear();
  InHeader = true;
  LineCount = 0;
  InlineActive = false;
  PartHeaderBegun = false;
  LineHandler = &TMimeDecode::HandlePartHeaderLine;
}

void TMimeDecode::EndPartHeader() {
  DoPartHeaderEnd();
  InHeader = false;
  LineCount = 0;
  InlineActive = false;
  LineHandler = &TMimeDecode::HandlePartBodyLine;
}

void TMimeDecode::HandleHeaderLine() {
  if (FCurrentLen == 0) {
    InHeader = false;
    DoHeaderEnd();
    LineCount = 0;
    InlineActive = false;
    if (Boundary.empty()) {
      LineHandler = &TMimeDecode::HandleBodyLine;
    } else {
      DoPartBegin();  // the preamble is part 0
      LineHandler = &TMimeDecode::HandlePreambleLine;
    }
    return;
  }
  if (++LineCount == 1) DoHeaderBegin();
  std::string Name;
  char Delimiter = 0;
  const char* P = ReadToken(CurrentLine, Name, Delimiter);
  // "Subject :" is not taken for a Subject header here, while part headers
  // below accept it.
  if (Delimiter == ':') {
    if (Name == "from") {
      From.assign(P);
    } else if (Name == "to") {
      To.assign(P);
    } else if (Name == "cc") {
      Cc.assign(P);
    } else if (Name == "priority" || Name == "x-priority") {
      Priority = ParsePriority(P);
    } else if (Name == "subject") {
      Subject.assign(P);
    } else if (Name == "date") {
      Date.assign(P);
    } else if (Name == "content-type") {
      P = ReadValue(P, ContentType, Delimiter);
      std::string Param, Value;
      while (Delimiter == ';') {
        P = ReadToken(P, Param, Delimiter);
        if (Delimiter != '=') continue;
        P = ReadParam(P, Value, Delimiter);
        if (Param == "boundary") Boundary = "--" + LowerAZCopy(Value);
      }
    } else if (Name == "content-transfer-encoding") {
      ReadValue(P, TransferEncoding, Delimiter);
    }
  }
  DoHeaderLine();
}

void TMimeDecode::HandleBodyLine() {
  if (++LineCount == 1) DoPartBegin();
  DecodeByEncoding(TransferEncoding);
}

void TMimeDecode::HandlePreambleLine() {
  if (FCurrentLen == Boundary.size() && StartsWithLower(CurrentLine, FCurrentLen, Boundary)) {
    EndPart();
    return;
  }
  EmitData(CurrentLine, FCurrentLen);
}

void TMimeDecode::HandlePartHeaderLine() {
  if (FCurrentLen == 0) {
    if (!PartHeaderBegun) {
      ++PartNumber;
      DoPartHeaderBegin();
    }
    EndPartHeader();
    return;
  }
  if (++LineCount == 1) {
    ++PartNumber;
    PartHeaderBegun = true;
    DoPartHeaderBegin();
  }
  if (CurrentLine[0] == '\t' || CurrentLine[0] == ' ') {
    // No header line starts with a blank here (continuations are already
    // joined): the body began without its empty line.
    EndPartHeader();
    HandlePartBodyLine();
    return;
  }
  std::string Name, Param, Value;
  char Delimiter = 0;
  const char* P = ReadToken(CurrentLine, Name, Delimiter);
  if (Name == "content-type") {
    P = ReadValue(P, PartContentType, Delimiter);
    while (Delimiter == ';') {
      P = ReadToken(P, Param, Delimiter);
      if (Delimiter != '=') continue;
      P = ReadParam(P, Value, Delimiter);
      if (Param == "name")
        PartName = Value;
      else if (Param == "charset")
        PartCharset = Value;
      else if (Param == "boundary")
        AddNestedBoundary("--" + LowerAZCopy(Value));
    }
  } else if (Name == "content-transfer-encoding") {
    ReadValue(P, PartTransferEncoding, Delimiter);
  } else if (Name == "content-id") {
    std::string_view Id(P);
    if (Id.size() >= 2 && Id.front() == '<' && Id.back() == '>') Id = Id.substr(1, Id.size() - 2);
    PartContentId.assign(Id);
  } else if (Name == "content-disposition") {
    P = ReadValue(P, PartDisposition, Delimiter);
    ReadFileNameParameters(P, Delimiter, PartFileName);
  } else if (Name == "content-description" && PartFileName.empty()) {
    // Some mailers name the file here; the text is read as parameters.
    ReadFileNameParameters(P, ';', PartFileName);
  }
  DoPartHeaderLine();
}

void TMimeDecode::AddNestedBoundary(std::string B) {
  FLongestNestedBoundary = std::max(FLongestNestedBoundary, B.size());
  FNestedBoundarySet.insert(B);
  NestedBoundaries.push_back(std::move(B));
}

bool TMimeDecode::IsBoundaryLine() {
  // The line must be one of the open boundaries, or one followed by "--".
  const std::size_t N = FCurrentLen;
  if (N == Boundary.size() && StartsWithLower(CurrentLine, N, Boundary)) return true;
  if (N == Boundary.size() + 2 && CurrentLine[N - 2] == '-' && CurrentLine[N - 1] == '-' &&
      StartsWithLower(CurrentLine, N, Boundary))
    return true;
  // Every nested boundary begins with "--"; a hostile message may open
  // thousands, so they are looked up, not compared in turn.
  if (FNestedBoundarySet.empty() || N < 2 || N > FLongestNestedBoundary + 2 ||
      CurrentLine[0] != '-' || CurrentLine[1] != '-')
    return false;
  FLowerLine.assign(CurrentLine, N);
  LowerAZInPlace(FLowerLine);
  if (FNestedBoundarySet.count(FLowerLine) != 0) return true;
  if (N < 4 || FLowerLine[N - 2] != '-' || FLowerLine[N - 1] != '-') return false;
  FLowerLine.resize(N - 2);
  return FNestedBoundarySet.count(FLowerLine) != 0;
}

void TMimeDecode::HandlePartBodyLine() {
  if (FCurrentLen > 0 && IsBoundaryLine()) {
    EndPart();
    return;
  }
  if (!PartDataBegun) {
    PartDataBegun = true;
    DoPartBegin();
  }
  DecodeByEncoding(PartTransferEncoding);
}

void TMimeDecode::DecodeByEncoding(const std::string& Encoding) {
  // Runs for every body line: the length decides before any byte is compared.
  const std::string_view E(Encoding);
  if (E.size() == 6 && E == "base64")
    DecodeBase64Line();
  else if (E.size() == 16 && E == "quoted-printable")
    DecodeQuotedPrintableLine();
  else if (E.size() == 10 && E == "x-uuencode")
    DecodeUULine();
  else
    DecodePlainLine();
}

void TMimeDecode::DecodePlainLine() {
  EmitData(CurrentLine, FCurrentLen);
  EmitData(kCRLF, 2);
}

void TMimeDecode::DecodeBase64Line() {
  unsigned char* L = reinterpret_cast<unsigned char*>(CurrentLine);
  const std::size_t N = FCurrentLen;
  const unsigned char* T = Base64Values.V;
  std::size_t R = 0, W = 0;
  while (R < N && L[R] == ' ') ++R;
  // The output never outruns the input (three bytes for four), so it is
  // written over the line.
  while (R < N && L[R] != 0 && L[R] != ' ') {
    unsigned A, B, C, D;
    if (R + 4 <= N) {
      A = T[L[R]], B = T[L[R + 1]], C = T[L[R + 2]], D = T[L[R + 3]];
      if ((A | B | C | D) < 0x40) {
        const unsigned V = (A << 18) | (B << 12) | (C << 6) | D;
        L[W] = static_cast<unsigned char>(V >> 16);
        L[W + 1] = static_cast<unsigned char>(V >> 8);
        L[W + 2] = static_cast<unsigned char>(V);
        W += 3;
        R += 4;
        continue;
      }
    } else {
      // A short last group: two or three characters still give their bytes,
      // as if padded; a single one gives nothing.
      if (N - R < 2) break;
      A = T[L[R]], B = T[L[R + 1]], C = N - R == 3 ? T[L[R + 2]] : 0x40, D = 0x40;
    }
    // Padding, or characters outside the alphabet (six one-bits each).
    L[W++] = static_cast<unsigned char>(((A & 0x3F) << 2) | ((B & 0x30) >> 4));
    if (C != 0x40) {
      L[W++] = static_cast<unsigned char>(((B & 0x0F) << 4) | ((C & 0x3C) >> 2));
      if (D != 0x40) L[W++] = static_cast<unsigned char>(((C & 3) << 6) | (D & 0x3F));
    }
    R += 4;
  }
  EmitData(CurrentLine, W);
}

void TMimeDecode::DecodeQuotedPrintableLine() {
  char* L = CurrentLine;
  const std::size_t N = FCurrentLen;
  // Up to the first "=" the line stays where it is.
  const char* First = static_cast<const char*>(std::memchr(L, '=', N));
  std::size_t R = First == nullptr ? N : static_cast<std::size_t>(First - L);
  std::size_t W = R;
  bool SoftBreak = false;
  while (R < N) {
    const char C = L[R];
    if (C != '=') {
      L[W++] = C;
      ++R;
    } else if (R + 1 == N) {
      SoftBreak = true;  // RFC 2045 6.7 rule 5
      break;
    } else if (R + 2 == N) {
      L[W++] = static_cast<char>(HexDigit(L[R + 1]));
      break;
    } else {
      L[W++] = static_cast<char>((HexDigit(L[R + 1]) * 16 + HexDigit(L[R + 2])) & 0xFF);
      R += 3;
    }
  }
  if (SoftBreak) {
    EmitData(L, W);
    return;
  }
  // The CR LF may take the first byte of the next line when this one had no
  // escapes and a bare LF: keep those bytes and put them back afterwards.
  const char Saved0 = L[W], Saved1 = L[W + 1];
  L[W] = '\r';
  L[W + 1] = '\n';
  EmitData(L, W + 2);
  L[W] = Saved0;
  L[W + 1] = Saved1;
}

void TMimeDecode::DecodeUULine() {
  const char* L = CurrentLine;
  const std::size_t N = FCurrentLen;
  if (N == 0) return;
  const std::string_view S(L, N);
  if (StartsWithLower(L, N, "begin ")) {
    if (!IsCutHereLine(S)) UUFileName = UUBlockFileName(S);
    return;
  }
  if (StartsWithLower(L, N, "end")) {
    if (!IsCutHereLine(S)) UUFileName.clear();
    return;
  }
  if (UUFileName.empty()) return;
  unsigned char Out[64];
  const std::size_t K = DecodeUUData(L + 1, N - 1, UUValue(L[0]), Out);
  EmitData(reinterpret_cast<const char*>(Out), K);
}

void TMimeDecode::EmitData(const char* Data, std::size_t Len) {
  if (Len > 0 && PartContentType.empty() && ScanInlineLine(Data, Len)) return;
  DoPartLine(Data, Len);
}

bool TMimeDecode::ScanInlineLine(const char* Data, std::size_t Len) {
  // The text ends at its first zero byte and is trimmed of control characters
  // and blanks at both ends.
  const unsigned char* P = reinterpret_cast<const unsigned char*>(Data);
  const unsigned char* End = P + Len;
  while (P < End && *P <= 32) {
    if (*P == 0) return false;
    ++P;
  }
  if (P == End) return false;
  // Most lines are ordinary text: decide on the first byte before looking
  // further.
  if (!InlineActive && (*P | 0x20) != 'b') return false;
  if (const void* Z = std::memchr(P, 0, static_cast<std::size_t>(End - P)))
    End = static_cast<const unsigned char*>(Z);
  while (End > P && End[-1] <= 32) --End;
  const std::string_view S(reinterpret_cast<const char*>(P), static_cast<std::size_t>(End - P));

  if (!InlineActive) {
    if (!StartsWithLower(S.data(), S.size(), "begin 666")) return false;
    if (IsCutHereLine(S)) return true;
    UUFileName = UUBlockFileName(S);
    InlineActive = true;
    if (OnInlineDecodeBegin) OnInlineDecodeBegin(this, UUFileName);
    return true;
  }
  if (StartsWithLower(S.data(), S.size(), "end")) {
    if (IsCutHereLine(S)) return true;
    InlineActive = false;
    if (OnInlineDecodeEnd) OnInlineDecodeEnd(this, UUFileName);
    UUFileName.clear();
    return true;
  }
  if (OnInlineDecodeLine) {
    unsigned char Out[65];
    const std::size_t K = DecodeUUData(S.data() + 1, S.size() - 1, UUValue(S[0]), Out);
    Out[K] = 0;
    OnInlineDecodeLine(this, reinterpret_cast<const char*>(Out));
  }
  return true;
}
