// The about box's pictures, drawn by code (its sound: CowSound.h).
#pragma once

#include <QImage>

// The header across the top of the about box, 400 x 70: the product's name
// over a dark band, with room under the name (132..293, 34..50) for the
// version line in white.
QImage DrawAboutHeader();
// The hidden picture, 32 x 32, with a transparent ground: a cow's head.
QImage DrawCow();
