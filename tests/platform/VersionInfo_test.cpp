/*
 * Checks that a version record placed anywhere in a file is found again by searching the file's
 * bytes. The tests build records with MakeVersionRecord, set them among filler bytes and expect
 * ReadFileVersion to return the four numbers, or nothing when no complete record with a right
 * check value is there. The last two tests read real program files and compare the result with
 * ProgramVersion().
 */
#include "platform/VersionInfo.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <string>

#include "tests/support/TempDir.h"

namespace {

// Filler that is the same on each run: byte i is the seed plus 7 * i, cut to eight bits, so 'a'
// gives 97, 104, 111 and so on.
std::string Junk(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

TEST(VersionInfoTest, FindsTheRecordAnywhereInAFile) {
  TempDir dir;
  const std::string record = MakeVersionRecord({1, 0, 0, 625});
  ASSERT_EQ(record.size(), VersionRecordSize);
  // At the start, in the middle, across the boundary of the reader's pieces
  // and at the very end.
  for (std::size_t at : {std::size_t(0), std::size_t(1000), std::size_t(65536 - 10),
                         std::size_t(65536 + 65536 - 27), std::size_t(300000)}) {
    // At 65536 - 10 the record has ten bytes in one piece of the reader and the rest in the next.
    // At 300000 nothing follows it, so the end of the file must not cut the search short.
    const std::string bytes = Junk(at, 'a') + record + Junk(at == 300000 ? 0 : 5000, 'q');
    WriteFileBytes(dir.file("program"), bytes);
    const auto version = ReadFileVersion(dir.file("program"));
    ASSERT_TRUE(version.has_value()) << at;
    EXPECT_EQ(*version, (TFileVersion{1, 0, 0, 625})) << at;
  }
}

TEST(VersionInfoTest, AFileWithoutARecordHasNoVersion) {
  TempDir dir;
  WriteFileBytes(dir.file("empty"), "");
  // More than three pieces of 65536 bytes, so the search goes through several of them before it
  // gives up.
  WriteFileBytes(dir.file("plain"), Junk(200000, 'z'));
  EXPECT_FALSE(ReadFileVersion(dir.file("empty")).has_value());
  EXPECT_FALSE(ReadFileVersion(dir.file("plain")).has_value());
  EXPECT_FALSE(ReadFileVersion(dir.file("missing")).has_value());
  EXPECT_FALSE(ReadFileVersion(dir.path()).has_value());
}

TEST(VersionInfoTest, AStrayMarkIsPassedOver) {
  TempDir dir;
  const std::string good = MakeVersionRecord({2, 5, 1, 7});
  std::string stray = MakeVersionRecord({9, 9, 9, 9});
  // XOR with 0x55 flips four bits, so the byte is certain to differ from the right one.
  stray[VersionRecordSize - 1] ^= 0x55;  // a wrong check value
  std::string cut = good.substr(0, 20);  // a mark with too little after it
  // The good record comes after the spoiled one, so the search has to go on after a check that
  // fails.
  WriteFileBytes(dir.file("a"), Junk(100, 'b') + stray + Junk(50, 'c') + good);
  EXPECT_EQ(ReadFileVersion(dir.file("a")), (TFileVersion{2, 5, 1, 7}));
  WriteFileBytes(dir.file("b"), Junk(100, 'b') + stray);
  EXPECT_FALSE(ReadFileVersion(dir.file("b")).has_value());
  WriteFileBytes(dir.file("c"), Junk(100, 'b') + cut);
  EXPECT_FALSE(ReadFileVersion(dir.file("c")).has_value());
  // A changed number spoils the check value too.
  std::string changed = good;
  // The mark fills bytes 0 to 15. This changes the first byte behind it and leaves the check value
  // as it was.
  changed[16] = 3;
  WriteFileBytes(dir.file("d"), changed);
  EXPECT_FALSE(ReadFileVersion(dir.file("d")).has_value());
}

TEST(VersionInfoTest, TheRunningProgramCarriesOneRecordWithTheBuildsVersion) {
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const auto version = ReadFileVersion(self);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, ProgramVersion());
  // The mark is in the program once, in its record: the reader's own code
  // holds no copy of it.
  const std::string bytes = ReadFileBytes(self);
  // Taken from a record made at run time. Written out as a literal it would be a second copy of
  // the mark in this very program, which is the file searched.
  const std::string mark = MakeVersionRecord({}).substr(0, 16);
  const auto first = bytes.find(mark);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(bytes.find(mark, first + 1), std::string::npos);
}

TEST(VersionInfoTest, BothProgramsCarryTheBuildsVersion) {
  for (const char* name : {"norvane", "pentrop"}) {
    const std::string path = std::string(NV_BUILD_DIR) + "/" + name;
    const auto version = ReadFileVersion(path);
    // Only a file that is not there skips the test; one that exists without a version fails below.
    if (!version && !QFile::exists(QString::fromStdString(path)))
      GTEST_SKIP() << path << " not built";
    ASSERT_TRUE(version.has_value()) << path;
    EXPECT_EQ(*version, ProgramVersion()) << path;
  }
}

}  // namespace
