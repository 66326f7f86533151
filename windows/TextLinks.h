// The web and mail addresses in a plain text, found as a reader would see
// them: the links that the text view underlines and opens on a click.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One address found in a text.
struct TTextLink {
  std::size_t Start = 0;   // first byte of the address in the text
  std::size_t Length = 0;  // its length in bytes
  // What opening it asks for: an http or https address as written, a "www."
  // host with "http://" in front, a mailto address as written, or a bare
  // mail address with "mailto:" in front.
  std::string URL;
};

// The addresses of Text that may be opened, in order and not overlapping:
// http and https addresses with a host, "www." hosts, mailto addresses and
// bare mail addresses (name@host.domain). Other schemes (file:, smb:,
// javascript:, ...) and local paths are not addresses. Trailing punctuation
// (".", ",", ";", ":", "!", "?", "'" and an unmatched ")" or "]") is not part
// of an address. Every URL given passes IsOpenableLink. Linear in the size
// of Text.
std::vector<TTextLink> FindLinks(std::string_view Text);
