/*
 * Takes the text of a version list apart and judges what it asks for. The text goes from
 * unwrapping to the split into lines, and a line is cut into fields by repeated calls of
 * NextField, which eats it from the front. Fields stay text until the number parsers turn them
 * into values or refuse them with nullopt. Only the name check looks at the disk, to follow
 * symbolic links.
 */
#include "updater/UpdateList.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string UnwrapValue(const std::string& Body) {
  static const std::string open = "<value>", close = "</value>";
  const auto start = Body.find(open);
  if (start == std::string::npos) return Body;
  const auto from = start + open.size();
  // The search starts behind the opening mark: "<value>a|1</value>" gives from 7, end 10 and the
  // text "a|1".
  const auto end = Body.find(close, from);
  if (end == std::string::npos) return Body;
  return Body.substr(from, end - from);
}

bool IsServerError(const std::string& Text) {
  return Text.rfind("Error:", 0) == 0;
}

std::vector<std::string> ListLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::string line;
  bool quoted = false;
  for (char c : Text) {
    // The quote itself stays in the line; without a closing one, the rest of the text becomes a
    // single line.
    if (c == '"') quoted = !quoted;
    if (c == '\n' && !quoted) {
      lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    line += c;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string NextField(std::string& Line, char Separator) {
  const auto at = Line.find(Separator);
  if (at == std::string::npos) return Line;
  std::string field = Line.substr(0, at);
  Line.erase(0, at + 1);
  return field;
}

std::optional<TUpdateEntry> ParseEntry(const std::string& Line) {
  if (Line.find('|') == std::string::npos) return std::nullopt;
  std::string rest = Line;
  TUpdateEntry entry;
  entry.File = NextField(rest);
  // For "a|5" this finds no separator and leaves "5" in rest, so the path reads "5" again.
  entry.VersionText = NextField(rest);
  // Each field after the path is there only when a separator precedes it.
  bool more = rest.find('|') != std::string::npos;
  entry.Path = NextField(rest);
  if (!more) return entry;
  // Asked before the digest is taken, because a last field stays in rest: "a|5|p|d" would
  // otherwise get "d" as its size too.
  more = rest.find('|') != std::string::npos;
  entry.Digest = NextField(rest);
  if (more) entry.SizeText = NextField(rest);
  return entry;
}

std::optional<std::int64_t> ParseFileSize(const std::string& Text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0, end = Text.size();
  while (begin < end && blank(Text[begin])) ++begin;
  while (end > begin && blank(Text[end - 1])) --end;
  if (begin == end) return std::nullopt;
  constexpr std::int64_t kMax = std::int64_t{1} << 62;
  std::int64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = Text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying, so value cannot overflow. With a limit of 100, value 9 and digit
    // 5 would pass (9 is not above 95 / 10), value 10 and digit 1 would not.
    if (value > (kMax - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<std::int32_t> ParseVersionNumber(const std::string& Text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  if (i == Text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // One more than INT32_MAX passes here because the sign comes later: "-2147483648" is valid,
    // "2147483648" fails after the loop.
    if (value > std::int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> FoldVersion(const TFileVersion& Version) {
  const std::string joined = std::to_string(Version.Major) + std::to_string(Version.Minor) +
                             std::to_string(Version.Release) + std::to_string(Version.Build);
  return ParseVersionNumber(joined);
}

namespace {

// The deepest existing folder on the way to path, with links resolved.
fs::path ExistingFolder(fs::path path) {
  std::error_code ec;
  while (!path.empty()) {
    // This fails for a folder that does not exist yet, and the loop then tries its parent, up to
    // the root, which is its own parent.
    fs::path real = fs::canonical(path, ec);
    if (!ec) return real;
    if (!path.has_parent_path() || path.parent_path() == path) break;
    path = path.parent_path();
  }
  return {};
}

// Compares whole parts, not characters, so "/opt/app2" does not lie within "/opt/app".
bool Within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last part of a path ending in "/"
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

std::string CheckEntryName(const std::string& Folder, const std::string& Name) {
  if (Name.empty()) return "the name is empty";
  // Joining an absolute name to Folder below would drop Folder altogether.
  if (Name.front() == '/') return "the name is absolute";
  if (Name.size() >= 2 && Name[1] == ':' &&
      ((Name[0] >= 'A' && Name[0] <= 'Z') || (Name[0] >= 'a' && Name[0] <= 'z')))
    return "the name names a drive";
  // Unsigned, so that the bytes of UTF-8 letters do not count as negative and fall below 0x20.
  for (unsigned char c : Name)
    if (c < 0x20 || c == 0x7F) return "the name holds a control character";
  for (const auto& part : fs::path(Name))
    if (part == "..") return "the name leads out of the program folder";

  std::error_code ec;
  const fs::path root = fs::canonical(Folder, ec);
  if (ec) return "the program folder cannot be found";
  const fs::path folder = (fs::path(Folder) / Name).parent_path();
  const fs::path real = ExistingFolder(folder);
  if (real.empty() || !Within(real, root)) return "the name leads out of the program folder";
  return {};
}
