/*
 * Checks the way from the text of a mail's date header to a number and back to calendar fields.
 * The number counts days since 30 December 1899, with the time of day as its fraction, and 0
 * doubles as the answer for unreadable text. The token cutter and the weekday and month lookups
 * have tables of their own. Some decoding rows take their input from the parser, so a parser fault
 * can show up there as well.
 */
#include "mail/UInetDate.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Days since 30 December 1899 of the dates the rows expect, worked out apart
// from the parser.
constexpr int k2004_01_12 = 37998;
constexpr int k2004_01_01 = 37987;
constexpr int k2004_02_03 = 38020;
constexpr int k2004_02_29 = 38046;
constexpr int k2079_01_12 = 65392;
constexpr int k1980_01_12 = 29232;
constexpr int k1999_01_12 = 36172;
constexpr int k2000_01_12 = 36537;
// Days before 30 December 1899 count downwards from 0, so early dates are negative.
constexpr int k0100_01_12 = -657423;
// 30 December 1899 is 0 and 31 December is 1, which makes New Year's Day 2.
constexpr int k1900_01_01 = 2;
constexpr int k9999_12_31 = 2958465;

struct DateCase {
  const char* name;
  std::string value;
  double days;  // 0 for an unreadable text
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
};

class ParseInternetDateTest : public ::testing::TestWithParam<DateCase> {};

// The expected number is the day plus the seconds of the day over 86400: 10:20:30 is 37230
// seconds, about 0.4309. The zone plays no part, as rows with +0100 and -0500 expect the time just
// as written. The tolerance of 1e-9 days is less than a tenth of a millisecond.
TEST_P(ParseInternetDateTest, Reads) {
  const DateCase& c = GetParam();
  const std::string argument = c.value;
  const double expected = c.days + (c.hours * 3600 + c.minutes * 60 + c.seconds) / 86400.0;
  EXPECT_NEAR(ParseInternetDate(argument), expected, 1e-9) << '"' << c.value << '"';
  EXPECT_EQ(argument, c.value);
}

// Two-digit years up to 79 belong to the 2000s and 80 to 99 to the 1900s, while 100 stays as it
// is. A year is cut to sixteen bits, so 67540 - 65536 gives 2004, and $7D4 is 2004 in hexadecimal.
// A time out of range, such as 24:00:00, makes the whole text unreadable, but letters in place of
// the time count as midnight. With its comma still attached, the day in "Jan 12, 2004" comes out
// as 1. The row for 1 January 1900 keeps its date but loses its time.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseInternetDateTest,
    ::testing::Values(
        DateCase{"WeekdayDateTimeZone", "Mon, 12 Jan 2004 10:20:30 +0100", k2004_01_12, 10, 20, 30},
        DateCase{"ZoneInLettersAndComment", "12 Jan 2004 10:20:30 GMT (noon-ish)", k2004_01_12, 10,
                 20, 30},
        DateCase{"SurroundingControlsAndBlanks", "\r\n\t 12 Jan 2004 10:20:30 \r\n", k2004_01_12,
                 10, 20, 30},
        DateCase{"TwoDigitYearWithoutSeconds", "12 Jan 04 10:20", k2004_01_12, 10, 20},
        DateCase{"Year00", "12 Jan 00", k2000_01_12}, DateCase{"Year79", "12 Jan 79", k2079_01_12},
        DateCase{"Year80", "12 Jan 80", k1980_01_12}, DateCase{"Year99", "12 Jan 99", k1999_01_12},
        DateCase{"Year100StaysAsWritten", "12 Jan 100", k0100_01_12},
        DateCase{"LastDayOfYear9999", "31 Dec 9999 23:59:59", k9999_12_31, 23, 59, 59},
        DateCase{"Year10000", "1 Jan 10000", 0},
        DateCase{"YearCutToSixteenBits", "12 Jan 67540", k2004_01_12},
        DateCase{"HexadecimalYear", "12 Jan $7D4", k2004_01_12},
        DateCase{"Asctime", "Mon Jan 12 10:20:30 2004", k2004_01_12, 10, 20, 30},
        DateCase{"AsctimeWithoutWeekday", "Jan 12 10:20:30 2004", k2004_01_12, 10, 20, 30},
        DateCase{"DashesBeforeFirstBlank", "12-Jan-2004 10:20:30", k2004_01_12, 10, 20, 30},
        DateCase{"FullWeekdayAndDashes", "Monday, 12-Jan-04 10:20:30 GMT", k2004_01_12, 10, 20, 30},
        DateCase{"DashesWithoutTime", "12-Jan-2004", 0},
        DateCase{"DashOnlyInZone", "12 Jan 2004 10:20:30 -0500", k2004_01_12, 10, 20, 30},
        DateCase{"MonthFirstDayWithComma", "Jan 12, 2004", k2004_01_01},
        DateCase{"FullMonthName", "12 January 2004", 0},
        DateCase{"Year1900ReadsAsAsctime", "1 Jan 1900 10:00:00", k1900_01_01},
        DateCase{"WeekdayWithoutBlank", "Mon,12 Jan 2004", 0}, DateCase{"WeekdayOnly", "Mon", 0},
        DateCase{"Hour25", "12 Jan 2004 25:00:00", 0},
        DateCase{"Hour24", "12 Jan 2004 24:00:00", 0},
        DateCase{"Minute60", "12 Jan 2004 10:60:00", 0},
        DateCase{"Second60", "12 Jan 2004 10:20:60", 0},
        DateCase{"NegativeHour", "12 Jan 2004 -1:20:30", 0},
        DateCase{"TimeFieldsNotNumbers", "12 Jan 2004 ab:cd:ef", k2004_01_12},
        DateCase{"February31", "31 Feb 2004", 0}, DateCase{"LeapDay", "29 Feb 2004", k2004_02_29},
        DateCase{"LeapDayOfCenturyWithoutOne", "29 Feb 2100", 0}, DateCase{"Day0", "0 Jan 2004", 0},
        DateCase{"Empty", "", 0}, DateCase{"OnlyBlanks", "  \t ", 0},
        DateCase{"LowerCase", "tue, 3 feb 2004", k2004_02_03},
        DateCase{"Garbage", "not a date at all", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Delete tells whether the token and its delimiter are taken out of the input; rest is what the
// input holds after the call.
struct FetchCase {
  const char* name;
  const char* input;
  const char* delimiter;
  bool Delete;
  bool CaseSensitive;
  const char* token;
  const char* rest;
};

class FetchTokenTest : public ::testing::TestWithParam<FetchCase> {};

TEST_P(FetchTokenTest, Cuts) {
  const FetchCase& c = GetParam();
  // A copy of its own, because FetchToken may change the string it is given.
  std::string input = c.input;
  EXPECT_EQ(FetchToken(input, c.delimiter, c.Delete, c.CaseSensitive), c.token);
  EXPECT_EQ(input, c.rest);
}

// A missing delimiter makes the whole text the token and, with Delete, leaves the input empty, so
// repeated cutting comes to an end. An empty delimiter counts as missing. Only the first match is
// cut: "a--b--c" gives "a" and leaves "b--c".
INSTANTIATE_TEST_SUITE_P(
    Rules, FetchTokenTest,
    ::testing::Values(FetchCase{"FoundAndDeleted", "12 Jan", " ", true, true, "12", "Jan"},
                      FetchCase{"FoundAndKept", "12 Jan", " ", false, true, "12", "12 Jan"},
                      FetchCase{"MissingTakesAll", "2004", " ", true, true, "2004", ""},
                      FetchCase{"MissingKept", "2004", " ", false, true, "2004", "2004"},
                      FetchCase{"SeveralCharacters", "a--b--c", "--", true, true, "a", "b--c"},
                      FetchCase{"DelimiterFirst", " a", " ", true, true, "", "a"},
                      FetchCase{"CaseCounts", "aXb", "x", true, true, "aXb", ""},
                      FetchCase{"CaseIgnored", "aXb", "x", true, false, "a", "b"},
                      FetchCase{"EmptyDelimiterNeverFound", "abc", "", true, true, "abc", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Both lookups get the same text. Weekdays count from 1 for Sunday to 7 for Saturday, months from
// 1 to 12, and 0 means no match.
struct NameCase {
  const char* text;
  int weekday;
  int month;
};

class NameNumberTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameNumberTest, Numbers) {
  EXPECT_EQ(WeekdayNumber(GetParam().text), GetParam().weekday);
  EXPECT_EQ(MonthNumber(GetParam().text), GetParam().month);
}

// A name matches in capital or small letters but must be exactly the three-letter form: a trailing
// blank, the full name or a shorter piece gives 0.
INSTANTIATE_TEST_SUITE_P(Names, NameNumberTest,
                         ::testing::Values(NameCase{"SUN", 1, 0}, NameCase{"sat", 7, 0},
                                           NameCase{"Wed", 4, 0}, NameCase{"jan", 0, 1},
                                           NameCase{"DEC", 0, 12}, NameCase{"Mon ", 0, 0},
                                           NameCase{"MONDAY", 0, 0}, NameCase{"JUNE", 0, 0},
                                           NameCase{"Ma", 0, 0}, NameCase{"", 0, 0}),
                         [](const auto& info) {
                           // Test names may not hold blanks, and one text here is empty. Other
                           // characters become underscores and the row's index keeps the names
                           // distinct: "Mon " turns into "T_Mon_5" and the empty text into "T_9".
                           std::string name = std::string("T_") + info.param.text;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + std::to_string(info.index);
                         });

// Decoding gives back the date and time that were put together, as written.
struct DecodeCase {
  const char* name;
  double value;
  // When false, the value must be refused and parts is not looked at.
  bool valid;
  TDateTimeParts parts;
};

class DecodeDateTimeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeDateTimeTest, Decodes) {
  const DecodeCase& c = GetParam();
  const std::optional<TDateTimeParts> parts = DecodeDateTime(c.value);
  ASSERT_EQ(parts.has_value(), c.valid);
  if (!parts) return;
  const TDateTimeParts& p = *parts;
  const TDateTimeParts& e = c.parts;
  // Compared as vectors, a mismatch prints all seven fields together.
  EXPECT_EQ(std::vector<int>({p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec}),
            std::vector<int>({e.Year, e.Month, e.Day, e.Hour, e.Minute, e.Second, e.MSec}));
}

constexpr double kSecond = 1.0 / 86400;

// Values are rounded to the millisecond before they are split: 2 - 1e-11 lies less than a
// microsecond before midnight and decodes as 1 January 1900, 0:00. The same rounding carries the
// last moment of 9999 out of the calendar, so it is refused. For 12 January 100 at 06:00 the
// number is -657423 + 0.25 = -657422.75, and the day must be found by rounding down, not towards
// zero. The clock-change rows hold local times that are skipped or repeated in much of Europe, so
// decoding must not pass through local time.
INSTANTIATE_TEST_SUITE_P(
    Values, DecodeDateTimeTest,
    ::testing::Values(
        DecodeCase{"Zero", 0, true, {1899, 12, 30, 0, 0, 0, 0}},
        DecodeCase{"ParsedDateAndTime",
                   ParseInternetDate("Mon, 12 Jan 2004 10:20:30 +0100"),
                   true,
                   {2004, 1, 12, 10, 20, 30, 0}},
        DecodeCase{"SpringClockChangeInEurope",
                   ParseInternetDate("30 Mar 2025 02:30:00"),
                   true,
                   {2025, 3, 30, 2, 30, 0, 0}},
        DecodeCase{"AutumnClockChangeInEurope",
                   ParseInternetDate("26 Oct 2025 02:30:00"),
                   true,
                   {2025, 10, 26, 2, 30, 0, 0}},
        DecodeCase{"LeapDay", k2004_02_29 + 12 * 3600 * kSecond, true, {2004, 2, 29, 12, 0, 0, 0}},
        DecodeCase{"DayAfterLeapDay", k2004_02_29 + 1, true, {2004, 3, 1, 0, 0, 0, 0}},
        DecodeCase{"LastSecondOfTheCalendar",
                   k9999_12_31 + 86399 * kSecond,
                   true,
                   {9999, 12, 31, 23, 59, 59, 0}},
        DecodeCase{"FirstDayOfTheCalendar", -693593, true, {1, 1, 1, 0, 0, 0, 0}},
        // The parser adds the time to the day also before 1899.
        DecodeCase{"TimeOnADayBefore1899",
                   ParseInternetDate("12 Jan 100 06:00:00"),
                   true,
                   {100, 1, 12, 6, 0, 0, 0}},
        DecodeCase{"DayBefore1899Alone", k0100_01_12, true, {100, 1, 12, 0, 0, 0, 0}},
        DecodeCase{"Milliseconds", 1 + 0.5 * kSecond, true, {1899, 12, 31, 0, 0, 0, 500}},
        DecodeCase{"AHairBelowMidnightIsTheNextDay", 2 - 1e-11, true, {1900, 1, 1, 0, 0, 0, 0}},
        DecodeCase{"BeforeTheCalendar", -693594, false, {}},
        DecodeCase{"AfterTheCalendar", k9999_12_31 + 1, false, {}},
        DecodeCase{"MidnightAfterTheCalendar", k9999_12_31 + 1 - 1e-9, false, {}},
        DecodeCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), false, {}},
        DecodeCase{"Infinite", std::numeric_limits<double>::infinity(), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
