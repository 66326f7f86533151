#include "bar/UPaint.h"

#include <QPainter>

#include <algorithm>

#include "bar/FMain.h"
#include "bar/USkin.h"
#include "mail/UOptions.h"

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

// Stand-in: the skin's background across the bar; the scroll position
// normalised, and the hovered ticker button's hint and hot spot set, as the
// button layout of a full paint leaves them.
void PaintBar() {
  TfrmMain* bar = frmMain;
  if (!BarBuffer || !bar) return;
  bar->FHotSpot = hsNone;
  bar->Hint.clear();
  const int W = bar->ClientWidth();
  const int H = bar->ClientHeight();
  if (W <= 0 || H <= 0) return;
  BarBuffer->SetSize(W, H);
  {
    QPainter canvas(&BarBuffer->Image);
    canvas.fillRect(0, 0, W, H, Qt::black);
    if (SkinData && !SkinData->BackgroundBitmap.Empty())
      canvas.drawTiledPixmap(0, 0, W, H, QPixmap::fromImage(SkinData->BackgroundBitmap.Image));
  }

  const auto& items = bar->FItems;
  const int last = static_cast<int>(items.size()) - 1;
  int unread = 0;
  for (const TTickerItem& item : items) unread += item.Read ? 0 : 1;
  if (unread > 0 && SkinData) {
    const TSkinData& s = *SkinData;
    const int x = s.MoveBarWidth + s.MenuButtonWidth + (bar->FErrors.empty() ? 0 : s.ErrorWidth) +
                  s.DropdownWidth;
    const int avail = W - x - s.SizeBarWidth - s.LeftArrowWidth - s.RightArrowWidth -
                      s.FirstArrowWidth - s.LastArrowWidth - 2 * s.DropdownWidth;
    int shown = unread;
    while (shown > 0 && avail / shown < AppOptions.ButtonWidth) --shown;
    int& pos = bar->FScrollPos;
    if (pos < 0) pos = 0;
    int i = 0;
    for (int j = pos; j <= last; ++j) {
      if (!items[j].Read) {
        if (i < shown) ++i;
      } else if (j == pos) {
        ++pos;
      }
    }
    if (i < shown) pos = last + 1;
    if (pos > last) {
      int seen = 0;
      for (int j = last; j >= 0; --j)
        if (!items[j].Read && ++seen == shown) {
          pos = j;
          break;
        }
    }
    // The hovered ticker button gives its hint and hot spot.
    if (shown > 0) {
      const int w = avail / shown;
      int left = x + s.FirstArrowWidth + s.LeftArrowWidth;
      int drawn = 0;
      for (int k = std::max(pos, 0); k <= last && drawn < shown; ++k) {
        if (items[k].Read) continue;
        ++drawn;
        if (bar->FHoverY >= 0 && left <= bar->FHoverX && bar->FHoverX < left + w) {
          bar->Hint = items[k].Hint;
          bar->FHotSpot = k + hsFirstItem;
        }
        left += w;
      }
    }
  }
  bar->PresentBarBuffer();
}

// Stand-in: two empty priority icons.
void TfrmMain::CreatePriorityImages() {
  ilsPriority.assign(2, QImage(12, 12, QImage::Format_ARGB32_Premultiplied));
  for (QImage& image : ilsPriority) image.fill(Qt::transparent);
}
