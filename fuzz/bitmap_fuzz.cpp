// Bitmap files as skins bring them: any bytes must either load or fail with
// EInvalidGraphic, within bounded memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBitmap bitmap;
  try {
    bitmap.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size), "input");
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) __builtin_trap();
  return 0;
}
