// Colours, fonts and bitmaps as the windows and the skins use them.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

#include <cstdint>
#include <string>

#include "platform/SysUtils.h"

// A colour in the layout the settings and skin files store: red in the lowest
// byte, then green, then blue, the top byte 0 ($00BBGGRR).
using TColor = std::uint32_t;

// "No colour": an account without a text colour of its own.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor RGB(int red, int green, int blue) {
  return static_cast<TColor>((red & 255) | ((green & 255) << 8) | ((blue & 255) << 16));
}

// The colour to paint with. clNone and the other values with a top byte give
// an invalid QColor, so that a caller notices it has no colour to paint.
QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor& color);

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
  // when the file cannot be read, is no bitmap, or its header claims more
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
