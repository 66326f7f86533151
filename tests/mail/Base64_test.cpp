/*
 * Checks Base64Encode and Base64Decode against fixed texts and against each other. Two
 * parameterised suites share one case type: the first runs each pair in both directions, the
 * second only decodes, because several of its texts are not what the encoder would write. Two
 * plain tests then cover lengths the decoder rejects and a round trip at each tail length.
 */
#include "mail/Base64.h"

#include <gtest/gtest.h>

#include "platform/SysUtils.h"

namespace {

using namespace std::string_literals;

struct CodeCase {
  const char* name;
  // A case with zero bytes needs the s suffix on its literal, since a plain literal would be cut
  // at the first zero.
  std::string bytes;
  std::string text;
};

class Base64EncodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(Base64EncodeTest, EncodesAndDecodesBack) {
  EXPECT_EQ(Base64Encode(GetParam().bytes), GetParam().text);
  EXPECT_EQ(Base64Decode(GetParam().text), GetParam().bytes);
}

// RFC 4648 section 10, and bytes that use the whole alphabet.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64EncodeTest,
                         ::testing::Values(CodeCase{"Empty", "", ""}, CodeCase{"f", "f", "Zg=="},
                                           CodeCase{"fo", "fo", "Zm8="},
                                           CodeCase{"foo", "foo", "Zm9v"},
                                           CodeCase{"foob", "foob", "Zm9vYg=="},
                                           CodeCase{"fooba", "fooba", "Zm9vYmE="},
                                           CodeCase{"foobar", "foobar", "Zm9vYmFy"},
                                           CodeCase{"HighBits", "\xFB\xFF\xBF"s, "+/+/"},
                                           CodeCase{"ZeroBytes", "\0\0\0\0"s, "AAAAAA=="}),
                         [](const auto& info) { return std::string(info.param.name); });

class Base64DecodeTest : public ::testing::TestWithParam<CodeCase> {};

// Decoding alone is checked: "QR==" holds the bits 010000 010001, of which the first eight make
// 0x41 and the last four are dropped, so encoding again would give "QQ==".
TEST_P(Base64DecodeTest, ToleratesWhatOlderWritersLeft) {
  EXPECT_EQ(Base64Decode(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Tolerance, Base64DecodeTest,
    ::testing::Values(CodeCase{"OneByte", "\x41", "QQ=="},
                      CodeCase{"SurplusBitsIgnored", "\x41", "QR=="},
                      CodeCase{"FourthNotLookedAt", "\x41", "QQ=x"},
                      CodeCase{"TwoBytes", "\x41\x42", "QUI="},
                      CodeCase{"DashIsSlash", "\xFF\xFF\xFF"s, "-///"},
                      CodeCase{"UnderscoreIsSlash", "\xFF\xFF\xFF"s, "___/"},
                      CodeCase{"BlanksAndBreaksAre63", "\xFF\xFF\xFF"s, " \r\n\t"},
                      CodeCase{"PaddingInsideCountsAs63", "\xFF\xFF\xFF\x41"s, "====QQ=="},
                      CodeCase{"EightBitCharacters", "\xFF\xFF\xFF"s, "\xE9\xE9\xE9\xE9"s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64Decode, LengthNotAMultipleOfFourFails) {
  // The lengths 1, 3, 5 and 6 cover the remainders 1, 3, 1 and 2.
  for (const char* text : {"A", "QQ=", "QUJDR", "QUJDRA"}) {
    try {
      Base64Decode(text);
      ADD_FAILURE() << text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
    }
  }
}

TEST(Base64, EveryByteValueRoundTripsAtEveryTailLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // These lengths leave 2, 0 and 1 bytes after the last full group of three, which gives 340, 340
  // and 344 characters. Only n = 256 takes in the bytes 0xFE and 0xFF.
  for (std::size_t n = 254; n <= 256; ++n) {
    const std::string bytes = all.substr(0, n);
    const std::string text = Base64Encode(bytes);
    EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    EXPECT_EQ(Base64Decode(text), bytes);
  }
}

}  // namespace
