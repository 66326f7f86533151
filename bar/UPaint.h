// The bar's painter and its two work bitmaps.
#pragma once

#include "platform/Graphics.h"

// The whole bar, composed off screen before one copy to the window.
extern TBitmap* BarBuffer;
// One ticker button, composed before it is copied into BarBuffer.
extern TBitmap* ItemBuffer;

// Module start-up: creates BarBuffer, then ItemBuffer.
void UPaintInitialization();
// Module shut-down: frees ItemBuffer, then BarBuffer.
void UPaintFinalization();
