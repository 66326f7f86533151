#include "bench/support/Bench.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>

void LinearSizes(benchmark::internal::Benchmark* b) {
  b->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Complexity(benchmark::oN);
}

void UseOffscreenPlatform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

int RunBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

StringReader::StringReader(const std::string& text) {
  char* begin = const_cast<char*>(text.data());
  setg(begin, begin, begin + text.size());
}

StringReader::pos_type StringReader::seekoff(off_type off, std::ios_base::seekdir dir,
                                             std::ios_base::openmode) {
  const off_type base = dir == std::ios_base::beg   ? 0
                        : dir == std::ios_base::cur ? gptr() - eback()
                                                    : egptr() - eback();
  return seekpos(pos_type(base + off), std::ios_base::in);
}

StringReader::pos_type StringReader::seekpos(pos_type pos, std::ios_base::openmode) {
  if (pos < 0 || pos > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + pos, egptr());
  return pos;
}

void AppendBase64Lines(std::string& out, std::size_t decodedSize) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint32_t seed = 12345;
  // 57 bytes a line give the usual 76 characters; every group is full.
  for (std::size_t done = 0; done < decodedSize; done += 57) {
    for (int c = 0; c < 76; ++c) {
      seed = seed * 1103515245u + 12345u;
      out += kAlphabet[(seed >> 16) & 63];
    }
    out += "\r\n";
  }
}

void AppendMixedHead(std::string& out) {
  out +=
      "From: \"Sender\" <sender@example.org>\r\n"
      "To: receiver@example.com\r\n"
      "Subject: Large attachment\r\n"
      "Date: Tue, 3 Feb 2026 09:14:02 +0100\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
      "\r\n"
      "--b1\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n";
}

void AppendBase64Attachment(std::string& out, std::size_t decodedSize) {
  out +=
      "--b1\r\n"
      "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n";
  AppendBase64Lines(out, decodedSize);
  out += "--b1--\r\n";
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
