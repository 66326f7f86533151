/*
 * Sets up the canvas and the ground colours that the drawing code shares. DrawPicture clears a new
 * image, whose pixels start undefined, and leaves the painting to DrawOver, whose painter ends
 * before the image is returned.
 */
#include "resources/Picture.h"

QImage DrawPicture(int width, int height, const std::function<void(QPainter&)>& draw) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  DrawOver(image, draw);
  return image;
}

void DrawOver(QImage& image, const std::function<void(QPainter&)>& draw) {
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
}

QLinearGradient NavyGradient(const QPointF& start, const QPointF& end, qreal middle,
                             bool lightFirst) {
  const QColor dark(22, 44, 78), light(58, 108, 168);
  QLinearGradient ground(start, end);
  ground.setColorAt(0, lightFirst ? light : dark);
  ground.setColorAt(middle, QColor(36, 74, 124));
  ground.setColorAt(1, lightFirst ? dark : light);
  return ground;
}
