/*
 * Collects a parsed message from the decoder's events. The TNVMessage constructor binds the
 * handlers; LoadFromStream runs the parse, during which header lines and part bytes are gathered,
 * and afterwards works out contacts, date and Received entries from the result.
 * TNVMessageHeader::FromLines instead runs a decoder without handlers and packs a few fields
 * behind the object, where Next reads them back in the order they were written. Part bytes lie in
 * blocks whose sizes are not stored, so writing and reading must follow the same growth rule.
 */
#include "mail/UCustomIndy.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <streambuf>

namespace {

// Blocks hold 256, 512, 1024 bytes and so on up to 1048576. Write, Read and SaveToStream each
// derive the sizes from these two values, so a change to the growth rule must be made in all
// three.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = 1 << 20;

const char* const kUnknown = "(unknown)";

// An address list cut at its commas. A comma inside a quoted display name
// ("Doe, John" <john@example.com>) is part of the name, as RFC 5322 has it:
// most mailers write "Last, First" that way. Pieces keep their blanks, empty
// pieces between commas stay, a trailing empty piece is dropped.
std::vector<std::string> SplitAddressList(const std::string& Text) {
  std::vector<std::string> pieces;
  std::string piece;
  bool quoted = false;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == ',' && !quoted) {
      pieces.push_back(std::move(piece));
      piece.clear();
      continue;
    }
    piece += c;
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && quoted && i + 1 < Text.size()) {
      // An escaped character is taken along with its backslash, so an escaped quote does not end
      // the quoted name and expose a later comma.
      piece += Text[++i];
    }
  }
  // "a,,b," gives "a", "" and "b"; an empty text gives no pieces.
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// Compares without regard to ASCII case and independently of the locale; the space after the colon
// is part of the match.
bool StartsWithReceived(const std::string& Line) {
  static const char kName[] = "received: ";
  if (Line.size() < sizeof kName - 1) return false;
  for (std::size_t i = 0; i < sizeof kName - 1; ++i) {
    char c = Line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

// Takes IP and ForAddress from one Received line into Entry; values the line
// lacks leave Entry's as they were.
void ReadReceivedLine(const std::string& Line, TNVReceived& Entry) {
  // The tail makes sure "by" and "via" are found, so a "[" only counts when it
  // stands in the "from" clause.
  std::string s = Line + " by via";
  const std::size_t bracket = s.find('[');
  if (bracket != std::string::npos && bracket < s.find("by") && bracket < s.find("via")) {
    s.erase(0, bracket + 1);
    const std::size_t close = s.find(']');
    if (close != std::string::npos) Entry.IP = s.substr(0, close);
  }
  const std::size_t forPos = s.find("for ");
  // "for <a@b>; Mon" gives "a@b". Without a closing ">" the entry keeps its value.
  if (forPos != std::string::npos) {
    s.erase(0, forPos + 4);
    const std::size_t open = s.find('<');
    if (open != std::string::npos) s.erase(0, open + 1);
    const std::size_t close = s.find('>');
    if (close != std::string::npos) Entry.ForAddress = s.substr(0, close);
  }
}

// A line list's text as a stream, piece by piece where it is stored: a large
// message is parsed without a second copy of it.
class TLinesReadBuf : public std::streambuf {
 public:
  // Keeps a reference and hands out pointers into the chunks, so the list must outlive the buffer
  // and stay unchanged while it is read.
  explicit TLinesReadBuf(const TNVLines& Lines) : FLines(Lines) {}

 protected:
  int_type underflow() override {
    while (FNext < FLines.ChunkCount()) {
      const std::string_view chunk = FLines.Chunk(FNext++);
      // An empty chunk must be skipped: underflow has to return a byte or report the end, and an
      // empty chunk is not the end.
      if (chunk.empty()) continue;
      // The get area is only read from.
      char* first = const_cast<char*>(chunk.data());
      setg(first, first, first + chunk.size());
      // The conversion keeps a 0xFF byte distinct from the end-of-file value.
      return traits_type::to_int_type(*first);
    }
    return traits_type::eof();
  }

 private:
  const TNVLines& FLines;
  std::size_t FNext = 0;
};

}  // namespace

void TNVPartStream::Write(const void* Data, std::size_t Len) {
  const char* from = static_cast<const char*>(Data);
  while (Len > 0) {
    // Also true for an empty stream (0 == 0), so the first block comes from this branch too.
    // Writing 300 bytes to an empty stream puts 256 in the first block and 44 in a second one of
    // 512.
    if (FLastUsed == FLastCapacity) {
      FLastCapacity = FBlocks.empty() ? kFirstBlock : std::min(FLastCapacity * 2, kLargestBlock);
      FBlocks.push_back(std::make_unique<char[]>(FLastCapacity));
      FLastUsed = 0;
    }
    const std::size_t n = std::min(Len, FLastCapacity - FLastUsed);
    std::memcpy(FBlocks.back().get() + FLastUsed, from, n);
    FLastUsed += n;
    FSize += n;
    from += n;
    Len -= n;
  }
}

// Walks the blocks from the start, recomputing their capacities. With 1000 bytes stored, reading
// 600 from position 300 skips the first block, copies 468 bytes from offset 44 of the second and
// 132 from the start of the third.
std::size_t TNVPartStream::Read(std::size_t Position, void* Dest, std::size_t Count) const {
  char* to = static_cast<char*>(Dest);
  std::size_t copied = 0;
  std::size_t blockStart = 0;
  std::size_t capacity = kFirstBlock;
  for (std::size_t b = 0; b < FBlocks.size() && Count > 0 && Position < FSize; ++b) {
    // Write opens a new block only when the last is full, so only the last can be partly used.
    const std::size_t used = b + 1 == FBlocks.size() ? FLastUsed : capacity;
    if (Position < blockStart + used) {
      const std::size_t offset = Position - blockStart;
      const std::size_t n = std::min(Count, used - offset);
      std::memcpy(to + copied, FBlocks[b].get() + offset, n);
      copied += n;
      Position += n;
      Count -= n;
    }
    blockStart += used;
    capacity = std::min(capacity * 2, kLargestBlock);
  }
  return copied;
}

std::string TNVPartStream::ToString() const {
  std::string bytes(FSize, '\0');
  Read(0, bytes.data(), FSize);
  return bytes;
}

// Failed writes show in Out's own state; nothing is returned here.
void TNVPartStream::SaveToStream(std::ostream& Out) const {
  std::size_t capacity = kFirstBlock;
  for (std::size_t b = 0; b < FBlocks.size(); ++b) {
    const std::size_t used = b + 1 == FBlocks.size() ? FLastUsed : capacity;
    Out.write(FBlocks[b].get(), static_cast<std::streamsize>(used));
    capacity = std::min(capacity * 2, kLargestBlock);
  }
}

// The handlers capture this, so the object must stay at its address; the deleted copy operations
// see to that.
TNVMessage::TNVMessage() : Decoder(std::make_unique<TMimeDecode>()) {
  Decoder->OnHeaderLine = [this](TMimeDecode*) { DecoderHeaderLine(); };
  Decoder->OnPartBegin = [this](TMimeDecode*) { DecoderPartBegin(); };
  Decoder->OnPartLine = [this](TMimeDecode*, const char* Data, std::size_t DataLen) {
    DecoderPartLine(Data, DataLen);
  };
  // ReadReceivedLine overwrites only what it finds, so these placeholders remain where a message
  // has no Received line.
  for (TNVReceived& entry : Received) entry = {kUnknown, kUnknown};
}

TNVMessage::~TNVMessage() = default;

void TNVMessage::LoadFromStrings(const TNVLines& Lines) {
  // The text is read in place, so Lines must not be changed before the parse returns, not even by
  // an OnProgress handler.
  TLinesReadBuf buffer(Lines);
  std::istream stream(&buffer);
  LoadFromStream(stream);
}

void TNVMessage::LoadFromStream(std::istream& Stream) {
  // Must come first: it sets the decoder's raw fields and, through the events, fills Headers and
  // Parts. Headers is appended to without being cleared, so a second load would mix two messages.
  Decoder->ParseMessage(Stream);
  FromContact = ParseContact(Decoder->From);
  ToContacts = ParseContacts(Decoder->To);
  CcContacts = ParseContacts(Decoder->Cc);
  SentDate = ParseInternetDate(Decoder->Date);
  ReadReceivedHeaders();
}

void TNVMessage::ReadReceivedHeaders() {
  int count = 0;
  for (const std::string& line : Headers) {
    if (!StartsWithReceived(line)) continue;
    // Lines stand newest first: the first is our own server's hop, the second
    // usually names the host the mail came from, which the reader looks up.
    if (++count == 3) break;
    // The first line's values move to entry 1 before the second line is read into entry 0. With a
    // single line they stay in entry 0.
    if (count == 2) Received[1] = Received[0];
    ReadReceivedLine(line, Received[0]);
  }
}

TNVMessagePart TNVMessage::GetPart(int Index) const {
  // A negative index becomes a huge unsigned value in the cast, so at() rejects it as well. The
  // returned copy shares PartData, which keeps the bytes alive even after the message is gone.
  return Parts.at(static_cast<std::size_t>(Index));
}

int TNVMessage::PartCount() const {
  return static_cast<int>(Parts.size());
}

TNVContact TNVMessage::GetToContact(int Index) const {
  return ToContacts.at(static_cast<std::size_t>(Index));
}

int TNVMessage::ToCount() const {
  return static_cast<int>(ToContacts.size());
}

TNVContact TNVMessage::GetCcContact(int Index) const {
  return CcContacts.at(static_cast<std::size_t>(Index));
}

int TNVMessage::CcCount() const {
  return static_cast<int>(CcContacts.size());
}

TNVReceived TNVMessage::GetReceived(int Index) const {
  return Received.at(static_cast<std::size_t>(Index));
}

// The quoted name is cut off first, so a "<" inside it is not taken for the start of the address:
// "A <B" <x@y> gives the name A <B and the address x@y. An unclosed quote gives no name; a "<"
// without ">" leaves the address empty.
TNVContact TNVMessage::ParseContact(const std::string& Text) {
  TNVContact contact;
  std::string s = Text;
  std::size_t quote = s.find('"');
  if (quote != std::string::npos) {
    s.erase(0, quote + 1);
    quote = s.find('"');
    if (quote != std::string::npos) {
      contact.DisplayName = s.substr(0, quote);
      s.erase(0, quote + 1);
    }
  }
  const std::size_t open = s.find('<');
  if (open == std::string::npos) {
    contact.Address = s;
  } else {
    s.erase(0, open + 1);
    const std::size_t close = s.find('>');
    if (close != std::string::npos) contact.Address = s.substr(0, close);
  }
  return contact;
}

// An empty text gives no contacts, while an empty piece between two commas gives a contact with
// both fields empty.
std::vector<TNVContact> TNVMessage::ParseContacts(const std::string& Text) {
  std::vector<TNVContact> contacts;
  for (const std::string& piece : SplitAddressList(Text)) contacts.push_back(ParseContact(piece));
  return contacts;
}

void TNVMessage::DecoderHeaderLine() {
  // CurrentLine points into the decoder's buffer and is valid only during the event, hence the
  // copy, which ends at the first zero byte.
  Headers.emplace_back(Decoder->CurrentLine);
}

void TNVMessage::DecoderPartBegin() {
  const std::size_t n = static_cast<std::size_t>(Decoder->PartNumber);
  // Numbers only grow, but a number can begin again when a boundary line was
  // taken into a part header; the list never shrinks.
  if (Parts.size() < n + 1) Parts.resize(n + 1);
  TNVMessagePart& part = Parts[n];
  part.PartContentType = Decoder->PartContentType;
  part.PartTransferEncoding = Decoder->PartTransferEncoding;
  part.PartName = Decoder->PartName;
  part.PartDisposition = Decoder->PartDisposition;
  part.PartContentId = Decoder->PartContentId;
  part.PartFileName = Decoder->PartFileName;
  part.PartCharset = Decoder->PartCharset;
  // When a number comes round again, the entry gets a new stream; the earlier bytes live on only
  // with holders of the old pointer.
  part.PartData = std::make_shared<TNVPartStream>();
}

void TNVMessage::DecoderPartLine(const char* Data, std::size_t DataLen) {
  const std::size_t n = static_cast<std::size_t>(Decoder->PartNumber);
  // The decoder begins every part before its data; should it ever not, the
  // data still gets an entry rather than being written nowhere.
  if (n >= Parts.size() || !Parts[n].PartData) DecoderPartBegin();
  Parts[n].PartData->Write(Data, DataLen);
  // Runs inside the parse, after the bytes are stored, so the handler sees them in Parts; an
  // exception it raises ends the load.
  if (OnProgress) OnProgress(this);
}

// --- TNVMessageHeader --------------------------------------------------------------

namespace {

// Writes the length, then the bytes; Next must mirror this format. Length 300 becomes 0xAC (its
// low 7 bits, 44, plus the high bit) and 0x02; lengths up to 127 take one byte, and an empty text
// is a single zero byte.
void AppendField(std::string& Packed, std::string_view Text) {
  std::size_t length = Text.size();
  while (length >= 0x80) {
    Packed += static_cast<char>((length & 0x7F) | 0x80);
    length >>= 7;
  }
  Packed += static_cast<char>(length);
  Packed.append(Text);
}

void AppendContact(std::string& Packed, const TNVContact& Contact) {
  AppendField(Packed, Contact.DisplayName);
  AppendField(Packed, Contact.Address);
}

}  // namespace

std::unique_ptr<TNVMessageHeader> TNVMessageHeader::FromLines(const TNVLines& Lines) {
  // A decoder without handlers: the header lines themselves and the parts
  // are not collected.
  TMimeDecode decoder;
  // A single chunk is already contiguous and can be parsed directly. An empty list takes the
  // stream branch, where the first read reports the end.
  if (Lines.ChunkCount() == 1) {
    decoder.ParseMessage(Lines.Chunk(0));
  } else {
    TLinesReadBuf buffer(Lines);
    std::istream stream(&buffer);
    decoder.ParseMessage(stream);
  }
  const std::vector<TNVContact> to = TNVMessage::ParseContacts(decoder.To);
  const std::vector<TNVContact> cc = TNVMessage::ParseContacts(decoder.Cc);
  std::string packed;
  // The order must match the enum kSubject, kDate, kFrom, because fields are found by counting.
  AppendField(packed, decoder.Subject);
  AppendField(packed, decoder.Date);
  AppendField(packed, TNVMessage::ParseContact(decoder.From).Address);
  // More than 65535 recipients of a kind are not shown.
  const std::size_t toCount = std::min<std::size_t>(to.size(), UINT16_MAX);
  const std::size_t ccCount = std::min<std::size_t>(cc.size(), UINT16_MAX);
  for (std::size_t i = 0; i < toCount; ++i) AppendContact(packed, to[i]);
  for (std::size_t i = 0; i < ccCount; ++i) AppendContact(packed, cc[i]);
  // FSize has 32 bits; the check comes before the allocation, so nothing has to be released on
  // failure.
  if (packed.size() > UINT32_MAX) throw std::length_error("TNVMessageHeader::FromLines");

  // One block holds the object and its texts. It comes from the global operator new, which the
  // class's operator delete matches.
  void* block = ::operator new(sizeof(TNVMessageHeader) + packed.size());
  // The "::" is required: the class's own operator new hides the global placement form.
  std::unique_ptr<TNVMessageHeader> header(::new (block) TNVMessageHeader());
  // Packed() looks for the texts at this same offset, directly behind the object.
  std::memcpy(static_cast<char*>(block) + sizeof(TNVMessageHeader), packed.data(), packed.size());
  header->FSize = static_cast<std::uint32_t>(packed.size());
  header->FToCount = static_cast<std::uint16_t>(toCount);
  header->FCcCount = static_cast<std::uint16_t>(ccCount);
  header->SentDate = ParseInternetDate(decoder.Date);
  header->Priority = decoder.Priority;
  return header;
}

// Reads one length and returns a view of that many bytes: 0xAC 0x02 gives 44 + (2 << 7) = 300. At
// the end of the texts the result is empty, which is also how a default-constructed header yields
// empty fields. The view points into the object's block and is valid only as long as the header
// lives.
std::string_view TNVMessageHeader::Next(std::size_t& At) const {
  const std::string_view packed = Packed();
  std::size_t length = 0;
  int shift = 0;
  while (At < packed.size()) {
    const auto byte = static_cast<unsigned char>(packed[At++]);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    shift += 7;
    if (!(byte & 0x80)) break;
  }
  const std::string_view field = packed.substr(std::min(At, packed.size()), length);
  At += field.size();
  return field;
}

// There is no index of fields, so each call walks from the start and costs more the higher Index
// is.
std::string_view TNVMessageHeader::Field(int Index) const {
  std::size_t at = 0;
  std::string_view field;
  for (int k = 0; k <= Index; ++k) field = Next(at);
  return field;
}

TNVContact TNVMessageHeader::Contact(int FirstField) const {
  return {std::string(Field(FirstField)), std::string(Field(FirstField + 1))};
}

TNVContact TNVMessageHeader::GetToContact(int Index) const {
  // The check is needed because Field does not fail: an index past the last To contact would read
  // Cc fields or empty text.
  if (Index < 0 || Index >= FToCount) throw std::out_of_range("TNVMessageHeader::GetToContact");
  return Contact(kFirstContact + 2 * Index);
}

TNVContact TNVMessageHeader::GetCcContact(int Index) const {
  if (Index < 0 || Index >= FCcCount) throw std::out_of_range("TNVMessageHeader::GetCcContact");
  // Each contact takes two fields and the To contacts come first. With two To contacts, Cc contact
  // 1 starts at field 3 + 2 * (2 + 1) = 9.
  return Contact(kFirstContact + 2 * (FToCount + Index));
}

// Walks the texts once, whereas calling GetToContact for each index would restart from the first
// field every time.
std::vector<TNVContact> TNVMessageHeader::ToContacts() const {
  std::vector<TNVContact> contacts;
  contacts.reserve(FToCount);
  std::size_t at = 0;
  // Steps over subject, date and sender, so that At stands on the first To contact.
  for (int k = 0; k < kFirstContact; ++k) Next(at);
  for (int i = 0; i < FToCount; ++i) {
    TNVContact& c = contacts.emplace_back();
    // Name and address are read in separate statements because each call moves At and their order
    // must be that of AppendContact.
    c.DisplayName = Next(at);
    c.Address = Next(at);
  }
  return contacts;
}
