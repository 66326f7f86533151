// Reading the Date header of a message.
#pragma once

#include <optional>
#include <string>

// A point in time: days since midnight of 30 December 1899, the time of day as
// the fraction.
using TDateTime = double;

// The calendar date and the time of day that a date-time value holds.
struct TDateTimeParts {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int MSec = 0;
};

// The date and time of Value as it was built: the whole days below it (also
// before 30 December 1899) plus the time of day, rounded to the millisecond.
// No time zone takes part, so a clock change on that day moves nothing.
// Nothing for a value that is no number or lies outside the years 1 to 9999.
std::optional<TDateTimeParts> DecodeDateTime(TDateTime Value);

// The text of `input` before the first occurrence of `delimiter`, or all of
// `input` when there is none (an empty delimiter is never found). With Delete,
// `input` loses that text and the delimiter (all of it when there was none).
// CaseSensitive false compares after upper-casing the letters a to z of both.
std::string FetchToken(std::string& input, const std::string& delimiter = " ", bool Delete = true,
                       bool CaseSensitive = true);

// 1 (Sunday) to 7 for "SUN" ... "SAT" in any case, 0 for any other text.
int WeekdayNumber(const std::string& text);

// 1 to 12 for "JAN" ... "DEC" in any case, 0 for any other text.
int MonthNumber(const std::string& text);

// The date and time written in a Date header value, as written: the zone is
// ignored. Reads RFC 5322 and RFC 850 forms with or without a weekday, day and
// month in either order, "-" or blank between them, two- or four-digit years,
// and the asctime form with the time before the year. 0 for a text it cannot
// read (no valid date, or an hour, minute or second out of range). Raises
// nothing.
TDateTime ParseInternetDate(const std::string& value) noexcept;
