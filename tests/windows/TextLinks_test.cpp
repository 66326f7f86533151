// Which addresses of a plain text are links, and what opening each asks for.
#include "windows/TextLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns the link targets in the order found. It also checks each range on the way: substr cuts
// off at the end of the text, so a Length that runs past it gives a shorter piece and fails.
std::vector<std::string> URLs(const std::string& text) {
  std::vector<std::string> urls;
  for (const TTextLink& link : FindLinks(text)) {
    EXPECT_EQ(text.substr(link.Start, link.Length).size(), link.Length);
    urls.push_back(link.URL);
  }
  return urls;
}

using List = std::vector<std::string>;

TEST(FindLinksTest, WebAndMailAddressesAreLinks) {
  struct Row {
    const char* Text;
    List Expected;
  };
  const Row rows[] = {
      {"see http://example.com/a?b=1&c=2.", {"http://example.com/a?b=1&c=2"}},
      {"HTTPS://Example.COM/x", {"HTTPS://Example.COM/x"}},
      {"(http://example.com/wiki/Foo_(bar))", {"http://example.com/wiki/Foo_(bar)"}},
      {"(see http://example.com/x)", {"http://example.com/x"}},
      {"mailto:bob@example.com?subject=hi", {"mailto:bob@example.com?subject=hi"}},
      {"write to bob.smith+tag@mail.example.co.uk, please",
       {"mailto:bob.smith+tag@mail.example.co.uk"}},
      {"<alice@example.com>", {"mailto:alice@example.com"}},
      {"www.example.org/path!", {"http://www.example.org/path"}},
      {"http://example.com and https://example.org/",
       {"http://example.com", "https://example.org/"}},
      {"http://example.com/\xe9t\xe9", {"http://example.com/"}},
      {"http://[2001:db8::1]/x", {"http://[2001:db8::1]/x"}},
      {"a, b: x@example.com; y@example.net", {"mailto:x@example.com", "mailto:y@example.net"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(URLs(row.Text), row.Expected);
  }
}

TEST(FindLinksTest, OtherSchemesAndPathsAreNoLinks) {
  const char* const texts[] = {
      "file:///etc/passwd",
      "smb://server/share",
      "javascript:alert(1)",
      "JavaScript:alert('x')",
      "custom-app://open?x=1",
      "ftp://ftp.example.com/pub",
      "data:text/html,<script>alert(1)</script>",
      "/etc/passwd",
      "C:\\Windows\\system32\\cmd.exe",
      "\\\\server\\share\\file.exe",
      "smb://user@host.example.com/share",
      "file://www.example.com/x",
      "file:user@example.com",
      "http://",
      "http:///path",
      "xhttp://example.com",
      "user@localhost",
      "a@b.c",
      "Price: 5@10.00",
      "@example.com",
      ".dot@example.com",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(URLs(text), List());
  }
}

TEST(FindLinksTest, LinksKeepTheirPlaceInTheText) {
  const std::string text = "go to https://a.example/x, or mail me@b.example.";
  const std::vector<TTextLink> links = FindLinks(text);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(text.substr(links[0].Start, links[0].Length), "https://a.example/x");
  EXPECT_EQ(text.substr(links[1].Start, links[1].Length), "me@b.example");
}

}  // namespace
