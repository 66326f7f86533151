// The user's region for the length of a test: the time zone (TZ) and the
// locale that dates are written in. Each takes effect at once and the
// previous setting comes back when the object goes.
//
//   const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
//   const ScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedKingdom));
#pragma once

#include <QLocale>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class ScopedTimeZone {
 public:
  // Rule: a zone name of the system's database or a POSIX rule (which needs
  // no database).
  explicit ScopedTimeZone(const char* Rule) {
    if (const char* tz = std::getenv("TZ")) FPrevious = tz;
    setenv("TZ", Rule, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (FPrevious)
      setenv("TZ", FPrevious->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> FPrevious;
};

// The default locale of QLocale(); QLocale::system() stays what it is.
class ScopedLocale {
 public:
  explicit ScopedLocale(const QLocale& Locale) { QLocale::setDefault(Locale); }
  ~ScopedLocale() { QLocale::setDefault(FPrevious); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  QLocale FPrevious;
};
