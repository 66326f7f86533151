#include "bar/UPaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "bar/FMain.h"
#include "bar/USkin.h"
#include "mail/UOptions.h"
#include "platform/Forms.h"

TBitmap* BarBuffer = nullptr;
TBitmap* ItemBuffer = nullptr;

void UPaintInitialization() {
  BarBuffer = new TBitmap();
  ItemBuffer = new TBitmap();
}

void UPaintFinalization() {
  delete ItemBuffer;
  ItemBuffer = nullptr;
  delete BarBuffer;
  BarBuffer = nullptr;
}

// --- Layout --------------------------------------------------------------------

namespace {

// Skin widths come from a text file and may hold any number. Taken within a
// million pixels (far beyond any bitmap a skin can load), every sum of them
// below stays within an int.
int Px(int width) {
  constexpr int limit = 1 << 20;
  return std::clamp(width, -limit, limit);
}

}  // namespace

TBarLayout LayoutBar(const TSkinData& Skin, const TBarLayoutInput& Input,
                     const std::vector<TTickerItem>& Items) {
  TBarLayout out;
  const int W = Px(Input.Width);
  const int MB = Px(Skin.MoveBarWidth), SB = Px(Skin.SizeBarWidth);
  const int LA = Px(Skin.LeftArrowWidth), RA = Px(Skin.RightArrowWidth);
  const int FA = Px(Skin.FirstArrowWidth), LastA = Px(Skin.LastArrowWidth);
  const int DD = Px(Skin.DropdownWidth);
  const int BSW = Px(Skin.ButtonStateWidth);
  const bool overBar = Input.HoverY >= 0;
  const long long hoverX = Input.HoverX;

  // An element's hover test excludes both edges, so that the first pixel of
  // an arrow or of the menu button hovers nothing.
  auto element = [&](TBarPart part, int x, int w, int code, int stripX, bool pressed) {
    const bool hovered = overBar && x < hoverX && hoverX < static_cast<long long>(x) + w;
    int state = hovered ? (Input.MouseDown ? 2 : 1) : 0;
    if (pressed) state = 2;
    if (hovered) out.HotSpot = code;
    out.Pieces.push_back({part, x, w, state, stripX + state * w, -1});
  };

  int x = 0;
  out.Pieces.push_back({TBarPart::MoveBar, 0, MB, 0, 0, -1});
  x = MB;
  const int MBW = Px(Skin.MenuButtonWidth);
  element(TBarPart::MenuButton, x, MBW, hsMenuButton, 0, false);
  x += MBW;
  if (Input.HasErrors) {
    const int EW = Px(Skin.ErrorWidth);
    element(TBarPart::Error, x, EW, hsError, 0, false);
    x += EW;
  }

  // n + 2 tiles from x always reach the right end; an empty background
  // bitmap gives one plain piece instead.
  const int tile = Skin.BackgroundBitmap.Width();
  if (tile > 0) {
    const int n = (W - x) / tile;
    if (n + 1 >= 0) out.Pieces.push_back({TBarPart::Background, x, (n + 2) * tile, 0, 0, -1});
  } else if (W > x) {
    out.Pieces.push_back({TBarPart::Background, x, W - x, 0, 0, -1});
  }

  const int ddSource = MB + SB + 3 * (LA + RA + FA + LastA);
  element(TBarPart::Dropdown, x, DD, hsDropdown, ddSource, Input.ListShown);
  x += DD;
  element(TBarPart::Dropdown, W - SB - DD, DD, hsDropdown, ddSource, Input.ListShown);

  const int count = static_cast<int>(Items.size());
  const int last = count - 1;
  int unread = 0;
  for (const TTickerItem& item : Items) unread += item.Read ? 0 : 1;
  out.Unread = unread;

  // Read items at the front are skipped and the position never runs past
  // where the last unread items fill the bar. A negative position (nothing
  // sets one) is taken as 0, and a position that no button can show stays
  // within the items.
  int pos = std::clamp(Input.ScrollPos, 0, count);
  if (unread > 0) {
    // Even when ButtonWidth is 0 or less a button is at least one pixel wide.
    const int least = std::max(Input.ButtonWidth, 1);
    const int avail = W - x - SB - LA - RA - FA - LastA - 2 * DD;
    // The largest count whose share (avail div Shown) is still wide enough.
    const int shown = avail > 0 ? std::min(unread, avail / least) : 0;
    out.Shown = shown;
    out.ButtonWidth = shown > 0 ? avail / shown : 0;

    int i = 0;
    for (int j = pos; j <= last; ++j) {
      if (!Items[j].Read) {
        if (i < shown)
          ++i;
        else
          out.MoreRight = true;
      } else if (j == pos) {
        ++pos;
      }
    }
    if (i < shown) pos = last + 1;
    if (pos > last) {
      int seen = 0;
      for (int j = last; j >= 0; --j)
        if (!Items[j].Read && ++seen == shown) {
          pos = j;
          break;
        }
    }
    for (int j = std::min(pos, count) - 1; j >= 0 && !out.MoreLeft; --j)
      out.MoreLeft = !Items[j].Read;

    if (out.MoreLeft) {
      element(TBarPart::FirstArrow, x, FA, hsFirstArrow, MB + SB + 3 * LA + 3 * RA, false);
      x += FA;
      element(TBarPart::LeftArrow, x, LA, hsLeftArrow, MB + SB, false);
      x += LA;
    } else {
      x += FA + LA;
    }
    if (out.MoreRight) {
      element(TBarPart::LastArrow, W - SB - LastA - DD, LastA, hsLastArrow,
              MB + SB + 3 * LA + 3 * RA + 3 * FA, false);
      element(TBarPart::RightArrow, W - SB - RA - LastA - DD, RA, hsRightArrow, MB + SB + 3 * LA,
              false);
    }

    // Ticker buttons include their left edge in the hover test, so that
    // adjoining buttons leave no dead pixel between them.
    const int w = out.ButtonWidth;
    int drawn = 0;
    for (int k = pos; shown > 0 && k <= last; ++k) {
      if (Items[k].Read) continue;
      if (++drawn > shown) break;
      const bool hovered = overBar && x <= hoverX && hoverX < static_cast<long long>(x) + w;
      int state = 0;
      if (hovered) {
        state = Input.MouseDown ? 2 : 1;
        out.Hint = Items[k].Hint;
        out.HotSpot = k + hsFirstItem;
      }
      // High priority (1 and 2) and low (4 and 5) have icons; normal and
      // unknown values none.
      const int priority = Items[k].Message ? Items[k].Message->Priority : 0;
      const int icon = priority == 1 || priority == 2 ? 0 : priority == 4 || priority == 5 ? 1 : -1;
      out.Pieces.push_back({TBarPart::Button, x, w, state, state * BSW, k, icon});
      x += w;
    }
  }
  out.ScrollPos = std::clamp(pos, 0, count);
  out.Pieces.push_back({TBarPart::SizeBar, W - SB, SB, 0, MB, -1});
  return out;
}

// --- Captions ------------------------------------------------------------------

TButtonCaption ButtonCaption(const std::string& Caption) {
  std::string shown;
  shown.reserve(Caption.size());
  int underline = -1;
  for (std::size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] != '&') {
      shown += Caption[i];
    } else if (i + 1 < Caption.size() && Caption[i + 1] == '&') {
      shown += '&';
      ++i;
    } else {
      // The last marker counts; one at the very end marks nothing.
      underline = i + 1 < Caption.size() ? static_cast<int>(shown.size()) : -1;
    }
  }
  return {ScreenText(shown), underline};
}

namespace {

QFont CaptionQFont(const TFont& Font) {
  QFont font = Font.ToQFont();
  // Sizes come from the skin file; beyond 10000 points none is meant.
  const int points = std::clamp(Font.Size, 1, 10000);
  font.setPixelSize(std::max(1, (points * 96 + 36) / 72));
  font.setKerning(false);
  return font;
}

}  // namespace

TCaptionFont::TCaptionFont(const TFont& Font) : FFont(CaptionQFont(Font)), FMetrics(FFont) {
  FLatin1.fill(-1);
}

qreal TCaptionFont::Advance(QChar C) {
  if (C.unicode() >= FLatin1.size()) return FMetrics.horizontalAdvance(C);
  qreal& advance = FLatin1[C.unicode()];
  if (advance < 0) advance = FMetrics.horizontalAdvance(C);
  return advance;
}

qreal TCaptionFont::Width(const QString& Text) {
  qreal width = 0;
  for (QChar c : Text) width += Advance(c);
  return width;
}

QString EndEllipsis(const QString& Text, TCaptionFont& Font, int Width) {
  static const QString dots = QStringLiteral("...");
  if (Font.Width(Text) <= Width) return Text;
  const qreal room = Width - Font.Width(dots);
  qreal used = 0;
  qsizetype fits = 0;
  while (fits < Text.size() && used + Font.Advance(Text[fits]) <= room)
    used += Font.Advance(Text[fits++]);
  return Text.left(fits) + dots;
}

// --- Priority icons ----------------------------------------------------------------

std::vector<QImage> MakePriorityImages() {
  std::vector<QImage> images;
  for (int kind = 0; kind < 2; ++kind) {
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A round badge with a white mark: a red "!" for high priority, a blue
    // arrow down for low; the dark rim keeps it apart on light and dark skins.
    p.setPen(QPen(kind == 0 ? QColor(0x8f, 0x12, 0x18) : QColor(0x12, 0x3e, 0x96), 1));
    p.setBrush(kind == 0 ? QColor(0xe0, 0x2b, 0x33) : QColor(0x2f, 0x6f, 0xe8));
    p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (kind == 0) {
      p.drawRoundedRect(QRectF(5.0, 2.5, 2.0, 4.8), 1.0, 1.0);
      p.drawEllipse(QRectF(5.0, 8.1, 2.0, 2.0));
    } else {
      p.drawRect(QRectF(5.0, 2.0, 2.0, 4.0));
      QPainterPath head;
      head.moveTo(2.5, 5.5);
      head.lineTo(9.5, 5.5);
      head.lineTo(6.0, 9.5);
      head.closeSubpath();
      p.drawPath(head);
    }
    p.end();
    images.push_back(image);
  }
  return images;
}

void TfrmMain::CreatePriorityImages() {
  ilsPriority = MakePriorityImages();
}

// --- Pixels ------------------------------------------------------------------------

namespace {

constexpr QImage::Format kBufferFormat = QImage::Format_ARGB32_Premultiplied;

// Gives Buffer the size; its pixels are then undefined. Memory is allocated
// only when the size changes, or when the window still shows the old
// picture (copying that before overwriting it would be wasted). Raises
// std::bad_alloc when the memory cannot be had, so that the paint stops and
// the window keeps its last picture.
void SizeBuffer(TBitmap& Buffer, int Width, int Height) {
  if (Width <= 0 || Height <= 0) {
    Buffer.Image = QImage();
    return;
  }
  if (Buffer.Image.width() == Width && Buffer.Image.height() == Height &&
      Buffer.Image.format() == kBufferFormat && Buffer.Image.isDetached())
    return;
  Buffer.Image = QImage(Width, Height, kBufferFormat);
  if (Buffer.Image.isNull()) throw std::bad_alloc();
}

// Copies the strip [SourceX, SourceX + Width) x [0, Height) of Source to
// (TargetX, 0). Like a blit from a bitmap, what lies outside the source
// leaves the target as it was.
void Copy(QPainter& Target, const QImage& Source, int SourceX, int Width, int TargetX, int Height) {
  const QRect wanted(SourceX, 0, Width, Height);
  const QRect got = wanted & Source.rect();
  if (got.isEmpty()) return;
  Target.drawImage(QPoint(TargetX + got.left() - SourceX, 0), Source, got);
}

// Fills [X, X + Width) x [0, Height) with copies of Tile side by side, the
// first at X: the same pixels as copying them one by one.
void Tile(QPainter& Target, const QImage& Tile, int X, int Width, int Height) {
  if (Tile.isNull() || Width <= 0 || Height <= 0) return;
  Target.setBrushOrigin(X, 0);
  Target.fillRect(QRect(X, 0, Width, Height), QBrush(Tile));
  Target.setBrushOrigin(0, 0);
}

QColor CaptionColor(const TTickerItem& Item, const QColor& FontColor) {
  if (Item.AccountIndex >= 0 && Item.AccountIndex < static_cast<int>(Accounts.size())) {
    const auto color = static_cast<TColor>(Accounts[Item.AccountIndex].Color);
    if (color != clNone)
      if (const QColor account = ColorToQColor(color); account.isValid()) return account;
  }
  return FontColor;
}

}  // namespace

void PaintBar() {
  TfrmMain* bar = frmMain;
  if (!BarBuffer || !bar) return;
  static const TSkinData noSkin;
  const TSkinData& skin = SkinData ? *SkinData : noSkin;

  bar->FHotSpot = hsNone;
  bar->Hint.clear();
  const int W = bar->ClientWidth();

  TBarLayoutInput input;
  input.Width = W;
  input.HoverX = bar->FHoverX;
  input.HoverY = bar->FHoverY;
  input.MouseDown = bar->FMouseDown;
  input.ListShown = bar->FListShown;
  input.HasErrors = !bar->FErrors.empty();
  input.ScrollPos = bar->FScrollPos;
  input.ButtonWidth = AppOptions.ButtonWidth;
  TBarLayout layout = LayoutBar(skin, input, bar->FItems);
  bar->FHotSpot = layout.HotSpot;
  bar->Hint = std::move(layout.Hint);
  bar->FScrollPos = layout.ScrollPos;

  SizeBuffer(*BarBuffer, W, bar->ClientHeight());
  const int H = skin.BarHeight;
  if (!BarBuffer->Image.isNull() && H > 0) {
    QPainter canvas(&BarBuffer->Image);
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    // What no skin pixel covers (strips beyond their bitmaps, rows below
    // the skin's height) is black rather than the last paint's picture.
    canvas.fillRect(BarBuffer->Image.rect(), Qt::black);

    const QImage& arrows = skin.ArrowsBitmap.Image;
    const QImage& button = skin.ButtonBitmap.Image;
    const int w = layout.ButtonWidth;
    const int BL = Px(skin.BorderLeft), BR = Px(skin.BorderRight);
    const int BT = Px(skin.BorderTop), BB = Px(skin.BorderBottom);
    const int BSW = Px(skin.ButtonStateWidth);
    const int mid = BSW - BL - BR;
    QPainter item;
    std::optional<TCaptionFont> font;
    int ascent = 0, lineHeight = 0, underlinePos = 0, lineWidth = 1;
    QColor fontColor;
    std::array<QImage, 3> middles;  // the middle strip of each state, cut once

    for (const TBarPiece& piece : layout.Pieces) {
      switch (piece.Part) {
        case TBarPart::MoveBar:
        case TBarPart::Dropdown:
        case TBarPart::FirstArrow:
        case TBarPart::LeftArrow:
        case TBarPart::LastArrow:
        case TBarPart::RightArrow:
        case TBarPart::SizeBar:
          Copy(canvas, arrows, piece.SourceX, piece.Width, piece.X, H);
          break;
        case TBarPart::MenuButton:
          Copy(canvas, skin.MenuButtonBitmap.Image, piece.SourceX, piece.Width, piece.X, H);
          break;
        case TBarPart::Error:
          Copy(canvas, skin.ErrorBitmap.Image, piece.SourceX, piece.Width, piece.X, H);
          break;
        case TBarPart::Background:
          if (skin.BackgroundBitmap.Empty())
            canvas.fillRect(QRect(piece.X, 0, piece.Width, H), Qt::black);
          else
            Tile(canvas, skin.BackgroundBitmap.Image, piece.X, piece.Width, H);
          break;
        case TBarPart::Button: {
          if (w <= 0) break;
          if (!item.isActive()) {
            SizeBuffer(*ItemBuffer, w, H);
            item.begin(&ItemBuffer->Image);
            font.emplace(skin.ButtonFont);
            item.setFont(font->Font());
            const QFontMetrics metrics(font->Font());
            ascent = metrics.ascent();
            lineHeight = metrics.height();
            underlinePos = metrics.underlinePos();
            lineWidth = std::max(1, metrics.lineWidth());
            fontColor = ColorToQColor(skin.ButtonFont.Color);
            if (!fontColor.isValid()) fontColor = Qt::black;
          }
          const TTickerItem& ticker = bar->FItems[piece.Item];
          const int s = piece.SourceX;
          item.setCompositionMode(QPainter::CompositionMode_Source);
          item.fillRect(0, 0, w, H, Qt::black);
          Copy(item, button, s, BL, 0, H);
          if (mid > 0) {
            QImage& strip = middles[piece.State];
            if (strip.isNull()) strip = button.copy(s + BL, 0, mid, H);
            Tile(item, strip, BL, w - BL, H);
          }
          Copy(item, button, s + BSW - BR, BR, w - BR, H);

          // The text rectangle; a pressed button moves its content.
          QRect text(QPoint(BL, BT), QPoint(w - BR - 1, H - BB - 1));
          if (piece.State == 2) text.translate(1, 1);
          item.setCompositionMode(QPainter::CompositionMode_SourceOver);
          if (const int icon = piece.Icon; icon >= 0) {
            if (icon < static_cast<int>(bar->ilsPriority.size()))
              item.drawImage(text.left(), text.top() + (text.height() - 12) / 2,
                             bar->ilsPriority[icon]);
            text.setLeft(text.left() + 16);
          }
          if (text.width() > 0 && text.height() > 0) {
            const TButtonCaption caption = ButtonCaption(ticker.Caption);
            const QString shown = EndEllipsis(caption.Text, *font, text.width());
            const int baseline = text.top() + (text.height() - lineHeight) / 2 + ascent;
            item.setClipRect(text);
            item.setPen(CaptionColor(ticker, fontColor));
            item.drawText(QPoint(text.left(), baseline), shown);
            // The mnemonic's underline, unless the ellipsis took its character.
            const int kept = static_cast<int>(shown.size()) - (shown != caption.Text ? 3 : 0);
            if (caption.Underline >= 0 && caption.Underline < kept) {
              const qreal from = text.left() + font->Width(shown.left(caption.Underline));
              const qreal to = from + font->Advance(shown.at(caption.Underline));
              item.fillRect(QRect(qRound(from), baseline + underlinePos, qRound(to) - qRound(from),
                                  lineWidth),
                            item.pen().color());
            }
            item.setClipping(false);
          }
          canvas.drawImage(piece.X, 0, ItemBuffer->Image);
          break;
        }
      }
    }
  }
  bar->PresentBarBuffer();
}
