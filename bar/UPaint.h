// The bar's painter and its two work bitmaps.
#pragma once

#include "platform/Graphics.h"

// The whole bar, composed off screen before one copy to the window.
extern TBitmap* BarBuffer;
// One ticker button, composed before it is copied into BarBuffer.
extern TBitmap* ItemBuffer;

// Draws the whole bar of frmMain into BarBuffer from the loaded skin, sets
// the bar's FHotSpot, Hint and normalised FScrollPos, and shows the picture
// (frmMain->PresentBarBuffer()). Does nothing while BarBuffer or frmMain does
// not exist. May raise; the bar's FormPaint swallows it.
void PaintBar();

// Module start-up: creates BarBuffer, then ItemBuffer.
void UPaintInitialization();
// Module shut-down: frees ItemBuffer, then BarBuffer.
void UPaintFinalization();
