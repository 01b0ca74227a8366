/*
 * Converts file times to and from Unix time, civil calendar fields and ISO 8601 text. Civil
 * conversion goes through day counts from 1970-01-01 using 400-year era arithmetic on the
 * proleptic Gregorian calendar, then shifts by 134774 days to count from 1601. FromCivil validates
 * every field before computing; ToCivil accepts any tick count.
 */
#include "common/filetime.h"

#include <cstdio>

namespace filetime {
namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end of the year; January and
  // February belong to the previous year.
  y -= m <= 2;
  // An era is a 400-year cycle of 146097 days; subtracting 399 makes the division floor for
  // negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

uint64_t FromUnix(int64_t seconds, uint32_t nanoseconds) {
  // kMinSeconds is the Unix second of 1601-01-01, -11644473600; anything earlier has no file time.
  constexpr int64_t kMinSeconds = -static_cast<int64_t>(kUnixEpoch / kTicksPerSecond);
  if (seconds < kMinSeconds) return 0;
  // Times far in the future saturate rather than wrap.
  constexpr int64_t kMaxSeconds = static_cast<int64_t>((UINT64_MAX - kUnixEpoch) / kTicksPerSecond) - 1;
  if (seconds > kMaxSeconds) return UINT64_MAX;
  // Worked: seconds 0 gives (0 + 11644473600) * 10^7, which is kUnixEpoch; nanoseconds below 100
  // are dropped.
  return static_cast<uint64_t>(seconds - kMinSeconds) * kTicksPerSecond + nanoseconds / 100;
}

int64_t ToUnix(uint64_t ft, uint32_t* nanoseconds) {
  // kUnixEpoch is a whole number of seconds, so flooring ft to seconds before subtracting gives
  // the floor of the Unix time; ft 0 gives -11644473600.
  int64_t secs = static_cast<int64_t>(ft / kTicksPerSecond) -
                 static_cast<int64_t>(kUnixEpoch / kTicksPerSecond);
  if (nanoseconds) *nanoseconds = static_cast<uint32_t>(ft % kTicksPerSecond) * 100;
  return secs;
}

Civil ToCivil(uint64_t ft) {
  Civil c{};
  uint64_t secs = ft / kTicksPerSecond;
  c.ticks = static_cast<uint32_t>(ft % kTicksPerSecond);
  // ft is unsigned, so the day count and the remainder are never negative and the time of day
  // needs no correction.
  uint64_t days = secs / 86400;
  uint64_t rem = secs % 86400;
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  // Day 0 is 1601-01-01, which lies 134774 days before 1970-01-01.
  CivilFromDays(static_cast<int64_t>(days) - 134774, c.year, c.month, c.day);
  return c;
}

std::optional<uint64_t> FromCivil(const Civil& c) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years outside 1601 to 30827 are refused before the day of the month is checked.
  if (c.year < 1601 || c.year > 30827 || c.month < 1 || c.month > 12 || c.day < 1) return std::nullopt;
  // February gets 29 days only in Gregorian leap years: 1900 gets 28, 2000 gets 29.
  int dim = kDays[c.month - 1] + (c.month == 2 && IsLeap(c.year) ? 1 : 0);
  if (c.day > dim || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 ||
      c.second > 59 || c.ticks >= kTicksPerSecond)
    return std::nullopt;
  int64_t days = DaysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) + 134774;
  // The time of day stays below 86400, so the int arithmetic on hours, minutes and seconds cannot
  // overflow.
  uint64_t secs = static_cast<uint64_t>(days) * 86400 + static_cast<uint64_t>(c.hour * 3600 + c.minute * 60 + c.second);
  return secs * kTicksPerSecond + c.ticks;
}

std::string ToIso8601(uint64_t ft) {
  Civil c = ToCivil(ft);
  // 48 bytes hold the longest form, a five-digit year with seven tick digits.
  char buf[48];
  if (c.ticks)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07uZ", c.year, c.month, c.day, c.hour,
                  c.minute, c.second, c.ticks);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
  return buf;
}

}  // namespace filetime
