/*
 * Runs three text and number helpers against tables of inputs and expected results: cutting a
 * string at a separator, removing markup from HTML, and sorting 32-bit integers in place. The
 * tables are value-parameterised suites, where a row carries its input and its answer and the
 * suite's one test body compares them. Markup removal is also compared with a slower version built
 * from regular expressions on random input, and run on inputs of up to several megabytes. No state
 * passes between the tests, so rows can be added or reordered freely.
 */
#include "mail/UGlobal.h"
#include "platform/RegExpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// A row's name becomes part of the test's name, so it must be unique within its suite and may hold
// letters, digits and underscores but no blanks or dashes.
struct SplitCase {
  const char* name;
  std::string text;
  std::string separator;
  TSplitArray pieces;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Pieces) {
  EXPECT_EQ(Split(GetParam().text, GetParam().separator), GetParam().pieces);
}

// A separator ends the piece before it, so nothing follows a trailing one: "a," gives one piece,
// ",a" gives an empty piece and "a", and "," alone gives one empty piece. Empty text gives no
// piece. An empty separator is not found anywhere and leaves the text whole. In "a<>b<c><>d" the
// lone "<" and ">" around c do not count, because the separator must match in full.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitTest,
    ::testing::Values(SplitCase{"EmptyPieceBetween", "a,,b", ",", {"a", "", "b"}},
                      SplitCase{"TrailingSeparator", "a,", ",", {"a"}},
                      SplitCase{"LeadingSeparator", ",a", ",", {"", "a"}},
                      SplitCase{"SeparatorAlone", ",", ",", {""}},
                      SplitCase{"EmptyText", "", ",", {}},
                      SplitCase{"NoSeparatorInText", "abc", ",", {"abc"}},
                      SplitCase{"EmptySeparator", "a,b", "", {"a,b"}},
                      SplitCase{"SeveralCharacters", "a<>b<c><>d", "<>", {"a", "b<c>", "d"}},
                      SplitCase{"ColourNumbers", "10 20 30", " ", {"10", "20", "30"}},
                      SplitCase{"TwoBlanks", "10  20", " ", {"10", "", "20"}},
                      SplitCase{"PiecesKeepBlanks", " a@b , c@d", ",", {" a@b ", " c@d"}},
                      SplitCase{"CaseCounts", "aXbxc", "x", {"aXb", "c"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct StripCase {
  const char* name;
  std::string html;
  std::string text;
};

class StripHTMLTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripHTMLTest, Text) {
  EXPECT_EQ(StripHTML(GetParam().html), GetParam().text);
}

// Script and style elements lose their content only if an end tag follows; otherwise just the
// opening tag goes. A tag runs from "<" to the next ">", whatever lies between: in "a < b
// <i>c</i>" the stretch "< b <i>" is one tag, which leaves "a c". In the last row the first ">" is
// the one inside the quotes, so the element's body is "'>x" and "y" remains. The row with a NUL
// byte gives explicit lengths, since a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Rules, StripHTMLTest,
    ::testing::Values(
        StripCase{"BoldWord", "<b>word</b>", "word"},
        StripCase{"LessThanWithoutTag", "a < b", "a < b"},
        StripCase{
            "UpperCaseScriptOverLines",
            "before<SCRIPT type=\"text/javascript\">\nvar a = 1;\r\nif (a < 2) go();\n</SCRIPT>"
            "after",
            "beforeafter"},
        StripCase{"StyleElement", "<style>\np { color: red }\n</style>Hi", "Hi"},
        StripCase{"MixedCaseNames", "<Style>x</sTyLe><ScRiPt>y</sCrIpT>z", "z"},
        StripCase{"ScriptWithoutEndTagKeepsContent", "<script>var a;", "var a;"},
        StripCase{"StyleWithoutEndTagKeepsContent", "<style>p {}", "p {}"},
        StripCase{"ScriptUpToFirstEndTag", "<script>a</script>b</script>", "b"},
        StripCase{"TwoScripts", "<script>a</script>b<script>c</script>d", "bd"},
        StripCase{"TagOverLines", "a<a\nhref=\"x\">link</a>", "alink"},
        StripCase{"ReferencesStay", "&lt;b&gt; &amp; &nbsp;", "&lt;b&gt; &amp; &nbsp;"},
        StripCase{"BreaksAndBlanksStay", "<p>one</p>\r\n  <p>two</p>", "one\r\n  two"},
        StripCase{"UnclosedTagAtEnd", "text <b", "text <b"},
        StripCase{"LessThanBeforeTag", "a < b <i>c</i>", "a c"},
        StripCase{"CommentIsATag", "a<!-- note -->b", "ab"}, StripCase{"EmptyText", "", ""},
        StripCase{"NulBytesKept", std::string("a\0<b>c", 6), std::string("a\0c", 3)},
        StripCase{"ScriptLikeTagName", "<scripts>x</scripts>y", "xy"},
        StripCase{"ScriptEndTagInsideOpeningTag", "<script a='</script>'>x</script>y", "y"}),
    [](const auto& info) { return std::string(info.param.name); });

// The three removals written as plainly as possible, for comparison.
std::string StripHTMLReference(const std::string& html) {
  TRegExpr expr;
  expr.ModifierI = true;
  std::string text = html;
  // The order matters: were the general tag pattern first, the script and style tags would be gone
  // and their content would stay as text. A removal can also join its two sides into a new tag.
  // "<scr<script></script>ipt>a</script>" becomes "<script>a</script>" after the first pattern,
  // which does not look at it again, and the last pattern then leaves "a".
  for (const char* pattern :
       {"<script(.*?)>(.*?)</script>", "<style(.*?)>(.*?)</style>", "<(.*?)>"}) {
    expr.Expression = pattern;
    text = expr.Replace(text, "");
  }
  return text;
}

TEST(StripHTML, SameAsPlainRemovalsOnMixedFragments) {
  // The halves "<scr" and "ipt>" are there so that removing what stands between them can form a
  // new opening tag.
  static const std::array<const char*, 16> kFragments = {
      "<script", "<SCRIPT ", "</script>", "</Script>", "<style", "</style>", "<",    ">",
      "a",       " ",        "\n",        "<b>",       "</b>",   "&amp;",    "<scr", "ipt>"};
  // The fixed seed and the plain modulo give the same inputs in each run and with each standard
  // library, so a failing round can be repeated.
  std::mt19937 random(20040112);
  for (int round = 0; round < 20000; ++round) {
    std::string html;
    // Between 0 and 23 fragments, so the empty text is tried too.
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) html += kFragments[random() % kFragments.size()];
    ASSERT_EQ(StripHTML(html), StripHTMLReference(html)) << "input: " << html;
  }
}

TEST(StripHTML, HostileTextFinishes) {
  // Each alone once took the square of its length with the plain removals.
  std::string openings;
  // No end tag follows, so each opening goes as a plain tag and its x stays, 10000 in all.
  for (int i = 0; i < 10000; ++i) openings += "<script>x";
  EXPECT_EQ(StripHTML(openings), std::string(10000, 'x'));

  std::string noClose(5 * 1024 * 1024, 'a');
  // Every seventh byte opens a tag that no ">" closes, so the text must come back unchanged.
  for (std::size_t i = 0; i < noClose.size(); i += 7) noClose[i] = '<';
  EXPECT_EQ(StripHTML(noClose), noClose);
}

TEST(StripHTML, LongScriptBodyIsRemoved) {
  // Longer than the expression engine's default bound on the steps of one search.
  const std::string html = "before<script>" + std::string(12 * 1024 * 1024, 'x') + "</script>after";
  EXPECT_EQ(StripHTML(html), "beforeafter");
}

struct SortCase {
  const char* name;
  std::vector<std::int32_t> values;
};

class SortIntegersTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortIntegersTest, Ascending) {
  std::vector<std::int32_t> values = GetParam().values;
  // The answer is computed from a copy with std::sort, so a row needs only its input.
  std::vector<std::int32_t> expected = values;
  std::sort(expected.begin(), expected.end());
  SortIntegers(values);
  EXPECT_EQ(values, expected);
}

// Mixes a rising and a falling run: even places hold i and odd places n - i. Sawtooth(6) is 0, 5,
// 2, 3, 4, 1.
std::vector<std::int32_t> Sawtooth(int n) {
  std::vector<std::int32_t> values;
  for (int i = 0; i < n; ++i) values.push_back(i % 2 ? n - i : i);
  return values;
}

// The row with both ends of the 32-bit range catches a comparison made by subtraction, which would
// overflow there.
INSTANTIATE_TEST_SUITE_P(
    Rules, SortIntegersTest,
    ::testing::Values(SortCase{"Duplicates", {5, 1, 5, 3}}, SortCase{"One", {7}},
                      SortCase{"Empty", {}}, SortCase{"Two", {2, 1}},
                      SortCase{"AlreadySorted", {1, 2, 3, 4, 5, 6}},
                      SortCase{"Descending", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
                      SortCase{"AllEqual", {4, 4, 4, 4, 4}},
                      SortCase{"Extremes", {INT32_MAX, -1, INT32_MIN, 0, INT32_MAX, INT32_MIN}},
                      SortCase{"LargeSawtooth", Sawtooth(100000)}),
    [](const auto& info) { return std::string(info.param.name); });

// The span covers 3, 2, 1 alone. The 9 before it and the 0 after it are out of order on purpose,
// so a sort that reached past either end would move them.
TEST(SortIntegers, FromThePartOfAVector) {
  std::vector<std::int32_t> values = {9, 3, 2, 1, 0};
  SortIntegers(std::span<std::int32_t>(values).subspan(1, 3));
  EXPECT_EQ(values, (std::vector<std::int32_t>{9, 1, 2, 3, 0}));
}

}  // namespace
