#include "bar/UPaint.h"

TBitmap* BarBuffer = nullptr;
TBitmap* ItemBuffer = nullptr;

void UPaintInitialization() {
  BarBuffer = new TBitmap();
  ItemBuffer = new TBitmap();
}

void UPaintFinalization() {
  delete ItemBuffer;
  ItemBuffer = nullptr;
  delete BarBuffer;
  BarBuffer = nullptr;
}
