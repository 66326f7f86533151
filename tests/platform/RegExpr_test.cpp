/*
 * Checks how five modifiers change what a regular expression matches, and how searching,
 * positions, replacing and errors behave. The table sets all five modifiers on a fresh expression
 * and looks at the first match; the later tests keep the class's own settings except where they
 * change one. ExecNext and ExecPos take no text and go on in the one given to Exec, so Exec comes
 * first. A bad expression raises in Exec and not in the constructor.
 */
#include "platform/RegExpr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// FirstMatch copies all five values to the expression, so the table's "by default" cases run with
// the values given here.
struct Modifiers {
  bool I = false;
  bool S = true;
  bool G = true;
  bool M = false;
  bool X = false;
};

struct MatchCase {
  const char* name;
  std::string expression;
  Modifiers modifiers;
  // A std::string and not a C string, so that a text can hold a NUL byte.
  std::string input;
  bool found;
  std::string match;  // the whole match when found
};

class RegExprMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegExprMatchTest, FirstMatch) {
  const MatchCase& c = GetParam();
  TRegExpr expr(c.expression);
  expr.ModifierI = c.modifiers.I;
  expr.ModifierS = c.modifiers.S;
  expr.ModifierG = c.modifiers.G;
  expr.ModifierM = c.modifiers.M;
  expr.ModifierX = c.modifiers.X;
  // ASSERT leaves the test on a wrong result, so Match() is read only after a search that
  // succeeded.
  ASSERT_EQ(expr.Exec(c.input), c.found);
  if (c.found) {
    EXPECT_EQ(expr.Match(), c.match);
  }
}

constexpr Modifiers kDefault{};
// This constant and the four after it each change one modifier and leave the others at their
// defaults.
constexpr Modifiers kCaseless{.I = true};
constexpr Modifiers kDotStopsAtBreaks{.S = false};
constexpr Modifiers kLazyByDefault{.G = false};
constexpr Modifiers kMultiline{.M = true};
constexpr Modifiers kExtended{.X = true};

// Some rows need a second look. Bytes E9 and C9 are the two cases of one letter in Latin-1, so a
// match would mean that case folding went beyond ASCII. In "ab\n" the b stands before a final line
// break, and $ does not accept that as the end. With X on, "a b # note" comes down to "ab", found
// in the last two characters of "a b ab". The NUL text is given its length, 3, or it would end
// after the a.
INSTANTIATE_TEST_SUITE_P(
    Modifiers, RegExprMatchTest,
    ::testing::Values(
        MatchCase{"CaseCountsByDefault", "<script", kDefault, "<SCRIPT>", false, ""},
        MatchCase{"CaselessWhenAsked", "<script", kCaseless, "<SCRIPT>", true, "<SCRIPT"},
        MatchCase{"CaselessOnlyForAsciiLetters", "\xE9", kCaseless, "\xC9", false, ""},
        MatchCase{"DotMatchesLineBreaks", "a.b.c", kDefault, "a\rb\nc", true, "a\rb\nc"},
        MatchCase{"DotStopsAtBreaksWhenAsked", "a.b", kDotStopsAtBreaks, "a\nb", false, ""},
        MatchCase{"GreedyByDefault", "<.*>", kDefault, "<a><b>", true, "<a><b>"},
        MatchCase{"LazyAfterQuestionMark", "<.*?>", kDefault, "<a><b>", true, "<a>"},
        MatchCase{"GreedinessSwapped", "<.*>", kLazyByDefault, "<a><b>", true, "<a>"},
        MatchCase{"DollarOnlyAtTextEnd", "b$", kDefault, "ab\n", false, ""},
        MatchCase{"DollarAtTextEnd", "b$", kDefault, "a\nb", true, "b"},
        MatchCase{"CaretOnlyAtTextStart", "^b", kDefault, "a\nb", false, ""},
        MatchCase{"CaretAtLineStartWhenAsked", "^b", kMultiline, "a\nb", true, "b"},
        MatchCase{"BlanksCountWithoutExtended", "a b", kDefault, "ab a b", true, "a b"},
        MatchCase{"HashIsLiteralWithoutExtended", "a#b", kDefault, "a#b", true, "a#b"},
        MatchCase{"BlanksIgnoredWhenExtended", "a b # note", kExtended, "a b ab", true, "ab"},
        MatchCase{"NulBytesInText", "b", kDefault, std::string("a\0b", 3), true, "b"},
        MatchCase{"HighBytes", "\xFF+", kDefault, "a\xFF\xFF", true, "\xFF\xFF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegExpr, GroupsAndPositions) {
  TRegExpr expr("(a)(x)?(b)");
  ASSERT_TRUE(expr.Exec("--ab--"));
  // Positions count from 0, so the match behind the two dashes starts at 2.
  EXPECT_EQ(expr.MatchPos(), 2u);
  EXPECT_EQ(expr.MatchLen(), 2u);
  EXPECT_EQ(expr.SubExprMatchCount(), 3);
  EXPECT_EQ(expr.Match(1), "a");
  // The optional x took no part in the match: its group has no position and length 0, yet still
  // counts among the three.
  EXPECT_EQ(expr.MatchPos(2), std::string::npos);
  EXPECT_EQ(expr.MatchLen(2), 0u);
  EXPECT_EQ(expr.Match(3), "b");
  // A group number the expression does not have is answered in the same way, without an exception.
  EXPECT_EQ(expr.MatchPos(9), std::string::npos);
}

TEST(RegExpr, ExecNextWalksEveryMatch) {
  // This also matches nothing at all, so the walk must step on after an empty match or it would
  // never end. In "baab" it finds nothing at 0, "aa" at 1, nothing at 3 before the last b, and
  // nothing at 4, the end of the text.
  TRegExpr expr("a*");
  std::string seen;
  for (bool found = expr.Exec("baab"); found; found = expr.ExecNext())
    seen += std::to_string(expr.MatchPos()) + ":" + std::to_string(expr.MatchLen()) + " ";
  EXPECT_EQ(seen, "0:0 1:2 3:0 4:0 ");
  EXPECT_FALSE(expr.ExecNext());
}

TEST(RegExpr, ExecPosStartsLater) {
  TRegExpr expr("o");
  expr.Exec("foo boo");
  // Position 3 is the blank, so the matches at 1 and 2 are passed over and the next o is at 5.
  ASSERT_TRUE(expr.ExecPos(3));
  EXPECT_EQ(expr.MatchPos(), 5u);
  EXPECT_FALSE(expr.ExecPos(100));
}

TEST(RegExpr, ReplaceTakesReplacementLiterally) {
  TRegExpr expr("<[^>]*>");
  // The "[$0]" goes in unchanged for each of the four tags, and the "$1" in the text stays as it
  // is.
  EXPECT_EQ(expr.Replace("<b>bold</b> and <i>$1</i>", "[$0]"), "[$0]bold[$0] and [$0]$1[$0]");
  EXPECT_EQ(expr.Replace("no tags", "x"), "no tags");
}

TEST(RegExpr, ChangesTakeEffectOnNextSearch) {
  TRegExpr expr("abc");
  EXPECT_FALSE(expr.Exec("ABC"));
  // Set between two searches, so Exec must notice that its settings changed and not reuse what it
  // prepared for the last one.
  expr.ModifierI = true;
  EXPECT_TRUE(expr.Exec("ABC"));
  expr.Expression = "b";
  ASSERT_TRUE(expr.Exec("ABC"));
  // ModifierI is still on, so the small b finds the B at position 1.
  EXPECT_EQ(expr.MatchPos(), 1u);
}

TEST(RegExpr, BadExpressionRaises) {
  TRegExpr expr("a(b");
  try {
    expr.Exec("ab");
    FAIL() << "no exception";
  } catch (const ERegExpr& e) {
    // IsLimit() tells a search that was given up from an expression that cannot be used.
    EXPECT_FALSE(e.IsLimit());
    EXPECT_NE(e.Message().find("a(b"), std::string::npos) << e.Message();
  }
}

TEST(RegExpr, RunawaySearchStopsAtMatchLimit) {
  // Nested repeats against a text that almost matches: exponential without a bound.
  TRegExpr expr("(a+)+$");
  expr.MatchLimit = 10000;
  // Forty letters can be shared out among the nested repeats in 2^39 ways, and the "!" makes each
  // of them fail at the end.
  const std::string text = std::string(40, 'a') + "!";
  try {
    expr.Exec(text);
    FAIL() << "no exception";
  } catch (const ERegExpr& e) {
    EXPECT_TRUE(e.IsLimit()) << e.Message();
  }
}

}  // namespace
