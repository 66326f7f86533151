// StripHTML on arbitrary bytes: it must return and only ever remove bytes,
// never add any, whatever the markup.
#include "mail/UGlobal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  const std::string text = StripHTML(html);
  // The result is what is left of the input in order.
  std::size_t at = 0;
  for (char c : text) {
    at = html.find(c, at);
    if (at == std::string::npos) std::abort();
    ++at;
  }
  return 0;
}
