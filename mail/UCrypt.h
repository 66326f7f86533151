// Encipherment of the passwords kept in the settings file: Blowfish with a
// key derived by SHA-1 from the build's password key, a chaining of whole
// blocks and a short last block that adds no bytes, in base64.
//
// Both calls keep no state; the key material is wiped after each call.
#pragma once

#include <string>

// The base64 form of the enciphered bytes (as many as Text has); "" for "".
std::string Encrypt(const std::string& Text);

// The plain text of an enciphered value: cut before its first zero byte, at
// most 1025 bytes, with blanks and control characters trimmed at both ends.
// Raises the Exception of Base64Decode for a length not a multiple of 4.
std::string Decrypt(const std::string& Text);
