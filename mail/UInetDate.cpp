/*
 * Converts the text of a Date header to a day count with the time as its fraction, and splits such
 * a value back into calendar fields. Parse consumes its string from the left through FetchToken:
 * weekday, day and month, year, then time, so each step depends on the one before having removed
 * its token and separator. Unreadable numbers become defaults in Word, which leaves refusal to
 * EncodeDate and the range check on the time. DayCount serves both directions, so encoding and
 * decoding agree on the calendar. ParseInternetDate keeps exceptions from reaching the caller.
 */
#include "mail/UInetDate.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>

#include "platform/Log.h"

namespace {

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}

bool IsSpaceOrControl(char c) {
  // Without the cast, bytes from 128 up would be negative where char is signed and would count as
  // blanks.
  return static_cast<unsigned char>(c) <= 32;
}

std::string TrimLeft(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && IsSpaceOrControl(text[start])) ++start;
  return text.substr(start);
}

std::string Trim(const std::string& text) {
  std::string result = TrimLeft(text);
  while (!result.empty() && IsSpaceOrControl(result.back())) result.pop_back();
  return result;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = UpperAscii(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A 32-bit integer written as the whole text: leading blanks, an optional
// sign, then decimal digits, or hexadecimal ones after "$" or "0x". Decimal
// values must fit; hexadecimal ones up to FFFFFFFF wrap to negative.
std::optional<std::int32_t> ParseInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && UpperAscii(text[i + 1]) == 'X') {
    hex = true;
    i += 2;
  }
  // A sign or a hexadecimal prefix with no digit behind it is refused, as is blank text.
  if (i == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    // Testing after each digit also keeps the 64-bit value from overflowing on long input. Decimal
    // 80000000 hex passes here because it is valid with a minus sign; the test after the loop
    // refuses it without one.
    if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return std::nullopt;
  }
  if (!hex && !negative && value > 0x7FFFFFFFull) return std::nullopt;
  auto bits = static_cast<std::uint32_t>(value);
  // Negating as unsigned is defined for -2147483648 too, where negating a signed 32-bit value
  // would overflow.
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

// The low 16 bits of the integer in `text`, or of `fallback` when the text is
// no whole number.
std::uint16_t Word(const std::string& text, std::int32_t fallback) {
  // An out-of-range number wraps instead of taking the fallback: "-1" becomes 65535, which the
  // later range checks refuse.
  return static_cast<std::uint16_t>(ParseInteger(text).value_or(fallback));
}

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days of the proleptic Gregorian calendar up to a date, counted from 1 March
// so that the leap day ends a year.
constexpr std::int32_t DayCount(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int m = month <= 2 ? month + 9 : month - 3;
  // January and February count as months 10 and 11 of the year before. (153 * m + 2) / 5 is the
  // number of days ahead of month m: 0 for March, 31 for April, 61 for May.
  return 365 * y + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + day - 1;
}

// Days since 30 December 1899; nothing when the date does not exist.
std::optional<std::int32_t> EncodeDate(int year, int month, int day) {
  static constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0)) return std::nullopt;
  // 1 January 1900 gives 2.
  return DayCount(year, month, day) - DayCount(1899, 12, 30);
}

// The date of a day count of DayCount.
void CivilDate(std::int64_t count, int& year, int& month, int& day) {
  // 146097 days make 400 years, after which the calendar repeats. The count must not be negative,
  // since the division rounds towards zero. Count 306 gives year 0 of the era, day 306 and m = 10,
  // hence 1 January of year 1.
  const std::int64_t era = count / 146097;
  const std::int64_t dayOfEra = count - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t m = (5 * dayOfYear + 2) / 153;  // 0 is March
  day = static_cast<int>(dayOfYear - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m < 10 ? m + 3 : m - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

constexpr std::array<const char*, 7> kWeekdays = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
constexpr std::array<const char*, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The position in the table is the result, so the order of the names matters. The whole text must
// match: "January" gives 0.
template <std::size_t N>
int NameNumber(const std::array<const char*, N>& names, const std::string& text) {
  const std::string upper = UpperAscii(text);
  for (std::size_t i = 0; i < N; ++i)
    if (upper == names[i]) return static_cast<int>(i) + 1;
  return 0;
}

// The result 0 for unreadable text is also the value of midnight on 30 December 1899; callers
// cannot tell the two apart.
TDateTime Parse(const std::string& value) {
  std::string s = Trim(value);
  if (s.empty()) return 0;

  // Comparing three characters accepts "Mon," and "Monday," alike; the whole word up to the blank
  // is then dropped.
  if (WeekdayNumber(s.substr(0, 3)) != 0) {
    FetchToken(s, " ");
    s = TrimLeft(s);
  }

  // "12-Jan-2004 10:20:30" (RFC 850) against "12 Jan 2004": a "-" counts only
  // before the first blank, and not as the first character.
  const std::size_t dash = s.find('-');
  const std::size_t blank = s.find(' ');
  const std::string separator =
      dash != std::string::npos && dash >= 1 && blank != std::string::npos && dash < blank ? "-"
                                                                                           : " ";

  std::string probe = s;
  const bool monthFirst = MonthNumber(FetchToken(probe, separator, false)) != 0;
  std::uint16_t day = 0;
  std::uint16_t month = 0;
  if (monthFirst) {
    month = static_cast<std::uint16_t>(MonthNumber(FetchToken(s, separator)));
    // asctime pads a one-digit day with a second blank. Untrimmed, "Jan  2" would yield an empty
    // token next, and the day would fall back to 1.
    s = TrimLeft(s);
    day = Word(FetchToken(s, separator), 1);
    s = TrimLeft(s);
  } else {
    day = Word(FetchToken(s, separator), 1);
    s = TrimLeft(s);
    // An unknown month name gives 0, which EncodeDate refuses.
    month = static_cast<std::uint16_t>(MonthNumber(FetchToken(s, separator)));
    s = TrimLeft(s);
  }

  std::string taken = FetchToken(s, " ");
  // 1900 doubles as the sign that no year stood here. In "10:20:30 2004" the first token is no
  // number, so the year comes from the rest and the token is put back as the time.
  std::uint16_t year = Word(taken, 1900);
  if (year == 1900) {
    // asctime: "Jan 12 10:20:30 2004", the time before the year.
    year = Word(s, 1900);
    s = taken;
  }
  // Two-digit years pivot at 80: 79 becomes 2079, 80 becomes 1980. Years from 100 up stay as
  // written.
  if (year < 80)
    year = static_cast<std::uint16_t>(year + 2000);
  else if (year < 100)
    year = static_cast<std::uint16_t>(year + 1900);

  const std::optional<std::int32_t> date = EncodeDate(year, month, day);
  if (!date) return 0;

  std::uint16_t hours = 0;
  std::uint16_t minutes = 0;
  std::uint16_t seconds = 0;
  if (s.find(':') != std::string::npos) {
    // Cutting at the blank drops a zone that follows. "10:20" leaves nothing for the seconds,
    // which then read as 0.
    std::string time = FetchToken(s, " ");
    hours = Word(FetchToken(time, ":"), 0);
    minutes = Word(FetchToken(time, ":"), 0);
    seconds = Word(time, 0);
  }
  if (hours >= 24 || minutes >= 60 || seconds >= 60) return 0;
  // 12 January 2004 at 12:00 gives 37998.5.
  return *date + (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
}

}  // namespace

std::string FetchToken(std::string& input, const std::string& delimiter, bool Delete,
                       bool CaseSensitive) {
  // Upper-casing replaces byte for byte, so a position found in the converted copy is valid in the
  // input.
  const std::size_t found = delimiter.empty() ? std::string::npos
                            : CaseSensitive   ? input.find(delimiter)
                                              : UpperAscii(input).find(UpperAscii(delimiter));
  std::string token = input.substr(0, found);
  // Adding the delimiter's length to npos would wrap round to a small count and leave the text in
  // place.
  if (Delete) input.erase(0, found == std::string::npos ? found : found + delimiter.size());
  return token;
}

int WeekdayNumber(const std::string& text) {
  return NameNumber(kWeekdays, text);
}

int MonthNumber(const std::string& text) {
  return NameNumber(kMonths, text);
}

std::optional<TDateTimeParts> DecodeDateTime(TDateTime Value) {
  constexpr std::int64_t kDayMs = 86400000;
  constexpr std::int64_t kBase = DayCount(1899, 12, 30);
  // This must come before the range test: both comparisons are false for NaN, which would then
  // reach the integer conversion.
  if (!std::isfinite(Value)) return std::nullopt;
  // Rounding down keeps the time of day positive: -0.25 is day -1 plus 0.75, or 18:00 on 29
  // December 1899.
  const double whole = std::floor(Value);
  if (whole < DayCount(1, 1, 1) - kBase || whole > DayCount(9999, 12, 31) - kBase)
    return std::nullopt;
  auto days = static_cast<std::int64_t>(whole);
  std::int64_t ms = std::llround((Value - whole) * static_cast<double>(kDayMs));
  // A time a hair below midnight is the next day's start.
  if (ms >= kDayMs) {
    ms -= kDayMs;
    ++days;
    // Rounding up on the last permitted day would otherwise yield year 10000.
    if (days > DayCount(9999, 12, 31) - kBase) return std::nullopt;
  }
  TDateTimeParts parts;
  CivilDate(days + kBase, parts.Year, parts.Month, parts.Day);
  parts.Hour = static_cast<int>(ms / 3600000);
  parts.Minute = static_cast<int>(ms / 60000 % 60);
  parts.Second = static_cast<int>(ms / 1000 % 60);
  parts.MSec = static_cast<int>(ms % 1000);
  return parts;
}

TDateTime ParseInternetDate(const std::string& value) noexcept {
  try {
    return Parse(value);
  } catch (const std::bad_alloc&) {
    // An exhausted allocator: the date reads as unreadable (0).
    return 0;
  } catch (...) {
    // Anything else is a fault of the parser: 0 as well, with its cause in
    // the log.
    LogLine("date not read: " + DescribeException(std::current_exception()));
    return 0;
  }
}
