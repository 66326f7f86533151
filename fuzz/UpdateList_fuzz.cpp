// The version list's reading on arbitrary bodies: unwrapping, lines, entries,
// version and size fields and entry names must return, never raise, and read
// nothing outside their text; what they return must hold to their rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/UpdateList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::string text = UnwrapValue(body);
  if (text.size() > body.size() || body.find(text) == std::string::npos) std::abort();
  if (IsServerError(text)) return 0;
  std::size_t total = 0;
  for (const std::string& line : ListLines(text)) {
    total += line.size();
    const auto entry = ParseEntry(line);
    if (!entry) {
      if (line.find('|') != std::string::npos) std::abort();
      continue;
    }
    if (entry->File.find('|') != std::string::npos) std::abort();
    if (entry->VersionText.find('|') != std::string::npos) std::abort();
    if (entry->Digest.find('|') != std::string::npos) std::abort();
    if (entry->SizeText.find('|') != std::string::npos) std::abort();
    if (const auto size = ParseFileSize(entry->SizeText))
      if (*size < 0 || std::to_string(*size).size() > entry->SizeText.size()) std::abort();
    if (const auto version = ParseVersionNumber(entry->VersionText))
      if (std::to_string(*version).size() > entry->VersionText.size() + 1) std::abort();
    // Names are checked against a folder that exists; nothing is written.
    if (CheckEntryName("/tmp", entry->File).empty()) {
      const std::string& name = entry->File;
      if (name.empty() || name[0] == '/') std::abort();
      for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find('/', at), name.size());
        if (name.compare(at, end - at, "..") == 0 && end - at == 2) std::abort();
        at = end + 1;
      }
    }
  }
  if (total > text.size()) std::abort();
  return 0;
}
