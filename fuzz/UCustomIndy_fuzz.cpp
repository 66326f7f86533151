// Any bytes load as a message; every accessor stays within what was loaded, an
// entry without data has no fields, and the same text cut into lines loads
// from the lines as it does from their text. The header summary of the lines
// holds the same fields as the message loaded from them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

  TNVLines lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(std::string_view(text).substr(start, end - start));
    start = lf + 1;
  }
  TNVMessage fromLines;
  fromLines.LoadFromStrings(lines);
  std::istringstream joined(lines.Text());
  TNVMessage fromText;
  fromText.LoadFromStream(joined);
  if (fromLines.Headers != fromText.Headers || fromLines.PartCount() != fromText.PartCount())
    __builtin_trap();
  for (int i = 0; i < fromLines.PartCount(); ++i) {
    const TNVMessagePart a = fromLines.GetPart(i), b = fromText.GetPart(i);
    if (!a.PartData != !b.PartData) __builtin_trap();
    if (a.PartData && a.PartData->ToString() != b.PartData->ToString()) __builtin_trap();
  }

  const std::unique_ptr<TNVMessageHeader> header = TNVMessageHeader::FromLines(lines);
  if (header->Subject() != fromLines.Decoder->Subject ||
      header->Date() != fromLines.Decoder->Date ||
      header->FromAddress() != fromLines.FromContact.Address ||
      header->Priority != fromLines.Decoder->Priority ||
      !(header->SentDate == fromLines.SentDate ||
        (header->SentDate != header->SentDate && fromLines.SentDate != fromLines.SentDate)) ||
      header->ToCount() != std::min(fromLines.ToCount(), 65535) ||
      header->CcCount() != std::min(fromLines.CcCount(), 65535))
    __builtin_trap();
  const std::vector<TNVContact> to = header->ToContacts();
  for (int i = 0; i < header->ToCount(); ++i) {
    const TNVContact a = header->GetToContact(i), b = fromLines.GetToContact(i);
    if (a.DisplayName != b.DisplayName || a.Address != b.Address || to[i].Address != b.Address)
      __builtin_trap();
  }
  for (int i = 0; i < header->CcCount(); ++i)
    if (header->GetCcContact(i).Address != fromLines.GetCcContact(i).Address) __builtin_trap();
  return 0;
}
