// The reader's pictures, drawn here: the tool bar's buttons (a plain and a
// hot look), the paperclip and a file for an attachment whose type the
// desktop has no icon for.
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include "resources/Picture.h"

namespace {

QColor Muted(const QColor& color, bool hot) {
  if (hot) return color;
  // The plain look: the same hue, a step towards grey.
  const int grey = qGray(color.rgb());
  return QColor((color.red() * 3 + grey * 2) / 5, (color.green() * 3 + grey * 2) / 5,
                (color.blue() * 3 + grey * 2) / 5);
}

void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c) {
  p.drawPolygon(QPolygonF({a, b, c}));
}

QPixmap ToolPicture(int index, bool hot) {
  return QPixmap::fromImage(DrawPicture(24, 24, [&](QPainter& p) {
    const QColor outline(60, 60, 60);
    const QColor blue = Muted(QColor(30, 100, 200), hot);
    const QColor green = Muted(QColor(40, 160, 60), hot);
    const QColor red = Muted(QColor(205, 40, 40), hot);
    switch (index) {
      case 0: {  // mark as read: an envelope with a tick
        p.setPen(QPen(outline, 1));
        p.setBrush(hot ? QColor(255, 250, 220) : QColor(245, 245, 240));
        p.drawRect(QRectF(2.5, 5.5, 17, 12));
        p.drawPolyline(QPolygonF({QPointF(2.5, 5.5), QPointF(11, 12), QPointF(19.5, 5.5)}));
        p.setPen(QPen(green, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(11, 16), QPointF(14.5, 20), QPointF(21.5, 11)}));
        break;
      }
      case 1: {  // delete: a cross
        p.setPen(QPen(red, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
      }
      case 2:    // first
      case 5: {  // last
        p.setPen(QPen(blue.darker(130), 1));
        p.setBrush(blue);
        if (index == 5) {
          p.translate(24, 0);
          p.scale(-1, 1);
        }
        p.drawRect(QRectF(3.5, 6.5, 2.5, 11));
        Triangle(p, QPointF(13.5, 6), QPointF(13.5, 18), QPointF(7, 12));
        Triangle(p, QPointF(20.5, 6), QPointF(20.5, 18), QPointF(14, 12));
        break;
      }
      case 3:    // previous
      case 4: {  // next
        p.setPen(QPen(blue.darker(130), 1));
        p.setBrush(blue);
        if (index == 4) {
          p.translate(24, 0);
          p.scale(-1, 1);
        }
        Triangle(p, QPointF(16, 5), QPointF(16, 19), QPointF(8, 12));
        break;
      }
      default: {  // download all: an arrow into a tray
        p.setPen(QPen(outline, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF(
            {QPointF(3.5, 15), QPointF(3.5, 20.5), QPointF(20.5, 20.5), QPointF(20.5, 15)}));
        p.setPen(QPen(green.darker(130), 1));
        p.setBrush(green);
        p.drawRect(QRectF(10, 3, 4, 8));
        Triangle(p, QPointF(5.5, 10.5), QPointF(18.5, 10.5), QPointF(12, 17.5));
        break;
      }
    }
  }));
}

}  // namespace

// Index: 0 mark as read, 1 delete, 2 first, 3 previous, 4 next, 5 last,
// 6 download all. The hot look shows while the mouse is over a button.
QIcon DrawReaderToolIcon(int Index) {
  QIcon icon;
  icon.addPixmap(ToolPicture(Index, false), QIcon::Normal);
  icon.addPixmap(ToolPicture(Index, true), QIcon::Active);
  return icon;
}

// 16 x 16: the paperclip of the attachments button.
QIcon DrawPaperclipIcon() {
  return QIcon(QPixmap::fromImage(DrawPicture(16, 16, [](QPainter& p) {
    p.translate(8, 8);
    p.rotate(35);
    p.translate(-6.5, -8);
    QPainterPath clip;
    clip.moveTo(9.5, 5);
    clip.lineTo(9.5, 11.5);
    clip.arcTo(QRectF(3.5, 8.5, 6, 6), 0, -180);
    clip.lineTo(3.5, 3.5);
    clip.arcTo(QRectF(3.5, 1.5, 4, 4), 180, -180);
    clip.lineTo(7.5, 11);
    clip.arcTo(QRectF(5.5, 10, 2, 2), 0, -180);
    clip.lineTo(5.5, 5);
    p.setPen(QPen(QColor(70, 70, 80), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
  })));
}

// 16 x 16: a sheet with a folded corner.
QIcon DrawFileIcon() {
  return QIcon(QPixmap::fromImage(DrawPicture(16, 16, [](QPainter& p) {
    p.setPen(QPen(QColor(110, 110, 110), 1));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(2.5, 0.5), QPointF(9.5, 0.5), QPointF(13.5, 4.5),
                             QPointF(13.5, 15.5), QPointF(2.5, 15.5)}));
    p.setBrush(QColor(225, 225, 225));
    p.drawPolygon(QPolygonF({QPointF(9.5, 0.5), QPointF(9.5, 4.5), QPointF(13.5, 4.5)}));
    p.setPen(QPen(QColor(160, 170, 190), 1));
    for (int y = 7; y <= 13; y += 2) p.drawLine(QPointF(4.5, y + 0.5), QPointF(11.5, y + 0.5));
  })));
}
