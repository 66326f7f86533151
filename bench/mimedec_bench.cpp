// Speed of the MIME decoder against GMime 3 on the same messages, held in
// memory: a 20 MB base64 attachment, 20 MB of quoted-printable, 20 MB of plain
// 76-column text, a 10 MB single-line body and a multipart message of 5,000
// small parts; each also at twice the size to show that time grows linearly.
// Both sides decode every part: TMimeDecode counts the bytes it hands to
// OnPartLine, GMime writes each leaf part's decoded content to a null stream.
// After the runs a summary prints MB/s (10^6 bytes) from the fastest of five
// repetitions, the ratio and the growth of time from the normal to the double
// size.
#include "mail/MimeDec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
void EvictCaches(benchmark::State& State) {
  static std::vector<char> Other(96 * kMB);
  State.PauseTiming();
  for (std::size_t I = 0; I < Other.size(); I += 64) Other[I] = static_cast<char>(Other[I] + 1);
  benchmark::ClobberMemory();
  State.ResumeTiming();
}

void RunTMimeDecode(benchmark::State& State, const TInput* In, int Factor) {
  const std::string& Text = Message(*In, Factor);
  TMimeDecode D;
  std::size_t Decoded = 0;
  D.OnPartLine = [&Decoded](TMimeDecode*, const char*, std::size_t Len) { Decoded += Len; };
  for (auto _ : State) {
    EvictCaches(State);
    Decoded = 0;
    D.ParseMessage(std::string_view(Text));
    benchmark::DoNotOptimize(Decoded);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Text.size()));
  State.counters["decoded_MB"] = static_cast<double>(Decoded) / kMB;
}

#if NV_HAVE_GMIME
void DecodeLeaf(GMimeObject*, GMimeObject* Part, gpointer Null) {
  if (!GMIME_IS_PART(Part)) return;
  GMimeDataWrapper* Content = g_mime_part_get_content(GMIME_PART(Part));
  if (Content != nullptr) g_mime_data_wrapper_write_to_stream(Content, GMIME_STREAM(Null));
}

void RunGMime(benchmark::State& State, const TInput* In, int Factor) {
  const std::string& Text = Message(*In, Factor);
  GByteArray* Array = g_byte_array_sized_new(static_cast<guint>(Text.size()));
  g_byte_array_append(Array, reinterpret_cast<const guint8*>(Text.data()),
                      static_cast<guint>(Text.size()));
  GMimeStream* Stream = g_mime_stream_mem_new_with_byte_array(Array);
  GMimeStream* Null = g_mime_stream_null_new();
  for (auto _ : State) {
    EvictCaches(State);
    g_mime_stream_seek(Stream, 0, GMIME_STREAM_SEEK_SET);
    GMIME_STREAM_NULL(Null)->written = 0;
    GMimeParser* Parser = g_mime_parser_new_with_stream(Stream);
    GMimeMessage* Msg = g_mime_parser_construct_message(Parser, nullptr);
    if (Msg != nullptr) {
      g_mime_message_foreach(Msg, DecodeLeaf, Null);
      g_object_unref(Msg);
    }
    g_object_unref(Parser);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Text.size()));
  State.counters["decoded_MB"] = static_cast<double>(GMIME_STREAM_NULL(Null)->written) / kMB;
  g_object_unref(Null);
  g_object_unref(Stream);
}
#endif

double Fastest(const std::vector<double>& V) {
  return *std::min_element(V.begin(), V.end());
}

// Keeps the fastest time per iteration of every benchmark for the summary: the
// machine may be busy with other work, which only ever adds time.
class TSummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Seconds;  // name -> seconds per iteration

  void ReportRuns(const std::vector<Run>& Reports) override {
    for (const Run& R : Reports)
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name == "min" && !R.error_occurred)
        Seconds[R.run_name.function_name] =
            R.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(R.time_unit);
    ConsoleReporter::ReportRuns(Reports);
  }
};

}  // namespace

int main(int argc, char** argv) {
#if NV_HAVE_GMIME
  g_mime_init();
#endif
  for (const TInput& In : kInputs)
    for (int Factor : {1, 2}) {
      const std::string Suffix = std::string(In.Name) + "/x" + std::to_string(Factor);
      benchmark::RegisterBenchmark(("TMimeDecode/" + Suffix).c_str(), RunTMimeDecode, &In, Factor)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2)
          ->Repetitions(5)
          ->ComputeStatistics("min", Fastest)
          ->DisplayAggregatesOnly(true);
#if NV_HAVE_GMIME
      benchmark::RegisterBenchmark(("GMime/" + Suffix).c_str(), RunGMime, &In, Factor)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2)
          ->Repetitions(5)
          ->ComputeStatistics("min", Fastest)
          ->DisplayAggregatesOnly(true);
#endif
    }
  benchmark::Initialize(&argc, argv);
  TSummaryReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  std::printf("\n%-24s %14s %14s %8s %12s %12s\n", "input", "TMimeDecode", "GMime", "ratio",
              "growth x2", "GMime x2");
  for (const TInput& In : kInputs) {
    const double Size = static_cast<double>(Message(In, 1).size()) / kMB;
    auto Get = [&](const char* Who, int Factor) {
      auto It =
          Reporter.Seconds.find(std::string(Who) + "/" + In.Name + "/x" + std::to_string(Factor));
      return It == Reporter.Seconds.end() ? 0.0 : It->second;
    };
    const double Own = Get("TMimeDecode", 1), Own2 = Get("TMimeDecode", 2);
    const double Other = Get("GMime", 1), Other2 = Get("GMime", 2);
    if (Own == 0) continue;
    std::printf("%-24s %9.0f MB/s", In.Name, Size / Own);
    if (Other > 0)
      std::printf(" %9.0f MB/s %8.2f", Size / Other, Other / Own);
    else
      std::printf(" %14s %8s", "-", "-");
    std::printf(" %12s", Own2 > 0 ? std::to_string(Own2 / Own).substr(0, 5).c_str() : "-");
    std::printf(" %12s\n", Other > 0 && Other2 > 0
                               ? std::to_string(Other2 / Other).substr(0, 5).c_str()
                               : "-");
  }
  benchmark::Shutdown();
#if NV_HAVE_GMIME
  g_mime_shutdown();
#endif
  return 0;
}
