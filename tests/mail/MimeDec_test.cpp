/*
 * Runs a mail decoder over messages built in the code and compares the events it fires and the
 * fields it leaves with expected values. Input text usually goes through Crlf, then Feed hands it
 * to a TMimeDecode from memory, from a whole stream or in small reads. A TRecorder turns the
 * events into one line of text, and TraceAllWays requires the same line from each way of feeding.
 * Other tests bind their own handlers, or read the decoder's public fields once the parse has
 * returned. The last groups cover long lines, failed allocations, exceptions thrown during a
 * parse, and the small reading functions called directly.
 */
#include "mail/MimeDec.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every line ending of Text ("\n") becomes CR LF.
std::string Crlf(const std::string& Text) {
  // A CR goes in before every LF without a look at what precedes it, so text that already holds CR
  // LF would come out with CR CR LF. Callers pass plain "\n" text and append anything that must
  // keep its own line ends outside the call.
  std::string R;
  for (char C : Text) {
    if (C == '\n') R += '\r';
    R += C;
  }
  return R;
}

// Makes data readable inside a trace. The length is explicit because decoded data may hold zero
// bytes, which show as \x00. A backslash passes unchanged, so data containing a literal \r looks
// the same as a real CR.
std::string Escape(const char* Data, std::size_t Len) {
  std::string R;
  for (std::size_t I = 0; I < Len; ++I) {
    const unsigned char C = static_cast<unsigned char>(Data[I]);
    if (C == '\r') {
      R += "\\r";
    } else if (C == '\n') {
      R += "\\n";
    } else if (C < 32 || C >= 127) {
      // The longest result is four characters and the terminating zero, as in \xFF. C is unsigned,
      // so bytes from 128 up neither count as below 32 nor print with extra F digits.
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\x%02X", C);
      R += Buf;
    } else {
      R += static_cast<char>(C);
    }
  }
  return R;
}

// Hands out at most Chunk bytes per read, as a socket would.
class TChunkedBuf : public std::streambuf {
 public:
  // Keeps a reference to Text, which must outlive the buffer. No get area is ever set, so the base
  // class has nothing buffered and reads arrive at the overrides below, which share FPos.
  TChunkedBuf(const std::string& Text, std::size_t Chunk) : FText(Text), FChunk(Chunk) {}

 protected:
  std::streamsize xsgetn(char* S, std::streamsize N) override {
    // The smallest of the three limits wins: with Chunk 3 and ten bytes left, a request for 2048
    // yields 3, 3, 3 and then 1. A count below N is therefore no sign of the end here; only a
    // count of 0 is.
    const std::size_t K = std::min({static_cast<std::size_t>(N), FChunk, FText.size() - FPos});
    FText.copy(S, K, FPos);
    FPos += K;
    return static_cast<std::streamsize>(K);
  }
  // Looks at the next byte without moving FPos, while uflow takes it. The conversion by
  // to_int_type keeps a byte of value 0xFF apart from eof.
  int_type underflow() override {
    return FPos < FText.size() ? traits_type::to_int_type(FText[FPos]) : traits_type::eof();
  }
  int_type uflow() override {
    return FPos < FText.size() ? traits_type::to_int_type(FText[FPos++]) : traits_type::eof();
  }

 private:
  const std::string& FText;
  std::size_t FChunk;
  std::size_t FPos = 0;
};

// Binds every event of a decoder and writes what it sees into one trace:
// HB HL[line] HE PHB<n> PHL[line] PHE PB<n> L[data] PE<n> ME IB[name] IL[line]
// IE[name], separated by "|".
struct TRecorder {
  // The handlers set by Bind capture this recorder's address. A copied or moved recorder would
  // carry handlers that still write to the old object, so recorders are built where they are used
  // and stay there.
  TMimeDecode Decoder;
  std::string Trace;
  bool TraceData = true;
  // When false, header lines appear as bare HL and PHL, which keeps their number and order in the
  // trace but leaves out their text.
  bool TraceHeaderLines = true;

  TRecorder() { Bind(); }

  void Add(const std::string& S) {
    if (!Trace.empty()) Trace += '|';
    Trace += S;
  }
  // Usable only from inside a header line event, since it needs CurrentLine to point at a
  // zero-terminated line. After a failed parse the pointer is null, as
  // StreamExceptionPassesThroughAfterRelease expects, and strlen would read through it.
  std::string Line() const { return Escape(Decoder.CurrentLine, std::strlen(Decoder.CurrentLine)); }
  std::string Num() const { return std::to_string(Decoder.PartNumber); }

  void Bind() {
    Decoder.OnHeaderBegin = [this](TMimeDecode*) { Add("HB"); };
    Decoder.OnHeaderLine = [this](TMimeDecode*) {
      Add(TraceHeaderLines ? "HL[" + Line() + "]" : "HL");
    };
    Decoder.OnHeaderEnd = [this](TMimeDecode*) { Add("HE"); };
    Decoder.OnPartHeaderBegin = [this](TMimeDecode*) { Add("PHB" + Num()); };
    Decoder.OnPartHeaderLine = [this](TMimeDecode*) {
      Add(TraceHeaderLines ? "PHL[" + Line() + "]" : "PHL");
    };
    Decoder.OnPartHeaderEnd = [this](TMimeDecode*) { Add("PHE"); };
    Decoder.OnPartBegin = [this](TMimeDecode*) { Add("PB" + Num()); };
    // Part data comes with a length and not as a zero-terminated string, so zero bytes inside a
    // line reach the trace. PlainKeepsZeroBytes depends on that.
    Decoder.OnPartLine = [this](TMimeDecode*, const char* Data, std::size_t Len) {
      if (TraceData) Add("L[" + Escape(Data, Len) + "]");
    };
    Decoder.OnPartEnd = [this](TMimeDecode*) { Add("PE" + Num()); };
    Decoder.OnMessageEnd = [this](TMimeDecode*) { Add("ME"); };
    Decoder.OnInlineDecodeBegin = [this](TMimeDecode*, const std::string& Name) {
      Add("IB[" + Name + "]");
    };
    Decoder.OnInlineDecodeLine = [this](TMimeDecode*, const char* Line) {
      // Inline data comes without a length, so the trace shows it up to its first zero byte.
      Add("IL[" + Escape(Line, std::strlen(Line)) + "]");
    };
    Decoder.OnInlineDecodeEnd = [this](TMimeDecode*, const std::string& Name) {
      Add("IE[" + Name + "]");
    };
  }
};

// The ways a message reaches the decoder; each must give the same events.
struct TFeed {
  const char* Name;
  std::size_t Chunk;  // bytes per read of a chunked stream; 0: not chunked
  bool Memory;        // the in-memory overload, else a whole std::istringstream
};
// The order matters: entry 0 supplies the reference trace in TraceAllWays, and the random boundary
// test picks the in-memory entry as kFeeds[1]. Reads of 1, 2, 3 and 7 bytes put cuts between CR
// and LF, inside boundary lines and before the blank of a folded line.
const TFeed kFeeds[] = {{"istringstream", 0, false},  {"memory", 0, true},
                        {"chunks of 1", 1, false},    {"chunks of 2", 2, false},
                        {"chunks of 3", 3, false},    {"chunks of 7", 7, false},
                        {"chunks of 100", 100, false}};

// The decoder gets only a view of Input or a stream over it, and both streams die with this call.
// Whatever a test wants to look at afterwards must have been copied by a handler or be a field of
// the decoder.
void Feed(TMimeDecode& D, const std::string& Input, const TFeed& F) {
  if (F.Memory) {
    D.ParseMessage(std::string_view(Input));
  } else if (F.Chunk == 0) {
    std::istringstream S(Input);
    D.ParseMessage(S);
  } else {
    TChunkedBuf Buf(Input, F.Chunk);
    std::istream S(&Buf);
    D.ParseMessage(S);
  }
}

// Parses Input in every way of feeding it and expects the same trace each time.
std::string TraceAllWays(const std::string& Input, bool HeaderLines = true) {
  std::string First;
  bool Have = false;
  for (std::size_t K = 0; K < std::size(kFeeds); ++K) {
    // A new recorder for each way of feeding, so nothing left over from one parse can hide a
    // difference in the next.
    TRecorder R;
    R.TraceHeaderLines = HeaderLines;
    Feed(R.Decoder, Input, kFeeds[K]);
    if (!Have) {
      First = R.Trace;
      Have = true;
    } else {
      // A mismatch does not stop the loop, so one run names each way of feeding that differs. The
      // first trace is returned for the caller to compare with its expected text; agreement among
      // the feeds alone would not show that the events are right.
      EXPECT_EQ(R.Trace, First) << "fed as " << kFeeds[K].Name;
    }
  }
  return First;
}

// ------------------------------------------------------------ event order

struct TTraceCase {
  const char* Name;
  std::string Input;
  std::string Expected;
};

class MimeDecEvents : public ::testing::TestWithParam<TTraceCase> {};

TEST_P(MimeDecEvents, FireInInputOrderHoweverTheInputIsCut) {
  EXPECT_EQ(TraceAllWays(GetParam().Input), GetParam().Expected);
}

// Ends with the empty line that closes the message header, so a case appends only the body. The
// boundary XY is in upper case while some bodies spell it otherwise, which shows that case does
// not count in the comparison.
const std::string kMultipartHead =
    Crlf("From: a@b\nContent-Type: multipart/mixed; boundary=\"XY\"\n\n");
// Ends with PB0 because a multipart message opens part 0 for its preamble, even if the first
// boundary follows at once and no preamble line exists. Cases add the rest, beginning with the
// separator.
const std::string kMultipartHeadTrace =
    "HB|HL[From: a@b]|HL[Content-Type: multipart/mixed; boundary=\"XY\"]|HE|PB0";

// Preamble lines give one L piece, while plain lines in a part or a single body give two, the text
// and then the line end. A part without body lines fires no PB but still uses up its number.
// Folding turns CR, LF and the leading blank into one space apiece, hence three for CR LF and two
// for a bare LF. After a closing boundary the next line starts a new part header, so in
// NestedMultipartIsFlattened the line "--XY" after "--in--" is a header line of part 4 and no
// boundary.
INSTANTIATE_TEST_SUITE_P(
    Structure, MimeDecEvents,
    ::testing::Values(
        TTraceCase{
            "TenLineExample",
            kMultipartHead + Crlf("Preamble\n--XY\nContent-Type: text/plain\n\nhello\n--XY--\n"),
            kMultipartHeadTrace +
                "|L[Preamble]|PE0|PHB1|PHL[Content-Type: text/plain]|PHE|PB1|L[hello]|"
                "L[\\r\\n]|PE1|ME"},
        TTraceCase{"FoldedWithCrLfGivesThreeBlanks", Crlf("Subject: a\n\tb\n\nx\n"),
                   "HB|HL[Subject: a   b]|HE|PB0|L[x]|L[\\r\\n]|PE0|ME"},
        TTraceCase{"FoldedWithLfGivesTwoBlanks", "Subject: a\n\tb\n  c\n\nx\n",
                   "HB|HL[Subject: a  b   c]|HE|PB0|L[x]|L[\\r\\n]|PE0|ME"},
        TTraceCase{"BlankLineIsNotContinued", Crlf("A: 1\n\n b\n"),
                   "HB|HL[A: 1]|HE|PB0|L[ b]|L[\\r\\n]|PE0|ME"},
        TTraceCase{"FoldAtEndOfInput", "Subject: a\r\n b", "HB|HL[Subject: a   b]|PE0|ME"},
        TTraceCase{"NoEmptyLineIsAllHeader", Crlf("From: a\nSubject: b\n"),
                   "HB|HL[From: a]|HL[Subject: b]|PE0|ME"},
        TTraceCase{"EmptyInput", "", "PE0|ME"},
        TTraceCase{"EmptyBody", Crlf("A: 1\n\n"), "HB|HL[A: 1]|HE|PE0|ME"},
        TTraceCase{"LastLineWithoutLf", Crlf("A: 1\n\nx\n") + "tail",
                   "HB|HL[A: 1]|HE|PB0|L[x]|L[\\r\\n]|L[tail]|L[\\r\\n]|PE0|ME"},
        TTraceCase{"LoneCrAtEndIsKept", "A: 1\n\nx\r",
                   "HB|HL[A: 1]|HE|PB0|L[x\\r]|L[\\r\\n]|PE0|ME"},
        TTraceCase{"MultipartTypeWithoutBoundaryIsSingleBody",
                   Crlf("Content-Type: multipart/mixed\n\n--XY\nhi\n"),
                   "HB|HL[Content-Type: multipart/mixed]|HE|PB0|L[--XY]|L[\\r\\n]|L[hi]|L[\\r\\n]|"
                   "PE0|ME"},
        TTraceCase{"NoBoundaryLineIsAllPreamble", kMultipartHead + Crlf("a\n\nb\n--XY--\n"),
                   kMultipartHeadTrace + "|L[a]|L[]|L[b]|L[--XY--]|ME"},
        TTraceCase{
            "BoundaryWithTrailingBlankOrTextIsData",
            kMultipartHead + Crlf("--XY\n\n--XY \n--XYZ\n--xy\n"),
            kMultipartHeadTrace + "|PE0|PHB1|PHE|PB1|L[--XY ]|L[\\r\\n]|L[--XYZ]|L[\\r\\n]|PE1|ME"},
        TTraceCase{"BoundaryInOtherCaseIsBoundary", kMultipartHead + Crlf("--xY\n\nx\n--Xy--\n"),
                   kMultipartHeadTrace + "|PE0|PHB1|PHE|PB1|L[x]|L[\\r\\n]|PE1|ME"},
        TTraceCase{
            "PartWithoutBodyLinesUsesUpItsNumber",
            kMultipartHead + Crlf("--XY\nA: 1\n\n--XY\n\nx\n--XY--\n"),
            kMultipartHeadTrace + "|PE0|PHB1|PHL[A: 1]|PHE|PE1|PHB2|PHE|PB2|L[x]|L[\\r\\n]|PE2|ME"},
        TTraceCase{"BoundaryInsidePartHeaderIsHeaderLine",
                   kMultipartHead + Crlf("--XY\nA: 1\n--XY\nB: 2\n\nx\n--XY--\n"),
                   kMultipartHeadTrace +
                       "|PE0|PHB1|PHL[A: 1]|PHL[--XY]|PHL[B: 2]|PHE|PB1|L[x]|L[\\r\\n]|PE1|ME"},
        TTraceCase{"PartHeaderEndsAtLineBeginningWithBlank",
                   kMultipartHead + Crlf("--XY\n\n--XY\n body\nx\n--XY--\n"),
                   kMultipartHeadTrace +
                       "|PE0|PHB1|PHE|PE1|PHB2|PHE|PB2|L[ body]|L[\\r\\n]|L[x]|L[\\r\\n]|PE2|ME"},
        TTraceCase{"PartHeaderLinesUnfold", kMultipartHead + Crlf("--XY\nA: 1\n 2\n\nx\n--XY--\n"),
                   kMultipartHeadTrace + "|PE0|PHB1|PHL[A: 1   2]|PHE|PB1|L[x]|L[\\r\\n]|PE1|ME"},
        TTraceCase{"InputEndsInsidePartData", kMultipartHead + Crlf("--XY\n\nx\n"),
                   kMultipartHeadTrace + "|PE0|PHB1|PHE|PB1|L[x]|L[\\r\\n]|PE1|ME"},
        TTraceCase{
            "LinesAfterClosingBoundaryFormHeader",
            kMultipartHead + Crlf("--XY\n\nx\n--XY--\nepilogue\n"),
            kMultipartHeadTrace + "|PE0|PHB1|PHE|PB1|L[x]|L[\\r\\n]|PE1|PHB2|PHL[epilogue]|ME"},
        TTraceCase{"EmptyLineAfterClosingBoundaryOpensPart",
                   kMultipartHead + Crlf("--XY\n\nx\n--XY--\n\nepilogue\n"),
                   kMultipartHeadTrace +
                       "|PE0|PHB1|PHE|PB1|L[x]|L[\\r\\n]|PE1|PHB2|PHE|PB2|L[epilogue]|L[\\r\\n]|"
                       "PE2|ME"},
        TTraceCase{
            "NestedMultipartIsFlattened",
            kMultipartHead + Crlf("--XY\n"
                                  "Content-Type: multipart/alternative; boundary=In\n"
                                  "\n"
                                  "nested preamble\n"
                                  "--in\n"
                                  "\n"
                                  "one\n"
                                  "--IN\n"
                                  "\n"
                                  "two\n"
                                  "--in--\n"
                                  "--XY\n"
                                  "\n"
                                  "three\n"
                                  "--XY--\n"),
            kMultipartHeadTrace +
                "|PE0|PHB1|PHL[Content-Type: multipart/alternative; boundary=In]|PHE|PB1|"
                "L[nested preamble]|L[\\r\\n]|PE1|PHB2|PHE|PB2|L[one]|L[\\r\\n]|PE2|PHB3|PHE|PB3|"
                "L[two]|L[\\r\\n]|PE3|PHB4|PHL[--XY]|PHE|PB4|L[three]|L[\\r\\n]|PE4|ME"},
        TTraceCase{"EmptyLineAfterNestedClosingBoundaryOpensPart",
                   kMultipartHead + Crlf("--XY\n"
                                         "Content-Type: multipart/alternative; boundary=in\n"
                                         "\n"
                                         "--in\n"
                                         "\n"
                                         "one\n"
                                         "--in--\n"
                                         "\n"
                                         "--XY\n"
                                         "\n"
                                         "two\n"
                                         "--XY--\n"),
                   kMultipartHeadTrace +
                       "|PE0|PHB1|PHL[Content-Type: multipart/alternative; boundary=in]|PHE|PE1|"
                       "PHB2|PHE|PB2|L[one]|L[\\r\\n]|PE2|PHB3|PHE|PE3|PHB4|PHE|PB4|L[two]|"
                       "L[\\r\\n]|PE4|ME"},
        TTraceCase{"SecondBoundaryParameterIsInForce",
                   Crlf("Content-Type: multipart/mixed; boundary=a\n"
                        "Content-Type: multipart/mixed; boundary=b\n\n--a\n--b\n\nx\n--b--\n"),
                   "HB|HL[Content-Type: multipart/mixed; boundary=a]|"
                   "HL[Content-Type: multipart/mixed; boundary=b]|HE|PB0|L[--a]|PE0|PHB1|PHE|PB1|"
                   "L[x]|L[\\r\\n]|PE1|ME"},
        TTraceCase{"PreambleClosingBoundaryIsData", kMultipartHead + Crlf("--XY--\n--XY\n\nx\n"),
                   kMultipartHeadTrace + "|L[--XY--]|PE0|PHB1|PHE|PB1|L[x]|L[\\r\\n]|PE1|ME"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------------ boundary lines

// Messages mixing boundary lines in every spelling with part headers that open
// further boundaries, some of them equal but for case, empty, or one the
// prefix of another. The digest of their traces was recorded from a decoder
// that compared each line with every open boundary in turn.
std::string RandomBoundaryMessage(std::mt19937& Rng) {
  // The names collide on purpose of the comparison rules: with "a" and "a--" both open, the line
  // "--a--" closes one and opens the other. The empty name makes "--" a boundary and "----" its
  // closing line, which is also the opening line of the name "--". The choice is made with %
  // because mt19937 yields a fixed sequence for a seed, while the results of the library's
  // distribution classes may differ between libraries.
  static const char* const kNames[] = {"a", "A", "ab", "a--", "", "b c", "=_x", "--"};
  auto Name = [&] { return std::string(kNames[Rng() % std::size(kNames)]); };
  auto Cased = [&](std::string S) {
    // Draws once per character, also for those without an upper case, so the number of draws
    // depends on the length of the name. The cast to unsigned char is needed because toupper is
    // undefined for negative values other than EOF.
    for (char& C : S)
      if (Rng() % 2) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return S;
  };
  const std::string Top = Name();
  std::string M = "Content-Type: multipart/mixed; boundary=\"" + Top + "\"\n\n";
  // In about one message of four the top boundary does not follow the header at once, so the lines
  // drawn below begin as preamble.
  if (Rng() % 4 != 0) M += "--" + Cased(Top) + "\n";
  const int Lines = 5 + static_cast<int>(Rng() % 40);
  for (int I = 0; I < Lines; ++I) {
    // The recorded digest depends on the number and order of the draws. Adding a case, changing
    // the divisor or drawing once more shifts everything generated after it, and the digest must
    // then be recorded anew.
    switch (Rng() % 12) {
      case 0:
      case 1:
        M += "--" + Cased(Name()) + "\n";
        break;
      case 2:
        M += "--" + Cased(Name()) + "--\n";
        break;
      case 3:
        // Near misses: a boundary followed by a single dash or a blank, which has to count as data
        // unless some other open name happens to match it.
        M += "--" + Name() + (Rng() % 2 ? "-" : " ") + "\n";
        break;
      case 4:
        M += "-" + Name() + "\n";
        break;
      case 5:
        M += "Content-Type: multipart/alternative; boundary=" + Name() + "\n";
        break;
      case 6:
        M += "Content-Type: text/plain\n";
        break;
      case 7:
      case 8:
        M += "\n";
        break;
      case 9:
        M += Rng() % 2 ? "--\n" : "----\n";
        break;
      default:
        M += "text " + std::to_string(I) + "\n";
    }
  }
  // About half of the messages keep bare LF line ends, so both kinds of line end run through the
  // same boundary logic.
  return Rng() % 2 ? Crlf(M) : M;
}

TEST(MimeDecBoundaries, RandomNestingGivesTheRecordedEvents) {
  // One generator runs through all 2000 messages, so each message depends on the draws made for
  // those before it. Seed, message count and feed belong to the recorded digest.
  std::mt19937 Rng(20260311);
  std::uint64_t Digest = 1469598103934665603ull;
  for (int K = 0; K < 2000; ++K) {
    TRecorder R;
    Feed(R.Decoder, RandomBoundaryMessage(Rng), kFeeds[1]);
    // The closing "#" marks where a trace ends; without it an event moved from the end of one
    // trace to the start of the next could leave the digest unchanged. The product wraps modulo 2
    // to the 64th, which is defined for unsigned types, and since each step feeds the next, the
    // order of the bytes counts.
    for (char C : R.Trace + "#")
      Digest = (Digest ^ static_cast<unsigned char>(C)) * 1099511628211ull;
  }
  EXPECT_EQ(Digest, 0x2942f4add061f60full);
}

// ------------------------------------------------------------ transfer decodings

struct TDecodeCase {
  const char* Name;
  // Written without a final line end. The test adds that and the empty line which ends the header,
  // and only this portion goes through Crlf, so Body can hold bare LF or an unfinished last line.
  const char* Header;  // the message's header lines, CR LF added
  std::string Body;    // the body as sent
  std::string Expected;
};

class MimeDecDecodings : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(MimeDecDecodings, GiveTheseDataPieces) {
  const std::string Input = Crlf(std::string(GetParam().Header) + "\n\n") + GetParam().Body;
  // Header text is left out, so words in a header line cannot be mistaken for the markers searched
  // for below.
  std::string Trace = TraceAllWays(Input, false);
  // Keep only the data and inline events of the body.
  const std::string Head = "HE|PB0";
  // Cuts "HB|HL|HE|PB0|L[ABC]|PE0|ME" down to "|L[ABC]", and the leading bar goes last. PB0 fires
  // only once a body line exists, so a case with an empty body would stop at the assertion here.
  const auto P = Trace.find(Head);
  ASSERT_NE(P, std::string::npos) << Trace;
  Trace = Trace.substr(P + Head.size());
  const std::string Tail = "|PE0|ME";
  ASSERT_GE(Trace.size(), Tail.size());
  // The tail must match exactly, which also proves that the body stayed one part and that nothing
  // fired between its end and the end of the message.
  ASSERT_EQ(Trace.substr(Trace.size() - Tail.size()), Tail) << Trace;
  Trace.resize(Trace.size() - Tail.size());
  if (!Trace.empty() && Trace[0] == '|') Trace.erase(0, 1);
  EXPECT_EQ(Trace, GetParam().Expected);
}

constexpr const char* kB64 = "Content-Transfer-Encoding: base64";
constexpr const char* kQP = "Content-Transfer-Encoding: Quoted-Printable";
constexpr const char* kUU = "Content-Transfer-Encoding: x-uuencode";
constexpr const char* kPlain = "Content-Type: text/plain";

// In "Q*JD" the invalid character counts as six one bits: 010000 111111 001001 000011 gives 43 F2
// 43, or C, F2, C. "=ZZ" takes Z as 19, so 19 * 16 + 19 = 323, which leaves 67, the letter C, in a
// byte. In "#0V%T" the "#" announces 3 bytes, and "0V%T" is 16, 54, 5, 52, which makes "Cat". "%"
// announces 5 bytes, so the line that holds only "hel" is filled up with two zeros. For inline
// blocks the IB, IL and IE events replace the text piece, but the line end piece still comes.
INSTANTIATE_TEST_SUITE_P(
    Decodings, MimeDecDecodings,
    ::testing::Values(
        TDecodeCase{"Base64Groups", kB64, Crlf("QUJD\nREVGRw==\nSA==\n"), "L[ABC]|L[DEFG]|L[H]"},
        TDecodeCase{"Base64PaddingOfOne", kB64, Crlf("QUI=\n"), "L[AB]"},
        TDecodeCase{"Base64LeadingSpacesSkipped", kB64, Crlf("   QUJD\n"), "L[ABC]"},
        TDecodeCase{"Base64SpaceEndsData", kB64, Crlf("QUJD QUJD\n"), "L[ABC]"},
        TDecodeCase{"Base64JunkGivesOneBits", kB64, Crlf("Q*JD\n"), "L[C\\xF2C]"},
        TDecodeCase{"Base64ShortLastGroup", kB64, Crlf("QUJDREU\nQUJDRA\nQUJDR\n"),
                    "L[ABCDE]|L[ABCD]|L[ABC]"},
        TDecodeCase{"Base64EmptyLine", kB64, Crlf("\n"), "L[]"},
        TDecodeCase{"Base64AllBytes", kB64, Crlf("AAECA/7/\n"),
                    "L[\\x00\\x01\\x02\\x03\\xFE\\xFF]"},
        TDecodeCase{"QuotedPrintableEscape", kQP, Crlf("a=3Db\n"), "L[a=b\\r\\n]"},
        TDecodeCase{"QuotedPrintableSoftBreak", kQP, Crlf("soft=\nbreak\n"),
                    "L[soft]|L[break\\r\\n]"},
        TDecodeCase{"QuotedPrintableLowerCaseHex", kQP, Crlf("=4a=4A\n"), "L[JJ\\r\\n]"},
        TDecodeCase{"QuotedPrintableSingleHexDigit", kQP, Crlf("x=4\n"), "L[x\\x04\\r\\n]"},
        TDecodeCase{"QuotedPrintableNonHex", kQP, Crlf("=ZZ\n"), "L[C\\r\\n]"},
        TDecodeCase{"QuotedPrintableLoneEquals", kQP, Crlf("=\n"), "L[]"},
        TDecodeCase{"QuotedPrintableBareLfKeepsNextLine", kQP, "abc\ndef\n=41\nlast",
                    "L[abc\\r\\n]|L[def\\r\\n]|L[A\\r\\n]|L[last\\r\\n]"},
        TDecodeCase{"PlainLines", kPlain, Crlf("abc\n\n"), "L[abc]|L[\\r\\n]|L[]|L[\\r\\n]"},
        TDecodeCase{"PlainKeepsZeroBytes", kPlain, std::string("a\0b\r\n", 5),
                    "L[a\\x00b]|L[\\r\\n]"},
        TDecodeCase{"UnknownEncodingIsPlain", "Content-Transfer-Encoding: 8bit", Crlf("=41\n"),
                    "L[=41]|L[\\r\\n]"},
        TDecodeCase{"UUEncodedBlock", kUU,
                    Crlf("junk before\nbegin 644 cat.txt\n#0V%T\n`\nend\nafter\n"), "L[Cat]|L[]"},
        TDecodeCase{
            "UUEncodedFullLine", kUU,
            Crlf("begin 644 a\nM04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!\n"
                 "end\n"),
            "L[" + std::string(45, 'A') + "]"},
        TDecodeCase{"UUEncodedShortLineCountsBlanks", kUU, Crlf("begin 644 a\n%:&5L\n"),
                    "L[hel\\x00\\x00]"},
        TDecodeCase{"UUEncodedCutHereLinesIgnored", kUU,
                    Crlf("begin 644 a -- cut here --\n#0V%T\n"
                         "begin 644 a\n#0V%T\nend -- cut here\n#0V%T\nend\n#0V%T\n"),
                    "L[Cat]|L[Cat]"},
        TDecodeCase{"InlineBlockInSingleBody", "Subject: s",
                    Crlf("text\nbegin 666 name.bin\n#0V%T\nend\nmore\n"),
                    "L[text]|L[\\r\\n]|IB[name.bin]|L[\\r\\n]|IL[Cat]|L[\\r\\n]|IE[name.bin]|"
                    "L[\\r\\n]|L[more]|L[\\r\\n]"},
        TDecodeCase{"InlineBlockTrimmedAndAnyCase", "Subject: s",
                    Crlf("  BEGIN 666 two words \n\t#0V%T \nEnD\n"),
                    "IB[two words]|L[\\r\\n]|IL[Cat]|L[\\r\\n]|IE[two words]|L[\\r\\n]"},
        TDecodeCase{"InlineBlockWithoutName", "Subject: s", Crlf("begin 666\nend\n"),
                    "IB[666]|L[\\r\\n]|IE[666]|L[\\r\\n]"},
        TDecodeCase{"InlineCutHereLinesKeepBlockOpen", "Subject: s",
                    Crlf("begin 666 -- cut here\nbegin 666 f\nend -- cut here --\n#0V%T\nend\n"),
                    "L[\\r\\n]|IB[f]|L[\\r\\n]|L[\\r\\n]|IL[Cat]|L[\\r\\n]|IE[f]|L[\\r\\n]"},
        TDecodeCase{"InlineOnlyWithBegin666", "Subject: s", Crlf("begin 644 f\nend\n"),
                    "L[begin 644 f]|L[\\r\\n]|L[end]|L[\\r\\n]"},
        TDecodeCase{"InlineAlsoUnderMessageContentType", kPlain, Crlf("begin 666 f\nend\n"),
                    "IB[f]|L[\\r\\n]|IE[f]|L[\\r\\n]"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MimeDecInline, BlockEndsWithItsPart) {
  const std::string Input = Crlf(
      "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nbegin 666 f\n#0V%T\n--b\n\n"
      "#0V%T\n--b--\n");
  // The first part leaves its block open. Its end fires no IE, yet the same encoded line in the
  // second part arrives as plain text, so an open block must not carry over a boundary.
  TRecorder R;
  R.TraceHeaderLines = false;
  R.Decoder.ParseMessage(std::string_view(Input));
  EXPECT_EQ(R.Trace,
            "HB|HL|HE|PB0|PE0|PHB1|PHE|PB1|IB[f]|L[\\r\\n]|IL[Cat]|L[\\r\\n]|PE1|PHB2|PHE|PB2|"
            "L[#0V%T]|L[\\r\\n]|PE2|ME");
  EXPECT_EQ(R.Decoder.UUFileName, "f");  // lasts until an "end" line or the next parse
}

TEST(MimeDecInline, NotScannedInPartWithContentType) {
  const std::string Input = Crlf(
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
      "begin 666 f\n#0V%T\nend\n");
  // A part that states its own Content-Type gets its lines unscanned, and the block arrives as
  // plain data. A Content-Type in the message header does not have that effect on a single body,
  // as InlineAlsoUnderMessageContentType shows.
  TRecorder R;
  R.TraceHeaderLines = false;
  R.Decoder.ParseMessage(std::string_view(Input));
  EXPECT_EQ(R.Trace,
            "HB|HL|HE|PB0|PE0|PHB1|PHL|PHE|PB1|L[begin 666 f]|L[\\r\\n]|L[#0V%T]|L[\\r\\n]|"
            "L[end]|L[\\r\\n]|PE1|ME");
}

// ------------------------------------------------------------ header fields

struct TFieldCase {
  const char* Name;
  std::string Input;
  // Reads the decoder after the parse has returned, so the value is what the last header or part
  // left behind, not what an event saw on the way.
  std::function<std::string(const TMimeDecode&)> Field;
  std::string Expected;
};

class MimeDecFields : public ::testing::TestWithParam<TFieldCase> {};

TEST_P(MimeDecFields, HoldTheseValues) {
  TMimeDecode D;
  D.ParseMessage(std::string_view(GetParam().Input));
  EXPECT_EQ(GetParam().Field(D), GetParam().Expected);
}

// Fields of the part that was current when its data began.
std::function<std::string(const TMimeDecode&)> PartFields() {
  // Joins seven fields with six bars, so "||||||" means that all are empty. From left to right:
  // content type, transfer encoding, name, disposition, content id, file name, character set. A
  // new field belongs at the end, or the expected texts must be shifted.
  return [](const TMimeDecode& D) {
    return D.PartContentType + "|" + D.PartTransferEncoding + "|" + D.PartName + "|" +
           D.PartDisposition + "|" + D.PartContentId + "|" + D.PartFileName + "|" + D.PartCharset;
  };
}

std::string InPart(const std::string& HeaderLines) {
  // HeaderLines comes without its last line end; the two added here end it and the header. The
  // body line "x" makes the part's data begin, and with no closing boundary the message ends
  // inside part 1, so its fields are still there to read. Further parts are simply appended to the
  // result.
  return Crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\n" + HeaderLines + "\n\nx\n");
}

// Boundary is stored with its two leading dashes and in lower case. Unquoted parameters are
// lower-cased and end at a blank, quoted ones keep both case and blanks. Content-Disposition
// follows other rules: an unquoted file name takes the rest of the line, and it is found only if
// no parameter with a value precedes it, so "flag; filename=a.txt" works and "size=3;
// filename=a.txt" does not. Values last until the next header of that name, the next part or the
// next parse.
INSTANTIATE_TEST_SUITE_P(
    Headers, MimeDecFields,
    ::testing::Values(
        TFieldCase{"RawValuesKeepTrailingBlanks",
                   Crlf("From:   \"A\" <a@b> \nTo: c@d\nCc: e@f\nDate: Mon, 1 Jan 2024\n"
                        "Subject: =?utf-8?q?x?= \n\n"),
                   [](const TMimeDecode& D) {
                     return D.From + "|" + D.To + "|" + D.Cc + "|" + D.Date + "|" + D.Subject;
                   },
                   "\"A\" <a@b> |c@d|e@f|Mon, 1 Jan 2024|=?utf-8?q?x?= "},
        TFieldCase{"NamesInAnyCase", Crlf("SUBJECT: hi\n\n"),
                   [](const TMimeDecode& D) { return D.Subject; }, "hi"},
        TFieldCase{"BlankBeforeColonInMessageHeader", Crlf("Subject : hi\n\n"),
                   [](const TMimeDecode& D) { return D.Subject; }, ""},
        TFieldCase{"LaterHeaderWins", Crlf("Subject: a\nSubject: b\n\n"),
                   [](const TMimeDecode& D) { return D.Subject; }, "b"},
        TFieldCase{"HeaderFieldsOnlyFromMessageHeader",
                   InPart("Subject: inner") + Crlf("--b\nSubject: x\n"),
                   [](const TMimeDecode& D) { return D.Subject; }, ""},
        TFieldCase{"ContentTypeAndEncodingTokens",
                   Crlf("Content-Type: Text/HTML; charset=x\n"
                        "Content-Transfer-Encoding: 7BIT(comment)\n\n"),
                   [](const TMimeDecode& D) { return D.ContentType + "|" + D.TransferEncoding; },
                   "text/html|7bitcomment"},
        TFieldCase{"BoundaryIsLowerCased",
                   Crlf("Content-Type: multipart/mixed; charset=x; boundary=\"A B\"\n\n"),
                   [](const TMimeDecode& D) { return D.Boundary; }, "--a b"},
        TFieldCase{"ParameterWithoutValueSkipped",
                   Crlf("Content-Type: multipart/mixed; flag; boundary=Q\n\n"),
                   [](const TMimeDecode& D) { return D.Boundary; }, "--q"},
        TFieldCase{"BlankBeforeSemicolonEndsParameters",
                   Crlf("Content-Type: multipart/mixed ; boundary=Q\n\n"),
                   [](const TMimeDecode& D) { return D.Boundary; }, ""},
        TFieldCase{"XPriorityWithComment", Crlf("X-Priority: 1 (Highest)\n\n"),
                   [](const TMimeDecode& D) { return std::to_string(D.Priority); }, "1"},
        TFieldCase{"NoPriorityHeader", Crlf("Subject: x\n\n"),
                   [](const TMimeDecode& D) { return std::to_string(D.Priority); }, "0"},
        TFieldCase{"PartContentTypeWithBlankBeforeColon", InPart("Content-Type : Text/HTML"),
                   PartFields(), "text/html||||||"},
        TFieldCase{"PartContentTypeParameters",
                   InPart("Content-Type: Text/Plain; Charset=\"UTF-8\"; name=Report.PDF"),
                   PartFields(), "text/plain||report.pdf||||UTF-8"},
        TFieldCase{"PartQuotedNameKeepsCaseAndBlanks",
                   InPart("Content-Type: application/pdf; name=\"My Report.PDF\""), PartFields(),
                   "application/pdf||My Report.PDF||||"},
        TFieldCase{"PartUnquotedNameEndsAtBlank",
                   InPart("Content-Type: application/pdf; name=My Report.PDF"), PartFields(),
                   "application/pdf||my||||"},
        TFieldCase{"PartEncodingAndContentId",
                   InPart("Content-Transfer-Encoding: BASE64\nContent-ID: <id@x>"), PartFields(),
                   "|base64|||id@x||"},
        TFieldCase{"PartContentIdWithoutBrackets", InPart("Content-ID: id@x>"), PartFields(),
                   "||||id@x>||"},
        TFieldCase{"DispositionQuotedFileName",
                   InPart("Content-Disposition: Attachment; filename=\"A B.txt\"; size=3"),
                   PartFields(), "|||attachment||A B.txt|"},
        TFieldCase{"DispositionUnquotedFileNameTakesRest",
                   InPart("Content-Disposition: inline; filename=A B.txt; size=3 "), PartFields(),
                   "|||inline||A B.txt; size=3 |"},
        TFieldCase{"DispositionFileNameNotFirstValuedParameter",
                   InPart("Content-Disposition: attachment; size=3; filename=a.txt"), PartFields(),
                   "|||attachment|||"},
        TFieldCase{"DispositionFlagBeforeFileName",
                   InPart("Content-Disposition: attachment; flag; filename=a.txt"), PartFields(),
                   "|||attachment||a.txt|"},
        TFieldCase{"DescriptionGivesFileName", InPart("Content-Description: filename=d.txt"),
                   PartFields(), "|||||d.txt|"},
        TFieldCase{"DescriptionDoesNotReplaceFileName",
                   InPart("Content-Disposition: attachment; filename=a.txt\n"
                          "Content-Description: filename=d.txt"),
                   PartFields(), "|||attachment||a.txt|"},
        TFieldCase{"PartFieldsEmptiedForNextPart",
                   InPart("Content-Type: text/plain; name=a") + Crlf("--b\nX: y\n\nz\n"),
                   PartFields(), "||||||"},
        TFieldCase{"NestedBoundariesReleasedAfterParse",
                   InPart("Content-Type: multipart/alternative; boundary=in"),
                   [](const TMimeDecode& D) {
                     // The message ends while the nested boundary is still open, so this checks
                     // that the end of the parse itself drops the open boundaries and the line
                     // buffer.
                     return std::to_string(D.NestedBoundaries.size()) + "|" +
                            std::to_string(D.LineBufferSize) + "|" +
                            (D.LineBuffer == nullptr ? "none" : "buffer");
                   },
                   "0|0|none"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MimeDecFields, PartFieldsAreCompleteAtPartBegin) {
  TMimeDecode D;
  std::vector<std::string> Seen;
  D.OnPartBegin = [&](TMimeDecode* S) {
    // Part 0 reports empty fields and no begun data because it is the preamble. Part 2 has an
    // empty character set, which shows that us-ascii from part 1 was cleared before its own header
    // was read.
    Seen.push_back(std::to_string(S->PartNumber) + ":" + S->PartContentType + ":" + S->PartCharset +
                   ":" + (S->PartDataBegun ? "data" : "-"));
  };
  D.ParseMessage(std::string_view(InPart("Content-Type: text/plain; charset=us-ascii") +
                                  Crlf("--b\nContent-Type: text/html\n\n<p>\n--b--\n")));
  EXPECT_EQ(Seen,
            (std::vector<std::string>{"0:::-", "1:text/plain:us-ascii:data", "2:text/html::data"}));
}

// ------------------------------------------------------------ long lines

TEST(MimeDecLongLines, ArriveWholeAndTheBufferStaysProportionate) {
  // The small sizes step across 2048 with and without the CR LF counted: 2046 bytes and the line
  // end make exactly 2048. The two large ones, 1 and 5 MiB, need the buffer to grow many times
  // over.
  for (const std::size_t Size :
       {std::size_t(2045), std::size_t(2046), std::size_t(2047), std::size_t(2048),
        std::size_t(2049), std::size_t(1) << 20, std::size_t(5) << 20}) {
    std::string Line(Size, 'x');
    // Every 97th byte becomes a letter that depends on its position, such as "t" at 97 since 97
    // mod 26 is 19. In a line of nothing but x, a block lost and replaced or put in the wrong
    // place during growth would go unnoticed.
    for (std::size_t I = 0; I < Size; I += 97) Line[I] = static_cast<char>('a' + I % 26);
    // The header line is long as well, up to 3000 bytes of value; substr stops at the end when
    // Line is shorter. The final ten bytes have no line end, so the end of input must deliver
    // them.
    const std::string Input =
        Crlf("Subject: " + Line.substr(0, 3000) + "\n\n" + Line + "\n") + Line.substr(0, 10);
    for (const TFeed& F : kFeeds) {
      SCOPED_TRACE(std::to_string(Size) + " bytes fed as " + F.Name);
      if (F.Chunk != 0 && F.Chunk < 7 && Size > 5000) continue;  // long in single bytes
      TMimeDecode D;
      std::vector<std::string> Pieces;
      std::size_t MaxBuffer = 0;
      D.OnPartLine = [&](TMimeDecode* S, const char* Data, std::size_t Len) {
        Pieces.emplace_back(Data, Len);
        // Measured inside the event, because the size is back to 0 once the parse returns.
        MaxBuffer = std::max(MaxBuffer, S->LineBufferSize);
      };
      Feed(D, Input, F);
      // Two lines give two pieces each, the text and the line end. The count must hold before the
      // pieces are indexed, so a wrong one ends the test.
      ASSERT_EQ(Pieces.size(), 4u);
      // Compared through EXPECT_TRUE, so a failure does not print two lines of several megabytes.
      EXPECT_TRUE(Pieces[0] == Line);
      EXPECT_EQ(Pieces[1], "\r\n");
      EXPECT_EQ(Pieces[2], Line.substr(0, 10));
      EXPECT_EQ(D.Subject, Line.substr(0, 3000));
      EXPECT_LE(MaxBuffer, std::max<std::size_t>(2048, 8 * (Size + 2)));
    }
  }
}

TEST(MimeDecLongLines, SingleByteReadsDoNotGrowTheBuffer) {
  // With one byte per read there are over 100000 reads for a single line, so a buffer enlarged per
  // read and not per need would pass the bound by far.
  const std::string Input = Crlf("A: 1\n\n" + std::string(100000, 'y') + "\n");
  TChunkedBuf Buf(Input, 1);
  std::istream S(&Buf);
  TMimeDecode D;
  std::size_t MaxBuffer = 0, Total = 0;
  D.OnPartLine = [&](TMimeDecode* Sender, const char*, std::size_t Len) {
    Total += Len;
    MaxBuffer = std::max(MaxBuffer, Sender->LineBufferSize);
  };
  D.ParseMessage(S);
  // The 100000 bytes of the line and the two of its line end. The bound below allows eight times
  // that and matches the one used in the test above.
  EXPECT_EQ(Total, 100002u);
  EXPECT_LE(MaxBuffer, 8u * 100002u);
}

// Address sanitizer reserves far more address space than any limit could
// leave, and its allocator aborts instead of failing an allocation.
#if defined(__SANITIZE_ADDRESS__)
#define NV_TEST_ADDRESS_LIMIT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check sits in an #if of its own because a preprocessor that does not know __has_feature
// could not parse the call, even behind a defined() test on the same line.
#define NV_TEST_ADDRESS_LIMIT 0
#endif
#endif
#if !defined(NV_TEST_ADDRESS_LIMIT) && defined(__linux__)
// Elsewhere the name stays undefined, which #if takes as 0, so the test that needs the limit skips
// itself there too.
#define NV_TEST_ADDRESS_LIMIT 1
#endif

#if NV_TEST_ADDRESS_LIMIT
// Address space the process uses now, from /proc/self/status.
std::size_t AddressSpaceInUse() {
  // Goes through the file word by word until the label, and the number after it is in units of
  // 1024 bytes. If the file cannot be opened or the label is not there, the loop ends and 0 tells
  // the caller that the value is unknown.
  std::ifstream Status("/proc/self/status");
  std::string Key;
  while (Status >> Key) {
    if (Key == "VmSize:") {
      std::size_t Kb = 0;
      Status >> Kb;
      return Kb * 1024;
    }
  }
  return 0;
}

// Caps the address space of the process while it lives.
class TAddressLimit {
 public:
  explicit TAddressLimit(std::size_t Bytes) {
    getrlimit(RLIMIT_AS, &FOld);
    rlimit Limit = FOld;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets an unprivileged
    // process raise the soft one again in the destructor.
    Limit.rlim_cur = Bytes;
    // Remembers whether the cap took effect. The caller must ask Set() before relying on it, since
    // otherwise the allocation under test could simply succeed.
    FSet = setrlimit(RLIMIT_AS, &Limit) == 0;
  }
  ~TAddressLimit() {
    // Also runs while an exception unwinds, so the rest of the test program does not go on under
    // the cap.
    if (FSet) setrlimit(RLIMIT_AS, &FOld);
  }
  bool Set() const { return FSet; }

 private:
  rlimit FOld{};
  bool FSet = false;
};
#endif

// A line that outgrows the memory left raises std::bad_alloc at whichever
// doubling fails; the buffer is released whole and the decoder parses the
// next message as usual.
TEST(MimeDecLongLines, FailedGrowthRaisesAndReleasesTheBuffer) {
#if NV_TEST_ADDRESS_LIMIT
  // One line of 96 MiB without an LF, far above the largest headroom of 20 MiB, so the buffer has
  // to fail before the line is complete. It is built before the address space is measured and so
  // counts as already in use.
  const std::string Input = Crlf("A: 1\n\n") + std::string(std::size_t(96) << 20, 'z');
  // The headrooms run from 256 KiB over 1.5, 3 and 10 to 20 MiB, so that the failure comes at
  // different stages of growth, the early ones as well as the late.
  for (const std::size_t Headroom :
       {std::size_t(1) << 18, std::size_t(3) << 19, std::size_t(3) << 20, std::size_t(10) << 20,
        std::size_t(20) << 20}) {
    SCOPED_TRACE(std::to_string(Headroom) + " bytes of headroom");
    TMimeDecode D;
    std::size_t Pieces = 0;
    D.OnPartLine = [&](TMimeDecode*, const char*, std::size_t) { ++Pieces; };
    // Taken after the input and the decoder exist and just before the cap is set, so the headroom
    // is left for what the parse allocates.
    const std::size_t InUse = AddressSpaceInUse();
    if (InUse == 0) GTEST_SKIP() << "the address space in use is not known here";
    {
      // The cap ends with this block. It must be gone before the checks below, which build a line
      // of 5 MiB and parse it with the same decoder.
      TAddressLimit Limit(InUse + Headroom);
      if (!Limit.Set()) GTEST_SKIP() << "the address space cannot be limited here";
      EXPECT_THROW(D.ParseMessage(std::string_view(Input)), std::bad_alloc);
    }
    // No piece of the unfinished line may have been delivered, and the fields checked next must
    // show no buffer, or the following parse would start from stale state.
    EXPECT_EQ(Pieces, 0u);
    EXPECT_EQ(D.LineBuffer, nullptr);
    EXPECT_EQ(D.LineBufferSize, 0u);
    const std::string Line(std::size_t(5) << 20, 'y');
    std::size_t Whole = 0;
    D.OnPartLine = [&](TMimeDecode*, const char* Data, std::size_t Len) {
      // The line end arrives as a second piece of length 2 and is not counted, so exactly one
      // match is expected. The length is compared first, which keeps memcmp within the data.
      if (Len == Line.size() && std::memcmp(Data, Line.data(), Len) == 0) ++Whole;
    };
    D.ParseMessage(std::string_view(Crlf("A: 1\n\n" + Line + "\n")));
    EXPECT_EQ(Whole, 1u);
  }
#else
  GTEST_SKIP() << "the address space cannot be limited in this build";
#endif
}

// ------------------------------------------------------------ stream and failures

TEST(MimeDecStream, InputPositionCountsFromTheStreamsPosition) {
  const std::string Input = "junk" + Crlf("A: 1\n\nline\n");
  std::istringstream S(Input);
  // Skips "junk", so the decoder starts at offset 4. Positions are expected to count from the
  // start of the stream, not from where the parse began.
  S.seekg(4);
  TMimeDecode D;
  std::vector<std::int64_t> Positions;
  D.OnHeaderLine = [&](TMimeDecode* Sender) { Positions.push_back(Sender->InputPosition); };
  D.OnPartLine = [&](TMimeDecode* Sender, const char*, std::size_t) {
    Positions.push_back(Sender->InputPosition);
  };
  D.ParseMessage(S);
  ASSERT_EQ(Positions.size(), 3u);
  // The header line ends at 4 + 6 = 10, but the decoder may have read further ahead by then, so
  // the test sets a lower bound. The upper bound is the whole input of 18 bytes.
  EXPECT_GE(Positions[0], 10);  // after "A: 1\r\n"
  for (std::int64_t P : Positions) EXPECT_LE(P, static_cast<std::int64_t>(Input.size()));
  EXPECT_EQ(Positions[1], Positions[2]);  // both pieces of one line
}

TEST(MimeDecStream, StreamWithoutBufferIsEmptyMessage) {
  // A stream built on a null buffer starts out with badbit set. The expected trace is the one for
  // empty input, so the decoder must cope with the missing buffer and not call through it.
  std::istream S(nullptr);
  TRecorder R;
  R.Decoder.ParseMessage(S);
  EXPECT_EQ(R.Trace, "PE0|ME");
}

TEST(MimeDecFailures, HandlerExceptionLeavesFieldsAndReleasesBuffer) {
  TMimeDecode D;
  D.OnPartBegin = [](TMimeDecode* S) {
    // Part 0 has to pass, since this handler runs for the preamble before any part header is read.
    // Part 1 begins at its first body line, "nested preamble", when its header fields are filled
    // and its nested boundary is open.
    if (S->PartNumber == 1) throw std::runtime_error("stop");
  };
  const std::string Input = Crlf(
      "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
      "Content-Type: multipart/alternative; boundary=in\n\nnested preamble\n--in\n");
  EXPECT_THROW(D.ParseMessage(std::string_view(Input)), std::runtime_error);
  // The header and part fields survive the exception for the caller to look at, while the open
  // boundaries and the line buffer are already released.
  EXPECT_EQ(D.Subject, "s");
  EXPECT_EQ(D.Boundary, "--b");
  EXPECT_EQ(D.PartContentType, "multipart/alternative");
  EXPECT_TRUE(D.NestedBoundaries.empty());
  EXPECT_EQ(D.LineBuffer, nullptr);
  EXPECT_EQ(D.LineBufferSize, 0u);
  // The decoder parses again from a clean state.
  D.OnPartBegin = nullptr;
  // The second message has only a To header, so the empty values expected below prove that the
  // parse clears old fields at its start and does not merely overwrite those it meets.
  D.ParseMessage(std::string_view(Crlf("To: t\n\n")));
  EXPECT_EQ(D.Subject, "");
  EXPECT_EQ(D.To, "t");
  EXPECT_EQ(D.Boundary, "");
  EXPECT_EQ(D.PartContentType, "");
}

// Fails once the bytes before Limit are read.
class TFailingBuf : public std::streambuf {
 public:
  // Refers to Text without copying it, so the string must outlive the buffer.
  TFailingBuf(const std::string& Text, std::size_t Limit) : FText(Text), FLimit(Limit) {}

 protected:
  std::streamsize xsgetn(char* S, std::streamsize N) override {
    // Bytes before the limit are served first, in a short read if need be, and only the next
    // request throws. The functions of std::istream catch such an exception and set badbit unless
    // told otherwise, so for the test to see it, the decoder has to read from the buffer without
    // them.
    if (FPos >= FLimit) throw std::runtime_error("connection lost");
    const std::size_t K = std::min(static_cast<std::size_t>(N), FLimit - FPos);
    FText.copy(S, K, FPos);
    FPos += K;
    return static_cast<std::streamsize>(K);
  }

 private:
  const std::string& FText;
  std::size_t FLimit;
  std::size_t FPos = 0;
};

TEST(MimeDecFailures, StreamExceptionPassesThroughAfterRelease) {
  const std::string Input = Crlf("Subject: s\nTo: t\n\nbody\n");
  // The stream fails while the decoder looks past "To: t" for a continuation.
  const std::size_t Limit = Input.find("\r\n\r\n") + 2;
  TFailingBuf Buf(Input, Limit);
  std::istream S(&Buf);
  TRecorder R;
  R.TraceHeaderLines = false;
  EXPECT_THROW(R.Decoder.ParseMessage(S), std::runtime_error);
  // Only the Subject line was announced. The To line was read in full, but it is not finished
  // until the next byte shows that no folded continuation follows, so neither its event nor its
  // field may appear.
  EXPECT_EQ(R.Trace, "HB|HL");
  EXPECT_EQ(R.Decoder.Subject, "s");
  EXPECT_EQ(R.Decoder.To, "");
  EXPECT_EQ(R.Decoder.LineBuffer, nullptr);
  // CurrentLine must not keep pointing into the released buffer.
  EXPECT_EQ(R.Decoder.CurrentLine, nullptr);
}

// Overrides the operations behind the events and notes one letter per call. No override calls the
// base class, so the bound handlers stay silent, which the test below relies on.
class TCountingDecode : public TMimeDecode {
 public:
  std::string Calls;

 protected:
  void DoHeaderBegin() override { Calls += "a"; }
  void DoHeaderLine() override { Calls += "b"; }
  void DoHeaderEnd() override { Calls += "c"; }
  void DoPartHeaderBegin() override { Calls += "d"; }
  void DoPartHeaderLine() override { Calls += "e"; }
  void DoPartHeaderEnd() override { Calls += "f"; }
  void DoPartBegin() override { Calls += "g"; }
  void DoPartLine(const char*, std::size_t) override { Calls += "h"; }
  void DoPartEnd() override { Calls += "i"; }
  void DoMessageEnd() override { Calls += "j"; }
};

TEST(MimeDecOperations, EveryEventGoesThroughItsOperation) {
  TCountingDecode D;
  bool HandlerRan = false;
  D.OnPartLine = [&](TMimeDecode*, const char*, std::size_t) { HandlerRan = true; };
  D.ParseMessage(std::string_view(
      kMultipartHead + Crlf("Preamble\n--XY\nContent-Type: text/plain\n\nhello\n--XY--\n")));
  // Same message as in TenLineExample: a for the header, bb for its two lines, c for its end, ghi
  // for the preamble, def for the header of part 1, ghhi for its text and line end, and j for the
  // end of the message.
  EXPECT_EQ(D.Calls, "abbcghidefghhij");
  EXPECT_FALSE(HandlerRan);
}

// ------------------------------------------------------------ small functions

struct TTokenCase {
  const char* Name;
  // The readers share one shape: they take the rest of a line, store the value and the delimiter
  // that ended it, and return where reading goes on. The delimiter is the zero character at the
  // end of the line.
  const char* (*Reader)(const char*, std::string&, char&);
  const char* Line;
  const char* Value;
  char Delimiter;
  const char* Rest;
};

class MimeDecTokens : public ::testing::TestWithParam<TTokenCase> {};

TEST_P(MimeDecTokens, ReadAsExpected) {
  // Both outputs start with values that no case expects, so a reader that leaves one untouched
  // fails. TokenAtEnd needs this: there the value must become empty and the delimiter zero.
  std::string Value = "old";
  char Delimiter = '?';
  const char* P = GetParam().Reader(GetParam().Line, Value, Delimiter);
  EXPECT_EQ(Value, GetParam().Value);
  EXPECT_EQ(Delimiter, GetParam().Delimiter);
  EXPECT_STREQ(P, GetParam().Rest);
}

// In "Subject \t: x" the blank counts as the delimiter although a colon follows, and the rest
// starts after the colon. A caller can thus tell "Subject :" from "Subject:". Parentheses that
// touch a value are dropped but their content stays, delimiters included, so "a(b; c)d;e" gives
// "ab; cd" and stops at the next semicolon. After a closing quote the next character is the
// delimiter whatever it is, even the x in "\"a\"x;y".
INSTANTIATE_TEST_SUITE_P(
    Readers, MimeDecTokens,
    ::testing::Values(
        TTokenCase{"TokenToColon", ReadToken, " Content-Type:  text/plain", "content-type", ':',
                   "text/plain"},
        TTokenCase{"TokenBlankBeforeColon", ReadToken, "Subject \t: x", "subject", ' ', "x"},
        TTokenCase{"TokenTabDelimiter", ReadToken, "a\tb", "a", '\t', "b"},
        TTokenCase{"TokenToEquals", ReadToken, "Name=Value", "name", '=', "Value"},
        TTokenCase{"TokenAtEnd", ReadToken, "  ", "", '\0', ""},
        TTokenCase{"ValueWithTouchingComment", ReadValue, "7bit(X)", "7bitx", '\0', ""},
        TTokenCase{"ValueCommentAfterBlank", ReadValue, "7bit (x)", "7bit", ' ', "(x)"},
        TTokenCase{"ValueCommentTakesDelimiters", ReadValue, "a(b; c)d;e", "ab; cd", ';', "e"},
        TTokenCase{"ValueStrayParenthesis", ReadValue, "A)b; C", "ab; c", '\0', ""},
        TTokenCase{"ValueBeforeParameters", ReadValue, "Text/Plain; charset=x", "text/plain", ';',
                   "charset=x"},
        TTokenCase{"ParamQuoted", ReadParam, "\"Report X.PDF\"; x", "Report X.PDF", ';', "x"},
        TTokenCase{"ParamQuotedThenBlank", ReadParam, "\"a\" ;b", "a", ' ', "b"},
        TTokenCase{"ParamQuotedUnclosed", ReadParam, "\"abc", "abc", '\0', ""},
        TTokenCase{"ParamQuotedThenText", ReadParam, "\"a\"x;y", "a", 'x', ";y"},
        TTokenCase{"ParamUnquoted", ReadParam, "Report.PDF x", "report.pdf", ' ', "x"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TFileNameCase {
  const char* Name;
  const char* Line;
  const char* Value;
  const char* Rest;
};

class MimeDecFileName : public ::testing::TestWithParam<TFileNameCase> {};

TEST_P(MimeDecFileName, ReadsAsExpected) {
  std::string Value;
  // The returned position depends on the form. For a quoted name it is the closing quote, or the
  // end of the line if that is missing; for an unquoted one it is the start of the name, although
  // the value takes the whole rest of the line.
  const char* P = ReadFileName(GetParam().Line, Value);
  EXPECT_EQ(Value, GetParam().Value);
  EXPECT_STREQ(P, GetParam().Rest);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, MimeDecFileName,
    ::testing::Values(TFileNameCase{"Quoted", " \"My File.TXT\"; x", "My File.TXT", "\"; x"},
                      TFileNameCase{"QuotedUnclosed", "\"a b", "a b", ""},
                      TFileNameCase{"UnquotedTakesRest", "My File.TXT; size=3 ",
                                    "My File.TXT; size=3 ", "My File.TXT; size=3 "}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MimeDecTokens, SkipBlanksSkipsTabLfCrSpace) {
  EXPECT_STREQ(SkipBlanks(" \t\r\n x "), "x ");
  // A vertical tab is not skipped, unlike with isspace, so replacing the function by a library
  // check would change what counts as a blank.
  EXPECT_STREQ(SkipBlanks("\v"), "\v");
}

struct TPriorityCase {
  const char* Name;
  const char* Text;
  int Expected;
};

class MimeDecPriority : public ::testing::TestWithParam<TPriorityCase> {};

TEST_P(MimeDecPriority, Reads) {
  EXPECT_EQ(TMimeDecode::ParsePriority(GetParam().Text), GetParam().Expected);
}

// "urgent" counts anywhere in the text, so even "non-urgent" gives 1. A number may have blanks
// around it and a comment after a blank or tab, and it is not limited to a range, as -2 shows.
// Text that is not understood gives 3, including a number too large for int. A message without any
// priority header keeps 0 instead, as NoPriorityHeader expects.
INSTANTIATE_TEST_SUITE_P(Values, MimeDecPriority,
                         ::testing::Values(TPriorityCase{"Urgent", "URGENT", 1},
                                           TPriorityCase{"UrgentInsideWord", "non-urgent", 1},
                                           TPriorityCase{"NonPriority", "Non-Priority", 5},
                                           TPriorityCase{"NumberWithComment", "1 (Highest)", 1},
                                           TPriorityCase{"NumberWithTabComment", "2\t(High)", 2},
                                           TPriorityCase{"NumberInBlanks", "  4  ", 4},
                                           TPriorityCase{"Negative", "-2", -2},
                                           TPriorityCase{"Word", "normal", 3},
                                           TPriorityCase{"NumberWithLetters", "2x", 3},
                                           TPriorityCase{"Empty", "", 3},
                                           TPriorityCase{"TooLarge", "99999999999", 3}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MimeDecSmallFunctions, HexValue) {
  // The expected values are the low four bits for a digit and the low four bits plus 9 for
  // anything else. Z is 5A, so 10 + 9 = 19, and a blank is 20, so 0 + 9 = 9. Characters that are
  // no hex digits thus give a number and no error, and a caller must check for them itself if it
  // cares.
  const std::pair<char, int> Cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'f', 15},
                                        {'F', 15}, {'G', 16}, {'Z', 19}, {' ', 9}};
  for (const auto& [C, V] : Cases) EXPECT_EQ(HexValue(C), V) << C;
}

TEST(MimeDecSmallFunctions, UUValue) {
  // The values are those of the character less 32, cut to six bits. The blank gives 0, and the
  // backquote gives 96 - 32 = 64, which is cut to 0 as well, so either can stand for zero.
  const std::pair<char, int> Cases[] = {{' ', 0}, {'`', 0}, {'!', 1}, {'M', 45}, {'_', 63}};
  for (const auto& [C, V] : Cases) EXPECT_EQ(UUValue(C), V) << C;
}

TEST(MimeDecSmallFunctions, UUDecodeGroupYieldsUpToCount) {
  unsigned char Out[3] = {};
  for (int Count : {0, 1, 2, 3, 45}) {
    SCOPED_TRACE(Count);
    const int N = UUDecodeGroup("0V%T", Count, Out);
    // Four characters hold at most three bytes, so a count of 45, as a full line announces, still
    // yields 3 from one group. A count of 1 yields just "C", which is how the last group of a line
    // avoids passing on its padding.
    EXPECT_EQ(N, std::min(std::max(Count, 0), 3));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Out), N), std::string("Cat").substr(0, N));
  }
}

}  // namespace
