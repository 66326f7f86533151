/*
 * Builds one fixed-size image in layers: gradient ground, faint strips, then sheet, clip and tray.
 * The helpers share a single painter, and each sets the pens and brushes it needs, so none relies
 * on what the one before left behind. The clip and the tray also move the painter's origin and put
 * it back afterwards. Call order decides what lies on top: the clip has to follow the sheet it
 * holds.
 */
#include "resources/AttachmentArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include "resources/Picture.h"

namespace {

// A sheet of paper with its top right corner folded down, and a few lines of
// text on it.
void DrawSheet(QPainter& p, const QRectF& r) {
  constexpr qreal fold = 16;
  QPainterPath sheet;
  sheet.moveTo(r.topLeft());
  sheet.lineTo(r.right() - fold, r.top());
  sheet.lineTo(r.right(), r.top() + fold);
  sheet.lineTo(r.bottomRight());
  sheet.lineTo(r.bottomLeft());
  sheet.closeSubpath();
  // Its shadow on the ground.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  p.drawPath(sheet.translated(3, 4));
  QLinearGradient paper(r.topLeft(), r.bottomRight());
  paper.setColorAt(0, QColor(252, 253, 255));
  paper.setColorAt(1, QColor(208, 222, 240));
  p.setPen(QPen(QColor(20, 40, 70), 1.2));
  p.setBrush(paper);
  p.drawPath(sheet);
  // The folded flap is the triangle that the sheet's outline leaves out, mirrored inwards over the
  // paper, so it must use the same fold size as the outline.
  QPainterPath corner;
  corner.moveTo(r.right() - fold, r.top());
  corner.lineTo(r.right() - fold, r.top() + fold);
  corner.lineTo(r.right(), r.top() + fold);
  corner.closeSubpath();
  p.setBrush(QColor(176, 196, 224));
  p.drawPath(corner);
  // Lines of text.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(96, 122, 160));
  const qreal left = r.left() + 9;
  for (int i = 0; i < 6; ++i) {
    // Every third line is short, like the end of a paragraph, and the first gives up the fold's
    // width. For a sheet 72 wide that makes 29.9, 45.9 and 29.7 pixels.
    const qreal width = (i % 3 == 2 ? 0.55 : 0.85) * (r.width() - 18) - (i == 0 ? fold : 0);
    p.drawRoundedRect(QRectF(left, r.top() + 26 + i * 10, width, 3), 1.5, 1.5);
  }
}

// A paperclip as its wire runs: two nested loops, open at the inner end.
// Drawn upright with its outer top at the origin, 18 wide and 72 long.
QPainterPath ClipWire() {
  QPainterPath wire;
  wire.moveTo(0, 52);
  wire.lineTo(0, 9);
  // Qt counts arc angles anticlockwise from three o'clock, so 180 with a sweep of -180 runs from
  // the left side over the top to the right. Each arc starts where the line before it ended;
  // otherwise arcTo would add a joining line.
  wire.arcTo(QRectF(0, 0, 18, 18), 180, -180);
  wire.lineTo(18, 63);
  wire.arcTo(QRectF(4, 56, 14, 14), 0, -180);
  wire.lineTo(4, 16);
  wire.arcTo(QRectF(4, 11, 10, 10), 180, -180);
  wire.lineTo(14, 52);
  return wire;
}

// Strokes the same wire four times, from wide to narrow: shadow, dark rim, light metal, thin
// glint. The 4.2 pen under the 2.4 pen leaves 0.9 of rim on each side.
void DrawClip(QPainter& p, const QPointF& at, qreal angle) {
  p.save();
  p.translate(at);
  p.rotate(angle);
  const QPainterPath wire = ClipWire();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0, 0, 0, 70), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(wire.translated(2, 2));
  p.setPen(QPen(QColor(58, 66, 78), 4.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(wire);
  p.setPen(QPen(QColor(214, 222, 232), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(wire);
  p.setPen(QPen(QColor(255, 255, 255, 200), 0.8, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(wire.translated(-0.5, -0.5));
  p.restore();
}

// An open tray with an arrow pointing down into it.
void DrawTray(QPainter& p, const QPointF& centre) {
  p.save();
  p.translate(centre);
  QPainterPath arrow;
  arrow.moveTo(-6, -34);
  arrow.lineTo(6, -34);
  arrow.lineTo(6, -16);
  arrow.lineTo(15, -16);
  arrow.lineTo(0, 0);
  arrow.lineTo(-15, -16);
  arrow.lineTo(-6, -16);
  arrow.closeSubpath();
  QLinearGradient green(0, -34, 0, 0);
  green.setColorAt(0, QColor(142, 214, 120));
  green.setColorAt(1, QColor(62, 156, 64));
  p.setPen(QPen(QColor(24, 70, 30), 1.2));
  p.setBrush(green);
  p.drawPath(arrow);

  // Painted after the arrow, yet the tip at y 0 stays visible because the notch reaches down to y
  // 4.
  QPainterPath tray;
  tray.moveTo(-30, -6);
  tray.lineTo(-30, 12);
  tray.lineTo(30, 12);
  tray.lineTo(30, -6);
  tray.lineTo(20, -6);
  tray.lineTo(14, 4);
  tray.lineTo(-14, 4);
  tray.lineTo(-20, -6);
  tray.closeSubpath();
  QLinearGradient metal(0, -6, 0, 12);
  metal.setColorAt(0, QColor(236, 240, 246));
  metal.setColorAt(1, QColor(160, 176, 198));
  p.setPen(QPen(QColor(20, 40, 70), 1.2));
  p.setBrush(metal);
  p.drawPath(tray);
  p.restore();
}

}  // namespace

QImage DrawAttachmentSide() {
  QImage image(132, 252, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The image starts with undefined pixels; this fill covers them all, so it must come first.
  p.fillRect(image.rect(), NavyGradient(QPointF(0, 0), QPointF(40, 252), 0.55, true));
  // Faint strips like the bar's scrolling captions.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 12; ++i) {
    p.setBrush(QColor(255, 255, 255, 8 + (i % 3) * 5));
    p.drawRoundedRect(QRectF((i * 29) % 70, 10 + i * 20, 30 + (i * 17) % 50, 3), 1.5, 1.5);
  }
  DrawSheet(p, QRectF(30, 42, 72, 96));
  DrawClip(p, QPointF(36, 22), -12);
  DrawTray(p, QPointF(66, 206));
  return image;
}
