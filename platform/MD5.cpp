/*
 * Feeds the pieces to one nettle context in order, so {"ab", "c"} gives the digest of "abc".
 */
#include "platform/MD5.h"

#include <nettle/md5.h>

#include <cstdint>

std::string MD5Hex(std::initializer_list<std::string_view> Pieces) {
  md5_ctx ctx;
  md5_init(&ctx);
  for (std::string_view piece : Pieces)
    md5_update(&ctx, piece.size(), reinterpret_cast<const std::uint8_t*>(piece.data()));
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof digest, digest);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (std::uint8_t b : digest) {
    // The byte 0x3f becomes "3", then "f".
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}
