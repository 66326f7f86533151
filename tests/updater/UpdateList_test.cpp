/*
 * Pins down how the text of an update list is taken apart and checked. A body passes from
 * UnwrapValue to ListLines and then line by line to ParseEntry, which yields the fields as text;
 * DecodeHex, ParseFileSize and ParseVersionNumber judge those fields separately, so an entry can
 * parse and still hold a useless version, size or digest. FoldVersion turns a four-part program
 * version into the kind of number that entries offer. CheckEntryName decides whether a name stays
 * within the program folder.
 */
#include "updater/UpdateList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "updater/UpdateSignature.h"

namespace {

TEST(UpdateListTest, UnwrapsTheValueElementOnlyWhenItIsClosed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<value>a|1|/a</value>", "a|1|/a"},
      {"junk<value>x</value>more</value>", "x"},
      {"</value><value>y</value>", "y"},
      // Without "</value>" the whole body counts, tag included.
      {"<value>a|1|/a\n", "<value>a|1|/a\n"},
      {"a|1|/a</value>", "a|1|/a</value>"},
      {"", ""},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(UnwrapValue(body), text) << body;
  // The unclosed tag becomes part of the first entry's file name, while the text still splits into
  // two lines.
  const auto lines = ListLines(UnwrapValue("<value>norvane|16|/n\nhelp|16|/h\n"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ParseEntry(lines[0])->File, "<value>norvane");
}

TEST(UpdateListTest, ServerErrorsBeginWithErrorColonExactly) {
  EXPECT_TRUE(IsServerError("Error: the server is down for maintenance"));
  EXPECT_TRUE(IsServerError("Error:"));
  EXPECT_FALSE(IsServerError("error: lower case"));
  EXPECT_FALSE(IsServerError(" Error: indented"));
  EXPECT_FALSE(IsServerError("norvane|16|/n"));
}

TEST(UpdateListTest, LinesEndInLfOutsideQuotesAndKeepTheirCr) {
  // The LF between /b and c lies in quotes and does not split the second entry, the empty line
  // counts as one, and the last needs no LF: four lines.
  const auto lines = ListLines("a|1|/a\r\nb|2|\"/b\nc\"\n\nlast|3|/l");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a|1|/a\r");
  EXPECT_EQ(lines[1], "b|2|\"/b\nc\"");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "last|3|/l");
  EXPECT_EQ(ParseEntry(lines[0])->Path, "/a\r");
}

// Each call cuts the field and its separator off the string it is given, so repeated calls walk
// along a line. The last field is returned without being removed, so an empty string cannot serve
// as the sign that a line is used up.
TEST(UpdateListTest, NextFieldTakesTheTextBeforeTheSeparator) {
  std::string line = "norvane|16|/files/norvane";
  EXPECT_EQ(NextField(line), "norvane");
  EXPECT_EQ(line, "16|/files/norvane");
  EXPECT_EQ(NextField(line), "16");
  EXPECT_EQ(NextField(line), "/files/norvane");
  EXPECT_EQ(line, "/files/norvane");  // no separator left: the line stays
  std::string empty;
  EXPECT_EQ(NextField(empty), "");
  std::string lead = "|x";
  EXPECT_EQ(NextField(lead), "");
  EXPECT_EQ(lead, "x");
}

TEST(UpdateListTest, EntriesOfTwoThreeFourAndMoreFields) {
  struct Case {
    std::string Line, File, Version, Path, Digest;
    std::string Size = {};
  };
  const std::string d(64, 'a');
  // In the first case the last field is left in place, as NextField does, so 16 comes out as the
  // path too. Fields after the fifth are dropped.
  const std::vector<Case> cases = {
      {"norvane|16", "norvane", "16", "16", ""},
      {"norvane|16|/n", "norvane", "16", "/n", ""},
      {"norvane|16|/n|" + d, "norvane", "16", "/n", d},
      {"norvane|16|/n|" + d + "|1234", "norvane", "16", "/n", d, "1234"},
      {"norvane|16|/n|" + d + "|1234\r", "norvane", "16", "/n", d, "1234\r"},
      {"norvane|16|/n|" + d + "|later|fields", "norvane", "16", "/n", d, "later"},
      {"norvane|16|/n|" + d + "\r", "norvane", "16", "/n", d + "\r"},
      {"|||", "", "", "", ""},
      {"||||", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto e = ParseEntry(c.Line);
    ASSERT_TRUE(e.has_value()) << c.Line;
    EXPECT_EQ(e->File, c.File) << c.Line;
    EXPECT_EQ(e->VersionText, c.Version) << c.Line;
    EXPECT_EQ(e->Path, c.Path) << c.Line;
    EXPECT_EQ(e->Digest, c.Digest) << c.Line;
    EXPECT_EQ(e->SizeText, c.Size) << c.Line;
  }
  EXPECT_FALSE(ParseEntry("just a comment").has_value());
  // A CR after the digest does not spoil it.
  EXPECT_TRUE(DecodeHex(d + "\r", 32).has_value());
  EXPECT_FALSE(DecodeHex(d.substr(1), 32).has_value());
  EXPECT_FALSE(DecodeHex(d.substr(2) + "zz", 32).has_value());
}

TEST(UpdateListTest, SizeFieldsAreWholeNumbersOfBytes) {
  EXPECT_EQ(ParseFileSize("0"), 0);
  EXPECT_EQ(ParseFileSize("1234"), 1234);
  EXPECT_EQ(ParseFileSize("1234\r"), 1234);
  EXPECT_EQ(ParseFileSize(" 5000000000 "), 5000000000);
  // This is 2 to the power of 62, the largest size accepted; one more is among the refused texts
  // below.
  EXPECT_EQ(ParseFileSize("4611686018427387904"), INT64_C(4611686018427387904));
  for (const char* bad : {"", "\r", "-1", "+5", "1.5", "12 34", "0x10", "4611686018427387905",
                          "99999999999999999999999"})
    EXPECT_FALSE(ParseFileSize(bad).has_value()) << bad;
}

TEST(UpdateListTest, VersionFieldsAreSigned32BitDecimals) {
  EXPECT_EQ(ParseVersionNumber("16"), 16);
  EXPECT_EQ(ParseVersionNumber("-5"), -5);
  EXPECT_EQ(ParseVersionNumber("+7"), 7);
  EXPECT_EQ(ParseVersionNumber("2147483647"), 2147483647);
  EXPECT_EQ(ParseVersionNumber("-2147483648"), INT32_MIN);
  // Unlike a size, a version may carry a sign but no space or CR around it.
  for (const char* bad :
       {"", "-", "abc", "16\r", " 16", "1.0", "2147483648", "99999999999999999999"})
    EXPECT_FALSE(ParseVersionNumber(bad).has_value()) << bad;
}

TEST(UpdateListTest, FoldedVersionsJoinTheFourParts) {
  EXPECT_EQ(FoldVersion({0, 0, 1, 5}), 15);
  EXPECT_EQ(FoldVersion({0, 1, 2, 3}), 123);
  EXPECT_EQ(FoldVersion({1, 0, 0, 625}), 100625);
  // Different versions can fold to the same number.
  EXPECT_EQ(FoldVersion({0, 0, 1, 25}), 125);
  EXPECT_EQ(FoldVersion({0, 0, 12, 5}), 125);
  EXPECT_EQ(FoldVersion({0, 0, 0, 0}), 0);
  // Joined, these make a number of twenty digits, so there is no result rather than a wrapped one.
  EXPECT_FALSE(FoldVersion({65535, 65535, 65535, 65535}).has_value());
}

TEST(UpdateListTest, EntryNamesMustStayInTheProgramFolder) {
  namespace fs = std::filesystem;
  TempDir outside;
  TempDir dir;
  fs::create_directory(dir.file("help"));
  // One link leads out of the folder and the next stays in it, so the check has to follow links
  // and cannot go by the name's text alone.
  fs::create_directory_symlink(outside.path(), dir.file("away"));
  fs::create_directory_symlink(dir.file("help"), dir.file("docs"));
  const std::vector<std::pair<std::string, bool>> cases = {
      {"norvane", true},           {"help/norvane.chm", true},
      {"docs/norvane.chm", true},  // a link that stays inside
      {"new/folder/file", true},   // folders that do not exist yet
      {"./norvane", true},         {"", false},
      {"/etc/passwd", false},      {"../norvane", false},
      {"help/../../x", false},     {"help/..", false},
      {"C:norvane", false},        {"c:/windows", false},
      {"nor\nvane", false},        {"nor\x7fvane", false},
      {"tab\there", false},        {"away/file", false},  // a link that leads out
      {"away/deeper/file", false},
  };
  // CheckEntryName returns the problem it found, and an empty result means that the name is
  // allowed.
  for (const auto& [name, allowed] : cases)
    EXPECT_EQ(CheckEntryName(dir.path(), name).empty(), allowed) << name;
}

}  // namespace
