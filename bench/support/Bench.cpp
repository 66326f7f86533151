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

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
