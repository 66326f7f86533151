/*
 * Converts between bytes and base64 text, three bytes to four characters of six bits each.
 * Encoding looks each six-bit value up in the alphabet; decoding maps characters back through
 * Value, which accepts any character, so only a wrong length is refused. Neither direction keeps
 * state between calls, and empty input gives empty output.
 */
#include "mail/Base64.h"

#include "platform/SysUtils.h"

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

unsigned Value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
  if (c == '+') return 62;
  // Stored values written by older encoders may use "-" or "_" or carry
  // stray signs; they all read as the last value, like "/".
  return 63;
}

}  // namespace

std::string Base64Encode(const std::string& Bytes) {
  std::string out;
  out.reserve(4 * ((Bytes.size() + 2) / 3));
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= Bytes.size(); i += 3) {
    out += Alphabet[p[i] >> 2];
    out += Alphabet[((p[i] & 3) << 4) | (p[i + 1] >> 4)];
    out += Alphabet[((p[i + 1] & 15) << 2) | (p[i + 2] >> 6)];
    out += Alphabet[p[i + 2] & 63];
  }
  const std::size_t rest = Bytes.size() - i;
  if (rest == 1) {
    out += Alphabet[p[i] >> 2];
    // The last two bits move to the top of a six-bit value, with zeros below: the byte 65 gives 16
    // and 16, hence "QQ==".
    out += Alphabet[(p[i] & 3) << 4];
    out += "==";
  } else if (rest == 2) {
    out += Alphabet[p[i] >> 2];
    out += Alphabet[((p[i] & 3) << 4) | (p[i + 1] >> 4)];
    out += Alphabet[(p[i + 1] & 15) << 2];
    out += '=';
  }
  return out;
}

std::string Base64Decode(const std::string& Text) {
  if (Text.size() % 4 != 0) throw Exception("Base64: Incorrect string format");
  std::string out;
  out.reserve(Text.size() / 4 * 3);
  for (std::size_t i = 0; i < Text.size(); i += 4) {
    const unsigned x0 = Value(Text[i]), x1 = Value(Text[i + 1]), x2 = Value(Text[i + 2]),
                   x3 = Value(Text[i + 3]);
    std::size_t count = 3;
    // Padding counts only in the last group; an "=" elsewhere reads as 63. The third character is
    // tested first, so "QQ==" yields one byte, not two.
    if (i + 4 == Text.size()) {
      if (Text[i + 2] == '=')
        count = 1;
      else if (Text[i + 3] == '=')
        count = 2;
    }
    // The mask drops bits that belong to the previous byte. For "QQ==" this gives 64 | 1, which is
    // 65 again.
    out += static_cast<char>(((x0 << 2) | (x1 >> 4)) & 0xFF);
    if (count > 1) out += static_cast<char>(((x1 << 4) | (x2 >> 2)) & 0xFF);
    if (count > 2) out += static_cast<char>(((x2 << 6) | x3) & 0xFF);
  }
  return out;
}
