/*
 * Converts between packed DOS date and time words and 100-ns file times, through the civil-date
 * routines of filetime.
 */
#include "common/dos_time.h"

#include "common/filetime.h"

namespace dostime {

uint64_t DosDateTimeToFileTime(uint16_t date, uint16_t time, uint64_t extra_ticks) {
  const DosDateFields d = SplitDosDate(date);
  const DosTimeFields t = SplitDosTime(time);
  // FromCivil rejects impossible dates (day 0, month 13, 30 February) and
  // times (hour 24, minute 60, second 60 or 62).
  auto ft = filetime::FromCivil({d.year, d.month, d.day, t.hour, t.minute, t.second, 0});
  if (!ft) return 0;
  // extra_ticks is added after validation, so it is never checked against the second's range.
  return *ft + extra_ticks;
}

bool FileTimeToDosDateTime(uint64_t file_time, uint16_t* date, uint16_t* time) {
  const filetime::Civil c = filetime::ToCivil(file_time);
  // The year field has 7 bits, so 1980 + 127 = 2107 is the last storable year; seconds are stored
  // halved, so odd seconds round down.
  if (c.year < 1980 || c.year > 2107) return false;
  if (date != nullptr) *date = static_cast<uint16_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
  if (time != nullptr) *time = static_cast<uint16_t>((c.hour << 11) | (c.minute << 5) | (c.second / 2));
  return true;
}

}  // namespace dostime
