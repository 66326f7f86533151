#include "platform/VersionInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/RegularFile.h"

#ifndef NV_VERSION_MAJOR
#define NV_VERSION_MAJOR 0
#define NV_VERSION_MINOR 0
#define NV_VERSION_RELEASE 0
#define NV_VERSION_BUILD 0
#endif

namespace {

constexpr std::size_t kMarkSize = 16;
constexpr std::size_t kCheckOffset = kMarkSize + 8;

// FNV-1a over the mark and the four numbers: cheap, and a stray mark followed
// by arbitrary bytes matches it only by a 1 in 2^32 chance.
constexpr std::uint32_t Check(const unsigned char* bytes) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < kCheckOffset; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

struct TRecordBytes {
  unsigned char Bytes[VersionRecordSize];
};

constexpr TRecordBytes BuildRecord(const unsigned char (&mark)[kMarkSize], const TFileVersion& v) {
  TRecordBytes r{};
  for (std::size_t i = 0; i < kMarkSize; ++i) r.Bytes[i] = mark[i];
  const std::uint16_t parts[4] = {v.Major, v.Minor, v.Release, v.Build};
  for (int i = 0; i < 4; ++i) {
    r.Bytes[kMarkSize + 2 * i] = static_cast<unsigned char>(parts[i] & 0xFF);
    r.Bytes[kMarkSize + 2 * i + 1] = static_cast<unsigned char>(parts[i] >> 8);
  }
  const std::uint32_t check = Check(r.Bytes);
  for (int i = 0; i < 4; ++i)
    r.Bytes[kCheckOffset + i] = static_cast<unsigned char>((check >> (8 * i)) & 0xFF);
  return r;
}

}  // namespace

// The one record of this executable. Its mark is spelled out only here; the
// reader takes the mark from this record at run time, so no second copy of
// it exists in the program for a scan to find. Kept by the linker even when
// nothing refers to it (the library's users link it in by name).
extern "C" {
extern const TRecordBytes NvVersionRecord;
[[gnu::used, gnu::retain]] const TRecordBytes NvVersionRecord =
    BuildRecord({'H', 'a', 'r', 'n', 'v', 'i', 'k', ':', 'F', 'i', 'l', 'e', 'V', 'e', 'r', 0x1A},
                {NV_VERSION_MAJOR, NV_VERSION_MINOR, NV_VERSION_RELEASE, NV_VERSION_BUILD});
}

namespace {

// Read through a volatile pointer so that the compiler cannot fold the mark
// into a constant of the reader's own code.
std::array<unsigned char, kMarkSize> Mark() {
  std::array<unsigned char, kMarkSize> mark{};
  const volatile unsigned char* source = NvVersionRecord.Bytes;
  for (std::size_t i = 0; i < kMarkSize; ++i) mark[i] = source[i];
  return mark;
}

std::optional<TFileVersion> Decode(const unsigned char* record) {
  std::uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= std::uint32_t(record[kCheckOffset + i]) << (8 * i);
  if (stored != Check(record)) return std::nullopt;
  auto word = [record](int i) {
    return static_cast<std::uint16_t>(record[kMarkSize + 2 * i] |
                                      (record[kMarkSize + 2 * i + 1] << 8));
  };
  return TFileVersion{word(0), word(1), word(2), word(3)};
}

}  // namespace

std::optional<TFileVersion> ReadFileVersion(const std::string& fileName) {
  // Only a regular file: a pipe would hold the reader for ever.
  std::string why;
  const TFileDescriptor file(OpenRegularFile(fileName, why));
  if (file.get() < 0) return std::nullopt;
  const auto mark = Mark();
  constexpr std::size_t kPiece = 1 << 16;
  // A record may straddle two pieces: keep the last VersionRecordSize - 1
  // bytes of each piece in front of the next.
  std::vector<unsigned char> buffer(kPiece + VersionRecordSize);
  std::size_t held = 0;
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data() + held, kPiece);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    held += static_cast<std::size_t>(got);
    const unsigned char* begin = buffer.data();
    const unsigned char* end = begin + held;
    for (const unsigned char* at = begin;;) {
      const void* found = ::memmem(at, static_cast<std::size_t>(end - at), mark.data(), kMarkSize);
      if (!found) break;
      const auto* hit = static_cast<const unsigned char*>(found);
      // A record cut by the end of the piece is completed by the next one.
      if (static_cast<std::size_t>(end - hit) < VersionRecordSize) break;
      if (auto version = Decode(hit)) return version;
      at = hit + 1;
    }
    if (got == 0) return std::nullopt;
    const std::size_t keep = std::min(held, VersionRecordSize - 1);
    std::memmove(buffer.data(), end - keep, keep);
    held = keep;
  }
}

TFileVersion ProgramVersion() {
  return *Decode(NvVersionRecord.Bytes);
}

std::string MakeVersionRecord(const TFileVersion& Version) {
  const auto mark = Mark();
  unsigned char raw[kMarkSize];
  std::memcpy(raw, mark.data(), kMarkSize);
  const TRecordBytes record = BuildRecord(raw, Version);
  return std::string(reinterpret_cast<const char*>(record.Bytes), VersionRecordSize);
}
