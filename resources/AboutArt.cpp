/*
 * Paints two fixed pictures with QPainter: a 400 by 70 header band and a cow's head laid out on a
 * 32 by 32 grid. Both are built from back to front, so the order of the drawing calls decides what
 * covers what. The header goes from gradient to faint bars, then the envelope from DrawMark, then
 * the title; DrawMark borrows the header's painter and hands it back with its state restored.
 */
#include "resources/AboutArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "resources/Picture.h"

namespace {

// The envelope of the mark at the left of the header, with a ticker strip
// running out of it.
void DrawMark(QPainter& p) {
  // The shift to (22, 14) must end with the restore below, or the title drawn later would move
  // with it.
  p.save();
  p.translate(22, 14);
  // The strip: three bars of a scrolling ticker.
  for (int i = 0; i < 3; ++i) {
    // Alpha falls 70, 50, 30; a fifth bar would reach -10, outside QColor's range.
    QColor c(255, 255, 255, 70 - i * 20);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The first bar spans x 52 to 62 and the envelope ends at 58, so the envelope, painted later,
    // hides its start.
    p.drawRoundedRect(QRectF(52 + i * 14, 17, 10, 8), 2, 2);
  }
  QLinearGradient paper(0, 0, 0, 42);
  paper.setColorAt(0, QColor(250, 252, 255));
  paper.setColorAt(1, QColor(206, 220, 238));
  p.setPen(QPen(QColor(20, 40, 70), 1.2));
  p.setBrush(paper);
  const QRectF body(0, 4, 58, 36);
  p.drawRoundedRect(body, 3, 3);
  QPainterPath flap;
  flap.moveTo(body.left() + 1, body.top() + 2);
  flap.lineTo(body.center().x(), body.top() + 21);
  flap.lineTo(body.right() - 1, body.top() + 2);
  // drawPath fills even an open path, so a brush left set would paint the flap as a triangle.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(60, 86, 124), 1.4));
  p.drawPath(flap);
  // The unread dot.
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(QColor(232, 96, 52));
  p.drawEllipse(QPointF(body.right() - 2, body.top() + 1), 7, 7);
  p.restore();
}

}  // namespace

QImage DrawAboutHeader() {
  QImage image(400, 70, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A new QImage holds undefined pixels; this fill covers all of them and so has to come first.
  p.fillRect(image.rect(), NavyGradient(QPointF(0, 0), QPointF(400, 70), 0.6));
  // Faint lines that run across the band like scrolling text.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 9; ++i) {
    p.setBrush(QColor(255, 255, 255, 10 + (i % 3) * 5));
    // Bars start at x 300 or beyond, clear of the title, which ends at 294. Some run off the edge:
    // i = 2 gives x 374 and width 56, cut at 400.
    p.drawRoundedRect(QRectF(300 + (i * 37) % 90, 8 + i * 6.5, 30 + (i * 13) % 40, 3), 1.5, 1.5);
  }
  DrawMark(p);

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(24);
  title.setBold(true);
  p.setFont(title);
  p.setPen(QColor(0, 0, 0, 90));
  // The shadow: the same text one pixel right and down, painted before the white copy.
  p.drawText(QRectF(133, 5, 161, 30), Qt::AlignHCenter | Qt::AlignVCenter,
             QStringLiteral("Norvane"));
  p.setPen(Qt::white);
  p.drawText(QRectF(132, 4, 161, 30), Qt::AlignHCenter | Qt::AlignVCenter,
             QStringLiteral("Norvane"));
  p.setPen(QColor(255, 255, 255, 60));
  p.drawLine(QPointF(150, 33.5), QPointF(275, 33.5));
  return image;
}

QImage DrawCow() {
  return DrawPicture(32, 32, [](QPainter& p) {
    const QPen outline(QColor(40, 30, 28), 1.1);

    // Horns and ears behind the head.
    p.setPen(outline);
    // The right side mirrors the left about x = 16, so x becomes 32 - x: 10 pairs with 22, 7 with
    // 25.
    p.setBrush(QColor(236, 226, 200));
    QPainterPath horn;
    horn.moveTo(10, 9);
    horn.quadTo(6, 6, 7, 1.5);
    horn.quadTo(10, 5, 13, 7.5);
    p.drawPath(horn);
    QPainterPath horn2;
    horn2.moveTo(22, 9);
    horn2.quadTo(26, 6, 25, 1.5);
    horn2.quadTo(22, 5, 19, 7.5);
    p.drawPath(horn2);
    p.setBrush(QColor(250, 250, 246));
    p.drawEllipse(QRectF(0.8, 8.5, 9, 5));
    p.drawEllipse(QRectF(22.2, 8.5, 9, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 170, 170));
    p.drawEllipse(QRectF(3, 9.8, 5, 2.5));
    p.drawEllipse(QRectF(24, 9.8, 5, 2.5));

    // The head, with a black patch.
    p.setPen(outline);
    p.setBrush(QColor(252, 252, 248));
    QPainterPath head;
    head.moveTo(9, 8);
    head.cubicTo(12, 5, 20, 5, 23, 8);
    head.cubicTo(25, 14, 24, 20, 22, 24);
    head.lineTo(10, 24);
    head.cubicTo(8, 20, 7, 14, 9, 8);
    p.drawPath(head);
    p.save();
    // Keeps the patches inside the head's outline. The restore lifts the clip, without which the
    // muzzle, reaching y = 29, would be cut at the head's lower edge, 24.
    p.setClipPath(head);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(36, 30, 30));
    QPainterPath patch;
    patch.moveTo(16, 5);
    patch.cubicTo(22, 5, 25, 9, 24, 14);
    patch.cubicTo(21, 15, 18, 12, 17, 9);
    patch.closeSubpath();
    p.drawPath(patch);
    p.drawEllipse(QRectF(7, 13, 5, 6));
    p.restore();

    // Eyes.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 16, 16));
    p.drawEllipse(QPointF(12.8, 13.2), 1.4, 1.6);
    p.drawEllipse(QPointF(19.2, 13.2), 1.4, 1.6);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(13.3, 12.6), 0.5, 0.5);
    p.drawEllipse(QPointF(19.7, 12.6), 0.5, 0.5);

    // The muzzle with nostrils.
    p.setPen(outline);
    p.setBrush(QColor(244, 168, 168));
    p.drawRoundedRect(QRectF(8.5, 19, 15, 10), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 70, 76));
    p.drawEllipse(QPointF(12.6, 23.2), 1.3, 1.7);
    p.drawEllipse(QPointF(19.4, 23.2), 1.3, 1.7);
    p.setPen(QPen(QColor(150, 70, 76), 0.9));
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock: 200 to 340
    // degrees is the lower curve, a smile.
    p.drawArc(QRectF(13, 24, 6, 3), 200 * 16, 140 * 16);
  });
}
