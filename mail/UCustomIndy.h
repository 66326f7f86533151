// The parsed form of one received message, as the windows use it: header
// lines, sender and recipients, sent date, the two Received entries the reader
// shows, and the decoded MIME parts with their bytes.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "mail/Lines.h"
#include "mail/MimeDec.h"
#include "mail/UInetDate.h"

// One address of a From, To or Cc value.
struct TNVContact {
  std::string DisplayName;  // the name in double quotes; empty when there is none
  std::string Address;      // the text in angle brackets, else the whole remaining text
};

// What the reader shows of a Received header: the sending host's address and
// the recipient the hop was for.
struct TNVReceived {
  std::string IP;          // the address in square brackets
  std::string ForAddress;  // the address in angle brackets after "for "
};

// The decoded bytes of one part, kept in blocks that grow geometrically up to
// 1 MiB: appending never copies what is already stored, so a large
// attachment costs its own size plus at most one partly filled block.
class TNVPartStream {
 public:
  TNVPartStream() = default;
  TNVPartStream(const TNVPartStream&) = delete;
  TNVPartStream& operator=(const TNVPartStream&) = delete;

  // Appends Len bytes.
  void Write(const void* Data, std::size_t Len);
  // Number of bytes stored.
  std::size_t Size() const { return FSize; }
  // Copies at most Count bytes from Position on into Dest; returns the number
  // copied (0 at or beyond the end).
  std::size_t Read(std::size_t Position, void* Dest, std::size_t Count) const;
  // All bytes, from position 0.
  std::string ToString() const;
  // Writes all bytes to Out (an attachment saved to a file).
  void SaveToStream(std::ostream& Out) const;

 private:
  std::vector<std::unique_ptr<char[]>> FBlocks;
  std::size_t FSize = 0;
  std::size_t FLastCapacity = 0;  // capacity of FBlocks.back()
  std::size_t FLastUsed = 0;      // bytes used in FBlocks.back()
};

// One decoded part. The seven strings are the decoder's part fields when the
// part's data began. PartData is null in an entry whose part never had data
// (its number was used by a part header, a nested multipart, or an empty line
// after a closing boundary); such an entry also has empty strings.
struct TNVMessagePart {
  std::string PartContentType;
  std::string PartTransferEncoding;
  std::string PartName;
  std::string PartDisposition;
  std::string PartContentId;
  std::string PartFileName;
  std::string PartCharset;
  std::shared_ptr<TNVPartStream> PartData;
};

class TNVMessage {
 public:
  TNVMessage();
  ~TNVMessage();
  TNVMessage(const TNVMessage&) = delete;
  TNVMessage& operator=(const TNVMessage&) = delete;

  // Parses the lines as one message text, each line followed by CR LF (the
  // list's own text, read in place). Raises what an OnProgress handler
  // raises.
  void LoadFromStrings(const TNVLines& Lines);
  // The same for any other range of lines, which are copied into a list first.
  template <class Range>
  requires(!std::same_as<std::remove_cvref_t<Range>, TNVLines>) void LoadFromStrings(
      const Range& Lines) {
    LoadFromStrings(TNVLines(std::begin(Lines), std::end(Lines)));
  }
  // Parses Stream from its current position to its end and fills every field.
  // When the stream or an OnProgress handler raises, the exception passes on;
  // headers and parts collected so far stay, sender, recipients, date and
  // Received entries are not worked out. Load an object once.
  void LoadFromStream(std::istream& Stream);

  // Accessors; Index must lie within 0 and count - 1 (0 or 1 for GetReceived),
  // else std::out_of_range. A part's PartData is the message's own stream.
  TNVMessagePart GetPart(int Index) const;
  int PartCount() const;
  TNVContact GetToContact(int Index) const;
  int ToCount() const;
  TNVContact GetCcContact(int Index) const;
  int CcCount() const;
  TNVReceived GetReceived(int Index) const;

  // A quoted display name and the address in angle brackets; without angle
  // brackets the text after the name, untrimmed, is the address. A name
  // without quotes is not taken.
  static TNVContact ParseContact(const std::string& Text);
  // The contacts of a To or Cc value, in order: the value cut at its commas
  // outside quotes, each piece read by ParseContact.
  static std::vector<TNVContact> ParseContacts(const std::string& Text);

  // The windows read the header fields (Subject, Priority, ContentType, Date,
  // InputPosition) here.
  std::unique_ptr<TMimeDecode> Decoder;
  // Indexed by the decoder's part number; 0 is the single body or preamble.
  std::vector<TNVMessagePart> Parts;
  TNVContact FromContact;
  std::vector<TNVContact> ToContacts;
  std::vector<TNVContact> CcContacts;
  // Days since 30 December 1899, time of day as the fraction; 0 when the Date
  // header is missing or unreadable.
  TDateTime SentDate = 0;
  // Every non-empty header line of the message (not of its parts), unfolded,
  // without CR LF, in order.
  std::vector<std::string> Headers;
  // Entry 0 from the second Received header (the first when there is only
  // one), entry 1 from the first; "(unknown)" where nothing was found.
  std::array<TNVReceived, 2> Received;
  // Fired after each piece of part data is stored (also an empty piece).
  std::function<void(TNVMessage* Sender)> OnProgress;

 private:
  void DecoderHeaderLine();
  void DecoderPartBegin();
  void DecoderPartLine(const char* Data, std::size_t DataLen);
  void ReadReceivedHeaders();
};

// The header fields that the windows show of a message they have not
// opened (the bar's button, hint and priority mark, the message list's row):
// the raw Subject and Date values, the sender's address, the To and Cc
// contacts, the sent date and the priority, worked out from the header lines
// exactly as TNVMessage works them out. Nothing else of the parse is kept, and the
// texts are packed behind the object in the one block it takes: the bar
// keeps one for every message on the servers.
class TNVMessageHeader {
 public:
  // A header without texts.
  TNVMessageHeader() = default;
  TNVMessageHeader(const TNVMessageHeader&) = delete;
  TNVMessageHeader& operator=(const TNVMessageHeader&) = delete;
  // Parses header lines as TNVMessage::LoadFromStrings would.
  static std::unique_ptr<TNVMessageHeader> FromLines(const TNVLines& Lines);

  std::string_view Subject() const { return Field(kSubject); }
  // The raw Date value.
  std::string_view Date() const { return Field(kDate); }
  // The Address of TNVMessage's FromContact.
  std::string_view FromAddress() const { return Field(kFrom); }
  int ToCount() const { return FToCount; }
  int CcCount() const { return FCcCount; }
  // Index must lie within 0 and count - 1, else std::out_of_range.
  TNVContact GetToContact(int Index) const;
  TNVContact GetCcContact(int Index) const;
  std::vector<TNVContact> ToContacts() const;

  // Days since 30 December 1899, time of day as the fraction; 0 when the
  // Date value cannot be read.
  TDateTime SentDate = 0;
  // 0 without a Priority or X-Priority header (TMimeDecode::Priority).
  int Priority = 0;

  // The block of an object with its texts behind it.
  static void* operator new(std::size_t Size) { return ::operator new(Size); }
  static void operator delete(void* Block) { ::operator delete(Block); }

 private:
  // Field order; the contacts follow, To before Cc, each as its display
  // name and its address.
  enum { kSubject, kDate, kFrom, kFirstContact };
  // The packed fields: each as its length (7 bits a byte, low bits first,
  // the high bit set on every byte but the last) followed by its bytes.
  std::string_view Packed() const {
    return {reinterpret_cast<const char*>(this) + sizeof(TNVMessageHeader), FSize};
  }
  // The field that starts at At; At moves past it.
  std::string_view Next(std::size_t& At) const;
  std::string_view Field(int Index) const;
  TNVContact Contact(int FirstField) const;

  std::uint32_t FSize = 0;
  std::uint16_t FToCount = 0;
  std::uint16_t FCcCount = 0;
};
