// The painter's module, its layout as a table (no drawing), and the caption
// rules: mnemonics and the end ellipsis.
#include "bar/UPaint.h"

#include <QtMath>

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bar/USkin.h"

namespace {

// Exercises the painter's start-up and shut-down, its layout calculation, the caption text and the
// priority icons. Most layout checks share one path: LayoutSkin supplies known widths, Items turns
// a short mask into ticker items, LayoutBar computes a TBarLayout, and Describe flattens its
// pieces into one string that a table row can state. Further tests compare exact places and strip
// offsets, or feed extreme sizes and a long list. The two work bitmaps are globals that
// UPaintInitialization makes and UPaintFinalization frees; LayoutBar is called without that
// start-up, so the layout tests stand on their own.
TEST(UPaint, ModuleStartUpMakesBothWorkBitmapsAndShutDownFreesThem) {
  UPaintInitialization();
  // Fatal checks, because Empty() is called through both pointers below.
  ASSERT_NE(BarBuffer, nullptr);
  ASSERT_NE(ItemBuffer, nullptr);
  EXPECT_NE(BarBuffer, ItemBuffer);
  EXPECT_TRUE(BarBuffer->Empty());
  EXPECT_TRUE(ItemBuffer->Empty());
  // Must also reset the globals to null, not only delete the bitmaps.
  UPaintFinalization();
  EXPECT_EQ(BarBuffer, nullptr);
  EXPECT_EQ(ItemBuffer, nullptr);
}

// Widths chosen so that every element has a width of its own:
//   move bar 10 | menu button 30 | [error 25] | drop-down 15 | first 20 |
//   left 20 | buttons ... | right 20 | last 20 | drop-down 15 | size bar 10
// On a 500-pixel bar without errors the ticker area is 325 pixels: room for
// two buttons of 162 at the minimum width 150, from x 95 and 257; the right
// arrow lies at 435, the last arrow at 455, the right drop-down at 475.
struct LayoutSkin {
  // The fixed elements take 175 pixels: four arrows 80, size bar 10, move bar with menu button and
  // left drop-down 55, and both drop-downs 30, so the left drop-down enters two of these sums. A
  // bar of 500 leaves 325; two buttons of 325 / 2 = 162 end at 419, and background stays visible
  // up to the right arrow at 435.
  LayoutSkin() {
    skin.BarHeight = 20;
    // The tile is 8 pixels wide, which decides how many background tiles are laid. No skin is
    // loaded here, so its height is matched to BarHeight by hand.
    skin.BackgroundBitmap.Image = QImage(8, 20, QImage::Format_RGB32);
    skin.MoveBarWidth = 10;
    skin.SizeBarWidth = 10;
    skin.LeftArrowWidth = 20;
    skin.RightArrowWidth = 20;
    skin.FirstArrowWidth = 20;
    skin.LastArrowWidth = 20;
    skin.DropdownWidth = 15;
    skin.MenuButtonWidth = 30;
    skin.ErrorWidth = 25;
    // The width of one state inside the button strip, not of a button on the bar: the three states
    // start at 0, 30 and 60.
    skin.ButtonStateWidth = 30;
  }
  TSkinData skin;
};

// Items from a mask: 'u' unread, 'r' read, a digit unread with a message of
// that priority ('-' a message of priority -1); each with the hint
// "Hint <i>".
std::vector<TTickerItem> Items(const std::string& mask) {
  std::vector<TTickerItem> items(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) {
    // Anything but 'r' is unread, so digits and '-' count as unread too.
    items[i].Read = mask[i] == 'r';
    items[i].Hint = "Hint " + std::to_string(i);
    // The cast keeps isdigit defined where char is signed and the value negative. Items marked 'u'
    // or 'r' get no message here.
    if (std::isdigit(static_cast<unsigned char>(mask[i])) || mask[i] == '-') {
      items[i].Message = std::make_unique<TNVMessageHeader>();
      // '5' - '0' gives 5. One character per item limits a mask to the priorities -1 to 9.
      items[i].Message->Priority = mask[i] == '-' ? -1 : mask[i] - '0';
    }
  }
  return items;
}

// The pieces in drawing order, a state other than normal after a star, a
// button's priority icon after a caret: "mv mb*1 bg dd dd #1^0 #2*2 sb".
std::string Describe(const TBarLayout& layout) {
  std::string text;
  for (const TBarPiece& p : layout.Pieces) {
    if (!text.empty()) text += ' ';
    // Both drop-downs print as "dd", the left one first. The last arrow prints as "za", which
    // keeps it apart from "la" for the left arrow.
    switch (p.Part) {
      case TBarPart::MoveBar:
        text += "mv";
        break;
      case TBarPart::MenuButton:
        text += "mb";
        break;
      case TBarPart::Error:
        text += "er";
        break;
      case TBarPart::Background:
        text += "bg";
        break;
      case TBarPart::Dropdown:
        text += "dd";
        break;
      case TBarPart::FirstArrow:
        text += "fa";
        break;
      case TBarPart::LeftArrow:
        text += "la";
        break;
      case TBarPart::LastArrow:
        text += "za";
        break;
      case TBarPart::RightArrow:
        text += "ra";
        break;
      case TBarPart::Button:
        text += "#" + std::to_string(p.Item);
        break;
      case TBarPart::SizeBar:
        text += "sb";
        break;
    }
    // State 1 is hovered and 2 is pressed, so a pressed button for item 1 reads "#1*2".
    if (p.State != 0) text += "*" + std::to_string(p.State);
    // Icon is 0 for high and 1 for low priority; a negative value means no icon.
    if (p.Icon >= 0) text += "^" + std::to_string(p.Icon);
  }
  return text;
}

struct LayoutRow {
  const char* name;
  std::string items;
  // An index into all items, read ones included. It may lie outside the list, as the rows with -7
  // and 100 show.
  int scrollPos;
  int hoverX;
  // A negative value means that the mouse is away, whatever hoverX and mouseDown say.
  int hoverY;
  bool mouseDown;
  // Puts both drop-downs in state 2 wherever the mouse is; the hot spot still follows the mouse.
  bool listShown;
  bool errors;
  int width;
  // The minimum width, not the final one: 325 pixels at a minimum of 150 give two buttons of 162.
  // Zero and negative values act like 1, so the 178-pixel bar, with 178 - 175 = 3 pixels to spare,
  // shows three buttons.
  int buttonWidth;
  // Expected
  std::string pieces;
  // One of the hs constants, or hsFirstItem plus the item's index in the whole list, not its place
  // among the shown buttons.
  int hotSpot;
  // The position after read items are skipped and the view is moved back to fill the bar: "uuuurr"
  // at 5 gives 2, because items 2 and 3 are the last two unread.
  int newScrollPos;
  // Set in the rows that hover a button, empty in the others.
  std::string hint;
};

// Hit edges differ: x 55 misses the first arrow and 56 hits it, while x 95, a button's first
// pixel, already hits button 0. On the 60-pixel bar, overlapping elements each take the hover
// state but only the later one becomes the hot spot: x 37 lies in the menu button [10,40) and the
// right drop-down [35,50), both show state 1, and hsDropdown wins. When no button fits, the
// position may equal the number of items, as in "uuru", where 100 becomes 4.
const LayoutRow LayoutRows[] = {
    // name, items, pos, hx, hy, down, list, errors, W, BW -> pieces, hot, pos, hint
    {"no items", "", 0, 200, 5, false, false, false, 500, 150, "mv mb bg dd dd sb", hsNone, 0, ""},
    {"all read", "rrr", 2, 200, 5, false, false, false, 500, 150, "mv mb bg dd dd sb", hsNone, 2,
     ""},
    {"no items, errors listed, error indicator hovered", "", 0, 50, 5, false, false, true, 500, 150,
     "mv mb er*1 bg dd dd sb", hsError, 0, ""},
    {"no items, menu button hovered", "", 0, 11, 5, false, false, false, 500, 150,
     "mv mb*1 bg dd dd sb", hsMenuButton, 0, ""},
    {"read item at the front is skipped", "ruuuu", 0, -1, -1, false, false, false, 500, 150,
     "mv mb bg dd dd za ra #1 #2 sb", hsNone, 1, ""},
    {"read item inside the shown range is passed over", "uruu", 0, -1, -1, false, false, false, 500,
     150, "mv mb bg dd dd za ra #0 #2 sb", hsNone, 0, ""},
    {"last arrow: the last two unread items", "ruuuu", 4, -1, -1, false, false, false, 500, 150,
     "mv mb bg dd dd fa la #3 #4 sb", hsNone, 3, ""},
    {"last arrow with read items at the end", "uuuurr", 5, -1, -1, false, false, false, 500, 150,
     "mv mb bg dd dd fa la #2 #3 sb", hsNone, 2, ""},
    {"position beyond the end", "uuuuu", 100, -1, -1, false, false, false, 500, 150,
     "mv mb bg dd dd fa la #3 #4 sb", hsNone, 3, ""},
    {"negative position starts at the first item", "uuuuu", -7, -1, -1, false, false, false, 500,
     150, "mv mb bg dd dd za ra #0 #1 sb", hsNone, 0, ""},
    {"everything fits: no arrows", "uu", 1, -1, -1, false, false, false, 500, 150,
     "mv mb bg dd dd #0 #1 sb", hsNone, 0, ""},
    {"unread item to the left only", "urruu", 3, -1, -1, false, false, false, 500, 150,
     "mv mb bg dd dd fa la #3 #4 sb", hsNone, 3, ""},
    {"first pixel of a button hovers it", "uuu", 0, 95, 0, false, false, false, 500, 150,
     "mv mb bg dd dd za ra #0*1 #1 sb", hsFirstItem + 0, 0, "Hint 0"},
    {"last pixel of a button", "uuu", 0, 256, 0, false, false, false, 500, 150,
     "mv mb bg dd dd za ra #0*1 #1 sb", hsFirstItem + 0, 0, "Hint 0"},
    {"next button from its first pixel", "uuu", 0, 257, 0, false, false, false, 500, 150,
     "mv mb bg dd dd za ra #0 #1*1 sb", hsFirstItem + 1, 0, "Hint 1"},
    {"pressed button", "uuu", 0, 300, 3, true, false, false, 500, 150,
     "mv mb bg dd dd za ra #0 #1*2 sb", hsFirstItem + 1, 0, "Hint 1"},
    {"no hover while the mouse is away (Y negative)", "uuu", 0, 300, -1, true, false, false, 500,
     150, "mv mb bg dd dd za ra #0 #1 sb", hsNone, 0, ""},
    {"first pixel of the first arrow hovers nothing", "uuuu", 2, 55, 5, false, false, false, 500,
     150, "mv mb bg dd dd fa la #2 #3 sb", hsNone, 2, ""},
    {"second pixel of the first arrow", "uuuu", 2, 56, 5, false, false, false, 500, 150,
     "mv mb bg dd dd fa*1 la #2 #3 sb", hsFirstArrow, 2, ""},
    {"left arrow pressed", "uuuu", 2, 80, 5, true, false, false, 500, 150,
     "mv mb bg dd dd fa la*2 #2 #3 sb", hsLeftArrow, 2, ""},
    {"right arrow", "uuuu", 0, 440, 5, false, false, false, 500, 150,
     "mv mb bg dd dd za ra*1 #0 #1 sb", hsRightArrow, 0, ""},
    {"last arrow", "uuuu", 0, 460, 5, false, false, false, 500, 150,
     "mv mb bg dd dd za*1 ra #0 #1 sb", hsLastArrow, 0, ""},
    {"the gap before the right-hand arrows is background", "uuuu", 0, 425, 5, false, false, false,
     500, 150, "mv mb bg dd dd za ra #0 #1 sb", hsNone, 0, ""},
    {"first pixel of the menu button hovers nothing", "", 0, 10, 5, false, false, false, 500, 150,
     "mv mb bg dd dd sb", hsNone, 0, ""},
    {"move bar hovers nothing", "", 0, 5, 5, false, false, false, 500, 150, "mv mb bg dd dd sb",
     hsNone, 0, ""},
    {"size bar hovers nothing", "", 0, 495, 5, false, false, false, 500, 150, "mv mb bg dd dd sb",
     hsNone, 0, ""},
    {"drop-downs pressed while the list is shown, mouse elsewhere", "uu", 0, 300, 5, false, true,
     false, 500, 150, "mv mb bg dd*2 dd*2 #0 #1*1 sb", hsFirstItem + 1, 0, "Hint 1"},
    {"drop-downs pressed while the list is shown, mouse away", "", 0, -1, -1, false, true, false,
     500, 150, "mv mb bg dd*2 dd*2 sb", hsNone, 0, ""},
    {"right drop-down hovered while the list is shown", "", 0, 480, 5, false, true, false, 500, 150,
     "mv mb bg dd*2 dd*2 sb", hsDropdown, 0, ""},
    {"left drop-down hovered", "", 0, 41, 5, false, false, false, 500, 150, "mv mb bg dd*1 dd sb",
     hsDropdown, 0, ""},
    {"errors move everything after the indicator", "uuu", 0, 121, 5, false, false, true, 500, 150,
     "mv mb er bg dd dd za ra #0*1 #1 sb", hsFirstItem, 0, "Hint 0"},
    // 60 pixels: the menu button [10,40), the left drop-down [40,55), the
    // right drop-down [35,50), the last arrow [15,35), the right arrow
    // [-5,15); no button of 150 fits.
    {"narrow bar: overlapping elements, the later one wins", "uu", 0, 37, 5, false, false, false,
     60, 150, "mv mb*1 bg dd dd*1 za ra sb", hsDropdown, 0, ""},
    {"narrow bar: the last arrow over the menu button", "uu", 0, 20, 5, false, false, false, 60,
     150, "mv mb*1 bg dd dd za*1 ra sb", hsLastArrow, 0, ""},
    {"priorities 2 and 3: an icon for the high one only", "23", 0, -1, -1, false, false, false, 500,
     150, "mv mb bg dd dd #0^0 #1 sb", hsNone, 0, ""},
    {"priorities 1, 4, 5: high, low, low", "145", 0, -1, -1, false, false, false, 650, 150,
     "mv mb bg dd dd #0^0 #1^1 #2^1 sb", hsNone, 0, ""},
    {"priorities 0, 6, -1 and no message: no icon", "06-u", 0, -1, -1, false, false, false, 1000,
     150, "mv mb bg dd dd #0 #1 #2 #3 sb", hsNone, 0, ""},
    {"no button fits: the position stays within the items", "uuru", 100, -1, -1, false, false,
     false, 60, 150, "mv mb bg dd dd fa la sb", hsNone, 4, ""},
    {"no button fits: read items at the end", "uurr", 2, -1, -1, false, false, false, 60, 150,
     "mv mb bg dd dd fa la sb", hsNone, 4, ""},
    {"no button fits: arrows for what lies around", "uuuu", 2, -1, -1, false, false, false, 60, 150,
     "mv mb bg dd dd fa la za ra sb", hsNone, 2, ""},
    // A ticker area of 3 pixels: three buttons one pixel wide.
    {"ButtonWidth 0: as many buttons as fit one pixel wide", "uuuuu", 0, -1, -1, false, false,
     false, 178, 0, "mv mb bg dd dd za ra #0 #1 #2 sb", hsNone, 0, ""},
    {"negative ButtonWidth", "uuuuu", 0, -1, -1, false, false, false, 178, -50,
     "mv mb bg dd dd za ra #0 #1 #2 sb", hsNone, 0, ""},
    {"bar narrower than its fixed elements, ButtonWidth 0", "uuu", 0, -1, -1, false, false, false,
     100, 0, "mv mb bg dd dd za ra sb", hsNone, 0, ""},
};

class Layout : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(Layout, Table) {
  const LayoutRow& row = GetParam();
  LayoutSkin s;
  TBarLayoutInput in;
  in.Width = row.width;
  in.HoverX = row.hoverX;
  in.HoverY = row.hoverY;
  in.MouseDown = row.mouseDown;
  in.ListShown = row.listShown;
  in.HasErrors = row.errors;
  in.ScrollPos = row.scrollPos;
  in.ButtonWidth = row.buttonWidth;
  const std::vector<TTickerItem> items = Items(row.items);
  const TBarLayout layout = LayoutBar(s.skin, in, items);
  // These checks are not fatal, so a failing row reports the pieces, hot spot, position and hint
  // together.
  EXPECT_EQ(Describe(layout), row.pieces);
  EXPECT_EQ(layout.HotSpot, row.hotSpot);
  EXPECT_EQ(layout.ScrollPos, row.newScrollPos);
  EXPECT_EQ(layout.Hint, row.hint);
}

INSTANTIATE_TEST_SUITE_P(UPaint, Layout, ::testing::ValuesIn(LayoutRows),
                         [](const ::testing::TestParamInfo<LayoutRow>& info) {
                           // Test names may hold only letters, digits and underscores, so "no
                           // items, menu button hovered" becomes "no_items__menu_button_hovered".
                           // The results must be unique, hence two rows must not differ in
                           // punctuation alone.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(UPaintLayout, PlacesAndStripsOfEveryElement) {
  LayoutSkin s;
  TBarLayoutInput in;
  in.Width = 500;
  in.ButtonWidth = 150;
  in.ScrollPos = 2;
  in.HasErrors = true;
  // x 200 falls into the first button, [120,270), which shows item 2 because the position is 2.
  in.HoverX = 200;
  in.HoverY = 1;
  in.MouseDown = true;
  in.ListShown = true;
  const std::vector<TTickerItem> items = Items("uuuuuu");
  const TBarLayout layout = LayoutBar(s.skin, in, items);
  // Arrow strips: move bar 0, size bar 10, left from 20, right from 80,
  // first from 140, last from 200, drop-down from 260 (three states each).
  // The ticker area: 500 - 80 - 10 - 80 - 30 = 300, two buttons of 150.
  using P = TBarPart;
  // Each row gives the part, left edge, width, state, offset in its strip and, for buttons, the
  // item. The order is compared too, as it is the drawing order: the background must precede the
  // arrows and buttons that lie on it. Its 56 * 8 = 448 pixels run from 65 to 513, past the bar's
  // end at 500. The drop-downs are pressed because the list is shown, so they start at 260 + 2 *
  // 15 = 290.
  const std::vector<TBarPiece> expected = {
      {P::MoveBar, 0, 10, 0, 0, -1},
      {P::MenuButton, 10, 30, 0, 0, -1},
      {P::Error, 40, 25, 0, 0, -1},
      // (500 - 65) div 8 = 54 tiles, 56 drawn
      {P::Background, 65, 56 * 8, 0, 0, -1},
      {P::Dropdown, 65, 15, 2, 260 + 30, -1},
      {P::Dropdown, 475, 15, 2, 260 + 30, -1},
      {P::FirstArrow, 80, 20, 0, 140, -1},
      {P::LeftArrow, 100, 20, 0, 20, -1},
      {P::LastArrow, 455, 20, 0, 200, -1},
      {P::RightArrow, 435, 20, 0, 80, -1},
      {P::Button, 120, 150, 2, 60, 2},
      {P::Button, 270, 150, 0, 0, 3},
      {P::SizeBar, 490, 10, 0, 10, -1},
  };
  EXPECT_EQ(layout.Pieces, expected);
  EXPECT_EQ(layout.Shown, 2);
  EXPECT_EQ(layout.ButtonWidth, 150);
  // Items 0 and 1 lie to the left of the shown pair 2 and 3, and items 4 and 5 to the right.
  EXPECT_TRUE(layout.MoreLeft);
  EXPECT_TRUE(layout.MoreRight);
  // Counts the whole list, not only the two items that have a button.
  EXPECT_EQ(layout.Unread, 6);
  EXPECT_EQ(layout.HotSpot, hsFirstItem + 2);
}

TEST(UPaintLayout, HoveredStatesTakeTheirStripOffsets) {
  LayoutSkin s;
  TBarLayoutInput in;
  in.Width = 500;
  in.ButtonWidth = 150;
  in.HoverY = 0;
  struct Row {
    int hoverX;
    bool down;
    TBarPart part;
    int sourceX;
  };
  // An offset is the strip's start plus the state times the width of one state: the hovered right
  // arrow is at 80 + 20 = 100, the pressed last arrow at 200 + 2 * 20 = 240, the hovered drop-down
  // at 260 + 15 = 275. The menu button and the button have strips of their own that start at 0.
  const Row rows[] = {
      {20, false, TBarPart::MenuButton, 30},   {20, true, TBarPart::MenuButton, 60},
      {50, false, TBarPart::Dropdown, 275},    {50, true, TBarPart::Dropdown, 290},
      {440, false, TBarPart::RightArrow, 100}, {460, true, TBarPart::LastArrow, 240},
      {100, false, TBarPart::Button, 30},      {100, true, TBarPart::Button, 60},
  };
  const std::vector<TTickerItem> items = Items("uuuu");
  for (const Row& row : rows) {
    in.HoverX = row.hoverX;
    in.MouseDown = row.down;
    const TBarLayout layout = LayoutBar(s.skin, in, items);
    // Without this flag a row in which nothing is hovered would pass, since the comparison inside
    // the loop would not run.
    bool found = false;
    for (const TBarPiece& p : layout.Pieces)
      if (p.Part == row.part && p.State != 0) {
        EXPECT_EQ(p.SourceX, row.sourceX) << row.hoverX;
        found = true;
      }
    EXPECT_TRUE(found) << row.hoverX;
  }
}

TEST(UPaintLayout, DegenerateSkinsNeitherDivideByZeroNorGiveNegativeButtons) {
  struct Row {
    const char* name;
    int tile;
    int width;
    int buttonWidth;
  };
  // The empty skin has a background tile of width 0, the divisor when tiles are counted. Zero and
  // negative bar widths leave less than nothing for the buttons.
  const Row rows[] = {
      {"empty skin", 0, 500, 100},      {"empty skin, ButtonWidth 0", 0, 500, 0},
      {"zero-width bar", 8, 0, 0},      {"negative width", 8, -300, 0},
      {"huge widths", 8, 500, INT_MIN},
  };
  for (const Row& row : rows) {
    TSkinData skin;
    if (row.tile > 0) skin.BackgroundBitmap.Image = QImage(row.tile, 20, QImage::Format_RGB32);
    if (std::string(row.name) == "huge widths") {
      // Adding two of these widths already exceeds the range of int, so they reach the sums for
      // places and for the space left over.
      skin.MoveBarWidth = INT_MAX;
      skin.SizeBarWidth = INT_MIN;
      skin.DropdownWidth = INT_MAX;
      skin.LeftArrowWidth = INT_MAX;
      skin.ButtonStateWidth = INT_MAX;
    }
    TBarLayoutInput in;
    in.Width = row.width;
    in.ButtonWidth = row.buttonWidth;
    in.HoverX = INT_MAX;
    in.HoverY = 0;
    const std::vector<TTickerItem> items = Items("uurrruu");
    const TBarLayout layout = LayoutBar(skin, in, items);
    for (const TBarPiece& p : layout.Pieces) {
      // A layout without any button passes as well; only a button of zero or negative width is
      // wrong.
      if (p.Part == TBarPart::Button) {
        EXPECT_GT(p.Width, 0) << row.name;
      }
    }
    EXPECT_GE(layout.ScrollPos, 0) << row.name;
    // 7 is the number of items in the mask. A position just past the last item is allowed.
    EXPECT_LE(layout.ScrollPos, 7) << row.name;
  }
}

TEST(UPaintLayout, ScanIsLinearWithThousandsOfItems) {
  // Smoke test of a large list: half read, the last one unread.
  LayoutSkin s;
  std::string mask;
  // Even indices are unread, 10000 of them. Item 19999, where the view starts, is read, so the
  // last unread item is 19998.
  for (int i = 0; i < 20000; ++i) mask += i % 2 ? 'r' : 'u';
  const std::vector<TTickerItem> items = Items(mask);
  TBarLayoutInput in;
  in.Width = 1920;
  in.ButtonWidth = 100;
  in.ScrollPos = 19999;
  const TBarLayout layout = LayoutBar(s.skin, in, items);
  EXPECT_EQ(layout.Unread, 10000);
  // (1920 - 175) / 100 = 17 in whole buttons.
  EXPECT_EQ(layout.Shown, 17);
  // The last 17 unread items: 19966, 19968, ... 19998.
  EXPECT_EQ(layout.ScrollPos, 19966);
  EXPECT_TRUE(layout.MoreLeft);
  // Only unread items count here: item 19999 still follows, but it is read.
  EXPECT_FALSE(layout.MoreRight);
}

// --- Captions ----------------------------------------------------------------------

TEST(ButtonCaption, Mnemonics) {
  struct Row {
    std::string caption;
    QString text;
    int underline;
  };
  // A single & is removed and marks the character after it, even a blank: "Save & exit" underlines
  // index 5. A pair yields one literal &, so "&&&x" is a pair plus a marker and underlines x at
  // index 1. A marker at the very end has nothing to mark and also cancels an earlier one, hence
  // -1 for "&b and a trailing &". Bytes above 127 are read as Latin-1; that row has 8 bytes with
  // the marker and 7 characters without it.
  const Row rows[] = {
      {"Plain subject", "Plain subject", -1},
      {"&Hello", "Hello", 0},
      {"Save & exit", "Save  exit", 5},
      {"Tom && Jerry", "Tom & Jerry", -1},
      {"&&&x", "&x", 1},
      {"a&b&c", "abc", 2},  // the last marker counts
      {"trailing&", "trailing", -1},
      {"&b and a trailing &", "b and a trailing ", -1},
      {"<b>not bold</b>", "<b>not bold</b>", -1},
      {std::string("caf\xE9 \xA0&\xFF", 8), QString::fromLatin1("caf\xE9 \xA0\xFF", 7), 6},
      {"", "", -1},
  };
  for (const Row& row : rows) {
    const TButtonCaption c = ButtonCaption(row.caption);
    EXPECT_EQ(c.Text, row.text) << row.caption;
    EXPECT_EQ(c.Underline, row.underline) << row.caption;
  }
}

TEST(EndEllipsis, CutsAtTheEndWithThreeDotsThatFit) {
  TFont buttonFont;
  buttonFont.Name = "DejaVu Sans";
  buttonFont.Size = 8;
  TCaptionFont f(buttonFont);
  const QString text = "A subject much too long for a small ticker button";
  // Rounded up because the limit is given in whole pixels; rounding down could make it narrower
  // than the text and force a cut.
  const int full = qCeil(f.Width(text));
  EXPECT_EQ(EndEllipsis(text, f, full), text);
  EXPECT_EQ(EndEllipsis(text, f, full + 50), text);
  // From one pixel too narrow down to the least width that still holds one character and the dots.
  for (int width : {full - 1, full / 2, 60, qCeil(f.Width("A..."))}) {
    const QString cut = EndEllipsis(text, f, width);
    EXPECT_TRUE(cut.endsWith("...")) << width;
    // The single ellipsis character must not replace the three dots.
    EXPECT_FALSE(cut.contains(QChar(0x2026))) << width;
    EXPECT_LE(f.Width(cut), width) << width;
    // The longest start that fits: one more character would not.
    const int kept = cut.size() - 3;
    EXPECT_TRUE(text.startsWith(cut.left(kept)));
    EXPECT_GT(f.Width(text.left(kept + 1) + "..."), width) << width;
  }
  EXPECT_EQ(EndEllipsis(text, f, qCeil(f.Width("A..."))), "A...");
  // Nothing fits: the dots alone, clipped by the drawing.
  EXPECT_EQ(EndEllipsis(text, f, 2), "...");
  EXPECT_EQ(EndEllipsis(text, f, 0), "...");
  // An empty text already fits into 0 pixels, so it comes back without dots.
  EXPECT_EQ(EndEllipsis("", f, 0), "");
}

TEST(CaptionFont, TextIsAsWideAsItsCharacters) {
  TFont buttonFont;
  buttonFont.Name = "DejaVu Sans";
  // In points: 8 * 96 / 72 = 10.67, rounded to the 11 pixels expected below.
  buttonFont.Size = 8;
  buttonFont.Include(TFontStyle::fsBold);
  TCaptionFont f(buttonFont);
  // 8 points at 96 pixels per inch, whatever the screen.
  EXPECT_EQ(f.Font().pixelSize(), 11);
  EXPECT_TRUE(f.Font().bold());
  EXPECT_FALSE(f.Font().kerning());
  // The sum of the advances is what drawing the text takes (no kerning
  // pairs such as "AV" or "To" pulled together).
  for (const char* latin1 : {"AVATAR To Wa...", "Quarterly report (Work)", "caf\xE9 \xC6sop",
                             "Mixed CASE, digits 0123456789 & marks!?"}) {
    const QString text = QString::fromLatin1(latin1);
    EXPECT_NEAR(f.Width(text), f.Metrics().horizontalAdvance(text), 0.5) << text.toStdString();
  }
}

TEST(PriorityImages, TwoTwelvePixelIconsWithTransparentCorners) {
  // The order is fixed: index 0 is high and 1 is low, the same numbers that a button piece carries
  // in Icon.
  const std::vector<QImage> icons = MakePriorityImages();
  // Fatal, because both elements are read by index below.
  ASSERT_EQ(icons.size(), 2u);
  for (const QImage& icon : icons) {
    EXPECT_EQ(icon.size(), QSize(12, 12));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(11, 11)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(6, 1)), 255);
  }
  // High is red, low is blue.
  const QColor high = icons[0].pixelColor(2, 6), low = icons[1].pixelColor(2, 6);
  EXPECT_GT(high.red(), high.blue());
  EXPECT_GT(low.blue(), low.red());
  EXPECT_NE(icons[0], icons[1]);
}

}  // namespace
