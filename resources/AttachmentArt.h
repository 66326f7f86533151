// The attachment prompt's side picture, drawn by code.
#pragma once

#include <QImage>

// 132 x 252: a sheet held by a paperclip over a dark blue ground, and under
// it a tray that an arrow points into (the attachment kept on disk).
QImage DrawAttachmentSide();
