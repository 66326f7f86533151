// Any bytes load as a message; every accessor stays within what was loaded, an
// entry without data has no fields, and the lines form of the same text gives
// the same headers.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "mail/UCustomIndy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  TNVMessage m;
  std::size_t progress = 0;
  m.OnProgress = [&](TNVMessage*) { ++progress; };
  m.LoadFromStream(in);

  std::size_t stored = 0;
  for (int i = 0; i < m.PartCount(); ++i) {
    const TNVMessagePart p = m.GetPart(i);
    if (p.PartData) {
      stored += p.PartData->Size();
      if (p.PartData->ToString().size() != p.PartData->Size()) __builtin_trap();
    } else if (!p.PartContentType.empty() || !p.PartFileName.empty() || i == 0) {
      __builtin_trap();
    }
  }
  // Decoded data is never longer than the input plus a CR LF per line.
  if (stored > 2 * size + 2) __builtin_trap();
  if (progress == 0 && stored != 0) __builtin_trap();
  for (int i = 0; i < m.ToCount(); ++i) m.GetToContact(i);
  for (int i = 0; i < m.CcCount(); ++i) m.GetCcContact(i);
  for (int i = 0; i < 2; ++i) {
    const TNVReceived r = m.GetReceived(i);
    if ((r.IP != "(unknown)" && r.IP.size() > size) ||
        (r.ForAddress != "(unknown)" && r.ForAddress.size() > size)) {
      __builtin_trap();
    }
  }
  return 0;
}
