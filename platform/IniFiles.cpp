#include "platform/IniFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace {

constexpr uint32_t NoLine = UINT32_MAX;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

unsigned char FoldByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Latin-1 capitals; 0xD7 is the multiplication sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  return c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldByte(static_cast<unsigned char>(a[i])) != FoldByte(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// FNV-1a over the folded bytes.
uint32_t NameHash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= FoldByte(static_cast<unsigned char>(c));
    h *= 16777619u;
  }
  return h;
}

// Names to line or section numbers, without regard to case.
struct NameHashOf {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return NameHash(s); }
};
struct SameNameAs {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};
using NameIndex = std::unordered_map<std::string, uint32_t, NameHashOf, SameNameAs>;

// find_first_of calls memchr once per character; values are short.
bool HasLineBreak(std::string_view s) {
  for (char c : s)
    if (c == '\n' || c == '\r') return true;
  return false;
}

std::string WriteError(const std::string& file, const std::string& why = {}) {
  return "Unable to write to " + file + (why.empty() ? std::string() : ": " + why);
}

}  // namespace

bool SameIniName(const std::string& A, const std::string& B) {
  return SameName(A, B);
}

bool ParseProfileInteger(const std::string& Text, int32_t& Value) {
  std::size_t i = 0;
  const std::size_t n = Text.size();
  while (i < n && IsBlank(Text[i])) ++i;
  bool negative = false;
  if (i < n && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  int base = 10;
  if (i < n && Text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return false;
  uint64_t v = 0;
  for (; i < n; ++i) {
    const char c = Text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull) return false;
  }
  if (base == 16) {
    // Hexadecimal covers the whole 32-bit pattern: $FFFFFFFF is -1.
    const auto bits = static_cast<uint32_t>(v);
    Value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return false;
  Value = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

// ---------------------------------------------------------------------------
// The file in memory. Lines keep their bytes so that a rewrite changes only
// what was changed; deleted lines become tombstones so that deleting many keys
// stays linear.

struct TIniFile::Document {
  struct Line {
    std::string text;
    uint32_t keyBegin = 0, keyEnd = 0, valueBegin = 0, valueEnd = 0;
    uint32_t nextSame = NoLine;  // next copy of the same key in this section
    uint32_t lastSame = NoLine;  // on the first copy: the last copy
    bool isKey = false;
    bool first = false;  // the copy of its key that counts
    bool deleted = false;
    std::string_view Key() const {
      return std::string_view(text).substr(keyBegin, keyEnd - keyBegin);
    }
  };
  struct Section {
    std::string header;
    std::string name;
    std::vector<Line> lines;        // up to the last non-blank line
    std::vector<std::string> tail;  // blank lines after it
    uint32_t nextSame = NoLine;     // next copy of the same section
    uint32_t lastSame = NoLine;     // on the first copy: the last copy
    bool first = false;
    bool erased = false;
    bool indexed = false;
    NameIndex index;  // first copy of each key

    NameIndex::iterator Slot(std::string_view key) {
      BuildIndex();
      return index.find(key);
    }
    void BuildIndex() {
      if (indexed) return;
      indexed = true;
      index.reserve(lines.size());
      for (uint32_t i = 0; i < lines.size(); ++i) {
        auto& l = lines[i];
        if (!l.isKey || l.deleted) continue;
        const auto [slot, added] = index.try_emplace(std::string(l.Key()), i);
        if (added) {
          l.first = true;
          continue;
        }
        auto& first = lines[slot->second];
        lines[first.lastSame == NoLine ? slot->second : first.lastSame].nextSame = i;
        first.lastSame = i;
      }
    }
    const Line* Find(std::string_view ident) {
      const auto slot = Slot(Trimmed(ident));
      return slot != index.end() ? &lines[slot->second] : nullptr;
    }
  };

  std::vector<std::string> prelude;
  std::vector<Section> sections;
  NameIndex sectionIndex;  // first live copy of each section
  std::string eol = "\n";
  // Why the file, which exists, could not be read; empty when it was read
  // or is missing. Such a file is never replaced.
  std::string readError;

  Section* FindSection(std::string_view name) {
    const auto slot = sectionIndex.find(Trimmed(name));
    return slot != sectionIndex.end() ? &sections[slot->second] : nullptr;
  }

  static Line MakeLine(std::string text) {
    Line l;
    const std::string_view t = Trimmed(text);
    const auto eq = t.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view key = Trimmed(t.substr(0, eq));
      const std::string_view value = Trimmed(t.substr(eq + 1));
      l.isKey = !key.empty();
      l.keyBegin = static_cast<uint32_t>(key.data() - text.data());
      l.keyEnd = static_cast<uint32_t>(l.keyBegin + key.size());
      l.valueBegin = static_cast<uint32_t>(value.data() - text.data());
      l.valueEnd = static_cast<uint32_t>(l.valueBegin + value.size());
    }
    l.text = std::move(text);
    return l;
  }

  void AddSection(std::string header, std::string name) {
    Section s;
    s.header = std::move(header);
    s.name = std::move(name);
    const auto idx = static_cast<uint32_t>(sections.size());
    const auto [slot, added] = sectionIndex.try_emplace(s.name, idx);
    if (added) {
      s.first = true;
    } else {
      auto& first = sections[slot->second];
      sections[first.lastSame == NoLine ? slot->second : first.lastSame].nextSame = idx;
      first.lastSame = idx;
    }
    sections.push_back(std::move(s));
  }

  void Parse(const std::string& bytes) {
    // Keep CR LF files in CR LF; everything else is written with LF.
    const auto firstBreak = bytes.find_first_of("\r\n");
    if (firstBreak != std::string::npos && bytes.compare(firstBreak, 2, "\r\n") == 0) eol = "\r\n";
    std::vector<std::string> blanks;
    std::size_t pos = 0;
    const std::size_t n = bytes.size();
    while (pos < n) {
      std::size_t end = pos;
      while (end < n && bytes[end] != '\n' && bytes[end] != '\r') ++end;
      std::string text = bytes.substr(pos, end - pos);
      pos = end;
      if (pos < n) pos += (bytes[pos] == '\r' && pos + 1 < n && bytes[pos + 1] == '\n') ? 2 : 1;

      const std::string_view t = Trimmed(text);
      if (!t.empty() && t[0] == '[') {
        if (!sections.empty())
          sections.back().tail = std::move(blanks);
        else
          prelude.insert(prelude.end(), blanks.begin(), blanks.end());
        blanks.clear();
        std::string_view inner = t.substr(1);
        inner = inner.substr(0, inner.find(']'));
        std::string name(Trimmed(inner));
        AddSection(std::move(text), std::move(name));
      } else if (sections.empty()) {
        prelude.push_back(std::move(text));
      } else if (t.empty()) {
        blanks.push_back(std::move(text));
      } else {
        auto& s = sections.back();
        for (auto& blank : blanks) s.lines.push_back(MakeLine(std::move(blank)));
        blanks.clear();
        s.lines.push_back(MakeLine(std::move(text)));
      }
    }
    if (!sections.empty())
      sections.back().tail = std::move(blanks);
    else
      prelude.insert(prelude.end(), blanks.begin(), blanks.end());
  }

  std::string Serialize() const {
    std::size_t size = 0;
    for (const auto& l : prelude) size += l.size() + 2;
    for (const auto& s : sections) {
      if (s.erased) continue;
      size += s.header.size() + 2;
      for (const auto& l : s.lines) size += l.text.size() + 2;
      for (const auto& l : s.tail) size += l.size() + 2;
    }
    std::string out;
    out.reserve(size);
    for (const auto& l : prelude) out.append(l).append(eol);
    for (const auto& s : sections) {
      if (s.erased) continue;
      out.append(s.header).append(eol);
      for (const auto& l : s.lines)
        if (!l.deleted) out.append(l.text).append(eol);
      for (const auto& l : s.tail) out.append(l).append(eol);
    }
    return out;
  }

  void Write(std::string_view section, std::string_view ident, std::string_view value) {
    const std::string_view name = Trimmed(section);
    const std::string_view key = Trimmed(ident);
    Section* s = FindSection(name);
    if (!s) {
      AddSection("[" + std::string(name) + "]", std::string(name));
      s = &sections.back();
    }
    std::string text;
    text.reserve(key.size() + 1 + value.size());
    text.append(key).append("=").append(value);
    Line line = MakeLine(std::move(text));
    line.first = true;
    if (const auto slot = s->Slot(key); slot != s->index.end()) {
      auto& old = s->lines[slot->second];
      line.nextSame = old.nextSame;
      line.lastSame = old.lastSame;
      old = std::move(line);
    } else {
      s->index.emplace(std::string(key), static_cast<uint32_t>(s->lines.size()));
      s->lines.push_back(std::move(line));
    }
  }

  bool Delete(std::string_view section, std::string_view ident) {
    Section* s = FindSection(section);
    if (!s) return false;
    const auto slot = s->Slot(Trimmed(ident));
    if (slot == s->index.end()) return false;
    for (uint32_t i = slot->second; i != NoLine; i = s->lines[i].nextSame)
      s->lines[i].deleted = true;
    s->index.erase(slot);
    return true;
  }

  bool Erase(std::string_view section) {
    const auto slot = sectionIndex.find(Trimmed(section));
    if (slot == sectionIndex.end()) return false;
    for (uint32_t i = slot->second; i != NoLine; i = sections[i].nextSame)
      sections[i].erased = true;
    sectionIndex.erase(slot);
    return true;
  }
};

// ---------------------------------------------------------------------------

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}
TIniFile::~TIniFile() = default;

namespace {

// The folder part of a path ("." for none) and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Where reads and writes of a path go: the path itself, or for a symbolic
// link the end of its chain of links (a relative target counts from the
// link's folder), so that the links stay links. errorCode is set, and the
// path is meaningless, when the chain loops or cannot be read.
struct ResolvedPath {
  std::string path;
  int errorCode = 0;
};

ResolvedPath ResolveLinks(const std::string& path) {
  ResolvedPath r{path};
  // As many links as the system itself follows for one path.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(r.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return r;
    // Some file systems report no size for links.
    std::string target(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), 4096) + 1, '\0');
    const ssize_t n = ::readlink(r.path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      // Gone or changed since lstat: the next round looks again.
      if (n < 0 && errno != ENOENT && errno != EINVAL) {
        r.errorCode = errno;
        return r;
      }
      continue;
    }
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) {
      r.errorCode = ENOENT;
      return r;
    }
    r.path = target[0] == '/' ? target : SplitPath(r.path).first + "/" + target;
  }
  r.errorCode = ELOOP;
  return r;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadError(const std::string& file, const std::string& why) {
  return "Unable to read " + file + ": " + why;
}

// The names that saves of Name made before they shared the atomic writer:
// "." + Name + "." and six letters or digits.
bool IsEarlierTemporaryName(std::string_view entry, std::string_view name) {
  const auto stem = NameBeforeRandomTail(entry);
  return stem && stem->size() == name.size() + 1 && stem->front() == '.' && stem->substr(1) == name;
}

}  // namespace

std::unique_ptr<TIniFile::Document> TIniFile::Load() const {
  auto doc = std::make_unique<Document>();
  const ResolvedPath target = ResolveLinks(FFileName);
  if (target.errorCode != 0) {
    doc->readError = std::strerror(target.errorCode);
    return doc;
  }
  struct stat st {};
  if (::stat(target.path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      doc->readError = std::strerror(errno);
    } else if (target.path != FFileName && !IsFolder(SplitPath(target.path).first)) {
      // A link whose target is missing reads as a missing file, which the
      // first write creates; but where no folder exists for it, the
      // settings could never be saved.
      doc->readError = "it links to " + target.path + ", in a folder that does not exist";
    }
    return doc;
  }
  // Pipes, sockets and devices are not settings files; opening one might
  // block or have effects of its own.
  std::string bytes;
  if (!ReadRegularFile(target.path, bytes, doc->readError)) return doc;
  doc->Parse(bytes);
  return doc;
}

void TIniFile::Save(const Document& Doc) const {
  if (!Doc.readError.empty()) throw EIniFileError(WriteError(FFileName));
  // Write through links to the file they name, so that the links stay; a
  // missing target is created where the link points.
  const ResolvedPath resolved = ResolveLinks(FFileName);
  if (resolved.errorCode != 0) throw EIniFileError(WriteError(FFileName));
  const std::string& target = resolved.path;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // A file without any write permission is read-only, also for root.
  if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0))
    throw EIniFileError(WriteError(FFileName));
  if (exists && ::access(target.c_str(), W_OK) != 0) throw EIniFileError(WriteError(FFileName));

  // A new file is the owner's alone: the settings file keeps account
  // passwords, and the key that enciphers them ships with every copy.
  try {
    WriteFileAtomically(target, Doc.Serialize(), 0600);
  } catch (const EAtomicFileError&) {
    throw EIniFileError(WriteError(FFileName));
  }
}

template <class F>
auto TIniFile::Reading(F&& f) const {
  if (FDoc) return f(*FDoc);
  auto doc = Load();
  return f(*doc);
}

template <class F>
void TIniFile::Changing(F&& f) {
  if (FDoc) {
    if (f(*FDoc)) FDirty = true;
    return;
  }
  auto doc = Load();
  if (f(*doc)) Save(*doc);
}

void TIniFile::CheckSectionName(const std::string& Section) const {
  const std::string_view name = Trimmed(Section);
  if (name.empty() || HasLineBreak(name) || name.find(']') != std::string_view::npos)
    throw EIniFileError(
        WriteError(FFileName, "a section name must not be empty nor hold a line break or \"]\""));
}

void TIniFile::CheckKeyName(const std::string& Ident) const {
  const std::string_view name = Trimmed(Ident);
  if (name.empty() || name[0] == '[' || HasLineBreak(name) ||
      name.find('=') != std::string_view::npos)
    throw EIniFileError(WriteError(
        FFileName,
        "a key name must not be empty, begin with \"[\" nor hold a line break or \"=\""));
}

void TIniFile::CheckReadable() const {
  const std::string why = Reading([](Document& d) { return d.readError; });
  if (!why.empty()) throw EIniFileError(ReadError(FFileName, why));
}

void TIniFile::RemoveLeftoverTemporaries() const {
  const ResolvedPath resolved = ResolveLinks(FFileName);
  if (resolved.errorCode != 0) return;
  const std::pair<std::string, std::string> split = SplitPath(resolved.path);
  const std::string& base = split.second;
  TTemporarySweep sweep;
  sweep.TargetName = base;
  sweep.AlsoTemporary = [&base](std::string_view name) {
    return IsEarlierTemporaryName(name, base);
  };
  RemoveStaleTemporaries(split.first, sweep);
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  return Reading([&](Document& d) -> std::string {
    auto* s = d.FindSection(Section);
    const Document::Line* l = s ? s->Find(Ident) : nullptr;
    if (!l) return Default;
    return l->text.substr(l->valueBegin,
                          std::min<std::size_t>(l->valueEnd - l->valueBegin, IniMaxValueLength));
  });
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                              int32_t Default) const {
  int32_t v;
  return ParseProfileInteger(ReadString(Section, Ident, std::string()), v) ? v : Default;
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

std::vector<std::string> TIniFile::ReadSections() const {
  return Reading([&](Document& d) {
    std::vector<std::string> names;
    for (const auto& s : d.sections)
      if (s.first && !s.erased) names.push_back(s.name);
    return names;
  });
}

namespace {

// Visits the first copy of every key of a section, in file order.
template <class Section, class F>
void ForEachKey(Section* s, F&& f) {
  if (!s) return;
  s->BuildIndex();
  for (const auto& l : s->lines)
    if (l.isKey && l.first && !l.deleted) f(l);
}

}  // namespace

std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
  return Reading([&](Document& d) {
    std::vector<std::string> keys;
    ForEachKey(d.FindSection(Section),
               [&](const Document::Line& l) { keys.emplace_back(l.Key()); });
    return keys;
  });
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    const std::string& Section) const {
  return Reading([&](Document& d) {
    std::vector<std::pair<std::string, std::string>> values;
    ForEachKey(d.FindSection(Section), [&](const Document::Line& l) {
      if (l.valueEnd > l.valueBegin)
        values.emplace_back(
            std::string(l.Key()),
            l.text.substr(l.valueBegin,
                          std::min<std::size_t>(l.valueEnd - l.valueBegin, IniMaxValueLength)));
    });
    return values;
  });
}

bool TIniFile::SectionExists(const std::string& Section) const {
  return Reading([&](Document& d) { return d.FindSection(Section) != nullptr; });
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  return Reading([&](Document& d) {
    auto* s = d.FindSection(Section);
    return s && s->Find(Ident) != nullptr;
  });
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  CheckSectionName(Section);
  CheckKeyName(Ident);
  if (HasLineBreak(Value))
    throw EIniFileError(WriteError(FFileName, "a value must not hold a line break"));
  Changing([&](Document& d) {
    d.Write(Section, Ident, Value);
    return true;
  });
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  Changing([&](Document& d) { return d.Delete(Section, Ident); });
}

void TIniFile::EraseSection(const std::string& Section) {
  Changing([&](Document& d) { return d.Erase(Section); });
}

void TIniFile::BeginUpdate() {
  if (FUpdateDepth++ == 0) {
    FDoc = Load();
    FDirty = false;
  }
}

void TIniFile::EndUpdate() {
  if (FUpdateDepth == 0 || --FUpdateDepth > 0) return;
  auto doc = std::move(FDoc);
  const bool dirty = FDirty;
  FDirty = false;
  if (dirty) Save(*doc);
}

void TIniFile::CancelUpdate() {
  if (FUpdateDepth == 0) return;
  FUpdateDepth = 0;
  FDoc.reset();
  FDirty = false;
}
