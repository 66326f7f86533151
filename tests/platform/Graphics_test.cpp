/*
 * Checks colours, fonts and bitmaps against their Qt counterparts. The colour tests convert TColor
 * values to QColor and back and compare their text; the scheme colours are looked up in a palette
 * built so that a wrong group or role shows. The bitmap tests build file bytes in memory with
 * Bitmap, write them to a temporary folder and load them from there. A load either yields the
 * expected size and first pixel or throws an EInvalidGraphic, and a failed load leaves the bitmap
 * as it was.
 */
#include "platform/Graphics.h"

#include <gtest/gtest.h>
#include <QGuiApplication>

#include <cstdint>
#include <string>

#include "tests/support/TempDir.h"

namespace {

// Appends the low byte first, as bitmap files store numbers, and drops what lies above 16 bits:
// 0x1234 becomes 34 12.
void Put16(std::string& b, std::uint32_t v) {
  b += static_cast<char>(v & 255);
  b += static_cast<char>((v >> 8) & 255);
}

// Low half first, so 54 is written as the bytes 36 00 00 00.
void Put32(std::string& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A 24-bit Windows bitmap file whose header claims width x height; pixelBytes
// of pixel data follow (each pixel 0x40 0x80 0xC0, i.e. blue, green, red).
std::string Bitmap(std::int32_t width, std::int32_t height, std::size_t pixelBytes) {
  std::string b = "BM";
  // The file size: 14 bytes of file header, 40 of picture header, then the pixels. With 24 pixel
  // bytes that is 78. It follows pixelBytes and not the claimed width and height, so the two can
  // disagree.
  Put32(b, static_cast<std::uint32_t>(54 + pixelBytes));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  // A negative height marks rows stored from the top down. The cast keeps its bit pattern, so -2
  // is written as 0xFFFFFFFE.
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, 24);
  // Six zero fields of four bytes bring the 30 bytes so far to the 54 announced as the start of
  // the pixels.
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  // The three-byte pattern runs on through the row padding. A padded row of 12 bytes is a multiple
  // of 3, so the second row starts with 0x40 again.
  for (std::size_t i = 0; i < pixelBytes; ++i) b += static_cast<char>("\x40\x80\xC0"[i % 3]);
  return b;
}

// Rows of 3 pixels (9 bytes) are padded to 12.
constexpr std::size_t Rows2x3 = 2 * 12;

}  // namespace

TEST(Color, KeepsRedInTheLowestByte) {
  EXPECT_EQ(RGB(255, 0, 0), 0x0000FFu);
  EXPECT_EQ(RGB(0, 0, 255), 0xFF0000u);
  // A component keeps its low eight bits: 300 - 256 = 44.
  EXPECT_EQ(RGB(300, 0, 0), 44u);
  EXPECT_EQ(ColorToQColor(RGB(255, 128, 0)), QColor(255, 128, 0));
  EXPECT_EQ(QColorToColor(QColor(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_FALSE(ColorToQColor(clNone).isValid());
}

struct ColorCase {
  const char* name;
  TColor color;
  QColor expected;  // invalid: no colour to paint
  const char* text;
};

class ColorConversion : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorConversion, GivesTheQtColourAndTheName) {
  const auto& c = GetParam();
  EXPECT_EQ(ColorToQColor(c.color), c.expected);
  EXPECT_EQ(ColorToString(c.color), c.text);
  // The way back is checked for paintable colours alone. An invalid QColor turns into clNone, so
  // clDefault, for one, could not come back as itself.
  if (c.expected.isValid()) {
    EXPECT_EQ(QColorToColor(c.expected), c.color);
  }
}

// A value without a name is shown as "$" and eight hex digits. In 0x00123456 the lowest byte,
// 0x56, is red and 0x12 is blue. Scheme number 25 is 0x19, hence "$FF000019"; it has neither a
// name nor a colour to paint.
INSTANTIATE_TEST_SUITE_P(
    Values, ColorConversion,
    ::testing::Values(ColorCase{"Black", clBlack, QColor(0, 0, 0), "clBlack"},
                      ColorCase{"Maroon", clMaroon, QColor(128, 0, 0), "clMaroon"},
                      ColorCase{"Navy", clNavy, QColor(0, 0, 128), "clNavy"},
                      ColorCase{"Olive", clOlive, QColor(128, 128, 0), "clOlive"},
                      ColorCase{"Teal", clTeal, QColor(0, 128, 128), "clTeal"},
                      ColorCase{"Silver", clSilver, QColor(192, 192, 192), "clSilver"},
                      ColorCase{"Red", clRed, QColor(255, 0, 0), "clRed"},
                      ColorCase{"Blue", clBlue, QColor(0, 0, 255), "clBlue"},
                      ColorCase{"Aqua", clAqua, QColor(0, 255, 255), "clAqua"},
                      ColorCase{"White", clWhite, QColor(255, 255, 255), "clWhite"},
                      ColorCase{"Unnamed", 0x00123456, QColor(0x56, 0x34, 0x12), "$00123456"},
                      ColorCase{"None", clNone, QColor(), "clNone"},
                      ColorCase{"Default", clDefault, QColor(), "clDefault"},
                      ColorCase{"TopByte", 0x01000000, QColor(), "$01000000"},
                      ColorCase{"UnusedSchemeNumber", clSystemColor | 25, QColor(), "$FF000019"},
                      ColorCase{"SchemeNumberTooHigh", clSystemColor | 0x1F, QColor(),
                                "$FF00001F"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorConversion, NoColourStaysNoColour) {
  EXPECT_EQ(QColorToColor(QColor()), clNone);
  EXPECT_FALSE(ColorToQColor(QColorToColor(QColor())).isValid());
  // Transparency has no place in the stored value.
  EXPECT_EQ(QColorToColor(QColor(1, 2, 3, 4)), RGB(1, 2, 3));
}

struct SchemeCase {
  // Serves both as the name of the test and as the text ColorToString must return.
  const char* name;
  TColor color;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

class SchemeColor : public ::testing::TestWithParam<SchemeCase> {};

// A palette in which every group and role has a colour of its own, so a
// colour taken from the wrong role shows.
QPalette DistinctPalette() {
  QPalette palette;
  // The group goes into red and the role into green: group 1 with role 3 gets (11, 103, 200).
  for (int g = 0; g < QPalette::NColorGroups; ++g)
    for (int r = 0; r < QPalette::NColorRoles; ++r)
      palette.setColor(static_cast<QPalette::ColorGroup>(g), static_cast<QPalette::ColorRole>(r),
                       QColor(10 + g, 100 + r, 200));
  return palette;
}

TEST_P(SchemeColor, TakesItsValueFromThePalettesRole) {
  const auto& c = GetParam();
  const QPalette palette = DistinctPalette();
  EXPECT_EQ(ColorToQColor(c.color, palette), palette.color(c.group, c.role));
  EXPECT_EQ(ColorToString(c.color), c.name);
  // Both start with values that no case expects, so a call that returned true without filling them
  // in would fail below.
  QPalette::ColorGroup group = QPalette::NColorGroups;
  QPalette::ColorRole role = QPalette::NoRole;
  ASSERT_TRUE(ColorToPaletteRole(c.color, group, role));
  EXPECT_EQ(group, c.group);
  EXPECT_EQ(role, c.role);
  // Without a palette: the application's.
  EXPECT_EQ(ColorToQColor(c.color), QGuiApplication::palette().color(c.group, c.role));
}

// Two scheme colours may share a role, as clBtnShadow and clAppWorkSpace do with Dark, so a role
// does not lead back to one colour. clGrayText and clInactiveCaption are the two taken from a
// group other than Active.
INSTANTIATE_TEST_SUITE_P(
    Roles, SchemeColor,
    ::testing::Values(
        SchemeCase{"clWindow", clWindow, QPalette::Active, QPalette::Base},
        SchemeCase{"clWindowText", clWindowText, QPalette::Active, QPalette::WindowText},
        SchemeCase{"clBtnFace", clBtnFace, QPalette::Active, QPalette::Button},
        SchemeCase{"clBtnText", clBtnText, QPalette::Active, QPalette::ButtonText},
        SchemeCase{"clBtnShadow", clBtnShadow, QPalette::Active, QPalette::Dark},
        SchemeCase{"clBtnHighlight", clBtnHighlight, QPalette::Active, QPalette::Light},
        SchemeCase{"clHighlight", clHighlight, QPalette::Active, QPalette::Highlight},
        SchemeCase{"clHighlightText", clHighlightText, QPalette::Active, QPalette::HighlightedText},
        SchemeCase{"clGrayText", clGrayText, QPalette::Disabled, QPalette::Text},
        SchemeCase{"clInactiveCaption", clInactiveCaption, QPalette::Inactive, QPalette::Highlight},
        SchemeCase{"clAppWorkSpace", clAppWorkSpace, QPalette::Active, QPalette::Dark},
        SchemeCase{"clInfoBk", clInfoBk, QPalette::Active, QPalette::ToolTipBase},
        SchemeCase{"clInfoText", clInfoText, QPalette::Active, QPalette::ToolTipText},
        SchemeCase{"clHotLight", clHotLight, QPalette::Active, QPalette::Link}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemeColor, EveryNumberInUseHasANameAndARole) {
  const QPalette palette = DistinctPalette();
  for (TColor n = 0; n <= 30; ++n) {
    const TColor color = clSystemColor | n;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    const bool known = ColorToPaletteRole(color, group, role);
    // 25 is the one gap between 0 and 30. Name, role and paintable colour must agree about it, so
    // a number added to one lookup has to be added to the others.
    EXPECT_EQ(known, n != 25) << n;
    EXPECT_EQ(ColorToQColor(color, palette).isValid(), known) << n;
    // rfind with position 0 tests for a prefix. Nameless values start with "$" instead.
    EXPECT_EQ(ColorToString(color).rfind("cl", 0) == 0, known) << ColorToString(color);
  }
}

TEST(Font, StartsAsThePlatformDefaultAndCarriesItsStyle) {
  TFont font;
  EXPECT_EQ(font.Name, "Tahoma");
  EXPECT_EQ(font.Size, 10);
  EXPECT_EQ(font.Color, clBlack);
  EXPECT_FALSE(font.HasStyle(TFontStyle::fsBold));

  font.Name = "DejaVu Sans";
  font.Size = 9;
  font.Include(TFontStyle::fsBold);
  // Adds to the styles already there: bold is still set afterwards, and italic was never included.
  font.Include(TFontStyle::fsUnderline);
  const QFont q = font.ToQFont();
  EXPECT_EQ(q.family(), "DejaVu Sans");
  EXPECT_EQ(q.pointSize(), 9);
  EXPECT_TRUE(q.bold());
  EXPECT_FALSE(q.italic());
  EXPECT_TRUE(q.underline());

  TFont copy;
  copy.Assign(font);
  EXPECT_EQ(copy, font);
  // Changes the copy alone; the style is dropped as a whole, so bold goes without being named.
  copy.ClearStyle();
  EXPECT_FALSE(copy.ToQFont().bold());
}

struct BitmapCase {
  const char* name;
  std::string bytes;
  int width;  // expected when loaded
  int height;
  const char* fault;  // expected in the error text, nullptr when it loads
};

class BitmapLoad : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapLoad, LoadsSoundFilesAndRejectsTheRest) {
  TempDir dir;
  const auto& c = GetParam();
  const std::string path = dir.file("picture.bmp");
  WriteFileBytes(path, c.bytes);
  TBitmap bitmap;
  if (!c.fault) {
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.Height(), c.height);
    // The bytes 40 80 C0 are stored as blue, green, red, so red is 0xC0. The same pixel is
    // expected whichever way the rows run, as they have equal contents.
    EXPECT_EQ(bitmap.Image.pixelColor(0, 0), QColor(0xC0, 0x80, 0x40));
    return;
  }
  try {
    bitmap.LoadFromFile(path);
    // FAIL records the failure and returns; it throws nothing that the catch below could take for
    // a refusal.
    FAIL() << "loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message().find(c.fault), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    EXPECT_TRUE(bitmap.Empty());
  }
}

// The claimed size is held against the 24 bytes present. 30000 x 30000 is 900 million pixels and
// must be refused as too large, whereas 300 x 200 is a reasonable size needing 900 x 200 = 180000
// bytes, so the complaint is about the short file. The truncated header is cut at 30 of its 54
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, BitmapLoad,
    ::testing::Values(
        BitmapCase{"BottomUp", Bitmap(3, 2, Rows2x3), 3, 2, nullptr},
        BitmapCase{"TopDown", Bitmap(3, -2, Rows2x3), 3, 2, nullptr},
        BitmapCase{"AbsurdDimensions", Bitmap(1000000, 1000000, Rows2x3), 0, 0, "too large"},
        BitmapCase{"ManyPixelsInATinyFile", Bitmap(30000, 30000, Rows2x3), 0, 0, "too large"},
        BitmapCase{"PixelsMissing", Bitmap(300, 200, Rows2x3), 0, 0, "shorter"},
        BitmapCase{"ZeroWidth", Bitmap(0, 2, Rows2x3), 0, 0, "empty"},
        BitmapCase{"Text", std::string("[Arrows]\r\nMoveBar.Width=4\r\n"), 0, 0, "signature"},
        BitmapCase{"TruncatedHeader", Bitmap(3, 2, 0).substr(0, 30), 0, 0, "truncated"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitmapLoad, MissingFileNamesThePath) {
  TempDir dir;
  TBitmap bitmap;
  try {
    bitmap.LoadFromFile(dir.file("absent.bmp"));
    FAIL() << "loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message().find("Cannot open file \"" + dir.file("absent.bmp") + "\""),
              std::string::npos)
        << e.Message();
  }
}

TEST(BitmapLoad, AFailedLoadKeepsThePreviousPicture) {
  TempDir dir;
  WriteFileBytes(dir.file("good.bmp"), Bitmap(3, 2, Rows2x3));
  // The signature is right but nothing follows, so the load gets past the first check before it
  // fails.
  WriteFileBytes(dir.file("bad.bmp"), "BM");
  TBitmap bitmap;
  bitmap.LoadFromFile(dir.file("good.bmp"));
  EXPECT_THROW(bitmap.LoadFromFile(dir.file("bad.bmp")), EInvalidGraphic);
  EXPECT_EQ(bitmap.Width(), 3);
}

TEST(Bitmap, SetSizeResizesAndEmpties) {
  TBitmap bitmap;
  EXPECT_TRUE(bitmap.Empty());
  bitmap.SetSize(40, 20);
  EXPECT_EQ(bitmap.Width(), 40);
  EXPECT_EQ(bitmap.Height(), 20);
  // One side of zero is enough to empty the bitmap, even with a height of 20.
  bitmap.SetSize(0, 20);
  EXPECT_TRUE(bitmap.Empty());
}
