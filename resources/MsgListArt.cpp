/*
 * Composes small mail pictures from a few shared shapes: a closed envelope, an opened one, a tick
 * and the tray. A palette picked by PaletteOf is handed down to the shapes, so one drawing routine
 * serves both the normal and the hot set. Each picture is painted by a lambda that DrawPicture or
 * DrawOver runs on an antialiased canvas. Within a lambda the order of calls is the stacking
 * order, back to front.
 */
#include "resources/MsgListArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "resources/InboxTray.h"
#include "resources/Picture.h"

namespace {

// Colours of one set: the hot set is the same drawing in fuller colour.
struct Palette {
  // PaletteOf fills these by position, so a change of order here must be made in both of its lists
  // too.
  QColor Paper, PaperShade, Edge, Inside, Tick, Cross, Arrow, Ink;
};

Palette PaletteOf(bool Hot) {
  if (Hot)
    return {QColor(0xff, 0xfb, 0xeb), QColor(0xfd, 0xe6, 0x8a), QColor(0x8a, 0x62, 0x0c),
            QColor(0xd9, 0x9a, 0x1e), QColor(0x16, 0xa3, 0x4a), QColor(0xdc, 0x26, 0x26),
            QColor(0x25, 0x63, 0xeb), QColor(0x33, 0x3b, 0x47)};
  return {QColor(0xfa, 0xf8, 0xf2), QColor(0xe8, 0xdf, 0xc4), QColor(0x7a, 0x6c, 0x52),
          QColor(0xbf, 0xa7, 0x78), QColor(0x3f, 0x8a, 0x5a), QColor(0xb9, 0x4a, 0x4a),
          QColor(0x4a, 0x6f, 0xb5), QColor(0x4b, 0x52, 0x5c)};
}

// The pen and brush of an envelope's paper over R: shaded towards the bottom.
void PaperOf(QPainter& p, const QRectF& R, const Palette& c) {
  QLinearGradient fill(R.topLeft(), R.bottomLeft());
  fill.setColorAt(0, c.Paper);
  fill.setColorAt(1, c.PaperShade);
  p.setPen(QPen(c.Edge, 1));
  p.setBrush(fill);
}

// A closed envelope filling R.
void ClosedEnvelope(QPainter& p, const QRectF& R, const Palette& c) {
  PaperOf(p, R, c);
  p.drawRect(R);
  QPainterPath flap;
  flap.moveTo(R.topLeft());
  flap.lineTo(R.center().x(), R.top() + R.height() * 0.58);
  flap.lineTo(R.topRight());
  // PaperOf left its gradient brush set; without this the open flap path would be filled as a
  // triangle instead of showing as two lines.
  p.setBrush(Qt::NoBrush);
  p.drawPath(flap);
}

// An opened envelope: body R, its flap folded up above R (a letter shows in
// the opening).
void OpenEnvelope(QPainter& p, const QRectF& R, const Palette& c) {
  // For the body at top 10.5 with height 11 this is 6.05, which puts the flap's tip at y 4.45. The
  // body therefore needs over half its own height free above it.
  const double flapH = R.height() * 0.55;
  QPainterPath back;
  back.moveTo(R.topLeft());
  back.lineTo(R.center().x(), R.top() - flapH);
  back.lineTo(R.topRight());
  back.closeSubpath();
  p.setPen(QPen(c.Edge, 1));
  p.setBrush(c.Inside);
  p.drawPath(back);
  // The letter, half out.
  const QRectF letter(R.left() + R.width() * 0.18, R.top() - flapH * 0.55, R.width() * 0.64,
                      R.height() * 0.8);
  p.setBrush(Qt::white);
  p.drawRect(letter);
  p.setPen(QPen(c.PaperShade.darker(140), 1));
  for (int k = 1; k <= 2; ++k) {
    const double y = letter.top() + k * 2.5 + 0.5;
    p.drawLine(QPointF(letter.left() + 2, y), QPointF(letter.right() - 2, y));
  }
  // Drawn last so that the front, with its V-shaped upper edge, covers the lower corners of the
  // letter and makes it look tucked in.
  QPainterPath front;
  front.moveTo(R.topLeft());
  front.lineTo(R.center().x(), R.top() + R.height() * 0.55);
  front.lineTo(R.topRight());
  front.lineTo(R.bottomRight());
  front.lineTo(R.bottomLeft());
  front.closeSubpath();
  PaperOf(p, R, c);
  p.drawPath(front);
}

// At is the left end of the tick, not its centre. At (11.5, 15.5) with Size 10 the stroke dips to
// (15.3, 19.3) and rises to (21.5, 11). The wider white stroke beneath leaves a 0.9 pixel halo
// that sets the tick off from the envelope.
void Tick(QPainter& p, QPointF At, double Size, const QColor& Colour) {
  QPainterPath tick;
  tick.moveTo(At.x(), At.y());
  tick.lineTo(At.x() + Size * 0.38, At.y() + Size * 0.38);
  tick.lineTo(At.x() + Size, At.y() - Size * 0.45);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 4.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
  p.setPen(QPen(Colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
}

QImage MarkRead(const Palette& c) {
  // The lambda holds the palette by reference; that works because DrawPicture runs it before
  // returning.
  return DrawPicture(24, 24, [&](QPainter& p) {
    OpenEnvelope(p, QRectF(2.5, 10.5, 17, 11), c);
    Tick(p, QPointF(11.5, 15.5), 10, c.Tick);
  });
}

QImage ShowAll(const Palette& c) {
  return DrawPicture(24, 24, [&](QPainter& p) {
    OpenEnvelope(p, QRectF(7.5, 8.5, 14, 9), c);
    ClosedEnvelope(p, QRectF(2.5, 12.5, 14, 9), c);
  });
}

QImage Delete(const Palette& c) {
  return DrawPicture(24, 24, [&](QPainter& p) {
    ClosedEnvelope(p, QRectF(2.5, 5.5, 16, 11), c);
    const QPointF m(16.5, 16.5);
    const double r = 4.5;
    // Both white strokes come before both coloured ones. Finishing one diagonal at a time would
    // let the second halo cut through the first coloured stroke.
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(m + QPointF(-r, -r), m + QPointF(r, r));
    p.drawLine(m + QPointF(r, -r), m + QPointF(-r, r));
    p.setPen(QPen(c.Cross, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(m + QPointF(-r, -r), m + QPointF(r, r));
    p.drawLine(m + QPointF(r, -r), m + QPointF(-r, r));
  });
}

QImage CheckMail(const Palette& c) {
  return DrawPicture(24, 24, [&](QPainter& p) {
    ClosedEnvelope(p, QRectF(2.5, 10.5, 16, 11), c);
    // An arrow coming down into the envelope.
    QPainterPath arrow;
    arrow.moveTo(15.5, 1.5);
    arrow.lineTo(19.5, 1.5);
    arrow.lineTo(19.5, 8.5);
    arrow.lineTo(22.5, 8.5);
    // The tip ends at y 14.5, four pixels below the envelope's top edge at 10.5, so the arrow
    // overlaps the paper and must be drawn after it.
    arrow.lineTo(17.5, 14.5);
    arrow.lineTo(12.5, 8.5);
    arrow.lineTo(15.5, 8.5);
    arrow.closeSubpath();
    QLinearGradient fill(QPointF(0, 1), QPointF(0, 15));
    fill.setColorAt(0, c.Arrow.lighter(130));
    fill.setColorAt(1, c.Arrow);
    p.setPen(QPen(c.Arrow.darker(150), 1));
    p.setBrush(fill);
    p.drawPath(arrow);
  });
}

}  // namespace

// The position in the returned list is the image's index, so pictures may not be reordered on
// their own.
std::vector<QImage> DrawMsgListToolImages(bool Hot) {
  const Palette c = PaletteOf(Hot);
  return {MarkRead(c), ShowAll(c), Delete(c), CheckMail(c)};
}

std::vector<QImage> DrawMsgListRowImages() {
  const Palette c = PaletteOf(true);
  std::vector<QImage> images;

  const QImage unread =
      DrawPicture(16, 16, [&](QPainter& p) { ClosedEnvelope(p, QRectF(1.5, 3.5, 13, 9), c); });
  images.push_back(unread);

  // The badge goes onto a separate copy, so the unread picture already in the list stays unmarked.
  QImage junk = unread.copy();
  DrawOver(junk, [&](QPainter& p) {
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(c.Cross);
    p.drawEllipse(QRectF(8.5, 7.5, 7, 7));
    p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 9.3), QPointF(12, 11.6));
    // With a round cap a point becomes a dot as wide as the pen, here 1.4 pixels: the dot of the
    // exclamation mark.
    p.drawPoint(QPointF(12, 13.1));
  });
  images.push_back(junk);

  // Read rows take the paler normal set, so they differ from unread ones in colour as well as in
  // shape.
  const Palette grey = PaletteOf(false);
  images.push_back(
      DrawPicture(16, 16, [&](QPainter& p) { OpenEnvelope(p, QRectF(1.5, 7.5, 13, 7), grey); }));
  return images;
}

QImage DrawInboxIcon() {
  return DrawPicture(24, 24, [&](QPainter& p) {
    const Palette c = PaletteOf(true);
    // The back of the tray, the letter in it, then the tray's front.
    DrawTrayBack(p, QRectF(4, 12, 16, 8));
    ClosedEnvelope(p, QRectF(5.5, 4.5, 13, 9), c);
    // The front hides the letter's lower corners, while its notch, with the floor at y 15.5,
    // leaves the middle of the letter's bottom edge at 13.5 in view.
    DrawTrayFront(p, QRectF(1.5, 12.5, 21, 9), 7, 3);
  });
}
