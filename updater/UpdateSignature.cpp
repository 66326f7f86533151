/*
 * Checks a version list against its detached Ed25519 signature and computes SHA-256 digests, both
 * through nettle. CheckListSignature passes the key and the signature through DecodeHex, whose
 * size check ensures that the verify call gets buffers of full length. Nettle's hash context sits
 * behind a pointer, so the header needs none of its types.
 */
#include "updater/UpdateSignature.h"

#include <nettle/eddsa.h>
#include <nettle/sha2.h>

// Blanks are skipped at the two ends only; one between digits fails as a bad nibble. " 0aFF\n"
// gives the two bytes 10 and 255.
std::optional<std::string> DecodeHex(const std::string& Text, std::size_t Size) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0, end = Text.size();
  while (begin < end && blank(Text[begin])) ++begin;
  while (end > begin && blank(Text[end - 1])) --end;
  // An even count keeps Text[i + 1] inside the trimmed range in the loop below.
  if ((end - begin) % 2 != 0) return std::nullopt;
  if (Size != 0 && (end - begin) != 2 * Size) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve((end - begin) / 2);
  for (std::size_t i = begin; i < end; i += 2) {
    const int hi = nibble(Text[i]), lo = nibble(Text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "4f" becomes 4 * 16 + 15 = 79.
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

std::string EncodeHex(const std::string& Bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(Bytes.size() * 2);
  // The unsigned type matters: with a signed char, a byte from 128 up would give a negative index
  // into digits.
  for (unsigned char c : Bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

TSignatureCheck CheckListSignature(const std::string& PublicKeyHex, const std::string& Body,
                                   const std::string& SignatureText) {
  // The key is judged first, so an unusable key gives NoKey even when the signature is missing
  // too.
  const auto key = DecodeHex(PublicKeyHex, ED25519_KEY_SIZE);
  if (!key) return TSignatureCheck::NoKey;
  // Only a text of no characters counts as missing; one of blanks alone goes on to DecodeHex and
  // comes out as Malformed.
  if (SignatureText.empty()) return TSignatureCheck::Missing;
  const auto signature = DecodeHex(SignatureText, ED25519_SIGNATURE_SIZE);
  if (!signature) return TSignatureCheck::Malformed;
  const int valid =
      ed25519_sha512_verify(reinterpret_cast<const uint8_t*>(key->data()), Body.size(),
                            reinterpret_cast<const uint8_t*>(Body.data()),
                            reinterpret_cast<const uint8_t*>(signature->data()));
  return valid ? TSignatureCheck::Valid : TSignatureCheck::Mismatch;
}

std::string SignatureProblem(TSignatureCheck Check) {
  switch (Check) {
    case TSignatureCheck::Valid:
      return "its signature is valid";
    case TSignatureCheck::NoKey:
      return "this program carries no key to check it with";
    case TSignatureCheck::Missing:
      return "its signature is missing";
    case TSignatureCheck::Malformed:
      return "its signature is not readable";
    case TSignatureCheck::Mismatch:
      return "its signature does not match it";
  }
  return {};
}

struct TSha256::Context {
  sha256_ctx Ctx;
};

TSha256::TSha256() : FContext(std::make_unique<Context>()) {
  sha256_init(&FContext->Ctx);
}
TSha256::~TSha256() = default;

void TSha256::Update(const char* Data, std::size_t Size) {
  sha256_update(&FContext->Ctx, Size, reinterpret_cast<const uint8_t*>(Data));
}

std::string TSha256::Digest() {
  std::string digest(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&FContext->Ctx, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}
