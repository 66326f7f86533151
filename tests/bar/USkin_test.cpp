/*
 * Tests how a skin folder is read into TSkinData, listed, swapped and replaced. SkinTest points
 * the global AppPath at a temporary folder and records message boxes, so a test first builds
 * Skins/<name> there and then loads it by name. Three outcomes are kept apart: a missing skin.ini
 * gives a box and no exception, a broken bitmap or colour raises an Exception and no box, and
 * absent keys take defaults. LoadSkin fills its target step by step, so a failure leaves it partly
 * changed, whereas ReplaceSkin changes its target only after a whole load.
 */
#include "bar/USkin.h"

#include <gtest/gtest.h>

#include <QImage>

#include <dirent.h>
#include <filesystem>
#include <functional>
#include <vector>

#include "mail/UGlobal.h"
#include "platform/Dialogs.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"

namespace {

class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LoadSkin receives only a name and finds the folder through this global, so it must be set
    // before any load.
    AppPath = program.path();
    // The lambda captures this, so TearDown has to remove it before the fixture is destroyed.
    SetMessageBoxAnswerer([this](const TMessageBoxRequest& r) {
      boxes.push_back(r.Caption + ": " + r.Text);
      // Checked for each box that appears, so a box with other flags or with an owner fails the
      // test that caused it.
      EXPECT_EQ(r.Flags, unsigned(MB_OK | MB_ICONERROR));
      EXPECT_EQ(r.Owner, nullptr);
      return IDOK;
    });
  }
  void TearDown() override {
    SetMessageBoxAnswerer({});
    AppPath.clear();
  }

  TempDir program;
  // Caption and text of each box, in the order shown. It stays empty as long as no box appears,
  // which many tests check.
  std::vector<std::string> boxes;
  TSkinData skin;
};

// Height of the shipped bitmaps.
constexpr int ShippedHeight = 26;

struct ValueCase {
  const char* name;
  // An empty string still makes a skin.ini, only one without keys. To get a folder without that
  // file, the tests pass a null pointer to MakeSkin.
  const char* ini;
  std::function<void(const TSkinData&)> check;
};

class LoadSkinValues : public SkinTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(LoadSkinValues, ReadsEveryKeyWithItsDefault) {
  MakeSkin(program.path(), "Probe", GetParam().ini);
  skin.LoadSkin("Probe");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(skin.BarHeight, ShippedHeight);
  GetParam().check(skin);
}

// These values hold both for a skin.ini without font keys and for a TSkinData that has never
// loaded a skin.
void ExpectDefaultFont(const TFont& font) {
  EXPECT_EQ(font.Name, "Tahoma");
  EXPECT_EQ(font.Size, 10);
  EXPECT_EQ(font.Color, clBlack);
  EXPECT_FALSE(font.HasStyle(TFontStyle::fsBold));
  EXPECT_FALSE(font.HasStyle(TFontStyle::fsItalic));
  EXPECT_FALSE(font.HasStyle(TFontStyle::fsUnderline));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LoadSkinValues,
    ::testing::Values(
        ValueCase{"NoKeysAtAll", "",
                  [](const TSkinData& s) {
                    for (int w :
                         {s.MoveBarWidth, s.SizeBarWidth, s.LeftArrowWidth, s.RightArrowWidth,
                          s.FirstArrowWidth, s.LastArrowWidth, s.DropdownWidth, s.MenuButtonWidth,
                          s.ButtonStateWidth, s.BorderLeft, s.BorderRight, s.BorderTop,
                          s.BorderBottom, s.ErrorWidth})
                      EXPECT_EQ(w, 0);
                    for (TColor c :
                         {s.MenuBorderColor, s.MenuSeparatorColor, s.MenuNormalColor,
                          s.MenuNormalBorderColor, s.MenuSelectedColor, s.MenuSelectedBorderColor})
                      EXPECT_EQ(c, 0u);
                    for (const TFont* f : {&s.ButtonFont, &s.MenuNormalFont, &s.MenuSelectedFont,
                                           &s.MenuDisabledFont})
                      ExpectDefaultFont(*f);
                    // The bitmaps are files of their own and load even when the ini is empty.
                    EXPECT_FALSE(s.ArrowsBitmap.Empty());
                    EXPECT_FALSE(s.ErrorBitmap.Empty());
                  }},
        ValueCase{"Widths",
                  "[Arrows]\nMoveBar.Width=0x10\nSizeBar.Width=$8\nLeftArrow.Width=11\n"
                  "RightArrow.Width=12\nFirstArrow.Width=13\nLastArrow.Width=14\n"
                  "Dropdown.Width=wide\n[MenuButton]\nWidth=30\n[Button]\nWidth=40\n"
                  "Border.Left=9\nBorder.Right=8\nBorder.Top=3\nBorder.Bottom=-2\n"
                  "[Error]\nWidth=24\n",
                  [](const TSkinData& s) {
                    // Hexadecimal is accepted in two spellings: 0x10 gives 16 and $8 gives 8.
                    EXPECT_EQ(s.MoveBarWidth, 16);
                    EXPECT_EQ(s.SizeBarWidth, 8);
                    EXPECT_EQ(s.LeftArrowWidth, 11);
                    EXPECT_EQ(s.RightArrowWidth, 12);
                    EXPECT_EQ(s.FirstArrowWidth, 13);
                    EXPECT_EQ(s.LastArrowWidth, 14);
                    // "wide" is no number and falls back to 0 without an error, unlike a bad piece
                    // of a colour, which raises.
                    EXPECT_EQ(s.DropdownWidth, 0);
                    EXPECT_EQ(s.MenuButtonWidth, 30);
                    EXPECT_EQ(s.ButtonStateWidth, 40);
                    EXPECT_EQ(s.BorderLeft, 9);
                    EXPECT_EQ(s.BorderRight, 8);
                    EXPECT_EQ(s.BorderTop, 3);
                    // Negative numbers are kept as they are, not raised to 0.
                    EXPECT_EQ(s.BorderBottom, -2);
                    EXPECT_EQ(s.ErrorWidth, 24);
                  }},
        ValueCase{"Colours",
                  "[Menu]\nBorder.Color=255 0 0\nSeperator.Color=0 0 255\n"
                  "Normal.Color=300 0 0\nNormal.BorderColor=1 2 3 extra pieces\n"
                  "Selected.Color=-1 0x10 0\nSelected.BorderColor=255 128 0\n",
                  [](const TSkinData& s) {
                    // TColor keeps red in the lowest byte: "255 0 0" is 0x0000FF, and "255 128 0"
                    // below is 0x0080FF.
                    EXPECT_EQ(s.MenuBorderColor, 0x0000FFu);
                    // The key that is read is spelled "Seperator.Color"; the next case shows that
                    // "Separator.Color" leaves the colour at 0.
                    EXPECT_EQ(s.MenuSeparatorColor, 0xFF0000u);
                    // Only the low byte of a piece counts: 300 - 256 = 44. In the same way the -1
                    // of Selected.Color becomes 255.
                    EXPECT_EQ(s.MenuNormalColor, 44u);
                    // Whatever follows the third piece is ignored, even if it is not a number.
                    EXPECT_EQ(s.MenuNormalBorderColor, RGB(1, 2, 3));
                    EXPECT_EQ(s.MenuSelectedColor, RGB(255, 16, 0));
                    EXPECT_EQ(s.MenuSelectedBorderColor, 0x0080FFu);
                  }},
        ValueCase{"SeparatorKeyAsSpelledInSkins", "[Menu]\nSeparator.Color=255 255 255\n",
                  [](const TSkinData& s) { EXPECT_EQ(s.MenuSeparatorColor, 0u); }},
        ValueCase{"Fonts",
                  "[Button]\nFont.Name=DejaVu Sans\nFont.Size=8\nFont.Color=10 20 30\n"
                  "Font.Italic=1\n[Menu]\nSelected.Font.Bold=1\nSelected.Font.Underline=2\n"
                  "Disabled.Font.Bold=yes\nDisabled.Font.Size=big\nNormal.Font.Name=Sans\n",
                  [](const TSkinData& s) {
                    EXPECT_EQ(s.ButtonFont.Name, "DejaVu Sans");
                    EXPECT_EQ(s.ButtonFont.Size, 8);
                    EXPECT_EQ(s.ButtonFont.Color, RGB(10, 20, 30));
                    EXPECT_TRUE(s.ButtonFont.HasStyle(TFontStyle::fsItalic));
                    EXPECT_FALSE(s.ButtonFont.HasStyle(TFontStyle::fsBold));
                    EXPECT_TRUE(s.MenuSelectedFont.HasStyle(TFontStyle::fsBold));
                    // The value 2 switches the style on just as 1 does.
                    EXPECT_TRUE(s.MenuSelectedFont.HasStyle(TFontStyle::fsUnderline));
                    EXPECT_FALSE(s.MenuSelectedFont.HasStyle(TFontStyle::fsItalic));
                    // "yes" and "big" are not numbers, so bold stays off and the size stays 10.
                    ExpectDefaultFont(s.MenuDisabledFont);
                    EXPECT_EQ(s.MenuNormalFont.Name, "Sans");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  const char* ini;
  // A null pointer leaves the bitmaps untouched, for the cases whose fault is in the ini.
  const char* brokenBitmap;  // replaced by a file of these bytes, or removed when empty
  // A std::string carries its own length, so the zero bytes of AbsurdBitmap reach the file.
  std::string brokenBytes;
  const char* fault;   // part of the error text
  // False for faults in arrows.bmp and menubutton.bmp, which turn up before the menu button's
  // width is read. Faults in button.bmp or in a colour come after it, so the 30 stays.
  bool menuWidthRead;  // the steps before the failure kept their values
};

class LoadSkinFailures : public SkinTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoadSkinFailures, RaiseAndKeepWhatWasReadBefore) {
  const auto& c = GetParam();
  MakeSkin(program.path(), "Probe", c.ini);
  if (c.brokenBitmap) {
    const std::string path = program.path() + "/Skins/Probe/" + c.brokenBitmap;
    if (!c.brokenBytes.empty())
      WriteFileBytes(path, c.brokenBytes);
    else
      std::filesystem::remove(path);
  }
  try {
    skin.LoadSkin("Probe");
    // FAIL leaves the test body, so the checks below run only after an exception.
    FAIL() << "loaded";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(c.fault), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(skin.BarHeight, ShippedHeight);
  EXPECT_EQ(skin.MenuButtonWidth, c.menuWidthRead ? 30 : 0);
  // ProbeIni asks for 1 1 1 here, so a 0 shows that loading stopped before it reached this colour.
  EXPECT_EQ(skin.MenuSelectedColor, 0u);
}

// One value that is read before button.bmp and one that is read after it, to show how far a load
// came.
constexpr const char* ProbeIni = "[MenuButton]\nWidth=30\n[Menu]\nSelected.Color=1 1 1\n";
// A bitmap header that claims 100000 x 100000 pixels of 24 bits, in a file
// of 60 bytes.
std::string AbsurdBitmap() {
  // The headers take 54 of the 60 bytes, which leaves 6 for pixels.
  std::string b(60, '\0');
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    // Lowest byte first, as the format demands: 100000 is 0x186A0 and is written as A0 86 01 00.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 255);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 60);
  put32(10, 54);
  put32(14, 40);
  // With the height below, the claimed pixels would take 100000 * 100000 * 3 = 30,000,000,000
  // bytes. The loader is expected to reject this with "too large".
  put32(18, 100000);
  put32(22, 100000);
  b[26] = 1;
  b[28] = 24;
  return b;
}

// A colour is split at each single blank, so "1 2  3" contains an empty piece and raises rather
// than skipping it. Fewer than three pieces, or an empty value, raise the other message, which
// quotes the whole value.
INSTANTIATE_TEST_SUITE_P(
    Faults, LoadSkinFailures,
    ::testing::Values(
        FailureCase{"MissingButtonBitmap", ProbeIni, "button.bmp", "", "button.bmp", true},
        FailureCase{"ArrowsNotABitmap", ProbeIni, "arrows.bmp", "GIF89a", "arrows.bmp", false},
        FailureCase{"AbsurdHeaderDimensions", ProbeIni, "menubutton.bmp", AbsurdBitmap(),
                    "too large", false},
        FailureCase{"ColourPieceNoNumber", "[MenuButton]\nWidth=30\n[Menu]\nBorder.Color=255 x 0\n",
                    nullptr, "", "'x' is not a valid integer value", true},
        FailureCase{"ColourLeadingBlank", "[MenuButton]\nWidth=30\n[Menu]\nNormal.Color=1 2  3\n",
                    nullptr, "", "'' is not a valid integer value", true},
        FailureCase{"ColourTooFewPieces", "[MenuButton]\nWidth=30\n[Button]\nFont.Color=255 0\n",
                    nullptr, "", "'255 0' is not a valid colour", true},
        FailureCase{"ColourEmpty", "[MenuButton]\nWidth=30\n[Menu]\nSelected.BorderColor=\n",
                    nullptr, "", "'' is not a valid colour", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SkinTest, AFolderWithoutSkinIniShowsItsBoxAndChangesNothing) {
  MakeSkin(program.path(), "Good", "[MenuButton]\nWidth=30\n");
  MakeSkin(program.path(), "NoIni", nullptr);
  MakeSkin(program.path(), "IniIsAFolder", nullptr);
  // A folder that bears the file's name does not count as a skin.ini.
  std::filesystem::create_directories(program.path() + "/Skins/IniIsAFolder/skin.ini");
  skin.LoadSkin("Good");
  skin.LoadSkin("NoIni");
  skin.LoadSkin("Gone");
  skin.LoadSkin("IniIsAFolder");
  // One box for each of the three loads after "Good", and no exception; the values of "Good" must
  // survive all three.
  EXPECT_EQ(boxes, std::vector<std::string>(3, "Error: The specified skin does not exist!"));
  EXPECT_EQ(skin.MenuButtonWidth, 30);
  EXPECT_EQ(skin.BarHeight, ShippedHeight);
}

TEST_F(SkinTest, TheShippedSkinsLoadWhole) {
  for (const char* name : {"Default", "Daylight"}) {
    CopyShippedSkin(program.path(), name, name);
    // A new object in each round, so the second skin cannot pass on values left by the first.
    TSkinData shipped;
    shipped.LoadSkin(name);
    SCOPED_TRACE(name);
    // A folder without skin.ini would only show a box and not throw, so this check is needed to
    // notice it.
    EXPECT_TRUE(boxes.empty());
    EXPECT_GT(shipped.BarHeight, 0);
    // Every strip is as high as the bar and as wide as its states.
    for (const TBitmap* b : {&shipped.ArrowsBitmap, &shipped.MenuButtonBitmap,
                             &shipped.ButtonBitmap, &shipped.ErrorBitmap})
      EXPECT_GE(b->Height(), shipped.BarHeight);
    // The move bar and the size bar have one state each, the other five elements three. A sum that
    // does not match would shift the offsets at which the painter finds its states.
    EXPECT_EQ(shipped.ArrowsBitmap.Width(),
              shipped.MoveBarWidth + shipped.SizeBarWidth +
                  3 * (shipped.LeftArrowWidth + shipped.RightArrowWidth + shipped.FirstArrowWidth +
                       shipped.LastArrowWidth + shipped.DropdownWidth));
    EXPECT_EQ(shipped.MenuButtonBitmap.Width(), 3 * shipped.MenuButtonWidth);
    EXPECT_EQ(shipped.ButtonBitmap.Width(), 3 * shipped.ButtonStateWidth);
    EXPECT_EQ(shipped.ErrorBitmap.Width(), 3 * shipped.ErrorWidth);
    // Something must remain between the two borders of a button state.
    EXPECT_GT(shipped.ButtonStateWidth - shipped.BorderLeft - shipped.BorderRight, 0);
    EXPECT_NE(shipped.MenuSelectedColor, shipped.MenuNormalColor);
  }
}

// The entries of folder without "." and "..", as the file system lists them.
std::vector<std::string> SystemOrder(const std::string& folder) {
  // The folder must exist. Entries are collected in the order readdir returns them, unsorted, and
  // the caller picks the names it wants.
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* e = readdir(dir)) names.push_back(e->d_name);
  closedir(dir);
  return names;
}

TEST_F(SkinTest, ListingKeepsNamesWithoutExtensionInTheSystemsOrder) {
  const std::string skins = program.path() + "/Skins";
  for (const char* folder : {"Default", "Blue", "old.skin", "Zebra"})
    std::filesystem::create_directories(skins + "/" + folder);
  WriteFileBytes(skins + "/notes.txt", "");
  WriteFileBytes(skins + "/README", "");
  std::vector<std::string> expected;
  // The order differs between file systems, so the expected list is built from the same source
  // rather than written down. The dot alone decides what is dropped: the plain file README is
  // listed, while the folder old.skin is not.
  for (const auto& name : SystemOrder(skins))
    if (name == "Default" || name == "Blue" || name == "Zebra" || name == "README")
      expected.push_back(name);
  EXPECT_EQ(ListSkins(skins), expected);
  // A missing folder gives an empty list, not an exception.
  EXPECT_TRUE(ListSkins(program.path() + "/Missing").empty());
}

TEST_F(SkinTest, ModuleStartUpListsTheSkinsFolderAndShutDownEmptiesIt) {
  MakeSkin(program.path(), "Default", "");
  // The Skins folder and AppPath must be in place before this call, which does the listing.
  USkinInitialization();
  ASSERT_NE(SkinData, nullptr);
  // Start-up lists the skins but loads none, so SkinData still has the values of a new object.
  EXPECT_EQ(SkinData->BarHeight, 0);
  EXPECT_TRUE(SkinData->BackgroundBitmap.Empty());
  ExpectDefaultFont(SkinData->ButtonFont);
  EXPECT_EQ(SkinNames, std::vector<std::string>{"Default"});
  USkinFinalization();
  EXPECT_EQ(SkinData, nullptr);
  EXPECT_TRUE(SkinNames.empty());
}

// Every value, bitmap and font of a against b.
void ExpectSameSkin(const TSkinData& a, const TSkinData& b) {
  // Index i pairs the two arrays, so both must name the fields in the same order. A value added to
  // TSkinData is compared only once it stands in both.
  const int aInts[] = {a.BarHeight,       a.MoveBarWidth,     a.SizeBarWidth,   a.LeftArrowWidth,
                       a.RightArrowWidth, a.FirstArrowWidth,  a.LastArrowWidth, a.DropdownWidth,
                       a.MenuButtonWidth, a.ButtonStateWidth, a.BorderLeft,     a.BorderRight,
                       a.BorderTop,       a.BorderBottom,     a.ErrorWidth};
  const int bInts[] = {b.BarHeight,       b.MoveBarWidth,     b.SizeBarWidth,   b.LeftArrowWidth,
                       b.RightArrowWidth, b.FirstArrowWidth,  b.LastArrowWidth, b.DropdownWidth,
                       b.MenuButtonWidth, b.ButtonStateWidth, b.BorderLeft,     b.BorderRight,
                       b.BorderTop,       b.BorderBottom,     b.ErrorWidth};
  for (std::size_t i = 0; i < std::size(aInts); ++i) EXPECT_EQ(aInts[i], bInts[i]) << "value " << i;
  const TColor aColors[] = {a.MenuBorderColor,   a.MenuSeparatorColor,
                            a.MenuNormalColor,   a.MenuNormalBorderColor,
                            a.MenuSelectedColor, a.MenuSelectedBorderColor};
  const TColor bColors[] = {b.MenuBorderColor,   b.MenuSeparatorColor,
                            b.MenuNormalColor,   b.MenuNormalBorderColor,
                            b.MenuSelectedColor, b.MenuSelectedBorderColor};
  for (std::size_t i = 0; i < std::size(aColors); ++i)
    EXPECT_EQ(aColors[i], bColors[i]) << "colour " << i;
  EXPECT_TRUE(a.ButtonFont == b.ButtonFont);
  EXPECT_TRUE(a.MenuNormalFont == b.MenuNormalFont);
  EXPECT_TRUE(a.MenuSelectedFont == b.MenuSelectedFont);
  EXPECT_TRUE(a.MenuDisabledFont == b.MenuDisabledFont);
  // QImage compares size and pixels here, so two separately loaded copies of one file are equal.
  EXPECT_TRUE(a.BackgroundBitmap.Image == b.BackgroundBitmap.Image);
  EXPECT_TRUE(a.ArrowsBitmap.Image == b.ArrowsBitmap.Image);
  EXPECT_TRUE(a.MenuButtonBitmap.Image == b.MenuButtonBitmap.Image);
  EXPECT_TRUE(a.ButtonBitmap.Image == b.ButtonBitmap.Image);
  EXPECT_TRUE(a.ErrorBitmap.Image == b.ErrorBitmap.Image);
}

// Two skins that differ in every value: the shipped Default, and one with
// other numbers, colours, fonts and a taller background.
constexpr const char* OtherIni =
    "[Arrows]\nMoveBar.Width=1\nSizeBar.Width=2\nLeftArrow.Width=3\nRightArrow.Width=4\n"
    "FirstArrow.Width=5\nLastArrow.Width=6\nDropdown.Width=7\n[MenuButton]\nWidth=8\n"
    "[Button]\nWidth=9\nBorder.Left=1\nBorder.Right=1\nBorder.Top=1\nBorder.Bottom=1\n"
    "Font.Name=Other\nFont.Size=20\n[Error]\nWidth=11\n[Menu]\nBorder.Color=1 1 1\n"
    "Seperator.Color=2 2 2\nNormal.Color=3 3 3\nNormal.BorderColor=4 4 4\n"
    "Selected.Color=5 5 5\nSelected.BorderColor=6 6 6\nNormal.Font.Size=21\n"
    "Selected.Font.Size=22\nDisabled.Font.Size=23\n";

void MakeOtherSkin(const std::string& programFolder, const std::string& name) {
  // Comes first because it makes the folder into which the image is saved; the image then takes
  // the place of background.bmp.
  MakeSkin(programFolder, name, OtherIni);
  QImage tall(4, 40, QImage::Format_RGB32);
  tall.fill(Qt::darkCyan);
  // A failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_TRUE(tall.save(
      QString::fromStdString(programFolder + "/Skins/" + name + "/background.bmp"), "BMP"));
}

TEST_F(SkinTest, SwapExchangesEveryValueBitmapAndFont) {
  CopyShippedSkin(program.path(), "Default", "Default");
  MakeOtherSkin(program.path(), "Other");
  // The last two are loaded separately and never swapped, so they can serve as the measure for a
  // and b.
  TSkinData a, b, defaultSkin, otherSkin;
  a.LoadSkin("Default");
  b.LoadSkin("Other");
  defaultSkin.LoadSkin("Default");
  otherSkin.LoadSkin("Other");
  // If both skins were alike, a Swap that does nothing would pass the comparisons below.
  ASSERT_NE(defaultSkin.BarHeight, otherSkin.BarHeight);
  const TBitmap* button = &a.ButtonBitmap;
  const TFont* font = &a.ButtonFont;
  a.Swap(b);
  ExpectSameSkin(a, otherSkin);
  ExpectSameSkin(b, defaultSkin);
  // What the painter and the menus hold on to stays where it was.
  EXPECT_EQ(&a.ButtonBitmap, button);
  EXPECT_EQ(&a.ButtonFont, font);
  // The address is the old one, yet the font behind it now comes from the other skin.
  EXPECT_EQ(a.ButtonFont.Name, "Other");
}

TEST_F(SkinTest, ReplaceSkinTakesANewSkinOnlyWhenItLoadsWhole) {
  CopyShippedSkin(program.path(), "Default", "Default");
  MakeOtherSkin(program.path(), "Other");
  // Each broken skin would change the arrows' widths before it fails.
  const char* brokenIni = "[Arrows]\nMoveBar.Width=99\n[Menu]\nBorder.Color=1 x 1\n";
  MakeSkin(program.path(), "BadColour", brokenIni);
  MakeSkin(program.path(), "NoButton", "[Arrows]\nMoveBar.Width=99\n");
  std::filesystem::remove(program.path() + "/Skins/NoButton/button.bmp");
  MakeSkin(program.path(), "NoIni", nullptr);

  TSkinData reference;
  reference.LoadSkin("Default");
  // Fatal, because every later comparison assumes that skin holds "Default".
  ASSERT_TRUE(ReplaceSkin(skin, "Default"));
  ExpectSameSkin(skin, reference);

  for (const char* broken : {"BadColour", "NoButton"}) {
    SCOPED_TRACE(broken);
    // The exception passes through to the caller, and the comparison after it shows that the 99
    // never reached skin.
    EXPECT_THROW(ReplaceSkin(skin, broken), Exception);
    ExpectSameSkin(skin, reference);
  }
  EXPECT_TRUE(boxes.empty());
  // A missing skin.ini or folder is reported by the return value and a box, not by an exception.
  EXPECT_FALSE(ReplaceSkin(skin, "NoIni"));
  EXPECT_FALSE(ReplaceSkin(skin, "Gone"));
  EXPECT_EQ(boxes, std::vector<std::string>(2, "Error: The specified skin does not exist!"));
  ExpectSameSkin(skin, reference);

  TSkinData other;
  other.LoadSkin("Other");
  // After four failed attempts the same object must still accept a good skin.
  ASSERT_TRUE(ReplaceSkin(skin, "Other"));
  ExpectSameSkin(skin, other);
  EXPECT_EQ(skin.BarHeight, 40);
}

}  // namespace
