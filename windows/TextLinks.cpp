#include "windows/TextLinks.h"

#include <cstring>
#include <utility>

#include "windows/URLLabel.h"

namespace {

bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The characters an address may hold (RFC 3986's unreserved and reserved
// ones and "%"); anything else ends it.
bool IsUrlChar(unsigned char c) {
  if (IsAlnum(c)) return true;
  return c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

bool IsLocalChar(unsigned char c) {
  return IsAlnum(c) || (c != 0 && std::strchr("._%+-", c) != nullptr);
}

// What may stand right before a bare address: nothing that would make it
// the tail of a path, a user name in another scheme or a longer word.
bool OpensBareAddress(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
         (c != 0 && std::strchr("<>([{\"',;*", c) != nullptr);
}

bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view prefix) {
  if (text.size() - pos < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[pos + k]);
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : static_cast<char>(c);
    if (lower != prefix[k]) return false;
  }
  return true;
}

// The end of the address that starts at Start: the run of address
// characters without the punctuation that ends a sentence around it.
std::size_t AddressEnd(std::string_view text, std::size_t start) {
  std::size_t end = start;
  std::size_t round = 0, square = 0;
  while (end < text.size() && IsUrlChar(static_cast<unsigned char>(text[end]))) {
    const char c = text[end];
    if (c == '(' || c == ')') ++round;
    if (c == '[' || c == ']') ++square;
    ++end;
  }
  // Brackets count as balanced only when the address opened them.
  std::size_t open = 0, close = 0, openSq = 0, closeSq = 0;
  if (round != 0 || square != 0)
    for (std::size_t k = start; k < end; ++k) {
      const char c = text[k];
      open += c == '(';
      close += c == ')';
      openSq += c == '[';
      closeSq += c == ']';
    }
  while (end > start) {
    const char c = text[end - 1];
    if (std::strchr(".,;:!?'*", c)) {
      --end;
    } else if (c == ')' && close > open) {
      --close;
      --end;
    } else if (c == ']' && closeSq > openSq) {
      --closeSq;
      --end;
    } else {
      break;
    }
  }
  return end;
}

// The end of a mail domain that starts at Start (labels of letters, digits
// and "-" between dots, at least two, the last of letters); Start when there
// is none.
std::size_t DomainEnd(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (end < text.size()) {
    const auto c = static_cast<unsigned char>(text[end]);
    if (!IsAlnum(c) && c != '-' && c != '.') break;
    ++end;
  }
  while (end > start && (text[end - 1] == '.' || text[end - 1] == '-')) --end;
  std::size_t labels = 0;
  std::size_t labelStart = start;
  bool lastAlpha = false;
  for (std::size_t k = start; k <= end; ++k) {
    if (k < end && text[k] != '.') continue;
    if (k == labelStart || text[labelStart] == '-' || text[k - 1] == '-') return start;
    lastAlpha = k - labelStart >= 2;
    for (std::size_t m = labelStart; m < k && lastAlpha; ++m)
      lastAlpha = (static_cast<unsigned char>(text[m]) | 0x20) >= 'a' &&
                  (static_cast<unsigned char>(text[m]) | 0x20) <= 'z';
    ++labels;
    labelStart = k + 1;
  }
  return labels >= 2 && lastAlpha ? end : start;
}

}  // namespace

std::vector<TTextLink> FindLinks(std::string_view text) {
  std::vector<TTextLink> links;
  const std::size_t n = text.size();
  std::size_t floor = 0;  // the end of the last link: no link starts before it
  const auto add = [&](std::size_t start, std::size_t end, std::string url) {
    if (!IsOpenableLink(url)) return false;
    links.push_back({start, end - start, std::move(url)});
    floor = end;
    return true;
  };
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    const unsigned char before = i == 0 ? ' ' : static_cast<unsigned char>(text[i - 1]);
    const unsigned char lower = c | 0x20;
    if (!IsAlnum(before) && (lower == 'h' || lower == 'm')) {
      std::size_t scheme = 0;
      if (StartsWithNoCase(text, i, "http://"))
        scheme = 7;
      else if (StartsWithNoCase(text, i, "https://"))
        scheme = 8;
      else if (StartsWithNoCase(text, i, "mailto:"))
        scheme = 7;
      if (scheme != 0) {
        const std::size_t end = AddressEnd(text, i);
        if (end > i + scheme && add(i, end, std::string(text.substr(i, end - i)))) {
          i = end;
          continue;
        }
        i += scheme;
        continue;
      }
    }
    if (lower == 'w' && OpensBareAddress(before) && StartsWithNoCase(text, i, "www.")) {
      const std::size_t end = AddressEnd(text, i);
      if (end > i + 4 && add(i, end, "http://" + std::string(text.substr(i, end - i)))) {
        i = end;
        continue;
      }
    }
    if (c == '@') {
      std::size_t start = i;
      while (start > floor && IsLocalChar(static_cast<unsigned char>(text[start - 1]))) --start;
      const bool localOk =
          start < i && text[start] != '.' && text[i - 1] != '.' &&
          (start == 0 || OpensBareAddress(static_cast<unsigned char>(text[start - 1])));
      if (localOk) {
        const std::size_t end = DomainEnd(text, i + 1);
        if (end > i + 1 &&
            add(start, end, "mailto:" + std::string(text.substr(start, end - start)))) {
          i = end;
          continue;
        }
      }
    }
    ++i;
  }
  return links;
}
