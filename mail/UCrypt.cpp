/*
 * Turns a password into base64 text and back, working on the bytes in place. Encrypt and Decrypt
 * each build a TCipher, run it once over the data and let its scope end, so the key state is wiped
 * before the result is built. Both directions must start from the same chain value and advance it
 * alike, or stored values become unreadable.
 */
#include "mail/UCrypt.h"

#include <nettle/blowfish.h>
#include <nettle/memxor.h>
#include <nettle/sha1.h>
#include <string.h>

#include <cstdint>

#include "mail/Base64.h"

#ifndef NV_PASSWORD_KEY
#error "NV_PASSWORD_KEY must be defined by the build"
#endif

namespace {

constexpr char PasswordKey[] = NV_PASSWORD_KEY;
constexpr std::size_t Block = BLOWFISH_BLOCK_SIZE;
constexpr std::size_t MaxPlainLength = 1025;

// One set-up of the cipher per call; everything derived from the key is
// wiped when it goes.
class TCipher {
 public:
  TCipher() {
    sha1_ctx hash;
    sha1_init(&hash);
    // The length leaves out the literal's terminating zero; counting it would change the digest
    // and with it every enciphered value.
    sha1_update(&hash, sizeof PasswordKey - 1, reinterpret_cast<const uint8_t*>(PasswordKey));
    uint8_t key[SHA1_DIGEST_SIZE];
    sha1_digest(&hash, sizeof key, key);
    // The whole 160-bit digest is the key; the weak-key report is irrelevant
    // because the ciphertext only has to match what was stored before.
    (void)blowfish_set_key(&FContext, sizeof key, key);
    explicit_bzero(key, sizeof key);
    explicit_bzero(&hash, sizeof hash);
    memset(FChain, 0xFF, Block);
    // The chain starts as the encipherment of a block of 0xFF bytes, so no start value has to be
    // stored with the text.
    blowfish_encrypt(&FContext, Block, FChain, FChain);
  }
  ~TCipher() {
    explicit_bzero(&FContext, sizeof FContext);
    explicit_bzero(FChain, sizeof FChain);
    explicit_bzero(FPad, sizeof FPad);
  }
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;

  // For 20 bytes the loop handles the blocks at 0 and 8, and ShortBlock takes the 4 bytes at 16.
  // FChain moves on, so one object serves one pass.
  void Encrypt(uint8_t* data, std::size_t n) {
    std::size_t i = 0;
    for (; i + Block <= n; i += Block) {
      memxor(data + i, FChain, Block);
      blowfish_encrypt(&FContext, Block, data + i, data + i);
      memcpy(FChain, data + i, Block);
    }
    ShortBlock(data + i, n - i);
  }

  void Decrypt(uint8_t* data, std::size_t n) {
    std::size_t i = 0;
    for (; i + Block <= n; i += Block) {
      // The enciphered block is the next chain value and must be saved before it is overwritten in
      // place.
      memcpy(FPad, data + i, Block);
      blowfish_decrypt(&FContext, Block, data + i, data + i);
      memxor(data + i, FChain, Block);
      memcpy(FChain, FPad, Block);
    }
    ShortBlock(data + i, n - i);
  }

 private:
  // XORs the last 1 to 7 bytes with the enciphered chain value. This undoes itself, so both
  // directions share it: FChain holds the same enciphered block in each.
  void ShortBlock(uint8_t* data, std::size_t r) {
    if (r == 0) return;
    blowfish_encrypt(&FContext, Block, FPad, FChain);
    memxor(data, FPad, r);
  }

  blowfish_ctx FContext{};
  uint8_t FChain[Block];
  uint8_t FPad[Block]{};
};

bool IsTrimmed(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string Encrypt(const std::string& Text) {
  std::string data(Text);
  {
    TCipher cipher;
    cipher.Encrypt(reinterpret_cast<uint8_t*>(data.data()), data.size());
  }
  return Base64Encode(data);
}

std::string Decrypt(const std::string& Text) {
  std::string data = Base64Decode(Text);
  {
    TCipher cipher;
    cipher.Decrypt(reinterpret_cast<uint8_t*>(data.data()), data.size());
  }
  std::size_t end = data.find('\0');
  if (end == std::string::npos) end = data.size();
  // The limit applies before trimming, so the result can be shorter still.
  if (end > MaxPlainLength) end = MaxPlainLength;
  std::size_t begin = 0;
  while (begin < end && IsTrimmed(data[begin])) ++begin;
  while (end > begin && IsTrimmed(data[end - 1])) --end;
  std::string plain = data.substr(begin, end - begin);
  explicit_bzero(data.data(), data.size());
  return plain;
}
