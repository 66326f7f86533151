// INI-file access by file name, with the habits of the classic profile-string
// functions: sections and keys compare without regard to case, a missing file
// reads as empty and the first write creates it, readable and writable by
// its owner only; a replaced file keeps its mode.
//
// A symbolic link as the file is followed by reads and writes alike, through
// any chain of links: writes replace the file at its end and leave the links
// as they are. A link whose target is missing reads as a missing file, and
// the first write creates the target, provided its folder exists; when it
// does not, the file counts as unreadable (see CheckReadable).
//
// Every change replaces the whole file atomically (TAtomicFile of
// platform/AtomicFile.h), so a crash, a kill or a full disk never leaves a
// half-written file behind. Changes made between
// BeginUpdate() and the matching EndUpdate() reach the disk as one such
// replacement; the file afterwards holds exactly what the same calls made one
// by one would have left.
//
// File format as read:
// - a line whose first non-blank character is "[" opens a section; its name is
//   the text up to the first "]" (or the end of the line), blanks trimmed;
// - inside a section, a line holding "=" is a key: the name before the first
//   "=" and the value after it, both with blanks trimmed;
// - every other line (before any section, without "=", comments) is kept as it
//   is and otherwise ignored;
// - lines end with LF, CR LF or a lone CR;
// - a repeated section or key counts once, at its first place: later copies are
//   neither read nor written, and go only with EraseSection or DeleteKey.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/SysUtils.h"

// A refused write: "Unable to write to <path>", optionally followed by why;
// or a file that cannot be read: "Unable to read <path>: <why>".
class EIniFileError : public Exception {
 public:
  using Exception::Exception;
};

// Longest value text a read returns; longer values are cut.
inline constexpr std::size_t IniMaxValueLength = 2047;

class TIniFile {
 public:
  explicit TIniFile(std::string FileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return FFileName; }

  // Reads return Default for a missing section or key. Texts are cut to
  // IniMaxValueLength characters.
  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const;
  // Decimal with optional leading blanks and sign; "0x" or "$" reads
  // hexadecimal. Empty, unreadable or out-of-range text gives Default.
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
  // An integer: anything but 0 is true; unreadable text gives Default.
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;

  // The section names in file order.
  std::vector<std::string> ReadSections() const;
  // The key names of a section in file order (also keys with empty values).
  std::vector<std::string> ReadSection(const std::string& Section) const;
  // The keys of a section with their values, in file order; keys whose value
  // is empty are left out.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(
      const std::string& Section) const;
  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;

  // Writes replace the key's value, or add the key at the end of its section,
  // or add the section at the end of the file. Raise EIniFileError when the
  // file cannot be replaced, or when a name or value would break the file's
  // structure (a line break in a name, "]" in a section name, "=" in a
  // key name or a key name beginning with "[", a line break in a value); a
  // refused call changes nothing.
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  // Removes the key (every copy of it in the section). Nothing is written when
  // the key is not there.
  void DeleteKey(const std::string& Section, const std::string& Ident);
  // Removes the section (every copy of it) with its keys. Nothing is written
  // when the section is not there.
  void EraseSection(const std::string& Section);

  // Groups changes: from the outermost BeginUpdate() on, the file is read once
  // and reads and changes work on that copy; the outermost EndUpdate() writes
  // the changes in one replacement (raising EIniFileError when refused, in
  // which case the file stays as it was). CancelUpdate() drops the changes of
  // the open group (all levels). Groups nest. A read outside a group reads the
  // whole file, so callers that read several keys group them too.
  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();

  // Raises EIniFileError "Unable to read <path>: <why>" when the file exists
  // but cannot be read (a folder, a pipe, socket or device, no permission to
  // read, a loop of links) or is a link whose missing target has no folder to
  // be created in. A missing file passes. Within a group it checks what the
  // group read. Reads of such a file give the defaults, and writes to it are
  // refused, so that it is never replaced by what little was read of it.
  void CheckReadable() const;

  // Removes the temporary files that interrupted replacements of this file
  // left beside it (RemoveStaleTemporaries of platform/AtomicFile.h), also
  // those of the form earlier saves used: "." + the file's name + "." + six
  // letters or digits. Never raises; what cannot be removed stays.
  void RemoveLeftoverTemporaries() const;

  // Raise EIniFileError when a name cannot be stored in the file.
  void CheckSectionName(const std::string& Section) const;
  void CheckKeyName(const std::string& Ident) const;

  struct Document;

 private:
  std::unique_ptr<Document> Load() const;
  void Save(const Document& Doc) const;
  // The document to read: the group's copy, or a fresh read of the file.
  template <class F>
  auto Reading(F&& f) const;
  template <class F>
  void Changing(F&& f);

  std::string FFileName;
  std::unique_ptr<Document> FDoc;
  int FUpdateDepth = 0;
  bool FDirty = false;
};

// Reads an integer by the profile rules above; false for unreadable text.
bool ParseProfileInteger(const std::string& Text, int32_t& Value);

// Compares two names without regard to case (ASCII and Latin-1 letters).
bool SameIniName(const std::string& A, const std::string& B);
