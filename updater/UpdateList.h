// The version list that the update server publishes, and the rules that
// decide what an entry asks for. Pure functions; they raise nothing unless
// stated.
//
// The list is the body of a GET of the list path, optionally wrapped in
// "<value>" and "</value>". Either it begins with "Error:" (a message of the
// server to the user) or it is lines ending in LF, where a double quote
// switches a quoted stretch on and off in which an LF does not end the line,
// and a CR before the LF stays part of the line. A line holding "|" is an
// entry:
//
//   file name | folded version | path on the server | SHA-256 of the content
//     | size of the content in bytes
//
// A line of two fields takes its second field as the path too; the size may
// be left out (the build's cap then bounds the download); fields after the
// fifth are ignored; readers that take only three or four fields still read
// the same entries. The whole list body is signed (UpdateSignature.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/VersionInfo.h"

// The text between the first "<value>" and the first "</value>" after it;
// the whole body when either is missing.
std::string UnwrapValue(const std::string& Body);

// True when Text is a message of the server ("Error:", case as written).
bool IsServerError(const std::string& Text);

// The lines of Text under the quoting rule above; the text after the last LF
// counts as a line when it is not empty.
std::vector<std::string> ListLines(const std::string& Text);

// The next field of Line before Separator, removed from Line together with
// the separator; when Line holds no separator the field is all of Line and
// Line stays as it is.
std::string NextField(std::string& Line, char Separator = '|');

struct TUpdateEntry {
  std::string File;         // relative to the program folder
  std::string VersionText;  // as written; see ParseVersionNumber
  std::string Path;         // on the update server
  std::string Digest;       // as written: 64 hexadecimal digits, or empty
  std::string SizeText;     // as written; see ParseFileSize; empty when left out
};

// The entry of a line; nullopt when the line holds no "|".
std::optional<TUpdateEntry> ParseEntry(const std::string& Line);

// A version field as a signed 32-bit decimal number (an optional sign, then
// digits only); nullopt for anything else or a number out of range.
std::optional<std::int32_t> ParseVersionNumber(const std::string& Text);

// A size field as a number of bytes: decimal digits only (blanks and line
// ends around them allowed), at most 2^62; nullopt for anything else.
std::optional<std::int64_t> ParseFileSize(const std::string& Text);

// The folded form of a file version: the decimal texts of its four parts
// joined and read as one signed 32-bit number (0.0.1.5 gives 15); nullopt
// when that number does not fit.
std::optional<std::int32_t> FoldVersion(const TFileVersion& Version);

// Whether entry name Name may be placed in Folder: empty when it may, else
// why not. Refused: an empty name, an absolute one, one that names a drive,
// one with a control character or a ".." part, and one whose folder (with
// symbolic links resolved, as far as it exists) lies outside Folder.
std::string CheckEntryName(const std::string& Folder, const std::string& Name);
