// The canvas of the pictures drawn by code: a transparent image and an
// antialiased painter on it.
#pragma once

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <functional>

// A width x height picture on a transparent ground, painted by draw.
QImage DrawPicture(int width, int height, const std::function<void(QPainter&)>& draw);

// Paints over a picture already made (a mark on a badge, say).
void DrawOver(QImage& image, const std::function<void(QPainter&)>& draw);

// The dark blue of the product's large pictures (the about box's header, the
// attachment prompt's side), from `start` to `end`: dark to light, or light to
// dark where lightFirst, the middle tone at `middle` (0..1) of the way.
QLinearGradient NavyGradient(const QPointF& start, const QPointF& end, qreal middle,
                             bool lightFirst = false);
