// The Date header parser on arbitrary bytes: it must return, never raise, and
// read nothing outside its text (the sanitizers watch for that).
#include "mail/UInetDate.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that any read past the text is a read
  // past the buffer.
  const std::string value(reinterpret_cast<const char*>(data), size);
  const TDateTime result = ParseInternetDate(value);
  // Dates from 1 January 100 to 31 December 9999, or 0.
  if (!std::isfinite(result) || result < -657435.0 || result >= 2958466.0) std::abort();
  if (value != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
  return 0;
}
