/*
 * Exercises the mail parser from single contact strings up to whole sample messages. Input reaches
 * TNVMessage as strings, as a TNVLines block list or as a stream, and the tests demand the same
 * headers and parts whichever way it came. TNVMessageHeader, a packed summary made from the same
 * lines, has to agree with the full parse, and TNVPartStream, which holds the decoded data of a
 * part, is also tested alone. Most checks are table rows whose contacts are flattened to
 * "name|address" text, and part data of the sample messages is compared with files under
 * NV_TEST_DATA_DIR.
 */
#include "mail/UCustomIndy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace {

std::string DataFile(const std::string& name) {
  return std::string(NV_TEST_DATA_DIR) + "/parsed_message/" + name;
}

// Days since 30 December 1899 with the time of day as the fraction.
double DateTime(int y, unsigned m, unsigned d, int hh = 0, int nn = 0, int ss = 0) {
  using namespace std::chrono;
  // The epoch itself is day 0, so 1 January 1900 is day 2. The time is added as a share of 86400
  // seconds: 09:14:02 is 33242 seconds, about 0.3847 of a day.
  const auto days = sys_days(year(y) / month(m) / day(d)) - sys_days(1899y / December / 30d);
  return days.count() + (hh * 3600 + nn * 60 + ss) / 86400.0;
}

std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
  // The iterators point at const char*, and such an iterator does not convert to std::string, so
  // the braces choose the range constructor and not a list of two strings.
  return {lines.begin(), lines.end()};
}

// Contacts compare as "name|address" so a failing row shows both at once.
std::string Show(const TNVContact& c) {
  return c.DisplayName + "|" + c.Address;
}

// Flattens one recipient list, Cc or To, by index, so that a whole list is compared in one step
// and a wrong order or count fails too.
std::vector<std::string> ShowAll(const TNVMessage& m, bool cc) {
  std::vector<std::string> shown;
  const int count = cc ? m.CcCount() : m.ToCount();
  for (int i = 0; i < count; ++i) shown.push_back(Show(cc ? m.GetCcContact(i) : m.GetToContact(i)));
  return shown;
}

// Shows a received entry as "IP|address". A value the parser did not find appears as "(unknown)",
// unlike a missing contact field, which is empty.
std::string Show(const TNVReceived& r) {
  return r.IP + "|" + r.ForAddress;
}

// Gives each table row its own test name. Names have to be unique within a suite and consist of
// letters, digits and underscores, or googletest rejects them.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

}  // namespace

// --- ParseContact ----------------------------------------------------------

struct ContactCase {
  const char* name;
  const char* text;
  const char* displayName;
  const char* address;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const ContactCase& row, std::ostream* os) {
  *os << row.name;
}

class ParseContactTest : public ::testing::TestWithParam<ContactCase> {};

TEST_P(ParseContactTest, SplitsNameAndAddress) {
  const TNVContact c = TNVMessage::ParseContact(GetParam().text);
  EXPECT_EQ(c.DisplayName, GetParam().displayName);
  EXPECT_EQ(c.Address, GetParam().address);
}

// The rows fix this order: the quoted name is taken out first, then the address is sought in what
// is left. That is why "<b>" in quotes stays a name. With no '<' the whole rest is the address,
// its leading blank included; with a '<' that is never closed there is no address. Text before '<'
// counts as a name just when it is quoted, and an unclosed quote yields no name but does not hide
// the address.
INSTANTIATE_TEST_SUITE_P(
    Rules, ParseContactTest,
    ::testing::Values(
        ContactCase{"Empty", "", "", ""},
        ContactCase{"QuotedNameAndAngleAddress", "\"Anna Lindqvist\" <anna@example.org>",
                    "Anna Lindqvist", "anna@example.org"},
        ContactCase{"UnquotedNameIsDropped", "Anna Lindqvist <anna@example.org>", "",
                    "anna@example.org"},
        ContactCase{"BareAddress", "anna@example.org", "", "anna@example.org"},
        ContactCase{"BareAddressKeepsComment", "billing@example.org (Billing)", "",
                    "billing@example.org (Billing)"},
        ContactCase{"QuotedNameThenBareAddressKeepsBlank", "\"Anna\" anna@example.org", "Anna",
                    " anna@example.org"},
        ContactCase{"UnclosedAngleGivesNoAddress", "\"Anna\" <anna@example.org", "Anna", ""},
        ContactCase{"UnclosedQuoteGivesNoName", "\"Anna <anna@example.org>", "",
                    "anna@example.org"},
        ContactCase{"EmptyQuotedName", "\"\" <anna@example.org>", "", "anna@example.org"},
        ContactCase{"AngleInsideQuotesIsName", "\"<b>\" <anna@example.org>", "<b>",
                    "anna@example.org"}),
    RowName<ContactCase>);

// --- From, To and Cc of a parsed header ----------------------------------

struct RecipientsCase {
  const char* name;
  std::vector<std::string> header;
  const char* from;
  std::vector<std::string> to;
  std::vector<std::string> cc;
};

void PrintTo(const RecipientsCase& row, std::ostream* os) {
  *os << row.name;
}

class RecipientsTest : public ::testing::TestWithParam<RecipientsCase> {};

// The rows hold header lines without the empty line that ends a header, so contacts must also be
// worked out when the input stops inside the header.
TEST_P(RecipientsTest, ContactsInHeaderOrder) {
  TNVMessage m;
  m.LoadFromStrings(GetParam().header);
  EXPECT_EQ(Show(m.FromContact), GetParam().from);
  EXPECT_EQ(ShowAll(m, false), GetParam().to);
  EXPECT_EQ(ShowAll(m, true), GetParam().cc);
}

// Lists are split at commas outside quotes, and pieces are not trimmed. In
// EscapedQuoteKeepsQuoting the splitter passes over the escaped quote, so the comma does not
// divide the value, yet the name ends at that same quote, leaving "Say \". In
// PiecesKeepBlanksAndEmptyPieces the double comma yields an empty contact while the final comma
// adds none, which makes three. A second To header replaces the first list instead of extending
// it.
INSTANTIATE_TEST_SUITE_P(
    Rules, RecipientsTest,
    ::testing::Values(
        RecipientsCase{"NoAddressHeaders", Lines({"Subject: hi"}), "|", {}, {}},
        RecipientsCase{"CommaInsideQuotedNameStaysInName",
                       Lines({"From: \"Lindqvist, Anna\" <anna@example.org>",
                              "To: \"Nilsson, Bjorn\" <bjorn@example.com>, carl@example.com"}),
                       "Lindqvist, Anna|anna@example.org",
                       {"Nilsson, Bjorn|bjorn@example.com", "| carl@example.com"},
                       {}},
        RecipientsCase{"EscapedQuoteKeepsQuoting",
                       Lines({"To: \"Say \\\"hi, there\\\"\" <s@example.com>"}),
                       "|",
                       {"Say \\|s@example.com"},
                       {}},
        RecipientsCase{"PiecesKeepBlanksAndEmptyPieces",
                       Lines({"Cc: a@example.com,, \"B\" <b@example.com>,"}),
                       "|",
                       {},
                       {"|a@example.com", "|", "B|b@example.com"}},
        RecipientsCase{"FoldedToValue",
                       Lines({"To: \"A\" <a@example.com>,", "\t\"B\" <b@example.com>"}),
                       "|",
                       {"A|a@example.com", "B|b@example.com"},
                       {}},
        RecipientsCase{"LaterHeaderWins",
                       Lines({"To: a@example.com", "To: b@example.com"}),
                       "|",
                       {"|b@example.com"},
                       {}}),
    RowName<RecipientsCase>);

// The header summary the bar keeps gives the same contacts (of the sender,
// its address).
TEST_P(RecipientsTest, HeaderSummaryGivesTheSameContacts) {
  const TNVLines lines(GetParam().header.begin(), GetParam().header.end());
  const std::unique_ptr<TNVMessageHeader> h = TNVMessageHeader::FromLines(lines);
  const std::string from = GetParam().from;  // "name|address"
  EXPECT_EQ(h->FromAddress(), from.substr(from.find('|') + 1));
  std::vector<std::string> to, cc, listed;
  for (int i = 0; i < h->ToCount(); ++i) to.push_back(Show(h->GetToContact(i)));
  for (int i = 0; i < h->CcCount(); ++i) cc.push_back(Show(h->GetCcContact(i)));
  // ToContacts returns the same list that ToCount and GetToContact give piece by piece, so both
  // ways of reading it are compared with the row.
  for (const TNVContact& c : h->ToContacts()) listed.push_back(Show(c));
  EXPECT_EQ(to, GetParam().to);
  EXPECT_EQ(cc, GetParam().cc);
  EXPECT_EQ(listed, GetParam().to);
}

// --- Header summary --------------------------------------------------------

// Every field as TNVMessage works it out, for values around the lengths at
// which the packed form needs another byte to hold a length (127/128 and
// 16383/16384), bytes of every value included, and for a header whose lines
// span several blocks of the line list.
TEST(HeaderSummary, SameFieldsAsTheParsedMessage) {
  std::string bytes;
  // CR and LF are left out because they would end the header line. That leaves 253 different
  // bytes.
  for (int c = 1; c < 256; ++c)
    if (c != '\r' && c != '\n') bytes += static_cast<char>(c);
  for (const std::size_t length : {0u, 1u, 127u, 128u, 16383u, 16384u, 70000u}) {
    std::string subject = bytes;
    while (subject.size() < length) subject += bytes;
    // The string starts with 253 bytes, so the shorter lengths are cut from its front. Every byte
    // value is present from length 16383 up.
    subject.resize(length);
    // From and To carry fields of the tested length as well, so that several length prefixes of
    // the same size follow each other in the packed form.
    TNVLines lines{"From: \"" + std::string(length, 'n') + "\" <" + std::string(length, 'a') + ">",
                   "Subject: " + subject,
                   "To: x@example.com, \"Y\" <" + std::string(length, 'y') + ">",
                   "Cc: \"C\" <c@example.com>",
                   "X-Priority: 1 (Highest)",
                   "Date: Tue, 3 Feb 2026 09:14:02 +0100"};
    // The filler lines push the list past one block. The assertion below keeps that true: should
    // the block size grow, the test stops instead of quietly covering a single block.
    for (int i = 0; i < 100; ++i) lines.push_back("X-Filler: " + std::string(60, 'f'));
    lines.push_back("");
    lines.push_back("body");
    ASSERT_GT(lines.ChunkCount(), 1u);
    TNVMessage m;
    m.LoadFromStrings(lines);
    const std::unique_ptr<TNVMessageHeader> h = TNVMessageHeader::FromLines(lines);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both subjects on failure, up to
    // 70000 bytes each. The length is printed instead.
    EXPECT_TRUE(h->Subject() == m.Decoder->Subject) << length;
    EXPECT_EQ(h->Date(), m.Decoder->Date) << length;
    EXPECT_EQ(h->FromAddress(), m.FromContact.Address) << length;
    ASSERT_EQ(h->ToCount(), m.ToCount()) << length;
    for (int i = 0; i < h->ToCount(); ++i)
      EXPECT_EQ(Show(h->GetToContact(i)), Show(m.GetToContact(i))) << length;
    ASSERT_EQ(h->CcCount(), 1);
    EXPECT_EQ(Show(h->GetCcContact(0)), "C|c@example.com");
    EXPECT_EQ(h->SentDate, m.SentDate);
    // The number is read from the front of "1 (Highest)" and the words behind it are ignored.
    EXPECT_EQ(h->Priority, 1);
  }
  // An empty line list and a default-constructed summary have to behave alike: empty strings, zero
  // counts and zero numbers, and an exception for an index on either side of the range.
  for (const auto& empty :
       {TNVMessageHeader::FromLines(TNVLines{}), std::make_unique<TNVMessageHeader>()}) {
    EXPECT_EQ(empty->Subject(), "");
    EXPECT_EQ(empty->FromAddress(), "");
    EXPECT_EQ(empty->ToCount(), 0);
    EXPECT_EQ(empty->SentDate, 0);
    EXPECT_EQ(empty->Priority, 0);
    EXPECT_THROW(empty->GetToContact(0), std::out_of_range);
    EXPECT_THROW(empty->GetCcContact(-1), std::out_of_range);
  }
}

// --- Received entries -----------------------------------------------------

struct ReceivedCase {
  const char* name;
  std::vector<std::string> header;
  const char* entry0;
  const char* entry1;
};

void PrintTo(const ReceivedCase& row, std::ostream* os) {
  *os << row.name;
}

class ReceivedTest : public ::testing::TestWithParam<ReceivedCase> {};

// GetReceived is called for both indexes even when the message has no Received header, so it has
// to answer without failing.
TEST_P(ReceivedTest, EntriesFromFirstTwoHeaders) {
  TNVMessage m;
  m.LoadFromStrings(GetParam().header);
  EXPECT_EQ(Show(m.GetReceived(0)), GetParam().entry0);
  EXPECT_EQ(Show(m.GetReceived(1)), GetParam().entry1);
}

// The three hops carry different addresses, so the expected text shows which header an entry came
// from.
constexpr const char* kHop1 =
    "Received: from mx.example.net (mx.example.net [198.51.100.1]) by pop.example.com "
    "for <one@example.com>; Tue, 3 Feb 2026 09:14:07 +0100";
constexpr const char* kHop2 =
    "Received: from [192.0.2.2] by mx.example.net for <two@example.com>; Tue, 3 Feb 2026";
constexpr const char* kHop3 = "Received: from [10.0.0.3] by relay for <three@example.com>";

INSTANTIATE_TEST_SUITE_P(
    Rules, ReceivedTest,
    ::testing::Values(
        ReceivedCase{"None", Lines({"Subject: x"}), "(unknown)|(unknown)", "(unknown)|(unknown)"},
        ReceivedCase{"One", Lines({kHop1}), "198.51.100.1|one@example.com", "(unknown)|(unknown)"},
        ReceivedCase{"Two", Lines({kHop1, kHop2}), "192.0.2.2|two@example.com",
                     "198.51.100.1|one@example.com"},
        ReceivedCase{"ThirdChangesNothing", Lines({kHop1, kHop2, kHop3}),
                     "192.0.2.2|two@example.com", "198.51.100.1|one@example.com"},
        ReceivedCase{"OtherHeadersBetween", Lines({kHop1, "Subject: x", kHop2}),
                     "192.0.2.2|two@example.com", "198.51.100.1|one@example.com"},
        ReceivedCase{"BracketAfterByGivesNoIP",
                     Lines({"Received: from relay by mx [203.0.113.5] for <x@example.com>"}),
                     "(unknown)|x@example.com", "(unknown)|(unknown)"},
        ReceivedCase{"ByInsideWordCounts",
                     Lines({"Received: from bygone.example [203.0.113.6] for <x@example.com>"}),
                     "(unknown)|x@example.com", "(unknown)|(unknown)"},
        ReceivedCase{"ViaBeforeBracketGivesNoIP",
                     Lines({"Received: via relay [203.0.113.7] by mx"}), "(unknown)|(unknown)",
                     "(unknown)|(unknown)"},
        ReceivedCase{"SecondLineKeepsFirstLinesMissingValue",
                     Lines({kHop1, "Received: from [192.0.2.9] by mx.example.net"}),
                     "192.0.2.9|one@example.com", "198.51.100.1|one@example.com"},
        ReceivedCase{"ForWithoutAngleBrackets",
                     Lines({"Received: from [192.0.2.4] by mx for plain@example.com; Tue"}),
                     "192.0.2.4|(unknown)", "(unknown)|(unknown)"},
        ReceivedCase{"UnclosedBracketGivesNoIP", Lines({"Received: from [192.0.2.4 by mx"}),
                     "(unknown)|(unknown)", "(unknown)|(unknown)"},
        ReceivedCase{"NameInAnyCase", Lines({"RECEIVED: from [192.0.2.8] by mx"}),
                     "192.0.2.8|(unknown)", "(unknown)|(unknown)"},
        ReceivedCase{"NameNeedsColonAndOneBlank",
                     Lines({"Received:from [192.0.2.8] by mx", "X-Received: from [192.0.2.9] by",
                            "Received : from [192.0.2.10] by mx"}),
                     "(unknown)|(unknown)", "(unknown)|(unknown)"},
        ReceivedCase{"FoldedLineIsOneHeader",
                     Lines({"Received: from mx (mx [198.51.100.1])", "\tby pop.example.com",
                            "\tfor <one@example.com>; Tue, 3 Feb 2026"}),
                     "198.51.100.1|one@example.com", "(unknown)|(unknown)"}),
    RowName<ReceivedCase>);

// --- Headers and parts of small messages ----------------------------------

struct ExpectedPart {
  bool hasData;
  const char* contentType;
  const char* bytes;
};

// Both vectors are compared in order. Parts include the text before the first boundary, which
// takes index 0, so the first real part of a multipart message is at index 1.
struct StructureCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> headers;
  std::vector<ExpectedPart> parts;
};

void PrintTo(const StructureCase& row, std::ostream* os) {
  *os << row.name;
}

class StructureTest : public ::testing::TestWithParam<StructureCase> {};

TEST_P(StructureTest, HeadersAndParts) {
  TNVMessage m;
  m.LoadFromStrings(GetParam().lines);
  EXPECT_EQ(m.Headers, GetParam().headers);
  // Fatal, because the loop below indexes the expected parts by the parsed count.
  ASSERT_EQ(m.PartCount(), static_cast<int>(GetParam().parts.size()));
  for (int i = 0; i < m.PartCount(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    const ExpectedPart& want = GetParam().parts[i];
    const TNVMessagePart part = m.GetPart(i);
    EXPECT_EQ(part.PartContentType, want.contentType);
    // Also fatal: the next step follows the pointer, which must not be null when data is wanted.
    ASSERT_EQ(part.PartData != nullptr, want.hasData);
    if (want.hasData) {
      EXPECT_EQ(part.PartData->ToString(), want.bytes);
    }
  }
}

// Body lines get CR LF behind each one, while preamble lines are joined with nothing between them:
// "Pre" and "amble" give "Preamble". Decoded Base64 gets no line ends either. An empty preamble
// still has a stream of zero bytes. A part whose data never began leaves an entry with a null
// stream and no content type if another part follows, and no entry if it is the last. Unfolding
// turns the line break and tab into three blanks, and headers of a part stay out of the message's
// Headers.
INSTANTIATE_TEST_SUITE_P(
    Rules, StructureTest,
    ::testing::Values(
        StructureCase{"HeaderLinesOnly",
                      Lines({"From: a@example.com", "Subject: no body"}),
                      Lines({"From: a@example.com", "Subject: no body"}),
                      {}},
        StructureCase{"EmptyBody", Lines({"Subject: x", ""}), Lines({"Subject: x"}), {}},
        StructureCase{"SingleBody",
                      Lines({"Subject: x", "", "hello", "", "world"}),
                      Lines({"Subject: x"}),
                      {{true, "", "hello\r\n\r\nworld\r\n"}}},
        StructureCase{"FoldedHeaderLineUnfolded",
                      Lines({"Subject: a", "\tb", "X-Empty:", "", "body"}),
                      Lines({"Subject: a   b", "X-Empty:"}),
                      {{true, "", "body\r\n"}}},
        StructureCase{"PreambleIsPartZero",
                      Lines({"Content-Type: multipart/mixed; boundary=\"XY\"", "", "Pre", "amble",
                             "--XY", "Content-Type: text/plain", "", "hello", "--XY--"}),
                      Lines({"Content-Type: multipart/mixed; boundary=\"XY\""}),
                      {{true, "", "Preamble"}, {true, "text/plain", "hello\r\n"}}},
        StructureCase{"EmptyPreambleStillHasStream",
                      Lines({"Content-Type: multipart/mixed; boundary=XY", "", "--XY",
                             "Content-Type: text/plain", "X-Part-Header: not a message header", "",
                             "a", "--XY--"}),
                      Lines({"Content-Type: multipart/mixed; boundary=XY"}),
                      {{true, "", ""}, {true, "text/plain", "a\r\n"}}},
        StructureCase{"PartWithoutDataLeavesEmptyEntry",
                      Lines({"Content-Type: multipart/mixed; boundary=XY", "", "--XY",
                             "Content-Type: text/plain", "", "--XY", "Content-Type: text/html", "",
                             "<p>", "--XY--"}),
                      Lines({"Content-Type: multipart/mixed; boundary=XY"}),
                      {{true, "", ""}, {false, "", ""}, {true, "text/html", "<p>\r\n"}}},
        StructureCase{"LastPartWithoutDataLeavesNoEntry",
                      Lines({"Content-Type: multipart/mixed; boundary=XY", "", "--XY",
                             "Content-Type: text/plain", "", "a", "--XY", "Content-Type: text/html",
                             "", "--XY--"}),
                      Lines({"Content-Type: multipart/mixed; boundary=XY"}),
                      {{true, "", ""}, {true, "text/plain", "a\r\n"}}},
        StructureCase{"Base64Body",
                      Lines({"Content-Transfer-Encoding: base64", "", "aGVs", "bG8="}),
                      Lines({"Content-Transfer-Encoding: base64"}),
                      {{true, "", "hello"}}}),
    RowName<StructureCase>);

TEST(ParsedMessage, SentDateFromDateHeader) {
  TNVMessage m;
  m.LoadFromStrings({"Date: Tue, 3 Feb 2026 09:14:02 +0100"});
  // The expected time is the clock time written in the header, with the +0100 not applied. The
  // tolerance of 1e-8 days is just under a millisecond.
  EXPECT_NEAR(m.SentDate, DateTime(2026, 2, 3, 9, 14, 2), 1e-8);

  TNVMessage unreadable;
  unreadable.LoadFromStrings({"Date: sometime soon"});
  // A date that cannot be read gives 0 and does not make the load fail.
  EXPECT_EQ(unreadable.SentDate, 0);
}

TEST(ParsedMessage, ProgressAfterEveryPieceEvenEmptyOnes) {
  TNVMessage m;
  std::vector<std::size_t> sizes;
  // The handler reads part 0 while the load is still running, so the part and its stream must be
  // in place before the first call.
  m.OnProgress = [&](TNVMessage* sender) {
    EXPECT_EQ(sender, &m);
    sizes.push_back(sender->GetPart(0).PartData->Size());
  };
  m.LoadFromStrings({"Subject: x", "", "abc", ""});
  // "abc", CR LF, the empty line's zero bytes, CR LF.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 5, 5, 7}));
}

TEST(ParsedMessage, FailingProgressHandlerStopsTheLoad) {
  TNVMessage m;
  int calls = 0;
  m.OnProgress = [&](TNVMessage*) {
    // Each body line reports twice, once for its text and once for its line end. The third call
    // therefore comes after "one", CR LF and "two", and those pieces are already stored when the
    // exception leaves the loader.
    if (++calls == 3) throw std::runtime_error("cancelled");
  };
  EXPECT_THROW(m.LoadFromStrings({"From: \"A\" <a@example.com>", "To: b@example.com",
                                  "Received: from [192.0.2.1] by mx", "", "one", "two", "three"}),
               std::runtime_error);
  // What the handlers collected stays; the header values were not worked out.
  EXPECT_EQ(m.Headers.size(), 3u);
  ASSERT_EQ(m.PartCount(), 1);
  EXPECT_EQ(m.GetPart(0).PartData->ToString(), "one\r\ntwo");
  EXPECT_EQ(Show(m.FromContact), "|");
  EXPECT_EQ(m.ToCount(), 0);
  EXPECT_EQ(Show(m.GetReceived(0)), "(unknown)|(unknown)");
}

TEST(ParsedMessage, LoadsFromTheStreamsCurrentPosition) {
  const std::string text = "garbage that was read already\r\nSubject: here\r\n\r\nbody\r\n";
  std::istringstream in(text);
  // The loader must start here and not rewind. If it did, the first line would appear in Headers
  // and the comparison would fail.
  in.seekg(static_cast<std::streamoff>(text.find("Subject")));
  TNVMessage m;
  m.LoadFromStream(in);
  EXPECT_EQ(m.Headers, Lines({"Subject: here"}));
  EXPECT_EQ(m.GetPart(0).PartData->ToString(), "body\r\n");
}

// A list of many blocks reads as its text does, whatever line falls where
// one block ends and the next begins.
TEST(ParsedMessage, LinesAcrossManyBlocksLoadAsTheirText) {
  TNVLines lines{"Subject: first", "Content-Type: multipart/mixed; boundary=XY", ""};
  const std::string body(70, 'b');
  for (int part = 0; part < 4; ++part) {
    lines.push_back("--XY");
    // Each part gets its own name, so a part that was lost or shifted shows up by name as well as
    // by content.
    lines.push_back("Content-Type: text/plain; name=\"p" + std::to_string(part) + "\"");
    lines.push_back("");
    for (int i = 0; i < 400 * (part + 1); ++i) lines.push_back(body + std::to_string(i));
  }
  lines.push_back("--XY--");
  ASSERT_GT(lines.ChunkCount(), 4u);
  TNVMessage fromLines;
  fromLines.LoadFromStrings(lines);
  TNVMessage fromText;
  std::istringstream text(lines.Text());
  fromText.LoadFromStream(text);
  EXPECT_EQ(fromLines.Headers, fromText.Headers);
  ASSERT_EQ(fromLines.PartCount(), fromText.PartCount());
  // Four parts and the preamble entry at index 0. The last part, named p3, is therefore at index
  // 4.
  ASSERT_EQ(fromLines.PartCount(), 5);
  for (int i = 0; i < fromLines.PartCount(); ++i) {
    const TNVMessagePart a = fromLines.GetPart(i), b = fromText.GetPart(i);
    EXPECT_EQ(a.PartName, b.PartName) << i;
    ASSERT_EQ(a.PartData != nullptr, b.PartData != nullptr) << i;
    if (a.PartData) {
      EXPECT_TRUE(a.PartData->ToString() == b.PartData->ToString()) << i;
    }
  }
  EXPECT_EQ(fromLines.GetPart(4).PartName, "p3");
}

TEST(ParsedMessage, PartCopiesShareTheMessagesStream) {
  TNVMessage m;
  m.LoadFromStrings({"", "body"});
  // GetPart returns a copy of the part, but its pointer leads to the same stream that the message
  // holds. Writing through the copy would change the message's data.
  EXPECT_EQ(m.GetPart(0).PartData.get(), m.Parts[0].PartData.get());
}

// --- Part data stream ------------------------------------------------------

TEST(PartStream, StoresPiecesAcrossBlocksWithoutLoss) {
  std::string expected;
  TNVPartStream s;
  // Pieces of awkward sizes fill many growing blocks; one piece spans several.
  for (int i = 0; expected.size() < 3'500'000; ++i) {
    // Every fiftieth piece has 1.3 million bytes and the others 0 to 96, so empty writes are mixed
    // in. The total passes 3.5 million with the third large piece.
    const std::size_t len = i % 50 == 49 ? 1'300'000 : static_cast<std::size_t>(i % 97);
    std::string piece(len, '\0');
    // The value depends on the position in the whole stream, not in the piece. The pattern repeats
    // after 256 bytes, so data shifted by any other distance is noticed.
    for (std::size_t k = 0; k < len; ++k) piece[k] = static_cast<char>((expected.size() + k) * 7);
    s.Write(piece.data(), piece.size());
    expected += piece;
  }
  ASSERT_EQ(s.Size(), expected.size());
  EXPECT_TRUE(s.ToString() == expected);

  // Read takes an absolute position and has to fill the whole buffer even when the range runs over
  // a block end. The last position leaves 10 bytes, so 10 is returned and not 4096.
  for (std::size_t pos : {std::size_t{0}, std::size_t{255}, std::size_t{256}, std::size_t{767},
                          std::size_t{1'048'000}, expected.size() - 10}) {
    char buf[4096];
    const std::size_t n = s.Read(pos, buf, sizeof buf);
    ASSERT_EQ(n, std::min(sizeof buf, expected.size() - pos)) << pos;
    EXPECT_EQ(std::string(buf, n), expected.substr(pos, n)) << pos;
  }
  char dummy;
  // Reading at the very end yields zero bytes and is not an error.
  EXPECT_EQ(s.Read(expected.size(), &dummy, 1), 0u);

  std::ostringstream out;
  // The whole content is written out, no matter which positions were read before.
  s.SaveToStream(out);
  EXPECT_TRUE(out.str() == expected);
}

TEST(PartStream, EmptyStream) {
  TNVPartStream s;
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_EQ(s.ToString(), "");
  // A write of zero bytes is allowed on a stream that has no data yet and leaves it empty.
  s.Write("", 0);
  EXPECT_EQ(s.Size(), 0u);
}

// --- Realistic messages ----------------------------------------------------

struct FixturePart {
  const char* contentType;
  const char* disposition;
  const char* fileName;
  const char* name;
  const char* contentId;
  const char* charset;
  const char* transferEncoding;
  const char* dataFile;  // nullptr: the part's data never began
};

// The contact, recipient and received fields use the same flattened text as the smaller tables.
// Folded lines count once in headerCount, since Headers holds unfolded lines.
struct FixtureCase {
  const char* name;
  const char* file;
  const char* subject;
  int priority;
  const char* from;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  double sentDate;
  const char* received0;
  const char* received1;
  std::size_t headerCount;
  std::vector<FixturePart> parts;
};

void PrintTo(const FixtureCase& row, std::ostream* os) {
  *os << row.name;
}

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, EveryFieldAndDecodedPart) {
  const FixtureCase& want = GetParam();
  // Binary mode keeps CR LF as it is in the file on platforms that would otherwise translate it,
  // which would change the bytes being parsed.
  std::ifstream in(DataFile(want.file), std::ios::binary);
  ASSERT_TRUE(in) << want.file;
  TNVMessage m;
  m.LoadFromStream(in);

  EXPECT_EQ(m.Decoder->Subject, want.subject);
  EXPECT_EQ(m.Decoder->Priority, want.priority);
  EXPECT_EQ(Show(m.FromContact), want.from);
  EXPECT_EQ(ShowAll(m, false), want.to);
  EXPECT_EQ(ShowAll(m, true), want.cc);
  EXPECT_NEAR(m.SentDate, want.sentDate, 1e-8);
  EXPECT_EQ(Show(m.GetReceived(0)), want.received0);
  EXPECT_EQ(Show(m.GetReceived(1)), want.received1);
  EXPECT_EQ(m.Headers.size(), want.headerCount);

  ASSERT_EQ(m.PartCount(), static_cast<int>(want.parts.size()));
  for (int i = 0; i < m.PartCount(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    const FixturePart& w = want.parts[i];
    const TNVMessagePart p = m.GetPart(i);
    EXPECT_EQ(p.PartContentType, w.contentType);
    EXPECT_EQ(p.PartDisposition, w.disposition);
    EXPECT_EQ(p.PartFileName, w.fileName);
    EXPECT_EQ(p.PartName, w.name);
    EXPECT_EQ(p.PartContentId, w.contentId);
    EXPECT_EQ(p.PartCharset, w.charset);
    EXPECT_EQ(p.PartTransferEncoding, w.transferEncoding);
    // Fatal, so that the comparison below never follows a null stream.
    ASSERT_EQ(p.PartData != nullptr, w.dataFile != nullptr);
    if (w.dataFile) {
      // Attachments are binary, so a failure names the file instead of printing the bytes.
      EXPECT_TRUE(p.PartData->ToString() == ReadFileBytes(DataFile(w.dataFile)))
          << "decoded bytes differ from " << w.dataFile;
    }
  }

  // The same text handed over as lines gives the same parts.
  std::vector<std::string> lines;
  std::istringstream text(ReadFileBytes(DataFile(want.file)));
  for (std::string line; std::getline(text, line);) {
    // std::getline removes the LF but leaves the CR. It has to go as well, because the loader
    // expects lines without their ends and adds CR LF to body text itself.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  TNVMessage fromLines;
  fromLines.LoadFromStrings(lines);
  // The parts from the stream were checked against the files above, so comparing with them is
  // enough here. The counts must match before both lists are indexed together.
  ASSERT_EQ(fromLines.PartCount(), m.PartCount());
  for (int i = 0; i < m.PartCount(); ++i) {
    const TNVMessagePart a = m.GetPart(i), b = fromLines.GetPart(i);
    ASSERT_EQ(a.PartData != nullptr, b.PartData != nullptr) << i;
    if (a.PartData) {
      EXPECT_TRUE(a.PartData->ToString() == b.PartData->ToString()) << i;
    }
  }
  EXPECT_EQ(fromLines.Headers, m.Headers);
}

// An entry whose data never began reports nothing at all, not even the content type that its own
// header named.
const FixturePart kNoData{"", "", "", "", "", "", "", nullptr};

// Blanks count in these rows: the three in the first subject are what unfolding leaves. In the
// nested sample, four of the ten entries have no data but still take an index, so the data files
// are numbered with gaps: part4 is followed by part6. Code that picks a part by index has to allow
// for such entries and check the stream pointer first.
INSTANTIATE_TEST_SUITE_P(
    Samples, FixtureTest,
    ::testing::Values(
        FixtureCase{
            "AlternativePlainAndHtml",
            "alternative.eml",
            "Harbour meeting moved to   Thursday",
            0,
            "Anna Lindqvist|anna.lindqvist@example.org",
            {"Nilsson, Bjorn|bjorn@example.com", "| carl@example.com"},
            {"Dora Eklund|dora@example.net"},
            DateTime(2026, 2, 3, 9, 14, 2),
            "192.0.2.45|bjorn.nilsson@example.com",
            "198.51.100.23|bjorn@example.com",
            11,
            {{"", "", "", "", "", "", "", "alternative.part0"},
             {"text/plain", "", "", "", "", "utf-8", "8bit", "alternative.part1"},
             {"text/html", "", "", "", "", "utf-8", "quoted-printable", "alternative.part2"}}},
        FixtureCase{
            "MixedWithPdfAttachment",
            "mixed_pdf.eml",
            "Invoice 2026-014",
            1,
            "|billing@harnvik.example (Harnvik Billing)",
            {"Erik Sjoberg|e.sjoberg@example.com"},
            {},
            DateTime(2026, 3, 11, 16, 45, 0),
            "203.0.113.7|e.sjoberg@example.com",
            "(unknown)|(unknown)",
            8,
            {{"", "", "", "", "", "", "", "mixed_pdf.part0"},
             {"text/plain", "", "", "", "", "iso-8859-1", "quoted-printable", "mixed_pdf.part1"},
             {"application/pdf", "attachment", "Invoice 2026-014.pdf", "Invoice 2026-014.pdf", "",
              "", "base64", "mixed_pdf.part2"}}},
        FixtureCase{
            "NestedWithInlineImages",
            "nested_inline.eml",
            "Q1 tonnage report",
            0,
            "Harnvik Reports|reports@harnvik.example",
            {"|board@example.com"},
            {},
            DateTime(2026, 4, 6, 7, 30, 0),
            "10.1.2.3|board@example.com",
            "203.0.113.9|board@example.com",
            9,
            {{"", "", "", "", "", "", "", "nested_inline.part0"},
             kNoData,  // multipart/related: its first line is a boundary
             kNoData,  // multipart/alternative
             {"text/plain", "", "", "", "", "utf-8", "7bit", "nested_inline.part3"},
             {"text/html", "", "", "", "", "utf-8", "quoted-printable", "nested_inline.part4"},
             kNoData,  // the empty line after the inner closing boundary
             {"image/png", "inline", "logo.png", "logo.png", "logo.7f3a@harnvik.example", "",
              "base64", "nested_inline.part6"},
             {"image/png", "inline", "chart.png", "chart.png", "chart.7f3a@harnvik.example", "",
              "base64", "nested_inline.part7"},
             kNoData,  // the empty line after the related closing boundary
             {"text/csv", "attachment", "Q1 figures.csv", "Q1 figures.csv", "", "utf-8", "base64",
              "nested_inline.part9"}}}),
    RowName<FixtureCase>);
