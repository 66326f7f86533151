/*
 * Checks how exceptions are put into words, how secrets are masked, and how log lines are cleaned
 * and routed. The exception cases form a table run through one parameterised test. The log sink is
 * a single setting shared by the whole process, so a test that replaces it puts back what was
 * there before, through LogToList's destructor or by calling SetLogSink again. The tests that
 * expect stderr output or an empty earlier sink rely on none being set when they start.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/IdException.h"

namespace {

// One row of the table. Error is an exception_ptr so that a case can also hold a thrown int or
// nothing at all.
struct DescribeCase {
  const char* Name;
  std::exception_ptr Error;
  std::string Text;
};

class DescribeExceptionTest : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeExceptionTest, TypeAndMessage) {
  EXPECT_EQ(DescribeException(GetParam().Error), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeExceptionTest,
    ::testing::Values(
        DescribeCase{"OwnException", std::make_exception_ptr(EIdReadTimeout()),
                     "EIdReadTimeout: Read Timeout"},
        DescribeCase{"StandardException", std::make_exception_ptr(std::out_of_range("index 7")),
                     "std::out_of_range: index 7"},
        // A reply's text: the blank after the status word, the line break.
        DescribeCase{"ReplyText", std::make_exception_ptr(EIdProtocolReplyError(2, " not now\r\n")),
                     "EIdProtocolReplyError: not now"},
        DescribeCase{"NoStandardException", std::make_exception_ptr(42), "unknown exception"},
        DescribeCase{"None", std::exception_ptr(), "no exception"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(MaskSecretTest, EveryOccurrenceBecomesTheFixedMask) {
  // The mask has eight stars although the secret has seven characters, so the output does not give
  // its length away.
  EXPECT_EQ(MaskSecret("PASS hunter2 and hunter2", "hunter2"), "PASS ******** and ********");
  EXPECT_EQ(MaskSecret("nothing here", "hunter2"), "nothing here");
  EXPECT_EQ(MaskSecret("no secret set", ""), "no secret set");
  // A secret that the mask itself contains, and overlapping occurrences.
  EXPECT_EQ(MaskSecret("a*b", "*"), "a********b");
  // Matches are taken from the left and the search goes on behind the inserted mask: the first two
  // letters are replaced, and the one left over is too short to match. Searching the mask again
  // would never end for the secret "*".
  EXPECT_EQ(MaskSecret("aaa", "aa"), "********a");
}

// Routes the log to a list for the test's length.
class LogToList {
 public:
  // The lambda holds this, so the object must stay in place while it is the sink. Lines is
  // declared before FPrevious and therefore exists when the sink is installed.
  LogToList() : FPrevious(SetLogSink([this](const std::string& Line) { Lines.push_back(Line); })) {}
  // Runs before Lines is destroyed, so no later log line reaches a dead list.
  ~LogToList() { SetLogSink(FPrevious); }
  std::vector<std::string> Lines;

 private:
  TLogSink FPrevious;
};

TEST(LogLineTest, EachEntryIsOneLineOfPlainText) {
  LogToList log;
  // Each control character inside the text becomes one blank, so \r\n leaves two; blanks and
  // control characters at the end are cut off.
  LogLine("reply: -ERR no\r\nsecond line\r\n");
  LogLine("escape \x1b[2J here \t");
  EXPECT_EQ(log.Lines,
            (std::vector<std::string>{"reply: -ERR no  second line", "escape  [2J here"}));
}

TEST(LogLineTest, GoesToStderrWithoutASinkAndWhenTheSinkFails) {
  ::testing::internal::CaptureStderr();
  LogLine("to stderr");
  const TLogSink previous =
      SetLogSink([](const std::string&) { throw std::runtime_error("full"); });
  LogLine("sink failed");
  // Getting the throwing sink back shows that its failure did not remove it.
  EXPECT_FALSE(SetLogSink(previous) == nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\nsink failed\n");
}

TEST(LogLineTest, SetLogSinkGivesBackTheOneBefore) {
  std::vector<std::string> first, second;
  const TLogSink none = SetLogSink([&](const std::string& Line) { first.push_back(Line); });
  EXPECT_FALSE(none);
  const TLogSink one = SetLogSink([&](const std::string& Line) { second.push_back(Line); });
  LogLine("b");
  // With the first sink back in place, "a" goes to first, while "b" stays the only line in second.
  SetLogSink(one);
  LogLine("a");
  // The sinks refer to this test's vectors, so none may stay installed when they go.
  SetLogSink(nullptr);
  EXPECT_EQ(first, std::vector<std::string>{"a"});
  EXPECT_EQ(second, std::vector<std::string>{"b"});
}

}  // namespace
