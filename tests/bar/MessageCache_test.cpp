// The message cache's files: their names, reading and replacing one, and
// the shut-down prune of the cache folder.
#include "bar/MessageCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "mail/UGlobal.h"
#include "platform/SysUtils.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(CacheFiles, NamesOnlyMessageIds) {
  AppPath = "/prog";
  EXPECT_EQ(CacheFileOf("0123456789abcdef0123456789abcdef"),
            "/prog/cache/0123456789abcdef0123456789abcdef.dat");
  // An id is exactly 32 lower-case hex digits. The list breaks this by case, by length (31 and 33)
  // and by a slash in an id of the right length; the empty result keeps such an id from naming a
  // file outside the cache.
  for (const char* bad : {"", "0123456789ABCDEF0123456789abcdef", "../../../../etc/passwd",
                          "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                          "0123456789abcdef/123456789abcdef"})
    EXPECT_EQ(CacheFileOf(bad), "") << bad;
  // AppPath is global, so it is cleared for the tests that follow.
  AppPath.clear();
}

// The error's text, or "" when Read raised nothing.
template <typename F>
std::string Raised(F Read) {
  try {
    Read();
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

TEST(CacheFiles, WriteReplacesWholeAndReadGivesFlagAndText) {
  TempDir dir;
  const std::string path = dir.file("m.dat");
  WriteCacheFile(path, 0, "Subject: x\r\n\r\nbody\r\n");
  // The length is given because the flag byte 0 would end a C string at once: 1 flag byte, 12 for
  // the subject line, 2 for the empty line and 6 for the body make 21.
  EXPECT_EQ(ReadFileBytes(path), std::string("\0Subject: x\r\n\r\nbody\r\n", 21));
  // Shorter than the first text, so leftover bytes of the old file would show up in the read
  // below.
  WriteCacheFile(path, 1, "Subject: y\r\n");
  std::string text;
  EXPECT_EQ(ReadCacheFile(path, text), 1);
  EXPECT_EQ(text, "Subject: y\r\n");
  const std::string none = dir.file("none.dat");
  EXPECT_EQ(Raised([&] { ReadCacheFile(none, text); }),
            "Unable to read " + none + ": No such file or directory");
  EXPECT_EQ(text, "");
  WriteFileBytes(path, "\x01Subject: y\r\nli");
  // The text is already empty from the failed read before, so it is filled again to show that this
  // failure clears it too.
  text = "old";
  EXPECT_EQ(Raised([&] { ReadCacheFile(path, text); }),
            "The cached message " + path + " is incomplete");
  EXPECT_EQ(text, "");
  const std::string gone = dir.file("gone/m.dat");
  EXPECT_EQ(Raised([&] { WriteCacheFile(gone, 1, "x\r\n"); }),
            "Unable to write to " + gone + ": No such file or directory");
}

// The shut-down prune: which files of the cache folder go.
TEST(PruneMessageCache, Table) {
  TempDir cache;
  const std::string listed = "0123456789abcdef0123456789abcdef";
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789";
  const std::string failed = "fedcba9876543210fedcba9876543210";
  std::vector<TAccount> accounts(3);
  accounts[0].MailList = {listed};
  // Listed in lower case while the file's name is in upper case: the comparison must ignore case,
  // or a listed message would be deleted.
  accounts[2].MailList = {"abcdef0123456789abcdef0123456789"};
  // Account 1's checks all failed: it lists nothing.
  struct Row {
    std::string name;
    bool kept;
  };
  // The name ".dat" has no extension for std::filesystem, which takes it as a plain hidden name,
  // yet the prune has to remove it.
  const Row rows[] = {
      {listed + ".dat", true}, {upper + ".dat", true},  // listed in lower case
      {upper + ".DAT", true},  {failed + ".dat", false}, {"X.dat", false},
      {".dat", false},         {"notes.txt", true},      {listed + ".dat.bak", true},
      {listed, true},          {"stuck.dat", true},  // cannot be deleted
      {"after.dat", false},
  };
  for (const Row& row : rows) WriteFileBytes(cache.file(row.name), "x");
  fs::create_directory(cache.file("folder.dat"));
  std::vector<std::string> tried;
  // The remover stands in for the deletion: it notes each path it is given and refuses stuck.dat.
  // The prune has to carry on after such a refusal.
  PruneMessageCache(cache.path(), accounts, [&](const fs::path& path) {
    tried.push_back(path.filename().string());
    if (path.filename() == "stuck.dat") return false;
    std::error_code ignored;
    return fs::remove(path, ignored);
  });
  for (const Row& row : rows) EXPECT_EQ(fs::exists(cache.file(row.name)), row.kept) << row.name;
  EXPECT_TRUE(fs::is_directory(cache.file("folder.dat")));
  // Compared as sets because a folder is listed in no fixed order. Kept files and folder.dat must
  // not even be tried.
  EXPECT_EQ(std::set<std::string>(tried.begin(), tried.end()),
            (std::set<std::string>{failed + ".dat", "X.dat", ".dat", "stuck.dat", "after.dat"}));
}

}  // namespace
