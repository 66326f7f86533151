// The file version of a program file, in place of the version block that
// the desktop does not have here.
//
// Every program of the system carries one version record inside its
// executable: a 16-byte mark, the four parts of the file version (major,
// minor, release, build) as unsigned 16-bit numbers, little-endian, and a
// 32-bit check value over the mark and the numbers. A reader finds it by
// scanning the file for the mark and takes the first match whose check value
// holds, so a stray copy of the mark is passed over. A file without such a
// record has no version.
//
// The numbers of the record are those of the build (the project's version
// and the build number setting); every executable that links this unit
// carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TFileVersion {
  std::uint16_t Major = 0;
  std::uint16_t Minor = 0;
  std::uint16_t Release = 0;
  std::uint16_t Build = 0;

  bool operator==(const TFileVersion&) const = default;
};

// Bytes in one record.
constexpr std::size_t VersionRecordSize = 28;

// The version record of the named file; nullopt when the file cannot be read
// (also when it is no regular file) or holds no record with a valid check value. Reads the file in pieces, so
// the memory used does not grow with its size. Raises nothing.
std::optional<TFileVersion> ReadFileVersion(const std::string& fileName);

// The version of the running program, from the record compiled into it.
TFileVersion ProgramVersion();

// The bytes of a record for Version, as a program carries it (for tests and
// tools that build files with a version).
std::string MakeVersionRecord(const TFileVersion& Version);
