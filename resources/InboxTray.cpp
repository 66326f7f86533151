/*
 * Paints the two halves of a tray as separate calls, so that a caller can draw the contents in
 * between. Both leave their own pen and brush set on the painter, and smooth slanted edges depend
 * on the caller having turned antialiasing on.
 */
#include "resources/InboxTray.h"

#include <QLinearGradient>
#include <QPainterPath>

void DrawTrayBack(QPainter& p, const QRectF& Area) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xc7, 0xd7, 0xf5));
  p.drawRect(Area);
}

void DrawTrayFront(QPainter& p, const QRectF& Outline, double NotchInset, double NotchDepth) {
  constexpr double Slant = 3;
  const double l = Outline.left(), t = Outline.top(), r = Outline.right(), b = Outline.bottom();
  QPainterPath tray;
  tray.moveTo(l, t);
  tray.lineTo(l + Slant, b);
  tray.lineTo(r - Slant, b);
  tray.lineTo(r, t);
  // The notch's sides lean by one pixel. With Outline from x 1.5 to 22.5 and an inset of 7, the
  // opening runs from 7.5 to 16.5 and its floor from 8.5 to 15.5.
  tray.lineTo(r - NotchInset + 1, t);
  tray.lineTo(r - NotchInset, t + NotchDepth);
  tray.lineTo(l + NotchInset, t + NotchDepth);
  tray.lineTo(l + NotchInset - 1, t);
  tray.closeSubpath();
  QLinearGradient fill(0, t - 0.5, 0, b + 0.5);
  fill.setColorAt(0, QColor(0x4a, 0x86, 0xf7));
  fill.setColorAt(1, QColor(0x1d, 0x4e, 0xd8));
  p.setPen(QPen(QColor(0x1a, 0x3f, 0xa8), 1));
  p.setBrush(fill);
  p.drawPath(tray);
}
