/*
 * Checks that Encrypt and Decrypt keep to one exact stored form: Base64 text over Blowfish cipher
 * text, keyed with the SHA-1 digest of NV_PASSWORD_KEY. Thin wrappers around nettle are first held
 * against published vectors. Reference then builds the same cipher text from those wrappers, so
 * Encrypt is compared with a second computation and not just with its own inverse. The Decrypt
 * rules for cutting and trimming are tested by enciphering raw bytes with Reference and passing
 * them in as Base64.
 */
#include "mail/UCrypt.h"

#include <gtest/gtest.h>
#include <nettle/blowfish.h>
#include <nettle/sha1.h>

#include <random>

#include "mail/Base64.h"
#include "platform/SysUtils.h"

namespace {

using namespace std::string_literals;

// Two digits make one byte, so "4ef9" gives 0x4e and 0xf9. The bound i + 1 drops an odd last
// digit, and std::stoi throws if a pair does not start with a hex digit.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The loop variable has to be unsigned: with a signed char, 0xda would be negative and c >> 4
  // would index before the table.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

const uint8_t* U8(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

std::string Sha1(const std::string& data) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data.size(), U8(data));
  std::string digest(SHA1_DIGEST_SIZE, '\0');
  sha1_digest(&ctx, digest.size(), reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

// Enciphers exactly one block with no chaining, so block must hold at least eight bytes. The key
// is set up anew on each call.
std::string BlowfishBlock(const std::string& key, const std::string& block) {
  blowfish_ctx ctx;
  blowfish_set_key(&ctx, key.size(), U8(key));
  std::string out(BLOWFISH_BLOCK_SIZE, '\0');
  blowfish_encrypt(&ctx, out.size(), reinterpret_cast<uint8_t*>(out.data()), U8(block));
  return out;
}

// Serves both vector suites: input is the raw message for SHA-1 but hex digits for Blowfish.
struct VectorCase {
  const char* name;
  std::string input;
  const char* key;  // hex; Blowfish only
  const char* expected;
};

class Sha1VectorTest : public ::testing::TestWithParam<VectorCase> {};

// FIPS 180-1 appendices A and B, and the empty message.
TEST_P(Sha1VectorTest, MatchesThePublishedDigest) {
  EXPECT_EQ(ToHex(Sha1(GetParam().input)), GetParam().expected);
}

// TwoBlocks is 56 bytes long. The padding byte and the 8-byte length bring it to 65, one more than
// a 64-byte block holds, so a second block is processed.
INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha1VectorTest,
    ::testing::Values(VectorCase{"Empty", "", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                      VectorCase{"Abc", "abc", "", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                      VectorCase{"TwoBlocks",
                                 "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "",
                                 "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                      VectorCase{"MillionA", std::string(1000000, 'a'), "",
                                 "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}),
    [](const auto& info) { return std::string(info.param.name); });

class BlowfishVectorTest : public ::testing::TestWithParam<VectorCase> {};

// Eric Young's published Blowfish test vectors, including a 160-bit key like
// the one derived here.
TEST_P(BlowfishVectorTest, MatchesThePublishedCipherText) {
  EXPECT_EQ(ToHex(BlowfishBlock(FromHex(GetParam().key), FromHex(GetParam().input))),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Schneier, BlowfishVectorTest,
    ::testing::Values(
        VectorCase{"Zero", "0000000000000000", "0000000000000000", "4ef997456198dd78"},
        VectorCase{"Ones", "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        VectorCase{"Mixed", "1000000000000001", "3000000000000000", "7d856f9a613063f2"},
        VectorCase{"Counting", "0123456789abcdef", "fedcba9876543210", "0aceab0fc6a0a28d"},
        VectorCase{"Key160", "fedcba9876543210", "f0e1d2c3b4a5968778695a4b3c2d1e0f00112233",
                   "10851c0e3858da9f"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored form recomputed from the published primitives: whole blocks
// chained from the IV, a short last block xored with the encryption of the
// chaining value.
std::string Reference(const std::string& plain) {
  const std::string key = Sha1(NV_PASSWORD_KEY);
  // Chaining starts from the encryption of eight 0xFF bytes, not from those bytes themselves.
  std::string v = BlowfishBlock(key, std::string(8, '\xFF'));
  std::string out;
  std::size_t i = 0;
  for (; i + 8 <= plain.size(); i += 8) {
    std::string block = plain.substr(i, 8);
    for (int j = 0; j < 8; ++j) block[j] = static_cast<char>(block[j] ^ v[j]);
    v = BlowfishBlock(key, block);
    out += v;
  }
  // For 10 bytes, i is 8 here and two bytes of the pad are used. Under 8 bytes the pad comes from
  // the starting value, and after whole blocks alone the loop below adds nothing.
  const std::string pad = BlowfishBlock(key, v);
  for (std::size_t j = 0; i + j < plain.size(); ++j)
    out += static_cast<char>(plain[i + j] ^ pad[j]);
  return out;
}

// Base64 turns every started group of three bytes into four characters: 8 bytes make 3 groups, so
// 12 characters, the last one being '='.
struct LengthCase {
  const char* name;
  std::size_t length;
  std::size_t storedLength;
  std::size_t padding;
};

class EncryptLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(EncryptLengthTest, StoresOneCipherBytePerPasswordByte) {
  std::string plain;
  // The characters run from '!' (33) to 'z' (122), so Decrypt finds nothing to trim.
  for (std::size_t i = 0; i < GetParam().length; ++i)
    plain += static_cast<char>('!' + (i * 7) % 90);
  const std::string stored = Encrypt(plain);
  EXPECT_EQ(stored.size(), GetParam().storedLength);
  // With "xx==" the last other character is at index 1, and 4 - 1 is the padding of 2 plus 1.
  EXPECT_EQ(stored.size() - stored.find_last_not_of('='), GetParam().padding + 1);
  EXPECT_EQ(ToHex(Base64Decode(stored)), ToHex(Reference(plain)));
  EXPECT_EQ(Decrypt(stored), plain);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, EncryptLengthTest,
    ::testing::Values(LengthCase{"One", 1, 4, 2}, LengthCase{"Two", 2, 4, 1},
                      LengthCase{"Three", 3, 4, 0}, LengthCase{"Seven", 7, 12, 2},
                      LengthCase{"OneBlock", 8, 12, 1}, LengthCase{"BlockAndOne", 9, 12, 0},
                      LengthCase{"TwoBlocks", 16, 24, 2}, LengthCase{"Longest", 255, 340, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UCrypt, EmptyTextBothWays) {
  EXPECT_EQ(Encrypt(""), "");
  EXPECT_EQ(Decrypt(""), "");
}

TEST(UCrypt, EveryLengthUpTo255RoundTrips) {
  std::mt19937 rng(20240601);
  // Bytes below 33 are left out because Decrypt stops at a zero and trims blanks and controls at
  // the ends. The fixed seed repeats the same passwords on each run.
  std::uniform_int_distribution<int> byte(33, 255);
  for (std::size_t n = 1; n <= 255; ++n) {
    std::string plain;
    for (std::size_t i = 0; i < n; ++i) plain += static_cast<char>(byte(rng));
    ASSERT_EQ(Decrypt(Encrypt(plain)), plain) << n;
  }
}

TEST(UCrypt, ZeroCipherByteRoundTrips) {
  // Search for passwords whose cipher text holds a zero byte, in a whole block
  // and in the short last block.
  bool inBlock = false, inTail = false;
  for (int i = 0; i < 100000 && !(inBlock && inTail); ++i) {
    // One whole block and a short tail: "pw0xxxxxxx" has 10 bytes, 8 and 2. A zero below index 8
    // therefore lies in the block.
    const std::string plain = "pw" + std::to_string(i) + "xxxxxxx";  // 9 to 13 bytes
    const std::string cipher = Base64Decode(Encrypt(plain));
    const auto zero = cipher.find('\0');
    if (zero == std::string::npos) continue;
    (zero < 8 ? inBlock : inTail) = true;
    ASSERT_EQ(Decrypt(Encrypt(plain)), plain);
  }
  // Without these two checks the test would pass even if the search never met a zero byte.
  EXPECT_TRUE(inBlock);
  EXPECT_TRUE(inTail);
}

struct DecryptCase {
  const char* name;
  std::string plainBytes;  // enciphered with the reference, then deciphered
  std::string expected;
};

class DecryptCutTest : public ::testing::TestWithParam<DecryptCase> {};

TEST_P(DecryptCutTest, CutsAndTrimsThePlainText) {
  EXPECT_EQ(Decrypt(Base64Encode(Reference(GetParam().plainBytes))), GetParam().expected);
}

// The s suffix keeps the bytes behind an embedded zero. CutBeforeTrim has 1026 bytes: cutting to
// 1025 drops the q and bares the blank, which is then trimmed. Trimming first would leave that
// blank in the result.
INSTANTIATE_TEST_SUITE_P(
    Rules, DecryptCutTest,
    ::testing::Values(
        DecryptCase{"StopsAtZeroByte", "secret\0tail"s, "secret"},
        DecryptCase{"LeadingZeroGivesEmpty", "\0secret"s, ""},
        DecryptCase{"TrimsBlanksAndControls", " \t\x01pass word\r\n\x1F "s, "pass word"},
        DecryptCase{"KeepsHighBytes", "\xA0pass\xFF"s, "\xA0pass\xFF"s},
        DecryptCase{"At most1025Bytes", std::string(2000, 'p'), std::string(1025, 'p')},
        DecryptCase{"CutBeforeTrim", std::string(1024, 'p') + " q", std::string(1024, 'p')}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names may not contain blanks.
      std::erase(name, ' ');
      return name;
    });

TEST(UCrypt, DecryptOfBrokenLengthFails) {
  try {
    // Five characters are not a whole number of Base64 groups of four.
    Decrypt("abcde");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
  }
}

TEST(UCrypt, DamagedValueDeciphersToOtherBytesWithoutFailure) {
  std::string stored = Encrypt("password12");
  // The first character holds the top six bits of the first cipher byte. Changing it alters the
  // first block and, through chaining, the pad for the last two bytes.
  stored[0] = stored[0] == 'A' ? 'B' : 'A';
  EXPECT_NE(Decrypt(stored), "password12");
}

}  // namespace
