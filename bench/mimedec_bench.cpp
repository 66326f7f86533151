// Speed of the MIME decoder against GMime 3 on the same messages, held in
// memory: a 20 MB base64 attachment, 20 MB of quoted-printable, 20 MB of plain
// 76-column text, a 10 MB single-line body and a multipart message of 5,000
// small parts; each also at twice the size to show that time grows linearly.
// Then, for the decoder alone, a realistic mailbox and messages with growing
// numbers of nested boundaries.
// Both sides decode every part: TMimeDecode counts the bytes it hands to
// OnPartLine, GMime writes each leaf part's decoded content to a null stream.
// After the runs a summary prints MB/s (10^6 bytes), the ratio and the growth
// of time from the normal to the double size.
#include "mail/MimeDec.h"

#include "bench/support/Bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if NV_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

constexpr std::size_t kMB = 1000 * 1000;

class TRandom {
 public:
  std::uint32_t Next() {
    FState = FState * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(FState >> 33);
  }

 private:
  std::uint64_t FState = 0x2545F4914F6CDD1Dull;
};

const char* const kWords[] = {"the",   "quick", "brown",  "fox",     "jumps",   "over",
                              "lazy",  "dog",   "mail",   "ticker",  "message", "server",
                              "check", "new",   "letter", "account", "read",    "subject"};

// Text lines of at most Width characters, CR LF ended, Size bytes in all.
std::string TextLines(std::size_t Size, std::size_t Width, TRandom& R) {
  std::string S;
  S.reserve(Size + Width + 2);
  std::string Line;
  while (S.size() < Size) {
    const char* W = kWords[R.Next() % std::size(kWords)];
    if (Line.size() + 1 + std::strlen(W) > Width) {
      S += Line;
      S += "\r\n";
      Line.clear();
    }
    if (!Line.empty()) Line += ' ';
    Line += W;
  }
  return S;
}

std::string Base64Lines(std::size_t EncodedSize, TRandom& R) {
  static const char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string S;
  S.reserve(EncodedSize + 80);
  while (S.size() < EncodedSize) {
    for (int G = 0; G < 19; ++G) {  // 57 bytes -> 76 characters
      const std::uint32_t V = R.Next() & 0xFFFFFF;
      S += A[V >> 18];
      S += A[(V >> 12) & 63];
      S += A[(V >> 6) & 63];
      S += A[V & 63];
    }
    S += "\r\n";
  }
  return S;
}

// Quoted-printable as mailers write it: lines up to 76 characters, long
// paragraphs broken with soft breaks, some bytes escaped.
std::string QuotedPrintableLines(std::size_t Size, TRandom& R) {
  std::string S;
  S.reserve(Size + 80);
  std::string Line;
  while (S.size() < Size) {
    std::string Piece = kWords[R.Next() % std::size(kWords)];
    if (R.Next() % 8 == 0) Piece += "=C3=A9";
    if (R.Next() % 16 == 0) Piece += "=3D";
    if (Line.size() + 1 + Piece.size() > 75) {
      S += Line;
      S += R.Next() % 3 == 0 ? "\r\n" : "=\r\n";
      Line.clear();
    }
    Line += Piece;
    Line += ' ';
  }
  return S;
}

const char kHeader[] =
    "From: \"Sender\" <sender@example.org>\r\n"
    "To: reader@example.org\r\n"
    "Subject: benchmark\r\n"
    "Date: Thu, 17 Dec 2026 20:00:00 +0000\r\n"
    "Message-ID: <bench@example.org>\r\n"
    "MIME-Version: 1.0\r\n";

std::string Base64Message(int Factor) {
  TRandom R;
  return std::string(kHeader) +
         "Content-Type: multipart/mixed; boundary=\"=_bench_boundary\"\r\n\r\n"
         "This is a multi-part message in MIME format.\r\n"
         "--=_bench_boundary\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
         "See the attachment.\r\n"
         "--=_bench_boundary\r\n"
         "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n" +
         Base64Lines(20 * kMB * Factor, R) + "--=_bench_boundary--\r\n";
}

std::string QuotedPrintableMessage(int Factor) {
  TRandom R;
  return std::string(kHeader) +
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
         QuotedPrintableLines(20 * kMB * Factor, R);
}

std::string PlainMessage(int Factor) {
  TRandom R;
  return std::string(kHeader) + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" +
         TextLines(20 * kMB * Factor, 76, R);
}

std::string SingleLineMessage(int Factor) {
  TRandom R;
  std::string Body = "<html><body>";
  const std::size_t Size = 10 * kMB * Factor;
  Body.reserve(Size + 32);
  while (Body.size() < Size) {
    Body += "<p>";
    Body += kWords[R.Next() % std::size(kWords)];
    Body += "</p>";
  }
  Body += "</body></html>\r\n";
  return std::string(kHeader) + "Content-Type: text/html; charset=us-ascii\r\n\r\n" + Body;
}

std::string ManyPartsMessage(int Factor) {
  TRandom R;
  std::string S =
      std::string(kHeader) + "Content-Type: multipart/mixed; boundary=\"part-boundary\"\r\n\r\n";
  for (int I = 0; I < 5000 * Factor; ++I) {
    S += "--part-boundary\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 7bit\r\n"
         "Content-Disposition: inline\r\n\r\n";
    S += TextLines(200, 76, R);
  }
  S += "--part-boundary--\r\n";
  return S;
}

struct TInput {
  const char* Name;
  std::string (*Make)(int Factor);
};
const TInput kInputs[] = {{"base64_20MB", Base64Message},
                          {"quoted_printable_20MB", QuotedPrintableMessage},
                          {"plain_76col_20MB", PlainMessage},
                          {"single_line_10MB", SingleLineMessage},
                          {"multipart_5000_parts", ManyPartsMessage}};

std::map<std::string, std::string>& Messages() {
  static std::map<std::string, std::string> M;
  return M;
}

const std::string& Message(const TInput& In, int Factor) {
  const std::string Key = std::string(In.Name) + "/" + std::to_string(Factor);
  auto& M = Messages();
  auto It = M.find(Key);
  if (It == M.end()) It = M.emplace(Key, In.Make(Factor)).first;
  return It->second;
}

// Each run starts with the message out of the caches, as a message read from
// a file or the network is: a 20 MB message would otherwise stay in a 32 MB
// cache between runs while one of 40 MB would not, and the growth of time
// with size would measure the cache instead of the parser.
void EvictCaches() {
  // Reading leaves the caches full of clean lines, so the parse that follows
  // does not pay for writing them back.
  static const std::vector<char> Other(96 * kMB, 1);
  unsigned Sum = 0;
  for (std::size_t I = 0; I < Other.size(); I += 64) Sum += static_cast<unsigned char>(Other[I]);
  benchmark::DoNotOptimize(Sum);
}

// One parse of a message by each side; both return the decoded bytes.
class TOwnParser {
 public:
  explicit TOwnParser(const std::string& Text) : FText(Text) {
    FDecoder.OnPartLine = [this](TMimeDecode*, const char*, std::size_t Len) { FDecoded += Len; };
  }
  std::size_t Parse() {
    FDecoded = 0;
    FDecoder.ParseMessage(std::string_view(FText));
    return FDecoded;
  }

 private:
  const std::string& FText;
  TMimeDecode FDecoder;
  std::size_t FDecoded = 0;
};

#if NV_HAVE_GMIME
void DecodeLeaf(GMimeObject*, GMimeObject* Part, gpointer Null) {
  if (!GMIME_IS_PART(Part)) return;
  GMimeDataWrapper* Content = g_mime_part_get_content(GMIME_PART(Part));
  if (Content != nullptr) g_mime_data_wrapper_write_to_stream(Content, GMIME_STREAM(Null));
}

class TGMimeParser {
 public:
  explicit TGMimeParser(const std::string& Text) {
    GByteArray* Array = g_byte_array_sized_new(static_cast<guint>(Text.size()));
    g_byte_array_append(Array, reinterpret_cast<const guint8*>(Text.data()),
                        static_cast<guint>(Text.size()));
    FStream = g_mime_stream_mem_new_with_byte_array(Array);
    FNull = g_mime_stream_null_new();
  }
  ~TGMimeParser() {
    g_object_unref(FNull);
    g_object_unref(FStream);
  }
  TGMimeParser(const TGMimeParser&) = delete;
  TGMimeParser& operator=(const TGMimeParser&) = delete;

  std::size_t Parse() {
    g_mime_stream_seek(FStream, 0, GMIME_STREAM_SEEK_SET);
    GMIME_STREAM_NULL(FNull)->written = 0;
    GMimeParser* Parser = g_mime_parser_new_with_stream(FStream);
    GMimeMessage* Msg = g_mime_parser_construct_message(Parser, nullptr);
    if (Msg != nullptr) {
      g_mime_message_foreach(Msg, DecodeLeaf, FNull);
      g_object_unref(Msg);
    }
    g_object_unref(Parser);
    return GMIME_STREAM_NULL(FNull)->written;
  }

 private:
  GMimeStream* FStream;
  GMimeStream* FNull;
};
#endif

template <class TParser>
void Run(benchmark::State& State, const TInput* In, int Factor) {
  const std::string& Text = Message(*In, Factor);
  TParser Parser(Text);
  std::size_t Decoded = 0;
  for (auto _ : State) {
    State.PauseTiming();
    EvictCaches();
    State.ResumeTiming();
    Decoded = Parser.Parse();
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Text.size()));
  State.counters["decoded_MB"] = static_cast<double>(Decoded) / kMB;
}

template <class TParser>
double TimeOne(TParser& Parser) {
  EvictCaches();
  const auto T0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(Parser.Parse());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

// The summary times each parser on both sizes in turn, round after round, so
// that whatever else the machine does falls on both sizes alike; the median
// round counts.
void PrintSummary(int Rounds) {
  std::printf("\nSummary: median of %d rounds alternating the sizes, MB = 10^6 bytes\n", Rounds);
  std::printf("%-24s %14s %14s %8s %12s %12s\n", "input", "TMimeDecode", "GMime", "ratio",
              "growth x2", "GMime x2");
  for (const TInput& In : kInputs) {
    TOwnParser Own1(Message(In, 1)), Own2(Message(In, 2));
    std::vector<double> T[4];
    // Each side runs its rounds on its own: a parse that follows one of the
    // other side was seen to pay for the memory that side just released.
    for (int R = 0; R < Rounds; ++R) {
      T[0].push_back(TimeOne(Own1));
      T[1].push_back(TimeOne(Own2));
    }
#if NV_HAVE_GMIME
    TGMimeParser Other1(Message(In, 1)), Other2(Message(In, 2));
    for (int R = 0; R < Rounds; ++R) {
      T[2].push_back(TimeOne(Other1));
      T[3].push_back(TimeOne(Other2));
    }
#endif
    const double O1 = Median(T[0]), O2 = Median(T[1]), G1 = Median(T[2]), G2 = Median(T[3]);
    const double Size = static_cast<double>(Message(In, 1).size()) / kMB;
    std::printf("%-24s %9.0f MB/s", In.Name, Size / O1);
    if (G1 > 0)
      std::printf(" %9.0f MB/s %8.2f", Size / G1, G1 / O1);
    else
      std::printf(" %14s %8s", "-", "-");
    std::printf(" %12.2f", O2 / O1);
    if (G1 > 0)
      std::printf(" %12.2f\n", G2 / G1);
    else
      std::printf(" %12s\n", "-");
  }
}

// A day's mail as people receive it, one fresh decoder per message as the
// program parses them: short plain notes, multipart/alternative letters with
// quoted-printable HTML, a newsletter whose HTML has lines of 50 to 400 KB,
// and letters with base64 attachments of 300 KB to 3 MB. No line reaches
// 1 MB.
std::vector<std::string> RealisticMailbox() {
  TRandom R;
  std::vector<std::string> Box;
  for (int I = 0; I < 60; ++I)
    Box.push_back(std::string(kHeader) + "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
                  TextLines(1500 + R.Next() % 6000, 72, R));
  for (int I = 0; I < 30; ++I) {
    const std::string Text = TextLines(4000 + R.Next() % 20000, 76, R);
    Box.push_back(std::string(kHeader) + "Content-Type: multipart/alternative; boundary=\"alt_" +
                  std::to_string(I) + "\"\r\n\r\n--alt_" + std::to_string(I) +
                  "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                  QuotedPrintableLines(Text.size(), R) + "\r\n--alt_" + std::to_string(I) +
                  "\r\nContent-Type: text/html; charset=utf-8\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                  QuotedPrintableLines(Text.size() * 3, R) + "\r\n--alt_" + std::to_string(I) +
                  "--\r\n");
  }
  for (int I = 0; I < 6; ++I) {
    std::string Html;
    for (int L = 0; L < 4; ++L) {
      const std::size_t End = Html.size() + 50000 + R.Next() % 350000;
      while (Html.size() < End) {
        Html += "<td class=\"c\">";
        Html += kWords[R.Next() % std::size(kWords)];
        Html += "</td>";
      }
      Html += "\r\n";
    }
    Box.push_back(std::string(kHeader) + "Content-Type: text/html; charset=utf-8\r\n\r\n" + Html);
  }
  for (int I = 0; I < 8; ++I)
    Box.push_back(std::string(kHeader) +
                  "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
                  "--mix\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                  TextLines(2000, 76, R) +
                  "--mix\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n"
                  "Content-Disposition: attachment; filename=\"report.pdf\"\r\n\r\n" +
                  Base64Lines(300000 + R.Next() % 2700000, R) + "--mix--\r\n");
  return Box;
}

void RealisticMailboxBench(benchmark::State& State) {
  static const std::vector<std::string> Box = RealisticMailbox();
  std::size_t Bytes = 0, Decoded = 0;
  for (const std::string& M : Box) Bytes += M.size();
  for (auto _ : State) {
    State.PauseTiming();
    EvictCaches();
    State.ResumeTiming();
    Decoded = 0;
    for (const std::string& M : Box) {
      TMimeDecode D;
      D.OnPartLine = [&Decoded](TMimeDecode*, const char*, std::size_t Len) { Decoded += Len; };
      D.ParseMessage(std::string_view(M));
    }
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bytes));
  State.counters["messages"] = static_cast<double>(Box.size());
  State.counters["input_MB"] = static_cast<double>(Bytes) / kMB;
  State.counters["decoded_MB"] = static_cast<double>(Decoded) / kMB;
}

// N part headers, each opening one more boundary, with body lines that begin
// with "--" but close nothing: each such line must cost the same however many
// boundaries are open.
std::string NestedBoundariesMessage(std::size_t N) {
  std::string S = std::string(kHeader) +
                  "Content-Type: multipart/mixed; boundary=\"level-0\"\r\n\r\n--level-0\r\n";
  for (std::size_t I = 1; I <= N; ++I) {
    const std::string B = "level-" + std::to_string(I);
    S += "Content-Type: multipart/mixed; boundary=\"" + B +
         "\"\r\n\r\n"
         "-- \r\nsome text\r\n--" +
         B + "\r\n";
  }
  S += "--level-0--\r\n";
  return S;
}

void NestedBoundariesBench(benchmark::State& State) {
  const std::string Text = NestedBoundariesMessage(static_cast<std::size_t>(State.range(0)));
  std::size_t Parts = 0;
  TMimeDecode D;
  D.OnPartEnd = [&Parts](TMimeDecode*) { ++Parts; };
  for (auto _ : State) {
    Parts = 0;
    D.ParseMessage(std::string_view(Text));
  }
  if (Parts != static_cast<std::size_t>(State.range(0)) + 1)
    State.SkipWithError("the parts were not found");
  State.SetComplexityN(State.range(0));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Text.size()));
}

}  // namespace

int main(int argc, char** argv) {
#if NV_HAVE_GMIME
  g_mime_init();
#endif
  for (const TInput& In : kInputs)
    for (int Factor : {1, 2}) {
      const std::string Suffix = std::string(In.Name) + "/x" + std::to_string(Factor);
      benchmark::RegisterBenchmark(("TMimeDecode/" + Suffix).c_str(), Run<TOwnParser>, &In, Factor)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2);
#if NV_HAVE_GMIME
      benchmark::RegisterBenchmark(("GMime/" + Suffix).c_str(), Run<TGMimeParser>, &In, Factor)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2);
#endif
    }
  benchmark::RegisterBenchmark("TMimeDecode/realistic_mailbox", RealisticMailboxBench)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  benchmark::RegisterBenchmark("TMimeDecode/nested_boundaries", NestedBoundariesBench)
      ->ArgName("boundaries")
      ->Arg(6250)
      ->Arg(12500)
      ->Arg(25000)
      ->Arg(50000)
      ->Arg(100000)
      ->Unit(benchmark::kMillisecond)
      ->Complexity(benchmark::oN);
  // A filter given on the command line means a look at single benchmarks;
  // Initialize() takes the flags it knows out of argv.
  bool Filtered = false;
  for (int I = 1; I < argc; ++I)
    if (std::string(argv[I]).rfind("--benchmark_filter", 0) == 0) Filtered = true;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!Filtered) PrintSummary(15);
  benchmark::Shutdown();
#if NV_HAVE_GMIME
  g_mime_shutdown();
#endif
  return 0;
}
