// Any stored password value: deciphering fails only on a broken length and
// never gives more than 1025 bytes; any password comes back from its
// enciphered form as the settings module stores it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mail/Base64.h"
#include "mail/UCrypt.h"
#include "platform/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  try {
    const std::string plain = Decrypt(input);
    if (input.size() % 4 != 0 || plain.size() > 1025) std::abort();
    if (!plain.empty() && (static_cast<unsigned char>(plain.front()) <= ' ' ||
                           static_cast<unsigned char>(plain.back()) <= ' '))
      std::abort();
  } catch (const Exception&) {
    if (input.size() % 4 == 0) std::abort();
  }

  if (Base64Decode(Base64Encode(input)) != input) std::abort();

  // What the settings module stores: no zero byte, trimmed, at most 255.
  std::string password = input.substr(0, input.find('\0'));
  while (!password.empty() && static_cast<unsigned char>(password.back()) <= ' ')
    password.pop_back();
  while (!password.empty() && static_cast<unsigned char>(password.front()) <= ' ')
    password.erase(0, 1);
  if (password.size() > 255) password.resize(255);
  while (!password.empty() && static_cast<unsigned char>(password.back()) <= ' ')
    password.pop_back();
  if (Decrypt(Encrypt(password)) != password) std::abort();
  return 0;
}
