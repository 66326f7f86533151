// The inbox tray of the code-drawn pictures: the tasks window's animation
// drops mail into it, the message list's inbox icon holds a letter in it.
// Its back goes behind what lies in the tray, its front over it.
#pragma once

#include <QPainter>
#include <QRectF>

// The tray's back: a flat light blue area.
void DrawTrayBack(QPainter& p, const QRectF& Area);

// The tray's front, outlined along Outline (its corners at half pixels for
// a sharp one-pixel line): the sides slant in by three pixels towards the
// bottom, and a notch NotchDepth deep, starting NotchInset in from each
// side, dips into its top edge.
void DrawTrayFront(QPainter& p, const QRectF& Outline, double NotchInset, double NotchDepth);
