// Feeds arbitrary bytes to the MIME decoder. The first byte chooses the mode:
// bit 0 binds every event (the handlers touch all data they are given), bits
// 1 to 3 choose how the rest reaches the decoder (0: in memory, else a stream
// that hands out that many bytes per read). With events bound and a chunked
// stream, the events must equal those of the same bytes parsed in memory.
#include "mail/MimeDec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

namespace {

class TChunkedBuf : public std::streambuf {
 public:
  TChunkedBuf(std::string_view Text, std::size_t Chunk) : FText(Text), FChunk(Chunk) {}

 protected:
  std::streamsize xsgetn(char* S, std::streamsize N) override {
    std::size_t K = FText.size() - FPos;
    if (K > FChunk) K = FChunk;
    if (K > static_cast<std::size_t>(N)) K = static_cast<std::size_t>(N);
    std::memcpy(S, FText.data() + FPos, K);
    FPos += K;
    return static_cast<std::streamsize>(K);
  }
  int_type underflow() override {
    return FPos < FText.size() ? traits_type::to_int_type(FText[FPos]) : traits_type::eof();
  }

 private:
  std::string_view FText;
  std::size_t FChunk;
  std::size_t FPos = 0;
};

// A running digest of everything the events show.
struct TTrace {
  std::uint64_t Hash = 1469598103934665603ull;
  void Add(const void* Data, std::size_t Len) {
    const unsigned char* P = static_cast<const unsigned char*>(Data);
    for (std::size_t I = 0; I < Len; ++I) Hash = (Hash ^ P[I]) * 1099511628211ull;
  }
  void Add(char Tag, const TMimeDecode* D) {
    Add(&Tag, 1);
    Add(&D->PartNumber, sizeof D->PartNumber);
    if (D->CurrentLine != nullptr) {
      // The current line must lie inside the line buffer.
      if (D->CurrentLine < D->LineBuffer || D->CurrentLine >= D->LineBuffer + D->LineBufferSize)
        std::abort();
      Add(D->CurrentLine, std::strlen(D->CurrentLine));
    }
  }
};

void Bind(TMimeDecode& D, TTrace& T) {
  D.OnHeaderBegin = [&T](TMimeDecode* S) { T.Add('a', S); };
  D.OnHeaderLine = [&T](TMimeDecode* S) { T.Add('b', S); };
  D.OnHeaderEnd = [&T](TMimeDecode* S) { T.Add('c', S); };
  D.OnPartHeaderBegin = [&T](TMimeDecode* S) { T.Add('d', S); };
  D.OnPartHeaderLine = [&T](TMimeDecode* S) { T.Add('e', S); };
  D.OnPartHeaderEnd = [&T](TMimeDecode* S) { T.Add('f', S); };
  D.OnPartBegin = [&T](TMimeDecode* S) {
    T.Add('g', S);
    T.Add(S->PartContentType.data(), S->PartContentType.size());
    T.Add(S->PartFileName.data(), S->PartFileName.size());
  };
  D.OnPartLine = [&T](TMimeDecode*, const char* Data, std::size_t Len) {
    T.Add("h", 1);
    T.Add(Data, Len);
  };
  D.OnPartEnd = [&T](TMimeDecode* S) { T.Add('i', S); };
  D.OnMessageEnd = [&T](TMimeDecode* S) {
    T.Add('j', S);
    T.Add(S->Subject.data(), S->Subject.size());
    T.Add(&S->Priority, sizeof S->Priority);
  };
  D.OnInlineDecodeBegin = [&T](TMimeDecode*, const std::string& Name) {
    T.Add("k", 1);
    T.Add(Name.data(), Name.size());
  };
  D.OnInlineDecodeLine = [&T](TMimeDecode*, const char* Line) {
    T.Add("l", 1);
    T.Add(Line, std::strlen(Line));
  };
  D.OnInlineDecodeEnd = [&T](TMimeDecode*, const std::string& Name) {
    T.Add("m", 1);
    T.Add(Name.data(), Name.size());
  };
}

std::uint64_t Parse(std::string_view Text, bool Events, std::size_t Chunk) {
  TMimeDecode D;
  TTrace T;
  if (Events) Bind(D, T);
  if (Chunk == 0) {
    D.ParseMessage(Text);
  } else {
    TChunkedBuf Buf(Text, Chunk);
    std::istream S(&Buf);
    D.ParseMessage(S);
  }
  return T.Hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const bool Events = (Data[0] & 1) != 0;
  const std::size_t Chunk = (Data[0] >> 1) & 7;
  const std::string_view Text(reinterpret_cast<const char*>(Data + 1), Size - 1);
  const std::uint64_t Hash = Parse(Text, Events, Chunk);
  if (Events && Chunk != 0 && Hash != Parse(Text, true, 0)) std::abort();
  return 0;
}
