// The bar's painter and its two work bitmaps.
//
// The work is split in two: LayoutBar decides from the bar's fields and the
// skin which element lies where, in which state, what is under the mouse and
// where the ticker starts; PaintBar then draws that layout from the skin's
// bitmaps and shows it.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <array>
#include <string>
#include <vector>

#include "platform/Graphics.h"

class TSkinData;
struct TTickerItem;

// The whole bar, composed off screen before one copy to the window.
extern TBitmap* BarBuffer;
// One ticker button, composed before it is copied into BarBuffer.
extern TBitmap* ItemBuffer;

// What the layout reads of the bar window and the settings.
struct TBarLayoutInput {
  int Width = 0;           // the bar's client width
  int HoverX = -1;         // mouse position in client coordinates; HoverY < 0:
  int HoverY = -1;         // the mouse is not over the bar
  bool MouseDown = false;  // a mouse button is held over the bar
  bool ListShown = false;  // the drop-downs are drawn pressed
  bool HasErrors = false;  // the error indicator is shown
  int ScrollPos = 0;       // index of the first item the bar should show
  int ButtonWidth = 100;   // the settings' minimum ticker button width
};

// The elements of the bar, each drawn from its strip of a skin bitmap.
enum class TBarPart {
  MoveBar,     // arrows.bmp
  MenuButton,  // menubutton.bmp
  Error,       // error.bmp
  Background,  // background.bmp, repeated
  Dropdown,    // arrows.bmp
  FirstArrow,  // arrows.bmp
  LeftArrow,   // arrows.bmp
  LastArrow,   // arrows.bmp
  RightArrow,  // arrows.bmp
  Button,      // button.bmp: borders and a repeated middle, caption, icon
  SizeBar,     // arrows.bmp
};

// One element at its place on the bar.
struct TBarPiece {
  TBarPart Part = TBarPart::Background;
  int X = 0;        // left edge on the bar (may lie outside a narrow bar)
  int Width = 0;    // columns covered on the bar (Background: every tile)
  int State = 0;    // 0 normal, 1 hot, 2 pressed
  int SourceX = 0;  // left edge of the state's strip in the element's bitmap
  int Item = -1;    // Button: its index in the items
  int Icon = -1;    // Button: priority icon, 0 high, 1 low, -1 none
  bool operator==(const TBarPiece&) const = default;
};

// What LayoutBar decides.
struct TBarLayout {
  // The elements in drawing order; a later one covers an earlier one.
  std::vector<TBarPiece> Pieces;
  // The element under the mouse (hs... codes of the bar window); where
  // elements overlap, the one drawn last.
  int HotSpot = -1;
  // The hint of the ticker button under the mouse, else empty.
  std::string Hint;
  // The normalised scroll position, within 0..the item count.
  int ScrollPos = 0;
  int Unread = 0;          // unread items
  int Shown = 0;           // ticker buttons that fit (0 when none does)
  int ButtonWidth = 0;     // width of each shown button (0 when none is shown)
  bool MoreLeft = false;   // an unread item lies before the first shown one
  bool MoreRight = false;  // an unread item lies after the last shown one
};

// The layout of the bar of Input.Width pixels from Skin's widths (and the
// width of its background bitmap) and Items' read flags, hints and message
// priorities. Pure: it
// reads nothing else and never raises; zero or negative widths give empty
// or missing pieces, never a division by zero. Linear in the items.
TBarLayout LayoutBar(const TSkinData& Skin, const TBarLayoutInput& Input,
                     const std::vector<TTickerItem>& Items);

// Draws the whole bar of frmMain into BarBuffer from the loaded skin, sets
// the bar's FHotSpot, Hint and normalised FScrollPos, and shows the picture
// (frmMain->PresentBarBuffer()). Does nothing while BarBuffer or frmMain does
// not exist. May raise (out of memory); the bar's FormPaint swallows it.
void PaintBar();

// The two 12 x 12 priority icons (image 0 high, image 1 low), drawn by code
// with transparent corners; what the bar window's ilsPriority holds.
std::vector<QImage> MakePriorityImages();

// The caption as the bar's buttons show it: an ampersand marks the next
// character as the mnemonic and "&&" stands for one ampersand. Text gets the
// visible characters; Underline the index in Text of the mnemonic character,
// or -1 (the last marked character wins, a trailing "&" marks none).
struct TButtonCaption {
  QString Text;
  int Underline = -1;
};
TButtonCaption ButtonCaption(const std::string& Caption);

// The button font as the bar draws captions: the skin's font at its size in
// points on a 96 pixels-per-inch screen, without kerning (as the skins were
// made for), so that a text is as wide as its characters' advances. Those
// are measured once per character and object; make one per paint.
class TCaptionFont {
 public:
  explicit TCaptionFont(const TFont& Font);
  const QFont& Font() const { return FFont; }
  const QFontMetricsF& Metrics() const { return FMetrics; }
  qreal Advance(QChar C);
  qreal Width(const QString& Text);

 private:
  QFont FFont;
  QFontMetricsF FMetrics;
  std::array<qreal, 256> FLatin1;  // negative: not measured yet
};

// The characters of Text that fit into Width pixels of Font: all of them
// when they fit, else the longest start that fits followed by "..." ("..."
// alone, possibly wider than Width, when nothing more fits).
QString EndEllipsis(const QString& Text, TCaptionFont& Font, int Width);

// Module start-up: creates BarBuffer, then ItemBuffer.
void UPaintInitialization();
// Module shut-down: frees ItemBuffer, then BarBuffer.
void UPaintFinalization();
