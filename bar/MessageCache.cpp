// The message cache's files: their names, reading and replacing one, and
// the clean-ups of the cache folder.
#include "bar/MessageCache.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "mail/UGlobal.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/SysUtils.h"

namespace {

// Only lower-case digits pass, so an id in capitals is refused here although PruneMessageCache
// would match it.
bool IsMessageId(std::string_view Id) {
  return Id.size() == 32 && std::all_of(Id.begin(), Id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// ".<message id>.dat." + six letters or digits.
bool IsEarlierCacheTemporary(std::string_view name) {
  constexpr std::size_t idLength = 32;
  constexpr std::string_view extension = ".dat";
  const auto stem = NameBeforeRandomTail(name);
  // The stem must be 1 + 32 + 4 = 37 characters long; testing that first keeps front() and
  // substr() within it.
  return stem && stem->size() == 1 + idLength + extension.size() && stem->front() == '.' &&
         IsMessageId(stem->substr(1, idLength)) && stem->ends_with(extension);
}

}  // namespace

std::string CacheFileOf(const std::string& MessageId) {
  // With an empty AppPath the result would otherwise be "/cache/..." at the root of the file
  // system.
  if (!IsMessageId(MessageId) || AppPath.empty()) return {};
  return AppPath + "/cache/" + MessageId + ".dat";
}

std::uint8_t ReadCacheFile(const std::string& Path, std::string& Text) {
  std::string why;
  if (!ReadRegularFile(Path, Text, why)) throw Exception("Unable to read " + Path + ": " + why);
  // Every line of a cached message ends with CR LF; anything else was cut.
  if (Text.size() < 3 || static_cast<unsigned char>(Text[0]) > 1 ||
      Text.compare(Text.size() - 2, 2, "\r\n") != 0) {
    // The rejected bytes are dropped before the raise, so a caller that catches it finds no
    // partial message in Text.
    Text.clear();
    throw Exception("The cached message " + Path + " is incomplete");
  }
  // The check above leaves only 0 or 1 here; the byte must be taken before erase shifts the text
  // over it.
  const auto flag = static_cast<std::uint8_t>(Text[0]);
  // The flag byte is taken off in place.
  Text.erase(0, 1);
  return flag;
}

// Neither argument is checked: a Flag above 1, or a Text not ending with CR LF, is written but
// later refused by ReadCacheFile.
void WriteCacheFile(const std::string& Path, std::uint8_t Flag, const std::string& Text) {
  try {
    TAtomicFile file(Path);
    file.Open();
    file.Write(std::string_view(reinterpret_cast<const char*>(&Flag), 1));
    file.Write(Text);
    file.Commit();
  } catch (const EAtomicFileError& e) {
    throw Exception("Unable to write to " + Path + ": " + std::strerror(e.ErrorCode));
  }
}

void PruneMessageCache(const std::string& CacheFolder, const std::vector<TAccount>& Accounts,
                       const std::function<bool(const std::filesystem::path&)>& Remove) {
  namespace fs = std::filesystem;
  // When no account lists anything this set stays empty and every "*.dat" file goes, so the
  // accounts' lists must be loaded before the call.
  std::unordered_set<std::string> listed;
  std::size_t count = 0;
  for (const TAccount& account : Accounts) count += account.MailList.size();
  listed.reserve(count);
  for (auto account = Accounts.rbegin(); account != Accounts.rend(); ++account)
    for (const std::string& id : account->MailList) listed.insert(LowerAscii(id));

  // Paths are gathered first and deleted after the scan, because changing a folder while iterating
  // over it may or may not show in the iterator.
  std::vector<fs::path> doomed;
  std::error_code error;
  // A folder that cannot be opened, or an error midway, ends the scan quietly; files gathered
  // until then are still deleted.
  for (fs::directory_iterator it(CacheFolder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code ignored;
    if (it->is_directory(ignored)) continue;
    const std::string name = it->path().filename().string();
    // An interrupted write such as ".<id>.dat.a1b2c3" ends in "b2c3", so it is passed over here
    // and left to RemoveStaleCacheWrites.
    if (name.size() < 4 || LowerAscii(name.substr(name.size() - 4)) != ".dat") continue;
    if (!listed.count(LowerAscii(name.substr(0, name.size() - 4)))) doomed.push_back(it->path());
  }
  for (const fs::path& path : doomed) {
    if (Remove) {
      Remove(path);
    } else {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  }
}

std::size_t RemoveStaleCacheWrites(const std::string& CacheFolder) {
  TTemporarySweep sweep;
  // A finished "<id>.dat" cannot match this test, which requires a leading dot.
  sweep.AlsoTemporary = IsEarlierCacheTemporary;
  return RemoveStaleTemporaries(CacheFolder, sweep);
}
