// The printable form of stored passwords: RFC 4648 base64 with the standard
// alphabet, and a tolerant decoder whose rules are part of the settings
// file's format.
#pragma once

#include <string>

// 4 * ((n + 2) / 3) characters, "=" padded, no line breaks.
std::string Base64Encode(const std::string& Bytes);

// Every character outside "A"-"Z", "a"-"z", "0"-"9" and "+" counts as 63, and
// bits beyond the last whole byte are ignored. Raises Exception "Base64:
// Incorrect string format" when the length is not a multiple of 4.
std::string Base64Decode(const std::string& Text);
