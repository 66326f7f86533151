// Pentrop's turning globe, drawn by code: 11 frames of 39 x 42 pixels side
// by side (429 x 42), frame i turned by i elevenths of a turn.
#pragma once

#include <QImage>

constexpr int GlobeFrameWidth = 39;
constexpr int GlobeFrameHeight = 42;
constexpr int GlobeFrames = 11;

// The strip (the bitmap "Globe"), on a white ground.
QImage DrawGlobeStrip();
