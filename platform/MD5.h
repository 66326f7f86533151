// The MD5 digest (RFC 1321) as message ids and the APOP login write it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The digest of the pieces taken one after another, as 32 lower-case
// hexadecimal digits, high half of each byte first.
std::string MD5Hex(std::initializer_list<std::string_view> Pieces);
