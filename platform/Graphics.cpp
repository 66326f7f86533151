/*
 * Translates the program's colours and fonts into Qt's and loads BMP pictures. A colour up to
 * 0xFFFFFF holds its own red, green and blue; scheme colours are looked up in a table that leads
 * to a palette entry. A picture goes from LoadFromFile to LoadFromBytes, where CheckBitmapHeader
 * must accept the raw bytes before Qt decodes them. Failures on that path raise EInvalidGraphic
 * and leave the previous Image in place.
 */
#include "platform/Graphics.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImageReader>

#include <cstdio>
#include <cstring>

#include "platform/RegularFile.h"

namespace {

struct TSchemeColor {
  TColor Color;
  const char* Name;
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

// The scheme's colours by the part of a window they paint; where the palette
// has no role of that name, the role that paints the same part in Qt's
// styles (a caption is drawn in the selection's colours, the desktop and the
// work space behind documents in the dark shade).
constexpr QPalette::ColorGroup Active = QPalette::Active;
constexpr QPalette::ColorGroup Inactive = QPalette::Inactive;
constexpr TSchemeColor SchemeColors[] = {
    {clScrollBar, "clScrollBar", Active, QPalette::Button},
    {clBackground, "clBackground", Active, QPalette::Dark},
    {clActiveCaption, "clActiveCaption", Active, QPalette::Highlight},
    {clInactiveCaption, "clInactiveCaption", Inactive, QPalette::Highlight},
    {clMenu, "clMenu", Active, QPalette::Window},
    {clWindow, "clWindow", Active, QPalette::Base},
    {clWindowFrame, "clWindowFrame", Active, QPalette::Shadow},
    {clMenuText, "clMenuText", Active, QPalette::WindowText},
    {clWindowText, "clWindowText", Active, QPalette::WindowText},
    {clCaptionText, "clCaptionText", Active, QPalette::HighlightedText},
    {clActiveBorder, "clActiveBorder", Active, QPalette::Window},
    {clInactiveBorder, "clInactiveBorder", Inactive, QPalette::Window},
    {clAppWorkSpace, "clAppWorkSpace", Active, QPalette::Dark},
    {clHighlight, "clHighlight", Active, QPalette::Highlight},
    {clHighlightText, "clHighlightText", Active, QPalette::HighlightedText},
    {clBtnFace, "clBtnFace", Active, QPalette::Button},
    {clBtnShadow, "clBtnShadow", Active, QPalette::Dark},
    {clGrayText, "clGrayText", QPalette::Disabled, QPalette::Text},
    {clBtnText, "clBtnText", Active, QPalette::ButtonText},
    {clInactiveCaptionText, "clInactiveCaptionText", Inactive, QPalette::HighlightedText},
    {clBtnHighlight, "clBtnHighlight", Active, QPalette::Light},
    {cl3DDkShadow, "cl3DDkShadow", Active, QPalette::Shadow},
    {cl3DLight, "cl3DLight", Active, QPalette::Midlight},
    {clInfoText, "clInfoText", Active, QPalette::ToolTipText},
    {clInfoBk, "clInfoBk", Active, QPalette::ToolTipBase},
    {clHotLight, "clHotLight", Active, QPalette::Link},
    {clGradientActiveCaption, "clGradientActiveCaption", Active, QPalette::Highlight},
    {clGradientInactiveCaption, "clGradientInactiveCaption", Inactive, QPalette::Highlight},
    {clMenuHighlight, "clMenuHighlight", Active, QPalette::Highlight},
    {clMenuBar, "clMenuBar", Active, QPalette::Window},
};

struct TNamedColor {
  TColor Color;
  const char* Name;
};

// ColorToString searches these before the scheme colours. clNone and clDefault have a name here
// but no palette role.
constexpr TNamedColor NamedColors[] = {
    {clBlack, "clBlack"},   {clMaroon, "clMaroon"},   {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"},     {clPurple, "clPurple"},   {clTeal, "clTeal"},   {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"},         {clLime, "clLime"},   {clYellow, "clYellow"},
    {clBlue, "clBlue"},     {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"},   {clWhite, "clWhite"},
    {clNone, "clNone"},     {clDefault, "clDefault"},
};

// The result points into the constant table, so it stays valid for the whole run; nullptr means
// the colour is not a scheme colour.
const TSchemeColor* SchemeColor(TColor color) {
  for (const auto& scheme : SchemeColors)
    if (scheme.Color == color) return &scheme;
  return nullptr;
}

}  // namespace

// When the result is false, group and role keep the values the caller gave them.
bool ColorToPaletteRole(TColor color, QPalette::ColorGroup& group, QPalette::ColorRole& role) {
  const TSchemeColor* scheme = SchemeColor(color);
  if (!scheme) return false;
  group = scheme->Group;
  role = scheme->Role;
  return true;
}

QColor ColorToQColor(TColor color) {
  return ColorToQColor(color, QGuiApplication::palette());
}

QColor ColorToQColor(TColor color, const QPalette& palette) {
  // Red is the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. A larger value that is not
  // in the scheme table ends in an invalid QColor.
  if (color <= 0xFFFFFF) return QColor(color & 255, (color >> 8) & 255, (color >> 16) & 255);
  if (const TSchemeColor* scheme = SchemeColor(color))
    return palette.color(scheme->Group, scheme->Role);
  return {};
}

TColor QColorToColor(const QColor& color) {
  if (!color.isValid()) return clNone;
  return RGB(color.red(), color.green(), color.blue());
}

std::string ColorToString(TColor color) {
  for (const auto& named : NamedColors)
    if (named.Color == color) return named.Name;
  if (const TSchemeColor* scheme = SchemeColor(color)) return scheme->Name;
  char hex[16];
  // A colour without a name becomes eight hex digits, so 0x123456 gives "$00123456".
  std::snprintf(hex, sizeof hex, "$%08X", static_cast<unsigned>(color));
  return hex;
}

QFont TFont::ToQFont() const {
  QFont font(QString::fromStdString(Name));
  // Qt accepts only point sizes above 0, so zero or a negative Size becomes 1.
  font.setPointSize(Size > 0 ? Size : 1);
  font.setBold(HasStyle(TFontStyle::fsBold));
  font.setItalic(HasStyle(TFontStyle::fsItalic));
  font.setUnderline(HasStyle(TFontStyle::fsUnderline));
  return font;
}

namespace {

// Little-endian: the bytes 36 04 (hex) give 0x0436, or 1078. The casts stop a byte from 0x80 up
// being sign-extended over the other one. The caller must have checked that both bytes exist.
std::uint32_t U16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

std::uint32_t U32(const std::string& b, size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

// Bitmaps beyond this are no skin picture but a damaged or hostile file; it
// keeps a decoded picture within 64 MB.
constexpr std::int64_t MaxPixels = std::int64_t(1) << 24;
// At the full width of 32767 the pixel limit still allows 512 rows.
constexpr std::int64_t MaxSide = 32767;

}  // namespace

// Returns an empty string for an acceptable header, otherwise the reason for the refusal. Each
// group of fields is read only after a size check that covers it.
std::string CheckBitmapHeader(const std::string& bytes) {
  // BITMAPFILEHEADER (14 bytes), then the size of the info header.
  if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M') return "no bitmap signature";
  const std::uint32_t infoSize = U32(bytes, 14);
  std::int64_t width, height;
  std::uint32_t bitCount, compression = 0;
  // This header has 16-bit dimensions and no compression field, so compression stays 0 and the
  // rows are checked as uncompressed.
  if (infoSize == 12) {  // OS/2 BITMAPCOREHEADER
    if (bytes.size() < 26) return "truncated header";
    width = U16(bytes, 18);
    height = U16(bytes, 20);
    bitCount = U16(bytes, 24);
  } else if (infoSize >= 40 && infoSize <= 1024) {
    if (bytes.size() < 14 + std::size_t(40)) return "truncated header";
    width = static_cast<std::int32_t>(U32(bytes, 18));
    height = static_cast<std::int32_t>(U32(bytes, 22));  // negative: rows top-down
    bitCount = U16(bytes, 28);
    compression = U32(bytes, 30);
  } else {
    return "unknown info header size " + std::to_string(infoSize);
  }
  // The 64-bit type matters here: a stored height of -2147483648 has no positive 32-bit
  // counterpart.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0) return "empty dimensions";
  if (width > MaxSide || height > MaxSide || width * height > MaxPixels)
    return "dimensions " + std::to_string(width) + " x " + std::to_string(height) + " too large";
  switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return "unsupported bit count " + std::to_string(bitCount);
  }
  // The file header stores where the pixels begin. The subtraction is signed, so an offset past
  // the end shows up as a negative length.
  const std::int64_t offset = U32(bytes, 10);
  const std::int64_t data = static_cast<std::int64_t>(bytes.size()) - offset;
  if (data < 0) return "pixel data beyond the end of the file";
  // Uncompressed rows are padded to 4 bytes: 10 pixels of 24 bits take (240 + 31) / 32 * 4 = 32
  // bytes, so 5 rows need 160. Run-length data has only a lower bound, 255 pixels per 2 bytes
  // rounded up to 128 per byte: 1000 x 1000 pixels need at least 7813 bytes.
  if (compression == 0 || compression == 3) {
    // Uncompressed rows (BI_RGB, BI_BITFIELDS) must all be in the file.
    const std::int64_t stride = ((width * bitCount + 31) / 32) * 4;
    if (stride * height > data) return "pixel data shorter than its dimensions";
  } else if (compression == 1 || compression == 2) {
    // A run-length pair (2 bytes) gives at most 255 pixels.
    if (width * height > 128 * data) return "pixel data shorter than its dimensions";
  }
  return {};
}

void TBitmap::LoadFromFile(const std::string& path) {
  std::string bytes, why;
  if (!ReadRegularFile(path, bytes, why))
    throw EInvalidGraphic("Cannot open file \"" + path + "\": " + why);
  LoadFromBytes(bytes, path);
}

void TBitmap::LoadFromBytes(const std::string& bytes, const std::string& source) {
  if (const std::string fault = CheckBitmapHeader(bytes); !fault.empty())
    throw EInvalidGraphic("Bitmap image is not valid (" + fault + "): " + source);
  // The array refers to the caller's bytes without copying them; they outlive the buffer and
  // reader, which are locals of this call.
  QByteArray raw = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&raw);
  QImageReader reader(&buffer, "BMP");
  // Only the bitmap reader: no other format gets to guess at the bytes.
  reader.setAutoDetectImageFormat(false);
  // Decoding goes into a local, so Image changes only once a picture has been read.
  QImage loaded = reader.read();
  if (loaded.isNull()) throw EInvalidGraphic("Bitmap image is not valid: " + source);
  // One pixel format for every picture keeps the copies onto the bar plain.
  Image = loaded.convertToFormat(QImage::Format_RGB32);
}

// An unchanged size keeps the pixels. Any other size drops them, and the new image's pixels are
// uninitialised until something is drawn; a side of zero or less gives a null image.
void TBitmap::SetSize(int width, int height) {
  if (width == Image.width() && height == Image.height()) return;
  if (width <= 0 || height <= 0)
    Image = QImage();
  else
    Image = QImage(width, height, QImage::Format_RGB32);
}
