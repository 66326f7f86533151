// The painter's pixels, with a skin of solid colours drawn by the test: every
// element comes from its strip and state, the ticker buttons from their
// borders and repeated middle, the caption's colour, place, ellipsis and
// mnemonic, the priority icons, and skins that leave nothing to divide by.
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bar/UPaint.h"
#include "bar/USkin.h"
#include "mail/UOptions.h"

namespace {

constexpr int H = 24;
// Arrows: move bar, size bar, left, right, first, last, drop-down.
constexpr int MB = 4, SB = 5, LA = 6, RA = 7, FA = 8, LastA = 9, DD = 10;
constexpr int MBW = 11, EW = 12;
constexpr int BSW = 20, BL = 3, BR = 4, BT = 2, BB = 2, Mid = BSW - BL - BR;
constexpr int TileW = 6;

// Solid colours: element e (0 move bar .. 6 drop-down, 7 menu button, 8
// error indicator) in state s.
QRgb Strip(int e, int s) {
  return qRgb(20 + 20 * e, 30 + 60 * s, 100);
}
// The ticker button: left border, middle column c, right border of state s.
QRgb LeftBorder(int s) {
  return qRgb(200, 40 * s, 10);
}
QRgb Middle(int s, int c) {
  return qRgb(120, 20 + 40 * s, 20 + c);
}
QRgb RightBorder(int s) {
  return qRgb(180, 40 * s, 60);
}
QRgb Tile(int c) {
  return qRgb(10, 10 + 10 * c, 200);
}

constexpr QRgb FontColour = qRgb(255, 255, 0);     // clYellow
constexpr QRgb AccountColour = qRgb(0, 255, 255);  // clAqua

QImage SolidStrips(const std::vector<int>& widths, const std::function<QRgb(int, int)>& colour,
                   int states) {
  int total = 0;
  for (int w : widths) total += w;
  QImage image(total, H, QImage::Format_RGB32);
  QPainter p(&image);
  int x = 0;
  for (std::size_t e = 0; e < widths.size(); ++e) {
    const int n = e < 2 && states == 3 ? 1 : states;  // move and size bar: one state
    const int w = widths[e] / n;
    for (int s = 0; s < n; ++s, x += w) p.fillRect(x, 0, w, H, QColor(colour(int(e), s)));
  }
  return image;
}

void MakeSkin(TSkinData& skin) {
  skin.BarHeight = H;
  skin.MoveBarWidth = MB;
  skin.SizeBarWidth = SB;
  skin.LeftArrowWidth = LA;
  skin.RightArrowWidth = RA;
  skin.FirstArrowWidth = FA;
  skin.LastArrowWidth = LastA;
  skin.DropdownWidth = DD;
  skin.ArrowsBitmap.Image = SolidStrips(
      {MB, SB, 3 * LA, 3 * RA, 3 * FA, 3 * LastA, 3 * DD}, [](int e, int s) { return Strip(e, s); },
      3);
  skin.MenuButtonWidth = MBW;
  skin.MenuButtonBitmap.Image = SolidStrips(
      {MBW, MBW, MBW}, [](int s, int) { return Strip(7, s); }, 1);
  skin.ErrorWidth = EW;
  skin.ErrorBitmap.Image = SolidStrips(
      {EW, EW, EW}, [](int s, int) { return Strip(8, s); }, 1);
  QImage background(TileW, H, QImage::Format_RGB32);
  for (int c = 0; c < TileW; ++c)
    for (int y = 0; y < H; ++y) background.setPixel(c, y, Tile(c));
  skin.BackgroundBitmap.Image = background;
  skin.ButtonStateWidth = BSW;
  skin.BorderLeft = BL;
  skin.BorderRight = BR;
  skin.BorderTop = BT;
  skin.BorderBottom = BB;
  QImage button(3 * BSW, H, QImage::Format_RGB32);
  for (int s = 0; s < 3; ++s)
    for (int c = 0; c < BSW; ++c)
      for (int y = 0; y < H; ++y)
        button.setPixel(s * BSW + c, y,
                        c < BL          ? LeftBorder(s)
                        : c >= BSW - BR ? RightBorder(s)
                                        : Middle(s, c - BL));
  skin.ButtonBitmap.Image = button;
  skin.ButtonFont.Name = "DejaVu Sans";
  skin.ButtonFont.Size = 12;  // 16 pixels
  skin.ButtonFont.Include(TFontStyle::fsBold);
  skin.ButtonFont.Color = clYellow;
}

// A 400-pixel bar: move bar [0,4), menu button [4,15), left drop-down
// [15,25), first and left arrows [25,39), ticker area 320 pixels: two buttons
// of 160 at [39,199) and [199,359) (minimum width 150), right arrow
// [369,376), last arrow [376,385), right drop-down [385,395), size bar
// [395,400).
constexpr int W = 400;
constexpr int Button0 = 39, ButtonW = 160, Button1 = Button0 + ButtonW;

class Pixels : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSkin(FSkin);
    SkinData = &FSkin;
    AppOptions = TOptions();
    AppOptions.ButtonWidth = 150;
    Accounts.assign(2, TAccount());
    Accounts[0].Color = clNoAccountColor;
    Accounts[1].Color = static_cast<std::int32_t>(clAqua);
    UPaintInitialization();
    FBar = std::make_unique<TfrmMain>();
    frmMain = FBar.get();
    FBar->setMinimumWidth(0);
    FBar->resize(W, H);
    FBar->FHoverX = -1;
    FBar->FHoverY = -1;
    FBar->FHotSpot = 0;
    FBar->FScrollPos = 0;
  }

  void TearDown() override {
    FBar.reset();
    frmMain = nullptr;
    UPaintFinalization();
    SkinData = nullptr;
    Accounts.clear();
    AppOptions = TOptions();
  }

  // Unread items with captions "Item <i>", account 0 (no colour of its own).
  void AddItems(int n) {
    for (int i = 0; i < n; ++i) {
      TTickerItem item;
      item.Caption = "Item " + std::to_string(i);
      item.Hint = "Hint " + std::to_string(i);
      item.Message = std::make_unique<TNVMessageHeader>();
      FBar->FItems.push_back(std::move(item));
    }
  }

  QImage Paint() {
    PaintBar();
    return BarBuffer->Image.copy();
  }

  void Hover(int x, bool down = false) {
    FBar->FHoverX = x;
    FBar->FHoverY = 3;
    FBar->FMouseDown = down;
  }

  // Every pixel of columns [x, x + w) equals colour.
  static void ExpectColumns(const QImage& image, int x, int w, QRgb colour, const char* what) {
    int wrong = 0;
    for (int cx = x; cx < x + w; ++cx)
      for (int y = 0; y < H; ++y) wrong += (image.pixel(cx, y) | 0xff000000) != colour;
    EXPECT_EQ(wrong, 0) << what << " at " << x;
  }

  // The pixels in which two pictures differ.
  static QRect Difference(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
  }

  static int Count(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) | 0xff000000) == colour;
    return n;
  }

  // The caption's pixels on button 0: what differs from the same paint
  // with an empty caption.
  QRect CaptionBox(const std::string& caption) {
    FBar->FItems[0].Caption = caption;
    const QImage with = Paint();
    FBar->FItems[0].Caption.clear();
    const QImage without = Paint();
    return Difference(with, without);
  }

  TSkinData FSkin;
  std::unique_ptr<TfrmMain> FBar;
};

TEST_F(Pixels, EveryElementComesFromItsNormalStrip) {
  AddItems(5);
  FBar->FErrors.push_back({"failed", 0});
  // With the error indicator [15,27) everything after it moves 12 pixels;
  // the ticker area shrinks to 308: two buttons of 154.
  const QImage bar = Paint();
  ExpectColumns(bar, 0, MB, Strip(0, 0), "move bar");
  ExpectColumns(bar, 4, MBW, Strip(7, 0), "menu button");
  ExpectColumns(bar, 15, EW, Strip(8, 0), "error indicator");
  ExpectColumns(bar, 27, DD, Strip(6, 0), "left drop-down");
  // No unread item before the first: no left arrows, background instead.
  for (int x = 37; x < 51; ++x) ExpectColumns(bar, x, 1, Tile((x - 27) % TileW), "background");
  ExpectColumns(bar, 51, BL, LeftBorder(0), "left border");
  ExpectColumns(bar, 51 + 154 - BR, BR, RightBorder(0), "right border");
  ExpectColumns(bar, W - SB - RA - LastA - DD, RA, Strip(3, 0), "right arrow");
  ExpectColumns(bar, W - SB - LastA - DD, LastA, Strip(5, 0), "last arrow");
  ExpectColumns(bar, W - SB - DD, DD, Strip(6, 0), "right drop-down");
  ExpectColumns(bar, W - SB, SB, Strip(1, 0), "size bar");
  // The gap between the buttons and the right arrow shows the background.
  for (int x = 51 + 2 * 154; x < W - SB - RA - LastA - DD; ++x)
    ExpectColumns(bar, x, 1, Tile((x - 27) % TileW), "gap");
  EXPECT_EQ(FBar->FHotSpot, hsNone);
  EXPECT_TRUE(FBar->Hint.empty());
}

TEST_F(Pixels, HotAndPressedStatesComeFromTheirStrips) {
  AddItems(5);
  FBar->FScrollPos = 1;  // the left arrows show too
  struct Row {
    const char* name;
    int x;
    int element;
    int left;
    int width;
    int hotSpot;
  };
  const Row rows[] = {
      {"menu button", 9, 7, 4, MBW, hsMenuButton},
      {"left drop-down", 20, 6, 15, DD, hsDropdown},
      {"first arrow", 30, 4, 25, FA, hsFirstArrow},
      {"left arrow", 36, 2, 33, LA, hsLeftArrow},
      {"right arrow", 372, 3, 369, RA, hsRightArrow},
      {"last arrow", 380, 5, 376, LastA, hsLastArrow},
      {"right drop-down", 390, 6, 385, DD, hsDropdown},
  };
  for (const Row& row : rows) {
    for (bool down : {false, true}) {
      Hover(row.x, down);
      const QImage bar = Paint();
      ExpectColumns(bar, row.left, row.width, Strip(row.element, down ? 2 : 1), row.name);
      EXPECT_EQ(FBar->FHotSpot, row.hotSpot) << row.name;
    }
  }
}

TEST_F(Pixels, DropDownsArePressedWhileTheListIsShown) {
  AddItems(1);
  FBar->FListShown = true;
  Hover(100);
  const QImage bar = Paint();
  ExpectColumns(bar, 15, DD, Strip(6, 2), "left drop-down");
  ExpectColumns(bar, W - SB - DD, DD, Strip(6, 2), "right drop-down");
  EXPECT_EQ(FBar->FHotSpot, hsFirstItem);
  Hover(390);
  Paint();
  EXPECT_EQ(FBar->FHotSpot, hsDropdown);
}

TEST_F(Pixels, ButtonsTakeBordersAndRepeatedMiddleFromTheirState) {
  AddItems(3);
  for (int state : {0, 1, 2}) {
    SCOPED_TRACE(state);
    if (state == 0)
      Hover(-1);
    else
      Hover(Button1 + 5, state == 2);
    const QImage bar = Paint();
    const int left = Button1;
    ExpectColumns(bar, left, BL, LeftBorder(state), "left border");
    ExpectColumns(bar, left + ButtonW - BR, BR, RightBorder(state), "right border");
    // Above the text rectangle the middle's columns repeat from the border.
    int wrong = 0;
    for (int x = left + BL; x < left + ButtonW - BR; ++x)
      for (int y = 0; y < BT; ++y)
        wrong += (bar.pixel(x, y) | 0xff000000) != Middle(state, (x - left - BL) % Mid);
    EXPECT_EQ(wrong, 0);
    // The other button stays normal.
    ExpectColumns(bar, Button0, BL, LeftBorder(0), "other button");
    EXPECT_EQ(FBar->FHotSpot, state == 0 ? hsNone : hsFirstItem + 1);
    EXPECT_EQ(FBar->Hint, state == 0 ? "" : "Hint 1");
  }
}

TEST_F(Pixels, PressedCaptionMovesOnePixelRightAndDown) {
  AddItems(2);
  Hover(Button0 + 5, false);
  const QRect hot = CaptionBox("Hello");
  Hover(Button0 + 5, true);
  const QRect pressed = CaptionBox("Hello");
  ASSERT_FALSE(hot.isEmpty());
  EXPECT_EQ(pressed, hot.translated(1, 1));
  // The caption starts at the left inset and is centred vertically.
  EXPECT_GE(hot.left(), Button0 + BL);
  EXPECT_LE(hot.left(), Button0 + BL + 2);
  EXPECT_LE(std::abs((hot.top() - BT) - (H - BB - 1 - hot.bottom())), 3);
}

TEST_F(Pixels, CaptionColourIsTheAccountsOrElseTheFonts) {
  AddItems(1);
  struct Row {
    const char* name;
    int account;
    QRgb shown;
    QRgb notShown;
  };
  const Row rows[] = {
      {"clNone", 0, FontColour, AccountColour},
      {"own colour", 1, AccountColour, FontColour},
      {"no such account", 7, FontColour, AccountColour},
  };
  for (const Row& row : rows) {
    FBar->FItems[0].AccountIndex = row.account;
    FBar->FItems[0].Caption = "IIII HHHH";
    const QImage bar = Paint();
    EXPECT_GT(Count(bar, row.shown), 10) << row.name;
    EXPECT_EQ(Count(bar, row.notShown), 0) << row.name;
  }
}

TEST_F(Pixels, LongCaptionEndsWithThreeDotsMeasuredWithTheButtonFont) {
  AddItems(2);
  const std::string longCaption = "A subject far too long to fit on one ticker button (Home)";
  TCaptionFont font(FSkin.ButtonFont);
  const QString cut = EndEllipsis(QString::fromLatin1(longCaption), font, ButtonW - BL - BR);
  ASSERT_TRUE(cut.endsWith("..."));
  ASSERT_LT(cut.size(), int(longCaption.size()));
  FBar->FItems[0].Caption = longCaption;
  const QImage elided = Paint();
  FBar->FItems[0].Caption = cut.toStdString();
  EXPECT_EQ(Paint(), elided);
  // Nothing spills over the right border or into the next button.
  ExpectColumns(elided, Button1 - BR, BR, RightBorder(0), "right border");
  ExpectColumns(elided, Button1, BL, LeftBorder(0), "next button");
}

TEST_F(Pixels, AmpersandUnderlinesTheNextCharacter) {
  AddItems(1);
  const QRect plain = CaptionBox("Hello");
  const QRect marked = CaptionBox("&Hello");
  // Same letters, plus an underline below the H only.
  FBar->FItems[0].Caption = "Hello";
  const QImage a = Paint();
  FBar->FItems[0].Caption = "&Hello";
  const QImage b = Paint();
  const QRect underline = Difference(a, b);
  ASSERT_FALSE(underline.isEmpty());
  EXPECT_LE(underline.height(), 2);
  EXPECT_GT(underline.top(), plain.top() + plain.height() / 2);
  EXPECT_LE(std::abs(underline.left() - plain.left()), 2);
  EXPECT_LT(underline.width(), plain.width() / 3);
  EXPECT_LE(marked.left(), plain.left());
  // "&&" is one visible ampersand; markup is shown as it stands.
  EXPECT_GT(CaptionBox("a && b").width(), CaptionBox("a  b").width());
  EXPECT_GT(CaptionBox("<b>x</b>").width(), 3 * CaptionBox("x").width());
}

TEST_F(Pixels, PriorityIconsAndTheShiftedCaption) {
  AddItems(1);
  const QRect none = CaptionBox("Hello");
  const std::vector<QImage> icons = MakePriorityImages();
  // The icon sits at the text rectangle's left, centred on its height.
  const int iconX = Button0 + BL, iconY = BT + (H - BT - BB - 12) / 2;
  struct Row {
    int priority;
    int icon;  // -1 none
  };
  const Row rows[] = {{0, -1}, {1, 0}, {2, 0}, {3, -1}, {4, 1}, {5, 1}, {6, -1}, {-2, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.priority);
    FBar->FItems[0].Message->Priority = row.priority;
    const QRect box = CaptionBox("Hello");
    FBar->FItems[0].Caption = "Hello";
    const QImage bar = Paint();
    if (row.icon < 0) {
      EXPECT_EQ(box, none);
      continue;
    }
    // The caption moves 16 pixels; the icon's opaque pixels are its own.
    EXPECT_EQ(box, none.translated(16, 0));
    const QImage& icon = icons[row.icon];
    int wrong = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x)
        if (qAlpha(icon.pixel(x, y)) == 255)
          wrong += bar.pixel(iconX + x, iconY + y) != icon.pixel(x, y);
    EXPECT_EQ(wrong, 0);
  }
  // Pressed, the icon moves with the caption.
  FBar->FItems[0].Message->Priority = 1;
  FBar->FItems[0].Caption = "Hello";
  Hover(Button0 + 50, true);
  const QImage pressed = Paint();
  EXPECT_EQ(pressed.pixel(iconX + 1 + 2, iconY + 1 + 6), icons[0].pixel(2, 6));
}

TEST_F(Pixels, TheWindowShowsTheFinishedPicture) {
  AddItems(3);
  Hover(Button0 + 10);
  const QImage bar = Paint();
  EXPECT_EQ(BarBuffer->Image.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(BarBuffer->Image.size(), QSize(W, H));
  EXPECT_EQ(ItemBuffer->Image.size(), QSize(ButtonW, H));
  const QImage shown = FBar->grab().toImage().convertToFormat(bar.format());
  EXPECT_EQ(shown, bar);
  // The buffers are the same objects at every paint, resized with the bar.
  TBitmap* const barBuffer = BarBuffer;
  TBitmap* const itemBuffer = ItemBuffer;
  FBar->resize(600, H);
  Paint();
  EXPECT_EQ(BarBuffer, barBuffer);
  EXPECT_EQ(ItemBuffer, itemBuffer);
  EXPECT_EQ(BarBuffer->Image.size(), QSize(600, H));
  EXPECT_EQ(ItemBuffer->Image.width(), (600 - 25 - 5 - 30 - 20) / 3);
}

TEST_F(Pixels, DegenerateSkinsDrawWhatFitsAndNeverRaise) {
  AddItems(4);
  Hover(Button0 + 3, true);
  struct Row {
    const char* name;
    std::function<void(TSkinData&)> change;
    int width;
    int buttonWidth;
  };
  const Row rows[] = {
      {"background of width 0", [](TSkinData& s) { s.BackgroundBitmap.Image = QImage(); }, W, 150},
      {"middle strip of 0 pixels", [](TSkinData& s) { s.BorderRight = BSW - BL; }, W, 150},
      {"middle strip below 0", [](TSkinData& s) { s.BorderLeft = BSW; }, W, 150},
      {"ButtonWidth 0", [](TSkinData&) {}, W, 0},
      {"bar narrower than its fixed elements", [](TSkinData&) {}, 30, 0},
      {"bar of one pixel", [](TSkinData&) {}, 1, 150},
      {"negative widths",
       [](TSkinData& s) {
         s.DropdownWidth = -40;
         s.MenuButtonWidth = -3;
         s.ButtonStateWidth = -5;
       },
       W, 150},
      {"strips beyond their bitmaps",
       [](TSkinData& s) {
         s.MenuButtonWidth = 500;
         s.LastArrowWidth = 300;
         s.BorderTop = 100;
         s.BorderBottom = 100;
       },
       W, 150},
      {"height 0", [](TSkinData& s) { s.BarHeight = 0; }, W, 150},
      {"empty skin", nullptr, W, 150},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TSkinData skin;
    if (row.change) {
      MakeSkin(skin);
      row.change(skin);
    }
    SkinData = &skin;
    AppOptions.ButtonWidth = row.buttonWidth;
    FBar->resize(row.width, H);
    FBar->FScrollPos = 3;
    EXPECT_NO_THROW(PaintBar());
    EXPECT_GE(FBar->FScrollPos, 0);
    EXPECT_LE(FBar->FScrollPos, 4);
    if (std::string(row.name) == "background of width 0") {
      // The ticker's own space is a plain fill where no tile can be drawn.
      const QImage bar = BarBuffer->Image;
      for (int x = W - SB - RA - LastA - DD - 5; x < W - SB - RA - LastA - DD; ++x)
        EXPECT_EQ(bar.pixel(x, 5), qRgb(0, 0, 0));
    }
    if (std::string(row.name) == "middle strip of 0 pixels") {
      // Borders still drawn, the middle a plain fill.
      const QImage bar = BarBuffer->Image;
      EXPECT_EQ(bar.pixel(Button0, 0), LeftBorder(2));
      EXPECT_EQ(bar.pixel(Button0 + 50, 0), qRgb(0, 0, 0));
    }
  }
  SkinData = &FSkin;
}

TEST_F(Pixels, NoBufferOrNoBarPaintsNothing) {
  AddItems(2);
  UPaintFinalization();
  FBar->FHotSpot = 7;
  EXPECT_NO_THROW(PaintBar());
  EXPECT_EQ(FBar->FHotSpot, 7);
  UPaintInitialization();
  frmMain = nullptr;
  EXPECT_NO_THROW(PaintBar());
  EXPECT_TRUE(BarBuffer->Empty());
  frmMain = FBar.get();
}

}  // namespace
