/*
 * Exercises TIniFile on real files in a temporary folder and compares the bytes left on disk.
 * Reads match names without regard to case and fall back to a default. A write outside a group
 * reaches the file at once, while changes between BeginUpdate and EndUpdate are seen by reads but
 * saved together at the end, or dropped by CancelUpdate. Later tests cover saves that must fail
 * without touching the old file, paths that cannot be read, symbolic links, and the temporary
 * files of interrupted saves, which are told from others by name, kind, content, owner and lock.
 */
#include "platform/IniFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "tests/support/TempDir.h"

namespace {

using namespace std::string_literals;

struct ReadCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  std::string expected;  // "<default>" when the default must come back
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsTheValueOrTheDefault) {
  TempDir dir;
  WriteFileBytes(dir.file("a.ini"), GetParam().file);
  TIniFile ini(dir.file("a.ini"));
  EXPECT_EQ(ini.ReadString(GetParam().section, GetParam().key, "<default>"), GetParam().expected);
}

// Names ignore case beyond ASCII too: in Latin-1, C9 and E9 are the two cases of one letter. The
// first copy of a section hides later ones entirely, so j in the second [s] gives the default
// although the first has no j. A value of 3000 characters is cut to 2047, and a line of a megabyte
// must not swallow the one after it. The s suffix keeps text beyond an embedded zero byte.
INSTANTIATE_TEST_SUITE_P(
    Format, IniReadTest,
    ::testing::Values(
        ReadCase{"Plain", "[S]\nk=v\n", "S", "k", "v"},
        ReadCase{"SectionCase", "[Section]\nk=v\n", "sECTION", "k", "v"},
        ReadCase{"KeyCase", "[S]\nKey=v\n", "S", "kEY", "v"},
        ReadCase{"Latin1Case", "[\xC9t\xE9]\nk=v\n"s, "\xE9t\xC9", "k", "v"},
        ReadCase{"BlanksAroundEverything", "  [ S ]  \n\t k \t=  v w \t\n", "S", "k", "v w"},
        ReadCase{"ValueKeepsLaterEquals", "[S]\nk=a=b\n", "S", "k", "a=b"},
        ReadCase{"EmptyValue", "[S]\nk=\n", "S", "k", ""},
        ReadCase{"QuotesKept", "[S]\nk=\"q\"\n", "S", "k", "\"q\""},
        ReadCase{"MissingKey", "[S]\nk=v\n", "S", "other", "<default>"},
        ReadCase{"MissingSection", "[S]\nk=v\n", "T", "k", "<default>"},
        ReadCase{"KeyBeforeAnySection", "k=v\n[S]\n", "S", "k", "<default>"},
        ReadCase{"LineWithoutEquals", "[S]\nk\nk2=v\n", "S", "k", "<default>"},
        ReadCase{"UnclosedSection", "[S\nk=v\n", "S", "k", "v"},
        ReadCase{"TextAfterBracket", "[S] trailing\nk=v\n", "S", "k", "v"},
        ReadCase{"CrOnly", "[S]\rk=v\rj=w\r", "S", "j", "w"},
        ReadCase{"CrLf", "[S]\r\nk=v\r\n", "S", "k", "v"},
        ReadCase{"NoFinalLineEnd", "[S]\nk=v", "S", "k", "v"},
        ReadCase{"NulInValue", "[S]\nk=a\0b\n"s, "S", "k", "a\0b"s},
        ReadCase{"DuplicateKeyFirstWins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        ReadCase{"DuplicateSectionFirstWins", "[S]\nk=1\n[T]\n[s]\nk=2\nj=3\n", "S", "j",
                 "<default>"},
        ReadCase{"ValueCutAt2047", "[S]\nk=" + std::string(3000, 'v') + "\n", "S", "k",
                 std::string(2047, 'v')},
        ReadCase{"MegabyteLine", "[S]\nk=" + std::string(1 << 20, 'v') + "\nj=w\n", "S", "j", "w"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, MissingFileReadsAsEmpty) {
  TempDir dir;
  TIniFile ini(dir.file("none.ini"));
  EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("S", "k", 7), 7);
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_TRUE(ini.ReadSection("S").empty());
  // Deleting from a missing file has nothing to change, so it neither throws nor writes.
  ini.DeleteKey("S", "k");
  ini.EraseSection("S");
  EXPECT_TRUE(FolderEntries(dir.path()).empty()) << "deleting nothing must not create the file";
}

TEST(IniFile, ManyCopiesOfOneKeyOrSection) {
  // A damaged file may repeat a line very often; every copy must still go
  // with one deletion.
  TempDir dir;
  const std::string path = dir.file("a.ini");
  std::string bytes = "[S]\n";
  for (int i = 0; i < 100000; ++i) bytes += "k=" + std::to_string(i) + "\n";
  for (int i = 0; i < 100000; ++i) bytes += "[T]\nj=" + std::to_string(i) + "\n";
  WriteFileBytes(path, bytes);
  TIniFile ini(path);
  // Grouping turns the two deletions into a single save of the file.
  ini.BeginUpdate();
  EXPECT_EQ(ini.ReadString("S", "k", ""), "0");
  EXPECT_EQ(ini.ReadString("T", "j", ""), "0");
  ini.DeleteKey("S", "k");
  ini.EraseSection("T");
  ini.EndUpdate();
  // DeleteKey leaves the heading of its section in place, while EraseSection removes the 100000
  // [T] headings together with their lines.
  EXPECT_EQ(ReadFileBytes(path), "[S]\n");
}

struct IntegerCase {
  const char* name;
  const char* text;
  bool readable;
  int32_t value;
};

class IniIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniIntegerTest, ReadsByTheProfileRules) {
  // A starting value that no case expects, so a parse that reports success without storing a
  // result is noticed.
  int32_t v = 12345;
  EXPECT_EQ(ParseProfileInteger(GetParam().text, v), GetParam().readable);
  // After a refusal the content of v is left unchecked, so callers should go by the returned flag.
  if (GetParam().readable) {
    EXPECT_EQ(v, GetParam().value);
  }
}

// Hex digits are taken as a 32-bit pattern, so $FFFFFFFF is -1, while decimal text has to fit the
// signed range: 2147483648 is refused. A sign goes before the prefix, making -$10 equal to -16.
// Leading zeros don't count as overflow, and text left over after the digits makes the whole value
// unreadable.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniIntegerTest,
    ::testing::Values(
        IntegerCase{"Decimal", "42", true, 42}, IntegerCase{"LeadingBlanks", "  \t-7", true, -7},
        IntegerCase{"PlusSign", "+3", true, 3}, IntegerCase{"HexPrefix", "0x100", true, 256},
        IntegerCase{"HexUpperPrefix", "0X1f", true, 31}, IntegerCase{"Dollar", "$FF", true, 255},
        IntegerCase{"NegativeHex", "-$10", true, -16},
        IntegerCase{"HexFullPattern", "$FFFFFFFF", true, -1},
        IntegerCase{"Largest", "2147483647", true, 2147483647},
        IntegerCase{"Smallest", "-2147483648", true, INT32_MIN},
        IntegerCase{"TooLarge", "2147483648", false, 0},
        IntegerCase{"HexTooLarge", "0x100000000", false, 0}, IntegerCase{"Word", "yes", false, 0},
        IntegerCase{"Empty", "", false, 0}, IntegerCase{"SignOnly", "-", false, 0},
        IntegerCase{"PrefixOnly", "0x", false, 0}, IntegerCase{"DollarOnly", "$", false, 0},
        IntegerCase{"TrailingText", "12abc", false, 0}, IntegerCase{"InnerBlank", "1 2", false, 0},
        IntegerCase{"HexDigitsInDecimal", "1f", false, 0},
        IntegerCase{"ManyDigits", "000000000000000000001", true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, BooleansAreIntegers) {
  TempDir dir;
  WriteFileBytes(dir.file("a.ini"), "[S]\nt=2\nf=0\nw=yes\n");
  TIniFile ini(dir.file("a.ini"));
  // A number other than zero counts as true, here 2. "yes" is not a number, so the default
  // decides, which is why w is asked for with both defaults.
  EXPECT_TRUE(ini.ReadBool("S", "t", false));
  EXPECT_FALSE(ini.ReadBool("S", "f", true));
  EXPECT_TRUE(ini.ReadBool("S", "w", true));
  EXPECT_FALSE(ini.ReadBool("S", "w", false));
}

TEST(IniFile, ListsSectionsKeysAndValuesInFileOrder) {
  TempDir dir;
  WriteFileBytes(dir.file("a.ini"),
                 "[B]\nz=1\nempty=\nA=2\nz=3\nnoequals\n[a]\n[b]\nlate=4\n[C]\n");
  TIniFile ini(dir.file("a.ini"));
  // [b] is a second copy of [B] and is not listed. Within B the repeated z and the line without
  // "=" are left out.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"B", "a", "C"}));
  EXPECT_EQ(ini.ReadSection("b"), (std::vector<std::string>{"z", "empty", "A"}));
  // Unlike ReadSection, this leaves out keys with an empty value, so "empty" is missing here.
  EXPECT_EQ(ini.ReadSectionValues("B"),
            (std::vector<std::pair<std::string, std::string>>{{"z", "1"}, {"A", "2"}}));
  EXPECT_TRUE(ini.SectionExists("c"));
  EXPECT_FALSE(ini.SectionExists("D"));
  EXPECT_TRUE(ini.ValueExists("B", "EMPTY"));
  // "late" stands in the second copy of the section, which lookups don't reach.
  EXPECT_FALSE(ini.ValueExists("B", "late"));
}

TEST(IniFile, WritesKeepEverythingElseAsItWas) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  WriteFileBytes(path, "; comment\n[S]\n  k = old \nnoequals\n\n[T]\nj=1\n");
  TIniFile ini(path);
  ini.WriteString("s", "K", "new");
  ini.WriteString("S", "added", "2");
  ini.WriteInteger("U", "n", -5);
  ini.WriteBool("T", "b", true);
  // The changed line is rewritten whole, with the caller's spelling K and without the old blanks.
  // A new key goes after the last line of its section that isn't blank, so "added" lands before
  // the empty line. [U] was appended before b was written, yet b still goes into [T] above it.
  EXPECT_EQ(ReadFileBytes(path),
            "; comment\n[S]\nK=new\nnoequals\nadded=2\n\n[T]\nj=1\nb=1\n[U]\nn=-5\n");
}

TEST(IniFile, CrLfFilesStayCrLf) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  WriteFileBytes(path, "[S]\r\nk=1\r\n");
  // The new line takes the line ending the file already uses, even though the caller gives none.
  TIniFile(path).WriteString("S", "j", "2");
  EXPECT_EQ(ReadFileBytes(path), "[S]\r\nk=1\r\nj=2\r\n");
}

TEST(IniFile, DeletesEveryCopyOfAKeyOrSection) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  WriteFileBytes(path, "[S]\nk=1\nj=2\nK=3\n[T]\nk=4\n[s]\nk=5\n");
  TIniFile ini(path);
  // Removes k and K from the first [S] alone. The k=5 in the later [s] stays in the file but
  // remains hidden, so the read below gives the default.
  ini.DeleteKey("S", "k");
  EXPECT_EQ(ReadFileBytes(path), "[S]\nj=2\n[T]\nk=4\n[s]\nk=5\n");
  EXPECT_EQ(ini.ReadString("S", "k", "gone"), "gone");
  // Erasing takes every copy of the section; otherwise the later [s] would come into view with its
  // old values.
  ini.EraseSection("s");
  EXPECT_EQ(ReadFileBytes(path), "[T]\nk=4\n");
  ini.WriteString("S", "k", "6");
  EXPECT_EQ(ReadFileBytes(path), "[T]\nk=4\n[S]\nk=6\n");
}

struct RefusedCase {
  const char* name;
  std::string section;
  std::string key;
  std::string value;
};

class IniRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(IniRefusedTest, NameOrValueThatWouldBreakTheFileIsRefused) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  // Holds both sections that the cases name, so a write that slipped into [Other] would change
  // these bytes.
  const std::string before = "[Other]\nk=1\n[S]\nk=2\n";
  WriteFileBytes(path, before);
  TIniFile ini(path);
  try {
    ini.WriteString(GetParam().section, GetParam().key, GetParam().value);
    FAIL() << "the write must be refused";
  } catch (const EIniFileError& e) {
    // Checks the beginning only: a reason follows the colon, and its wording is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Unable to write to " + path + ": ", 0), 0u) << e.what();
  }
  EXPECT_EQ(ReadFileBytes(path), before);
}

// Each of these would read back as something else. Key "k=x" with value "v" would become key k
// with value "x=v"; " [Other]" would open a section once its blank is trimmed; a line end in a
// value would start a line of its own. A section name of two blanks is empty after trimming.
INSTANTIATE_TEST_SUITE_P(Structure, IniRefusedTest,
                         ::testing::Values(RefusedCase{"SectionWithLf", "S\n[Other", "k", "v"},
                                           RefusedCase{"SectionWithCr", "S\rx", "k", "v"},
                                           RefusedCase{"SectionWithBracket", "S]x", "k", "v"},
                                           RefusedCase{"EmptySection", "  ", "k", "v"},
                                           RefusedCase{"KeyWithEquals", "S", "k=x", "v"},
                                           RefusedCase{"KeyWithLf", "S", "k\nx", "v"},
                                           RefusedCase{"KeyOpeningASection", "S", " [Other]", "v"},
                                           RefusedCase{"EmptyKey", "S", "", "v"},
                                           RefusedCase{"ValueWithLf", "S", "k", "v\n[Other]\nk=9"},
                                           RefusedCase{"ValueWithCr", "S", "k", "v\rw"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One step of a scripted sequence of changes.
using Step = std::function<void(TIniFile&)>;

// The generator gives the same numbers for the same seed, so a seed named in a failure replays its
// steps. The names include pairs such as b and B or X0 and x0, which address the same entry.
std::vector<Step> RandomSteps(unsigned seed, int count) {
  std::mt19937 rng(seed);
  const std::vector<std::string> sections = {"A", "b", "B", "Account=Home", "c"};
  const std::vector<std::string> keys = {"X0", "x0", "X1", "Name", "k", "K"};
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    const std::string s = sections[rng() % sections.size()];
    const std::string k = keys[rng() % keys.size()];
    const std::string v = "v" + std::to_string(rng() % 5);
    // Of six outcomes one erases a section, one deletes a key and four write, so the files tend to
    // have something in them to remove.
    switch (rng() % 6) {
      case 0:
        // Copies s and k, which are gone by the time the step runs.
        steps.push_back([=](TIniFile& ini) { ini.EraseSection(s); });
        break;
      case 1:
        steps.push_back([=](TIniFile& ini) { ini.DeleteKey(s, k); });
        break;
      default:
        steps.push_back([=](TIniFile& ini) { ini.WriteString(s, k, v); });
    }
  }
  return steps;
}

TEST(IniFile, GroupedChangesGiveTheSameFileAsSingleOnes) {
  // Begins with a repeated key and a repeated section, so deletions have to deal with copies from
  // the first step on.
  const std::string start = "; head\n[A]\nX0=1\nX0=dup\n\n[b]\nName=n\n[A]\nk=hidden\n";
  for (unsigned seed = 1; seed <= 200; ++seed) {
    // Between 1 and 40 steps: seed 39 gives 40 and seed 40 gives 1.
    const auto steps = RandomSteps(seed, 1 + static_cast<int>(seed % 40));
    TempDir dir;
    WriteFileBytes(dir.file("single.ini"), start);
    WriteFileBytes(dir.file("grouped.ini"), start);
    TIniFile single(dir.file("single.ini"));
    TIniFile grouped(dir.file("grouped.ini"));
    grouped.BeginUpdate();
    for (const auto& step : steps) {
      step(single);
      step(grouped);
      // Reads within a group must already show its changes. Stops at the first step where the two
      // differ.
      ASSERT_EQ(grouped.ReadSections(), single.ReadSections()) << "seed " << seed;
    }
    EXPECT_EQ(ReadFileBytes(dir.file("grouped.ini")), start) << "nothing reaches the disk early";
    grouped.EndUpdate();
    ASSERT_EQ(ReadFileBytes(dir.file("grouped.ini")), ReadFileBytes(dir.file("single.ini")))
        << "seed " << seed;
  }
}

TEST(IniFile, CancelledGroupLeavesTheFile) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  WriteFileBytes(path, "[S]\nk=1\n");
  TIniFile ini(path);
  ini.BeginUpdate();
  ini.WriteString("S", "k", "2");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "2");
  ini.CancelUpdate();
  // The pending "2" is gone, and the read gives what the file holds.
  EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
  EXPECT_EQ(ReadFileBytes(path), "[S]\nk=1\n");
}

// --- Refused replacements: the previous file stays whole, nothing is left
// behind in the folder.

class IniRefusedWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes(path, before); }
  // The whole message is compared, so these refusals carry no reason after the path, unlike those
  // for a bad name. A failure ends this helper but not the test that called it.
  void ExpectRefused(const std::function<void()>& write, const std::string& shownPath) {
    try {
      write();
      FAIL() << "the write must be refused";
    } catch (const EIniFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + shownPath);
    }
  }
  // Must be declared before path, whose initialiser uses it; members are initialised in the order
  // of their declaration.
  TempDir dir;
  const std::string path = dir.file("norvane.ini");
  const std::string before = "[S]\nk=1\n";
};

TEST_F(IniRefusedWriteTest, ReadOnlyFile) {
  // The folder stays writable, so a new file could still be put in this one's place. The refusal
  // therefore has to respect the mode of the file itself, and root is not skipped here, so it
  // can't rest on the system's permission check.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  TIniFile ini(path);
  ExpectRefused([&] { ini.WriteString("S", "k", "2"); }, path);
  ExpectRefused([&] { ini.DeleteKey("S", "k"); }, path);
  ExpectRefused([&] { ini.EraseSection("S"); }, path);
  ini.BeginUpdate();
  ini.WriteString("S", "j", "3");
  // Within a group the refusal comes at the end, when the changes are saved, not at the
  // WriteString above.
  ExpectRefused([&] { ini.EndUpdate(); }, path);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"norvane.ini"}));
  // The group is over: the next write goes to the file again.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ini.WriteString("S", "k", "4");
  // j=3 from the refused group is not carried over into this save.
  EXPECT_EQ(ReadFileBytes(path), "[S]\nk=4\n");
}

TEST_F(IniRefusedWriteTest, ReadOnlyFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  TIniFile ini(path);
  ExpectRefused([&] { ini.WriteString("S", "k", "2"); }, path);
  // Given back at once, so that the folder can be changed again whether or not the check above
  // succeeded.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(IniRefusedWriteTest, UnreachableFolder) {
  // The folder "gone" does not exist, and a write does not create it.
  const std::string missing = dir.file("gone/norvane.ini");
  TIniFile ini(missing);
  ExpectRefused([&] { ini.WriteString("S", "k", "2"); }, missing);
}

TEST_F(IniRefusedWriteTest, UnreadableFileIsNotReplaced) {
  // A folder where the file should be: it cannot be read, so writing would
  // lose what it holds.
  const std::string folder = dir.file("folder.ini");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  TIniFile ini(folder);
  EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
  ExpectRefused([&] { ini.WriteString("S", "k", "2"); }, folder);
}

TEST_F(IniRefusedWriteTest, DiskFullHalfwayThroughTheWrite) {
  // The file size limit makes write() fail like a full disk would.
  const std::string big = "[S]\nk=" + std::string(200000, 'v') + "\n";
  // Written before the limit is lowered, as its 200007 bytes would not fit under it.
  WriteFileBytes(path, big);
  struct sigaction ignore {
  }, old{};
  // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets write()
  // return an error instead.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Lowers the soft limit alone, so the old one can be restored without privileges. At 100000
  // bytes it cuts the save of some 200000 about halfway.
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TIniFile ini(path);
  ExpectRefused([&] { ini.WriteString("S", "j", "2"); }, path);
  // The limit holds for the whole process, so it goes back before other files are written.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(ReadFileBytes(path), big);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"norvane.ini"}));
}

TEST(IniFile, ReplacementKeepsModeAndLinks) {
  TempDir dir;
  const std::string real = dir.file("real.ini");
  const std::string link = dir.file("link.ini");
  WriteFileBytes(real, "[S]\nk=1\n");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // Putting a new file at the path of the link itself would turn the link into a plain file and
  // leave real.ini with its old content.
  TIniFile(link).WriteString("S", "k", "2");
  struct stat st {};
  // lstat looks at the link itself; the stat further down follows it to the real file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // The mask leaves out the file type and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFileBytes(real), "[S]\nk=2\n");
}

TEST(IniFile, FirstWriteCreatesTheFile) {
  TempDir dir;
  const std::string path = dir.file("new.ini");
  TIniFile(path).WriteString("S", "k", "v");
  EXPECT_EQ(ReadFileBytes(path), "[S]\nk=v\n");
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"new.ini"}));
  // It holds enciphered passwords whose key is no secret.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// --- Settings that exist but cannot be read. Reads give the defaults, the
// reason is told, every write is refused and what is there stays as it was.

// What lies at a path, to see that nothing changed it.
std::string Describe(const std::string& path) {
  // Gives a text that differs when the thing has been replaced or altered. For a plain file it
  // takes inode, size and time of change from lstat, which needs no read permission on the file.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink does not end the text with a zero byte, so its length comes from the result; an
    // error gives an empty target.
    return "link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  // The file may not be readable; a replacement would be a new inode.
  if (S_ISREG(st.st_mode))
    return "file " + std::to_string(st.st_ino) + " of " + std::to_string(st.st_size) +
           " bytes, changed " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
  // Folders, pipes, sockets and devices are told by their type alone, so a change inside a folder
  // does not show here.
  return "type " + std::to_string(st.st_mode & S_IFMT);
}

struct UnreadableCase {
  const char* name;
  // Makes the thing at path (in folder dir) and returns why it cannot be read.
  std::function<std::string(const std::string& path, const std::string& dir)> make;
  // Marks a case that rests on permission bits, to be skipped when the tests run as root.
  bool needsPermissions;  // root reads it all the same
};

// gtest finds this by its name and uses it to show the parameter; otherwise it would print the raw
// bytes of the struct.
void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.name;
}

class IniUnreadableTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(IniUnreadableTest, IsReportedAndNeverReplaced) {
  if (GetParam().needsPermissions && geteuid() == 0)
    GTEST_SKIP() << "root reads files without read permission";
  TempDir dir;
  const std::string path = dir.file("norvane.ini");
  // Comes first because it creates the thing under test; the two snapshots after it are what the
  // end of the test compares with.
  const std::string why = GetParam().make(path, dir.path());
  const std::string before = Describe(path);
  const auto entries = FolderEntries(dir.path());

  TIniFile ini(path);
  try {
    ini.CheckReadable();
    FAIL() << "the file must count as unreadable";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to read " + path + ": " + why);
  }
  EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");
  EXPECT_TRUE(ini.ReadSections().empty());
  // Tries a single write, one through WriteInteger and a group. The try block below encloses the
  // whole group, so the refusal may come from any of its calls.
  for (const auto& write : std::vector<std::function<void()>>{
           [&] { ini.WriteString("S", "k", "v"); }, [&] { ini.WriteInteger("T", "n", 1); },
           [&] {
             ini.BeginUpdate();
             ini.WriteString("S", "k", "v");
             ini.EndUpdate();
           }}) {
    try {
      write();
      ADD_FAILURE() << "the write must be refused";
    } catch (const EIniFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
  }
  ini.BeginUpdate();
  // An open group has its own copy of what was read, so the failure has to be remembered there
  // too.
  EXPECT_THROW(ini.CheckReadable(), EIniFileError) << "a group checks what it read";
  ini.CancelUpdate();
  EXPECT_EQ(Describe(path), before);
  EXPECT_EQ(FolderEntries(dir.path()), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, IniUnreadableTest,
    ::testing::Values(UnreadableCase{"Folder",
                                     [](const std::string& path, const std::string&) {
                                       // EXPECT and not ASSERT, since ASSERT returns without a
                                       // value and this lambda has to return a string.
                                       EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
                                       // Takes the system's own text for the error, so the
                                       // comparison does not depend on its wording.
                                       return std::string(std::strerror(EISDIR));
                                     },
                                     false},
                      UnreadableCase{"Fifo",
                                     [](const std::string& path, const std::string&) {
                                       // Opening it to read would wait for a writer.
                                       EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
                                       return std::string("it is not a regular file");
                                     },
                                     false},
                      UnreadableCase{
                          "Socket",
                          [](const std::string& path, const std::string&) {
                            MakeSocketFile(path);
                            return std::string("it is not a regular file");
                          },
                          false},
                      UnreadableCase{"LinkToDevice",
                                     [](const std::string& path, const std::string&) {
                                       EXPECT_EQ(symlink("/dev/null", path.c_str()), 0);
                                       return std::string("it is not a regular file");
                                     },
                                     false},
                      UnreadableCase{"LinkLoop",
                                     [](const std::string& path, const std::string& dir) {
                                       // The two links point at each other by relative names, so
                                       // following them never arrives at a file.
                                       EXPECT_EQ(symlink("other.ini", path.c_str()), 0);
                                       EXPECT_EQ(
                                           symlink("norvane.ini", (dir + "/other.ini").c_str()), 0);
                                       return std::string(std::strerror(ELOOP));
                                     },
                                     false},
                      UnreadableCase{"DanglingLinkWithoutFolder",
                                     [](const std::string& path, const std::string& dir) {
                                       // The relative target counts from the folder of the link,
                                       // so the message has to show the full path under dir.
                                       EXPECT_EQ(symlink("gone/real.ini", path.c_str()), 0);
                                       return "it links to " + dir +
                                              "/gone/real.ini, in a folder that does not exist";
                                     },
                                     false},
                      UnreadableCase{"NoReadPermission",
                                     [](const std::string& path, const std::string&) {
                                       WriteFileBytes(path, "[S]\nk=1\n");
                                       // Leaves the owner the right to write but not to read. A
                                       // save would succeed here and lose the k=1 it could not
                                       // see.
                                       EXPECT_EQ(chmod(path.c_str(), 0200), 0);
                                       return std::string(std::strerror(EACCES));
                                     },
                                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, MissingFileIsReadable) {
  TempDir dir;
  // CheckReadable reports by throwing, so merely returning is the pass. A missing file counts as
  // an empty one.
  TIniFile(dir.file("none.ini")).CheckReadable();
  WriteFileBytes(dir.file("a.ini"), "[S]\nk=1\n");
  TIniFile(dir.file("a.ini")).CheckReadable();
}

// --- Links: reads and writes go to the file at the end of the chain, and the
// links stay links.

TEST(IniFile, DanglingLinkGetsItsTargetCreated) {
  TempDir dir;
  // The folder of the target exists here, which is what separates this link from the unreadable
  // one without a folder.
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  const std::string link = dir.file("norvane.ini");
  ASSERT_EQ(symlink("real/settings.ini", link.c_str()), 0);
  TIniFile ini(link);
  ini.CheckReadable();
  EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");
  ini.WriteString("S", "k", "v");
  EXPECT_EQ(Describe(link), "link to real/settings.ini");
  EXPECT_EQ(ReadFileBytes(dir.file("real/settings.ini")), "[S]\nk=v\n");
  // The same object now finds the file that was missing when it was first asked.
  EXPECT_EQ(ini.ReadString("S", "k", ""), "v");
  struct stat st {};
  ASSERT_EQ(stat(dir.file("real/settings.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Nothing but the finished file remains beside the target, and the folder of the link gains
  // nothing either.
  EXPECT_EQ(FolderEntries(dir.file("real")), (std::vector<std::string>{"settings.ini"}));
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"norvane.ini", "real"}));
}

TEST(IniFile, ChainsOfLinksAreFollowedToTheEnd) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
  WriteFileBytes(dir.file("b/real.ini"), "[S]\nk=1\n");
  // norvane.ini -> a/middle.ini -> ../b/real.ini, the second relative to a/.
  ASSERT_EQ(symlink("a/middle.ini", dir.file("norvane.ini").c_str()), 0);
  ASSERT_EQ(symlink("../b/real.ini", dir.file("a/middle.ini").c_str()), 0);
  TIniFile ini(dir.file("norvane.ini"));
  EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
  ini.WriteString("S", "k", "2");
  EXPECT_EQ(Describe(dir.file("norvane.ini")), "link to a/middle.ini");
  EXPECT_EQ(Describe(dir.file("a/middle.ini")), "link to ../b/real.ini");
  EXPECT_EQ(ReadFileBytes(dir.file("b/real.ini")), "[S]\nk=2\n");
  // The folder at the end of the chain holds no temporary file after the save.
  EXPECT_EQ(FolderEntries(dir.file("b")), (std::vector<std::string>{"real.ini"}));
}

// --- Temporary files that interrupted replacements left behind.

TEST(IniFile, LeftoverTemporariesOfThisFileAreRemoved) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  WriteFileBytes(path, "[S]\nk=1\n");
  // The form is a dot, the file's name, another dot and six letters or digits.
  const std::vector<std::string> leftovers = {".a.ini.AbC123", ".a.ini.000000", ".a.ini.zzzzzz"};
  for (const auto& name : leftovers) WriteFileBytes(dir.file(name), "[S]\nhalf");
  // Not ours, or not a temporary file of ours.
  std::vector<std::string> kept = {
      "a.ini",         ".a.ini.AbC12",  ".a.ini.AbC1234", ".a.ini.AbC-12", "x.a.ini.AbC123",
      ".b.ini.AbC123", ".A.INI.AbC123", ".a.ini.Dir123",  ".a.ini.Lnk123", ".a.ini.Fif123",
      ".a.ini.Emp123", ".a.ini.Lck123", "other.txt"};
  for (const auto& name : kept) {
    const std::string p = dir.file(name);
    // The next four have a well-formed name but the wrong kind or content, so the name alone must
    // not decide. The names in the list without a branch of their own mostly miss the form: five
    // or seven characters, a hyphen, a prefix, another file's name or other capitals.
    if (name == ".a.ini.Dir123") {
      ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
    } else if (name == ".a.ini.Lnk123") {
      // Following this link would reach other.txt, whose content is checked after the clean-up.
      ASSERT_EQ(symlink("other.txt", p.c_str()), 0);
    } else if (name == ".a.ini.Fif123") {
      ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    } else if (name == ".a.ini.Emp123") {
      WriteFileBytes(p, "");  // just created by a save that has not locked it yet
    } else if (name != "a.ini") {
      WriteFileBytes(p, "x");
    }
  }
  // A save in progress holds the lock on its temporary file.
  const int locked = open(dir.file(".a.ini.Lck123").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(locked, 0);
  // flock belongs to the opened file and not to the process, so the clean-up, opening the file
  // itself, meets this lock although it runs in the same process.
  ASSERT_EQ(flock(locked, LOCK_EX), 0);
  // Giving a file to another user takes root. With a different owner it must be left alone,
  // despite a matching name.
  if (geteuid() == 0) {
    WriteFileBytes(dir.file(".a.ini.Usr123"), "x");
    ASSERT_EQ(chown(dir.file(".a.ini.Usr123").c_str(), 65534, 65534), 0);
    kept.push_back(".a.ini.Usr123");
  }
  // Sorted to be compared with FolderEntries as a whole list; a name put at the end above would
  // otherwise be out of place.
  std::sort(kept.begin(), kept.end());

  TIniFile(path).RemoveLeftoverTemporaries();
  EXPECT_EQ(FolderEntries(dir.path()), kept);
  EXPECT_EQ(ReadFileBytes(path), "[S]\nk=1\n");
  EXPECT_EQ(ReadFileBytes(dir.file("other.txt")), "x");

  // Once its save has ended, the locked one goes too.
  close(locked);
  TIniFile(path).RemoveLeftoverTemporaries();
  // The lock ended with the descriptor, so this name should now be gone while the others stay.
  kept.erase(std::find(kept.begin(), kept.end(), ".a.ini.Lck123"));
  EXPECT_EQ(FolderEntries(dir.path()), kept);
}

TEST(IniFile, LeftoverTemporariesAreLookedForBesideTheLinkedFile) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  WriteFileBytes(dir.file("real/settings.ini"), "[S]\nk=1\n");
  // Saves go to the end of the link, so their temporary files carry the target's name and lie in
  // its folder.
  WriteFileBytes(dir.file("real/.settings.ini.Ab12Cd"), "half");
  WriteFileBytes(dir.file(".norvane.ini.Ab12Cd"), "not made by a save of the link");
  ASSERT_EQ(symlink("real/settings.ini", dir.file("norvane.ini").c_str()), 0);
  TIniFile(dir.file("norvane.ini")).RemoveLeftoverTemporaries();
  EXPECT_EQ(FolderEntries(dir.file("real")), (std::vector<std::string>{"settings.ini"}));
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::vector<std::string>{".norvane.ini.Ab12Cd", "norvane.ini", "real"}));
}

TEST(IniFile, CleanUpDuringSavesRemovesNothingASaveNeeds) {
  // A second start cleans up while the running instance may be saving.
  TempDir dir;
  const std::string path = dir.file("a.ini");
  // Atomic because the cleaner reads it while this thread changes it.
  std::atomic<bool> saving{true};
  std::thread cleaner([&] {
    TIniFile ini(path);
    while (saving) ini.RemoveLeftoverTemporaries();
  });
  TIniFile ini(path);
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    try {
      // The letter changes from one round to the next, so no save repeats the content before it.
      ini.WriteString("S", "k", std::string(4096, static_cast<char>('a' + i % 26)));
    } catch (const EIniFileError&) {
      // Counted rather than thrown on: leaving the loop by an exception would destroy a running
      // thread object, which ends the program.
      ++refused;
    }
  }
  // Has to come before the join, which would otherwise wait for a loop that doesn't end.
  saving = false;
  cleaner.join();
  // A clean-up that removed the temporary file of a running save would show as a refused write
  // here.
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"a.ini"}));
}

}  // namespace
