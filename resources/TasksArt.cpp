/*
 * Draws the pictures of the tasks window as QImage values. The animation is built by calling one
 * frame function per frame number, and that number is its sole input, so a frame does not depend
 * on the one drawn before it. Within a frame the layers go on from back to front: server, back of
 * the tray, trail and envelope, front of the tray. The two list marks start from the same kind of
 * coloured disc and get a white sign on top.
 */
#include "resources/TasksArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "resources/InboxTray.h"
#include "resources/Picture.h"

namespace {

constexpr int FrameCount = 46;
constexpr int W = 104;
constexpr int H = 34;
// Frames in which the envelope travels; the rest it spends landing.
constexpr int TravelFrames = 34;

const QColor Ink(0x33, 0x3b, 0x47);
const QColor Accent(0x25, 0x63, 0xeb);

void DrawServer(QPainter& p, int frame) {
  QLinearGradient body(4, 0, 24, 0);
  body.setColorAt(0, QColor(0x6b, 0x77, 0x88));
  body.setColorAt(1, QColor(0x45, 0x4f, 0x5d));
  p.setPen(QPen(Ink, 1));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(4.5, 5.5, 19, 24), 2, 2);
  p.setPen(QPen(QColor(0x2a, 0x31, 0x3b), 1));
  for (int y : {11, 16, 21}) p.drawLine(QPointF(8, y + 0.5), QPointF(20, y + 0.5));
  // The activity light blinks while mail is on its way.
  const bool lit = (frame / 3) % 2 == 0;
  p.setPen(Qt::NoPen);
  // The state changes every three frames, through the landing too: frames 0 to 2 are lit, 3 to 5
  // dark.
  p.setBrush(lit ? QColor(0x4a, 0xde, 0x80) : QColor(0x1f, 0x5c, 0x36));
  p.drawEllipse(QPointF(9, 25.5), 1.6, 1.6);
}

void DrawEnvelope(QPainter& p, QPointF centre, double scale, int alpha) {
  const double w = 18 * scale, h = 12 * scale;
  const QRectF r(centre.x() - w / 2, centre.y() - h / 2, w, h);
  QColor paper(0xff, 0xf8, 0xe1, alpha);
  QColor edge(0x8a, 0x6d, 0x1f, alpha);
  p.setPen(QPen(edge, 1));
  p.setBrush(paper);
  p.drawRect(r);
  QPainterPath flap;
  flap.moveTo(r.topLeft());
  flap.lineTo(r.center().x(), r.top() + h * 0.6);
  flap.lineTo(r.topRight());
  p.setBrush(Qt::NoBrush);
  p.drawPath(flap);
}

// Where the envelope is at t (0 leaving the server, 1 over the tray).
QPointF Flight(double t) {
  // y grows downwards, so subtracting the sine lifts the path into an arc: (27, 15) at the start,
  // (58.5, 5) halfway, (90, 15) at the end.
  const double x = 27 + (90 - 27) * t;
  const double y = 15 - 10 * std::sin(M_PI * t);
  return QPointF(x, y);
}

QImage DrawFrame(int frame) {
  return DrawPicture(W, H, [frame](QPainter& p) {
    DrawServer(p, frame);
    DrawTrayBack(p, QRectF(81, 19, 19, 9));
    if (frame < TravelFrames) {
      // Dividing by one less than the count makes the last travelling frame, 33, reach exactly 1.
      const double t = static_cast<double>(frame) / (TravelFrames - 1);
      // A dotted trail shows the way it came.
      p.setPen(Qt::NoPen);
      // Dots lie 0.07 of the way apart and fade from alpha 120 to 30. At frame 3, t is about 0.09,
      // so one dot fits and the second would lie before the start.
      for (int k = 1; k <= 4; ++k) {
        const double back = t - 0.07 * k;
        if (back < 0) break;
        p.setBrush(QColor(Accent.red(), Accent.green(), Accent.blue(), 150 - 30 * k));
        p.drawEllipse(Flight(back), 1.2, 1.2);
      }
      DrawEnvelope(p, Flight(t), 1.0, 255);
    } else {
      // Landing: the envelope sinks into the tray and fades.
      const double t = static_cast<double>(frame - TravelFrames) / (FrameCount - TravelFrames);
      // At the last frame, 45, t is 11/12: the envelope is 8.25 pixels lower, at 77% of its size
      // and with alpha 21.
      const QPointF at = Flight(1.0) + QPointF(0, 9 * t);
      DrawEnvelope(p, at, 1.0 - 0.25 * t, static_cast<int>(255 * (1.0 - t)));
    }
    // Drawn after the envelope, so that the sinking envelope disappears behind the tray's front.
    DrawTrayFront(p, QRectF(78.5, 18.5, 24, 11), 6, 5);
  });
}

QImage Badge(const QColor& fill) {
  return DrawPicture(16, 16, [&](QPainter& p) {
    p.setPen(QPen(fill.darker(130), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  });
}

}  // namespace

std::vector<QImage> DrawTasksAnimation() {
  std::vector<QImage> frames;
  frames.reserve(FrameCount);
  for (int f = 0; f < FrameCount; ++f) frames.push_back(DrawFrame(f));
  return frames;
}

QImage DrawRunningTaskImage() {
  QImage image = Badge(Accent);
  DrawOver(image, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(6.5, 4.5), QPointF(11.5, 8), QPointF(6.5, 11.5)}));
  });
  return image;
}

QImage DrawErrorImage() {
  QImage image = Badge(QColor(0xdc, 0x26, 0x26));
  DrawOver(image, [](QPainter& p) {
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
  });
  return image;
}
