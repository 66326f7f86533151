// Colours, fonts and bitmaps as the windows and the skins use them.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>

#include <cstdint>
#include <string>

#include "platform/SysUtils.h"

// A colour in the layout the settings and skin files store: red in the lowest
// byte, then green, then blue, the top byte 0 ($00BBGGRR).
using TColor = std::uint32_t;

// "No colour": an account without a text colour of its own.
constexpr TColor clNone = 0x1FFFFFFF;
// "The control's default colour"; like clNone it paints nothing by itself.
constexpr TColor clDefault = 0x20000000;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// Colours of the desktop's scheme: the top byte $FF, the low byte the number
// of the scheme's colour. They have no value of their own; ColorToQColor
// takes it from the palette at the time of painting.
constexpr TColor clSystemColor = 0xFF000000;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;  // the desktop
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;  // the ground of text fields and lists
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;  // the ground of dialogs and buttons
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

constexpr TColor RGB(int red, int green, int blue) {
  return static_cast<TColor>((red & 255) | ((green & 255) << 8) | ((blue & 255) << 16));
}

// The palette role that stands for a colour of the desktop's scheme (clBtnFace
// the button face, clWindow the base of text fields, clHighlight the
// selection, clGrayText the disabled text, ...). False, with group and role
// untouched, for any other colour.
bool ColorToPaletteRole(TColor color, QPalette::ColorGroup& group, QPalette::ColorRole& role);

// The colour to paint with. A scheme colour takes its value from palette (the
// application's when none is given). clNone, clDefault and every other value
// with a top byte give an invalid QColor, so that a caller notices it has no
// colour to paint.
QColor ColorToQColor(TColor color);
QColor ColorToQColor(TColor color, const QPalette& palette);
// The $00BBGGRR value of a colour, its alpha dropped; an invalid QColor ("no
// colour") gives clNone.
TColor QColorToColor(const QColor& color);

// The colour's name as the program shows it ("clBlack", "clBtnFace",
// "clNone"); a colour without a name as "$00BBGGRR" in hexadecimal digits.
std::string ColorToString(TColor color);

// Raised when a bitmap file cannot be opened or is no usable bitmap. The
// message names the file.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

enum class TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// A font description: name, size in points, colour and style. It holds no
// system resource; QFont() makes the font to draw with.
class TFont {
 public:
  std::string Name = "Tahoma";
  int Size = 10;
  TColor Color = clBlack;

  bool HasStyle(TFontStyle style) const { return (Style & static_cast<unsigned>(style)) != 0; }
  void Include(TFontStyle style) { Style |= static_cast<unsigned>(style); }
  void Exclude(TFontStyle style) { Style &= ~static_cast<unsigned>(style); }
  void ClearStyle() { Style = 0; }
  void Assign(const TFont& source) { *this = source; }

  QFont ToQFont() const;

  bool operator==(const TFont&) const = default;

 private:
  unsigned Style = 0;
};

// A picture held in memory. Loads Windows bitmap files whole; an empty bitmap
// is 0 x 0.
class TBitmap {
 public:
  int Width() const { return Image.width(); }
  int Height() const { return Image.height(); }
  bool Empty() const { return Image.isNull(); }

  // Replaces the picture with the bitmap file at path. Raises EInvalidGraphic
  // when the file cannot be read (also when it is no regular file: a pipe
  // is never waited on), is no bitmap, or its header claims more
  // pixels than a bitmap file of its size can hold; the picture is then
  // unchanged.
  void LoadFromFile(const std::string& path);
  // The same for the bytes of a bitmap file; source names them in errors.
  void LoadFromBytes(const std::string& bytes, const std::string& source);

  // Resizes to width x height; the content is undefined afterwards.
  void SetSize(int width, int height);

  QImage Image;
};

// Checks the header of a Windows bitmap file held in bytes: the file and
// info headers are complete and the dimensions are ones a file of this size
// can describe. Returns an empty text when it is sound, else what is wrong.
std::string CheckBitmapHeader(const std::string& bytes);
